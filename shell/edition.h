// What distinguishes the three plug-ins built from this source. The values
// come from shell/edition/edition.cpp, compiled once per plug-in with its
// edition's definition.
#ifndef VEKMAR_SHELL_EDITION_H
#define VEKMAR_SHELL_EDITION_H

struct Edition {
  const char* name;         // "VEK20R15", "VEK20R16", "VEK20R14"
  unsigned apiVersion;      // acrxGetApiVersion
  bool reader;              // reader edition: no writing paths
  const char* versionText;  // what vekver answers
};

extern const Edition kEdition;

// The entry handler of the shell: message codes of host/host.h.
int shellEntryPoint(int message, void* appPacket);

#endif  // VEKMAR_SHELL_EDITION_H
