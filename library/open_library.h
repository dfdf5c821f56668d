// The open library: its files, settings, coding limits and last search.
//
// At most one library is open at a time (gLibrary). Every command opens the
// library it needs with openLibrary/createLibrary and ends with closeLibrary.
#ifndef VEKMAR_LIBRARY_OPEN_LIBRARY_H
#define VEKMAR_LIBRARY_OPEN_LIBRARY_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/journal.h"

// Limits the entity stream codec works with, derived from the settings.
struct CodingLimits {
  int16_t realCodeBase = 25;
  int16_t realCodeMax = 74;
  int16_t historyBase = 25;
  int16_t historySize = 60;
  int16_t historyMax = 84;
  int16_t pointBase = 25;
  int16_t pointCacheSize = 15;
  int16_t pointMax = 39;
  int16_t stringLow = -25;
  int16_t stringCacheSize = 25;
  int16_t stringHigh = -1;
  int16_t patternBase = 1;
  int16_t patternCount = 0;
  int16_t typePatternCount = 31;
};

struct DirectoryEntry {
  uint8_t letter;
  uint32_t offset;
};

// A change to bytes already in the library (a deleted bit, a tree link, an
// archive entry's storedSize). Patches wait in memory until closeLibrary(0)
// has flushed and synced everything appended, so that a failed command never
// leaves a live link to a partial record; closeLibrary(1) drops them.
struct LibraryPatch {
  uint64_t position;
  uint8_t size;    // 1 or 4 bytes
  uint32_t value;  // little-endian in the file
};

struct OpenLibrary {
  FILE* libraryFile = nullptr;
  FILE* workFile = nullptr;
  bool writable = false;
  int16_t formatVersion = 0;
  char signatureText[6] = {0};  // first five bytes of the file
  std::string path;             // the path actually opened
  DirectoryEntry directory[7] = {{'B', 0}, {'L', 0}, {'T', 0}, {'S', 0}, {'D', 0}, {'I', 0}, {'M', 0}};
  uint8_t libraryKind = 0;  // 0 symbol library, 1 compressed drawing, 2 archive
  int16_t realCacheSize = 50;
  int16_t dxfBufCode = 1;
  bool hasCompType = false;
  int16_t compressionType = 0;
  bool fixedPoint = false;
  int16_t quantExponent = 0;
  int16_t quantScale = 1;
  uint32_t fileDate = 0;
  uint64_t openLength = 0;
  uint64_t closeLength = 0;
  CodingLimits limits;

  // Last search (filled by every searchDirectory, cleared at its start).
  uint8_t lastAttributes = 0;
  uint32_t lastLinks[3] = {0, 0, 0};
  uint32_t linkPosition = 0;
  uint32_t lastDependencyOffset = 0;
  uint16_t lastPasswordHash = 0;
  uint32_t lastPrototypeOffset = 0;
  uint32_t lastOriginalSize = 0;
  uint32_t lastStoredSize = 0;
  uint32_t storedSizePosition = 0;
  bool lastPasswordRefused = false;  // the block was found but its password differs

  uint8_t conversions = 0;      // 1005 groups the entity writer turned into 1000
  bool readOnlyForced = false;  // settings that cannot be written to (no "C" with DXFBUF 2/3)

  std::string nameArg;                // the library name as the caller passed it
  std::vector<LibraryPatch> patches;  // in-place changes waiting for closeLibrary(0)
  // Where each (position, size) stands in `patches`, and the values that
  // later patches of the same place replaced (entry, old value), so that a
  // commit of thousands of records neither searches nor copies the list.
  std::unordered_map<uint64_t, size_t> patchIndex;
  std::vector<std::pair<size_t, uint32_t>> replacedPatches;

  // Crash safety (see journal.h): the file as the system names it, the
  // directory as it was read, and the journal of this command's changes.
  std::string systemPath;
  DirectoryEntry openDirectory[7] = {{'B', 0}, {'L', 0}, {'T', 0}, {'S', 0}, {'D', 0}, {'I', 0}, {'M', 0}};
  Journal journal;
  bool creating = false;  // a new library under its private name: no journal
};

extern OpenLibrary gLibrary;

// 1 when open, 0 after a message. readOnly != 0 opens for reading only.
int16_t openLibrary(const char* name, int readOnly);
// 1 on success, 0 after a message; the library is closed again afterwards.
int16_t createLibrary(const char* name, int kind);
// 0 writes the directory back; non-zero only closes. Answers 1 when every
// write, flush, sync and close succeeded, else 0 (errorCode set).
//
// Writing is atomic as seen after a crash: the queued patches and the
// directory are written under the rollback journal (journal.h), so the file
// always reads as before the command or after it. Non-zero, or a failure
// on the way, takes back everything the command appended: the file is cut
// back to its length at open.
int closeLibrary(int noDirectoryWrite);

// Starts the journal of the open library's changes unless it runs already:
// called before the first byte is appended (commitRecords does). 1 ok; 0
// after a message, with errorCode set.
int beginLibraryChange();
int openWorkFile();
int closeWorkFile();

// The coding limits for a REALCOUNT, the presence of the "C" setting and a
// DXFBUF code (1..3).
CodingLimits computeCodingLimits(int realCount, bool hasCompType, int dxfBuf);

// The path openLibrary would open for a library name: ".VEK" added when the
// name has no extension, looked up on the support path when it has no folder.
std::string libraryPath(const std::string& name);

// Length of an open stream (its position is kept).
uint64_t streamLength(FILE* file);
// Seek to an absolute position; 1 ok, 0 failure.
int seekTo(FILE* file, uint64_t position);
uint64_t tellPosition(FILE* file);

// 1 when `bytes` more can be appended to the open library without passing
// the 32-bit offset range; else a message, errorCode set, 0.
int checkAppendRoom(uint64_t bytes);

// Queues an in-place change of the open library (see LibraryPatch). A later
// patch of the same position replaces an earlier one.
void queuePatch(uint64_t position, uint8_t size, uint32_t value);
// The value a field of the library has once the queued patches are applied:
// `fileValue` as read at `position`, or the queued value.
uint32_t patchedValue(uint64_t position, uint8_t size, uint32_t fileValue);

// A point in the queue of patches, and taking back what was queued since
// (a failed commit).
struct PatchMark {
  size_t queued = 0;
  size_t replaced = 0;
};
PatchMark markPatches();
void dropPatchesSince(const PatchMark& mark);
// Forgets every queued patch.
void clearPatches();

// Forgets what the last directory search found (attributes, links, password
// and prototype of the record, and whether its password was refused).
void clearLastSearch();

// Called by closeLibrary once the library file is closed: the block definer
// releases its anonymous-block map here (none when not set).
extern void (*gLibraryClosedHook)();

#endif
