// Host-side helpers for resbuf chains: what kind of value a type code
// carries, owning chain pointers, copies.
#ifndef VEKMAR_CAD_API_RESBUF_UTIL_H
#define VEKMAR_CAD_API_RESBUF_UTIL_H

#include <memory>

#include "host/host.h"

namespace cad {

// The storage a resbuf of a given restype uses in resval.
enum class ValueKind { None, Real, Point, Short, Long, String, Name, Binary };

// Kind of value for a host type code (RT*) or a DXF group code.
ValueKind resbufKind(int restype);
// The kind of value the drawing keeps a group of this code as (what
// resbufKind answers for the codes that carry a defined value).
ValueKind storedKind(int code);

struct ChainDeleter {
  void operator()(resbuf* chain) const;  // acutRelRb
};
using ResbufChain = std::unique_ptr<resbuf, ChainDeleter>;

// A deep copy of a chain (strings on the host heap); null for null.
ResbufChain copyChain(const resbuf* chain);

// One new zeroed node of the given type; throws std::bad_alloc on failure.
ResbufChain newNode(int restype);

}  // namespace cad

#endif
