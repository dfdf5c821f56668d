// How vektool reports: what was asked for goes to standard output, every
// failure once to standard error. The library code's messages (meant for a
// drawing's command line) are held instead of printed, and shown on
// standard error when the tool has nothing better to say.
#ifndef VEKMAR_TOOLS_VEKTOOL_REPORT_H
#define VEKMAR_TOOLS_VEKTOOL_REPORT_H

#include <string>

// Holds the library's messages from now on (call once, first thing; again
// to take them back from another sink).
void holdLibraryMessages();
// A report sink that appends each message to the std::string given as its
// context.
void appendReport(void* text, const char* message);
// The messages held so far on one line each, without the leading line
// breaks; empty when none.
std::string heldMessages();
// Writes the held messages to standard error ("vektool: " before each
// line) and forgets them.
void flushHeldMessages();

// "vektool: TEXT" on standard error; the held messages are dropped, as the
// text says what went wrong. Answers 1, the failure status.
int failure(const std::string& text);

// "vektool COMMAND: WHY" (when why is given) and the usage text on standard
// error. Answers 2, the status of wrong usage.
int usageFailure(const char* command, const char* usage, const char* why);

// The arguments LIB [-o VALUE] (`outputWhat` names VALUE in the message
// for a -o without it): 0 when they parse, else usageFailure's status.
int parseLibraryAndOutput(int argc, char** argv, const char* command, const char* usage, const char* outputWhat,
                          std::string& library, std::string& output);

// Opens a library for reading as openLibrary does, after telling apart a
// missing file, a folder and a file that is not a library, each named as
// `given`. False after the one message.
bool openLibraryToRead(const char* given, const std::string& name);

// Why a file named on the command line cannot be read as a library, or
// empty when it might be one (it exists and starts with the signature).
std::string unusableLibraryFile(const std::string& given, const std::string& path);

#endif
