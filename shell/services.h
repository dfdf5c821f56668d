// Services of the shell that every subsystem uses: typed access to the
// host's system variables, Windows-style path splitting and completion, the
// two heaps, and primitives on resbuf chains.
//
// Paths are Windows paths ("\\" separators, drive letters); "/" is accepted
// on input and turned into "\\". Texts are std::string, so no path or name is
// ever cut to fit a buffer.
#ifndef VEKMAR_SHELL_SERVICES_H
#define VEKMAR_SHELL_SERVICES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

// ---- System variables --------------------------------------------------------
// The variable's integer value when the host answers RTNORM, else 0.
int16_t getVarShort(const char* name);
// Sets the variable only when it differs from value; answers the value read.
int16_t setVarShort(const char* name, int16_t value);
// A copy of a string variable, or none when the host has no string for it.
std::optional<std::string> getVarString(const char* name);
// acedSetVar with an RTSTR value; answers the host's result code.
int setVarString(const char* name, const std::string& text);

// ---- Paths --------------------------------------------------------------------
// The pieces of a path; each is none when the path has no such piece. The
// directory keeps its separator ("C:\\DIR\\", "C:"); the extension has no dot.
struct PathParts {
  std::optional<std::string> directory;
  std::optional<std::string> name;
  std::optional<std::string> extension;
};
// None (nullptr) answers three absent pieces.
PathParts splitPath(const char* path);
PathParts splitPath(std::string_view path);

// Fills the pieces missing from target (all of them when force) from dir,
// name and ext; a null argument is not given. A name taken from the name
// argument loses its extension; the target's own name is kept whole. The
// result has backslashes. Answers target.
std::string& makePath(std::string& target, const char* dir, const char* name, const char* ext, bool force);

enum PathPiece : unsigned { kPathDirectory = 1, kPathName = 2, kPathExtension = 4 };
// target := the pieces of path selected by parts (kPathExtension brings its
// "."), with backslashes. Answers target.
std::string& composePath(std::string& target, std::string_view path, unsigned parts);

void toBackslashes(std::string& text);
// Appends "\\" unless text is empty or ends in "\\", "/" or ":".
void addTrailingSlash(std::string& text);
// Whether the path's name has an extension, found as splitPath finds it (a
// dot after the last "\\" or "/"; "DOOR." has an empty one). With ext
// (no dot), whether the extension is that one, ASCII case ignored.
bool hasExtension(std::string_view path);
bool hasExtension(std::string_view path, std::string_view ext);

// ---- Names ----------------------------------------------------------------------
// Library and block names are folded to upper case byte by byte, ASCII
// letters only, whatever the locale (names are compared byte for byte).
void upperCaseName(std::string& text);
// Longest text argument a handler accepts (the host's longest path); a
// longer one is an argument error of the handler, never cut.
constexpr std::size_t kMaxArgumentLength = kHostMaxPath - 1;
bool argumentTooLong(const char* text);
// One byte folded as upperCaseName folds it.
char upperCaseByte(char c);
// Equal but for the case of ASCII letters, whatever the locale.
bool equalsNoCase(std::string_view a, std::string_view b);

// ---- Memory -----------------------------------------------------------------------
// The plug-in's own heap.
void* allocBlock(std::size_t size);
void* allocZeroed(std::size_t size);
char* dupString(const char* text);  // none for none
void freeBlock(void* block);
// The host's heap, for memory the host will free or that the host gave.
char* hostDupString(const char* text);  // none for none
void* hostAlloc(std::size_t size);
void hostFree(void* block);
// When slot and text are both given: frees the host string in *slot, stores
// a host copy of text there and answers it; otherwise changes nothing and
// answers none.
char* replaceHostString(char** slot, const char* text);
// Ends the host process: used only where a failed allocation leaves no way on.
[[noreturn]] void abortOutOfMemory();

// ---- resbuf chains ------------------------------------------------------------------
resbuf* listLast(resbuf* list);
// First node of that restype; remembers the node before it (none when the
// found node is the first or nothing is found) for listPrevious.
resbuf* listFindType(resbuf* list, int type);
resbuf* listFindTypeQuiet(resbuf* list, int type);
// Last node, remembering the node before it.
resbuf* listLastTracked(resbuf* list);
// The node remembered by the last tracking search.
resbuf* listPrevious();
// For other list searches that share the remembered predecessor.
void rememberPrevious(resbuf* node);
// Links *source behind the last node of *target (or makes it *target),
// answers the appended chain and clears *source: ownership moves.
resbuf* listAppend(resbuf** target, resbuf** source);
// Appends a new node of that restype holding value; answers it (none when
// the host could not allocate it; *target is then unchanged).
resbuf* listAppendReal(resbuf** target, double value, int type);

// ---- Messages ------------------------------------------------------------------------
// Every line the plug-in prints for the user (errors, warnings, notes,
// progress, the answers of its commands) goes through report. The host
// prints it on its command line; a program that runs the plug-in's code in
// its own process installs a sink instead and decides where the text goes.
// Prompts that wait for input stay host calls.
using ReportSink = void (*)(void* context, const char* text);
// None (nullptr) hands the text to the host again.
void setReportSink(ReportSink sink, void* context);
void report(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif  // VEKMAR_SHELL_SERVICES_H
