// A memory of the dependency chain ('D') of the symbol library blocks were
// last committed to, so that finding a dependency record to share does not
// read the whole chain from the file on every commit.
//
// The chain is remembered as offset -> (count, nextLink, entries). Records
// of a library are never changed once appended, so the memory stays true for
// as long as the file is the same file with nothing but our own appends,
// patches and directory writes since: its device, inode, length, change and
// modification times are checked at the start of every commit (and taken
// again after our own writes), and anything else rebuilds the memory from
// the file. A record the memory offers to share is read back from the file
// and compared before it is used.
#ifndef VEKMAR_LIBRARY_DEPENDENCY_CACHE_H
#define VEKMAR_LIBRARY_DEPENDENCY_CACHE_H

#include <cstdint>
#include <cstdio>

struct LibRecord;

// Off: every commit walks the chain in the file (the reference behaviour,
// for tests that compare both).
extern bool gDependencyCacheEnabled;

// Around one commit into the open library.
void dependencyCacheBeginCommit();
void dependencyCacheEndCommit(bool committed);

// The dependency record of the chain starting at the directory's 'D' head
// that the walk in the file would share for `head`'s list of n records:
// 1 with `offset` set, 0 when none would be shared, -1 when the memory cannot
// answer (the caller walks the file).
int dependencyCacheFind(LibRecord* head, int n, uint64_t length, uint32_t& offset);

// A dependency record the commit has just appended for head's list.
void dependencyCacheNoteAppended(uint32_t offset, uint32_t nextLink, LibRecord* head);

// Called by closeLibrary once the library file is closed; closedCleanly is
// false when a write, sync or close of it failed.
void dependencyCacheLibraryClosed(bool closedCleanly);

#endif
