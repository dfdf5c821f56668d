// What the block definer needs of an entity to make it again.
//
// The definer looks up a name for some entity types (the block of an INSERT
// or DIMENSION, the shape of a SHAPE) and cannot make such an entity without
// it. The writer asks the same question before it stores an entity, so that
// a block reported as written can always be defined again.
#ifndef VEKMAR_TRANSFER_DEFINABLE_H
#define VEKMAR_TRANSFER_DEFINABLE_H

#include "host/host.h"

// The entity's name item (group 2) among its own groups, those before its
// extended data; nullptr when there is none or it holds no text.
resbuf* entityNameItem(resbuf* list);

// 1 when the definer can take an entity of type `entityCode` (the codec's
// entity code) from `list`; 0 when it would refuse it.
int entityDefinable(const resbuf* list, int entityCode);

#endif  // VEKMAR_TRANSFER_DEFINABLE_H
