// The entity types the definer looks a name up for, and the test that the
// name is there.
#include "transfer/definable.h"

#include "codec/codec.h"

resbuf* entityNameItem(resbuf* list) {
  for (resbuf* p = list; p != nullptr && p->restype != -3; p = p->rbnext)
    if (p->restype == 2) return p->resval.rstring != nullptr ? p : nullptr;
  return nullptr;
}

int entityDefinable(const resbuf* list, int entityCode) {
  switch (entityCode) {
    case kEntInsert:
    case kEntDimension:
    case kEntShape: return entityNameItem(const_cast<resbuf*>(list)) != nullptr ? 1 : 0;
    default: return 1;
  }
}
