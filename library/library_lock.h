// Locks on a library file, so that several sessions can share a library on
// one machine or on a file server.
//
// A command that writes holds an exclusive lock on the library for as long
// as the library is open (from openLibrary or createLibrary to closeLibrary);
// one that only reads holds a shared lock. The locks are fcntl record locks
// over the whole file: open-file-description locks where the system has
// them (so that no other descriptor of this process can drop them by being
// closed), classic process locks elsewhere; both reach NFS servers that
// support locking. A lock that is taken waits: the first failed try prints
// "Library ... is in use by another process; waiting..." once, and the wait
// ends after VEKMAR_LOCK_TIMEOUT seconds (default 30; 0 gives up at once),
// or when the user cancels.
#ifndef VEKMAR_LIBRARY_LIBRARY_LOCK_H
#define VEKMAR_LIBRARY_LIBRARY_LOCK_H

#include <string>

// Takes the lock on fd (exclusive needs fd open for writing). `name` is the
// library as the user named it, for the messages. 1 locked; 0 when the wait
// timed out, was cancelled or the lock cannot be had (message printed).
int lockLibraryFile(int fd, bool exclusive, const std::string& name);
// Releases the lock on fd (closing fd releases it too).
void unlockLibraryFile(int fd);

// The wait limit in seconds: VEKMAR_LOCK_TIMEOUT when it holds a number of
// zero or more, else 30.
double libraryLockTimeout();

#endif
