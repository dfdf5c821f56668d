// The rollback journal of a library being changed.
//
// A library is only appended to, apart from a few bytes patched in place by
// closeLibrary(0): the directory, tree links and attribute bytes. A crash
// between two of those patches would leave a block deleted but its successor
// unreachable. So before the first byte of a command reaches the library, a
// journal beside it ("<library>-journal") records the library's length, and
// before the first in-place patch the journal receives the original bytes of
// every region about to be patched; the journal is synced (with its folder)
// before the first patch, the library after the last one, and the journal is
// removed (and its folder synced) once the library is complete. The bytes
// appended need no sync of their own: until the journal is gone, a crash
// cuts them off again. Whoever opens a library that has a journal rolls it
// back first: the appended tail is cut off and the patched bytes restored,
// which is exactly the state before the interrupted command.
//
// Layout (little-endian): a header of 32 bytes — "VEKJRNL" and a zero byte,
// u32 version (1), u32 reserved (0), u64 length of the library before the
// command, u32 salt, u32 check of the 28 bytes before it — then any number of
// entries: u64 position, u32 size, the size original bytes, u32 check of the
// entry seeded with the header's check. A torn entry ends the journal: it was
// being written, so its patch never began.
#ifndef VEKMAR_LIBRARY_JOURNAL_H
#define VEKMAR_LIBRARY_JOURNAL_H

#include <cstdint>
#include <string>

// The journal's path for a library's system path.
std::string journalPathFor(const std::string& librarySystemPath);

// 1 when a journal exists for the library.
int journalExists(const std::string& librarySystemPath);

// A journal being written for the open library.
struct Journal {
  int fd = -1;
  std::string path;
  uint32_t seed = 0;        // the header's check, seeding every entry's
  bool nameSynced = false;  // its folder has been synced since it was made
};

// Creates the journal with the library's length before the command. It is
// not synced yet: until the first in-place patch it only serves to cut off
// what was appended, and a process that is killed loses nothing the kernel
// already has; should a power loss take the journal, the library still
// reads as before (only the unreachable tail stays). 1 ok, 0 failure
// (nothing left behind).
int journalBegin(Journal& j, const std::string& librarySystemPath, uint64_t originalLength);
// Appends the original bytes of [position, position + size) of the library
// (read through libraryFd). 1 ok, 0 failure.
int journalRecord(Journal& j, int libraryFd, uint64_t position, uint32_t size);
// Makes the journal durable, its name in the folder included, before the
// first in-place patch. 1 ok, 0 failure.
int journalSync(Journal& j);
// The library is complete and synced: removes the journal and syncs its
// folder, so that no later open can roll the finished command back.
// 1 once the journal is removed, 0 when it is still there.
int journalFinish(Journal& j);
// Closes the journal's descriptor without removing it (a failure on the way;
// the caller rolls back).
void journalClose(Journal& j);

// Rolls the library back from its journal, if it has one, through libraryFd
// (open for reading and writing, held under an exclusive lock): restores
// every recorded region, cuts the file to its recorded length, syncs it and
// removes the journal. A journal whose header does not check out was never
// completed, so nothing was changed under it: it is only removed.
// 1 done (or nothing to do), 0 failure (the journal stays for a later try).
int journalRollBack(const std::string& librarySystemPath, int libraryFd);

// Syncs the folder that holds `path`, so that a created, renamed or removed
// name in it survives a crash. 1 ok, 0 failure.
int syncParentFolder(const std::string& path);

#endif
