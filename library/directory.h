// Finding, listing and marking records of the open library, committing a
// record list into it and loading records back into the work file.
//
// All calls need an open library (library/open_library.h). The library
// file's position is shared: a search must be followed directly by the reads
// of the payload it leaves the file standing at.
#ifndef VEKMAR_LIBRARY_DIRECTORY_H
#define VEKMAR_LIBRARY_DIRECTORY_H

#include <cstdint>

#include "host/host.h"

struct LibRecord;

// Directory entry (0..6) of a DJ type; -1 for 20 (no table) and, after
// "\nUndefined DJ type %d." with errorCode set, for any type without one.
int tableIndex(int djType);

// Offset of the record of that type and name, or 0. On success the file
// stands at the record's payload; a block search leaves the last-search
// fields of gLibrary behind (cleared at the start of every search).
// A block refused for its password counts as not found and sets
// gLibrary.lastPasswordRefused.
uint32_t searchDirectory(int djType, const char* name);

// Host list of RTSTR names of one table matching `wildcard` (16: blocks with
// their prototype names after a tab), or nullptr. Deleted blocks, empty and
// anonymous names and names starting "_VEKMAR" are left out.
resbuf* listRecords(int djType, const char* wildcard);

// Sets a block record's attributes byte to (old & ~clearBits) | setBits.
// offset 0 searches the block first. The change is written by
// closeLibrary(0). Answers the new byte, or -1 when nothing was changed.
int markBlock(int djType, const char* name, int clearBits, int setBits, uint32_t offset);

// The record list whose type-16 records a prototype-reference search
// consults: the list loadRecords is filling, else gShell.itemList.
LibRecord* prototypeListHead();

// Appends the records of the list that the library does not hold yet (the
// head always, replacing a block of its name) and links them in. Only the
// directory in memory and queued patches change: closeLibrary(0) makes the
// records reachable. 1, or 0 after a message with errorCode set; a failure
// takes back every change it made, and a protected head without its
// password is never replaced. headOnly stops after the head (and, in a
// library of kind 1 or 2, releases the list before the head's body is
// copied from the whole work file).
int commitRecords(LibRecord** list, int headOnly);
// Offset of the dependency record for the list (shared or new), 0 on failure.
uint32_t writeDependencyRecord(LibRecord* list);
// Adds the records a block depends on to the list (record nullptr: the head).
int loadDependencies(LibRecord** list, LibRecord* record, int extraFlags);
// Copies the payload of every record of the list into the work file.
int loadRecords(LibRecord** list);

#endif
