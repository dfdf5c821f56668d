// Common services: resbuf items (compare, find, copy, print, sort), text
// helpers, folders, file dates, file search, copying file bytes and answering
// the host's active command.
//
// Files and folders are reached through the platform layer (util/platform.h),
// so every path here is a Windows-style path.
#ifndef VEKMAR_UTIL_UTIL_H
#define VEKMAR_UTIL_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host.h"

// ---- Value kinds ------------------------------------------------------------------
// The basic kind of a group or host type code, which decides how its value is
// compared, copied and printed: RTSTR, RTSHORT, RTLONG, RTREAL, RTPOINT,
// RT3DPOINT, RTENAME, kBinaryKind (byte-string) or RTNONE (no value: list
// brackets, RTVOID, RTNIL, RTT and codes that carry nothing codable).
enum { kBinaryKind = 5091 };
int basicKind(int code);

// The kind of value a DXF group code carries, for codes below 5000: the one
// table both the utilities and the entity codec read, so that what the codec
// decodes is released, compared and copied as what it is. Besides the basic
// kinds above it answers RTANG for angles (50..59), and three kinds the coder
// keeps apart: 16-bit integers 270..289, flags 290..299, and 500..529, which
// carry no value the coder stores. Codes the file format gives no value
// (among them 110..139, 160..169 and 480..481, which drawings do use) are
// RTNONE. Extended data codes 1000..4999 carry what their code modulo 1000
// carries, but for the byte-string 1004 and the long 1071.
enum { kShortIntegerKind = 5052, kShortFlagKind = 5054, kUnstoredLongKind = 5056 };
int groupCodeKind(int code);

// ---- resbuf items ---------------------------------------------------------------------
// 1 when the items are equal. Two absent items are equal, one absent item is
// not. With compareCodes the codes must be the same, otherwise only of the same
// basic kind. With ignoreReals reals and point coordinates always agree.
int itemsEqual(const resbuf* a, const resbuf* b, int ignoreReals, int compareCodes);

// The extended data of `application` (a group 1001 whose value equals it byte
// for byte): with code 0 its 1001 header, otherwise the n-th item (counting
// from 1; n < 1 is taken as 1) of that code before the next 1001. nullptr when
// there is none. The item before the one found is remembered for listPrevious.
resbuf* findAppData(resbuf* list, const char* application, int code, int n);

// The n-th item (counting from 1; n < 1 is taken as 1) whose code is `code`;
// remembers its predecessor for listPrevious.
resbuf* findNthType(resbuf* list, int code, int n);

int listLength(const resbuf* list);

// Sorts the string values of the list's string items into ascending byte
// order; the items stay where they are, their values move. Answers the list.
resbuf* sortStrings(resbuf* list);

// A new host item of that code holding a host copy of text (none: no string).
// nullptr when the host has no memory.
resbuf* newStringItem(int code, const char* text);

// The item's string when its code carries a string, else nullptr.
const char* stringOf(const resbuf* item);

// New host item of the same code holding a copy of item's value; nullptr for
// none or when the host has no memory.
resbuf* copyItem(const resbuf* item);
// Releases target's own value, takes source's code when copyCode, then a copy
// of source's value (strings and byte-strings are copied onto the host heap).
// Answers target.
resbuf* copyItemValue(resbuf* target, const resbuf* source, int copyCode);
// Releases an owned string or byte buffer of the item and zeroes its value;
// with markVoid the item's code becomes RTVOID.
void releaseItemValue(resbuf* item, int markVoid);

// Prints a line feed, then printItems(list, 0).
void printList(const resbuf* list);
// Prints the items as (code.value) without separators: only the first when
// onlyFirst, otherwise until the end, a user break or 1025 items.
void printItems(const resbuf* list, int onlyFirst);

// A ring of nodes each holding a host list.
struct ListRingNode {
  ListRingNode* next = nullptr;  // circular
  resbuf* list = nullptr;        // owned
};
// Releases every node of the ring and its list; *ring becomes nullptr.
void freeListRing(ListRingNode** ring);

// ---- Text -------------------------------------------------------------------------------
// target := text, or only its first n characters when it is longer.
std::string& copyBounded(std::string& target, const char* text, size_t n);
// For a buffer of at least n + 1 bytes: copies at most n characters of text
// and a terminating zero. Answers target.
char* copyBounded(char* target, const char* text, size_t n);
// text, or "" for none.
const char* orEmpty(const char* text);
// Position of the terminating zero.
const char* endOf(const char* text);
char* endOf(char* text);

// ---- Folders and files ---------------------------------------------------------------------
// For every "\" (or "/") in path, the part before it is created as a folder
// when it does not exist; the part after the last separator is not created.
// Answers 1 (a folder that cannot be made shows when the file is opened).
int makeFolders(const std::string& path);

// DOS date * 65536 + DOS time of the file's last write; 0 when it cannot be read.
uint32_t fileWriteDate(const std::string& name);
// Sets the file's access and write times to the DOS date and time
// (date * 65536 + time). 1, or 0 when it cannot be done.
int setFileDate(const std::string& name, uint32_t dosDateTime);

// A found file name (owned).
struct FileEntry {
  std::string text;
  FileEntry* next = nullptr;
};
// Attribute bits of findFiles.
enum { kFindReadOnly = 1, kFindHidden = 2, kFindSystem = 4, kFindFolders = 16 };
// Option bits of findFiles.
enum { kFindNameOnly = 1, kFindShortNames = 2 };
// The entries of each folder of the ";"-separated list `folders` (none or
// empty: the current folder), in list order, that match `pattern` (none:
// "*.*"; may have a folder part) and pass the attribute filter: read-only,
// hidden and system entries only with their bit; folders exactly when
// kFindFolders is given, never "." or "..". Each text is the folder, a "\",
// the pattern's folder part and the name, or the name alone with
// kFindNameOnly. nullptr when nothing matched.
FileEntry* findFiles(const char* folders, const char* pattern, int attributes, int options);
void freeFileList(FileEntry* list);

// The host's support-path search. RTNORM and the full name in outPath, or the
// host's failure code (outPath is then empty).
int findFile(const char* name, std::string& outPath);

// Copies from source's current position to target in blocks of 256 bytes
// until `limit` bytes are written or source ends; limit 0 copies nothing.
// 0, or -1 after "\nERROR: Cannot write to file" when a write falls short.
// source may afterwards stand up to two blocks past the last byte copied.
int copyFileBytes(FILE* target, FILE* source, uint32_t limit);

// ---- Host commands ---------------------------------------------------------------------------
// How many answers finishCommand gives before it gives up and cancels.
enum { kFinishCommandLimit = 1000 };
// Answers the active command's prompts, with a pause for the user ("\\") when
// pause, else with Enter ("\n"), while the host accepts the answer and
// CMDACTIVE is non-zero. A command still active after kFinishCommandLimit
// answers is cancelled and RTCAN answered. Otherwise the last host result.
int finishCommand(int pause);

#endif  // VEKMAR_UTIL_UTIL_H
