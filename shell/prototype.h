// The prototype block: one block of a symbol library that later writes are
// coded against (vekproto, the write-blocks dialog).
//
// While gShell.protoOffset is non-zero, gShell.protoFile holds the
// prototype's decoded entity stream behind a u32 length, and every block
// written gets protoOffset as its prototype record offset.
#ifndef VEKMAR_SHELL_PROTOTYPE_H
#define VEKMAR_SHELL_PROTOTYPE_H

// Releases the prototype: names, scratch file and offset.
void forgetPrototype();

// With a library open: 1 when it is the very file the prototype was taken
// from and the record at protoOffset is still a block of the prototype's
// name, else 0. Leaves the library file position undefined.
int prototypeStillValid();

// Makes `block` of `library` the prototype (the dialog's form of vekproto).
// library or block none (or empty): clears the prototype. 1 set, already set
// or cleared; 0 failure; -1 block not found; -2 the block uses a prototype
// itself.
int setPrototype(const char* library, const char* block);

#endif  // VEKMAR_SHELL_PROTOTYPE_H
