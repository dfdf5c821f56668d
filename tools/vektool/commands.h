// Sub-commands of vektool. Each takes the arguments after its own name and
// answers the process exit status.
#ifndef VEKMAR_TOOLS_VEKTOOL_COMMANDS_H
#define VEKMAR_TOOLS_VEKTOOL_COMMANDS_H

int runInfo(int argc, char** argv);     // vektool info LIB
int runDump(int argc, char** argv);     // vektool dump LIB
int runCx(int argc, char** argv);       // vektool cx compress|decompress|frame|unframe ...
int runList(int argc, char** argv);     // vektool list LIB [KIND [WILDCARD]]
int runCat(int argc, char** argv);      // vektool cat LIB NAME
int runCheck(int argc, char** argv);    // vektool check LIB
int runPreview(int argc, char** argv);  // vektool preview LIB NAME [-o FILE.svg] [--size PX] [--background dark|light]
int runCatalog(int argc, char** argv);  // vektool catalog LIB -o DIR
int runCompact(int argc, char** argv);  // vektool compact LIB [-o OUT]

#endif
