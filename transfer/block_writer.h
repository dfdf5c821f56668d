// The block writer: turns the records of the record list into record bodies
// at the end of the open library's work file.
//
// The head of the list is what the user asked to store: a block definition of
// the current drawing (block mode) or the entities of a selection set
// (selection mode, when gShell.selectionLength is not 0). Every other record
// is something the head needs (nested blocks, linetypes, layers, text styles,
// registered applications); the entity writer appends those to the list while
// it writes, so one walk from the head along `next` writes them all.
//
// Bodies are written uncompressed; the commit compresses them into the library.
#ifndef VEKMAR_TRANSFER_BLOCK_WRITER_H
#define VEKMAR_TRANSFER_BLOCK_WRITER_H

#include <cstdint>

struct LibRecord;

// Writes the body of `record` at the end of the work file and sets its
// `offset` and `length`. 1 when written; 0 on failure (after a message, except
// for a user break), in which case the caller abandons the walk and does not
// commit.
int writeRecord(LibRecord* record);

// The second batch of a drawing save. When gShell.selectionLength is
// negative, the writer first takes -selectionLength paper-space entities from
// gShell.writeSelection, then switches once to this set and length (model
// space). The drawing save fills these before it starts the walk.
extern const int32_t* gSecondSelection;
extern int32_t gSecondSelectionLength;

#endif  // VEKMAR_TRANSFER_BLOCK_WRITER_H
