// Between the console's LISP values and the host's resbuf chains.
//
// Arguments reach a plug-in typed as the host types them: an integer in the
// 16-bit range is RTSHORT, a wider one RTLONG; a list of two or three numbers
// is RTPOINT or RT3DPOINT; nil is RTNIL and T is RTT; any other list is
// RTLB ... RTLE, and a dotted list ends with RTDOTE in place of RTLE
// ((1 . "a") is RTLB RTSHORT RTSTR RTDOTE). Chains are read back the same way.
#ifndef VEKMAR_CAD_API_LISP_RESBUF_H
#define VEKMAR_CAD_API_LISP_RESBUF_H

#include <stdexcept>
#include <vector>

#include "cad/api/resbuf_util.h"
#include "cad/lisp/value.h"

namespace cad {

// A value the host cannot hand to a plug-in (a function, a symbol other
// than T); what() names it as "bad argument type" does.
class ValueConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument chain for a call; null for no arguments.
ResbufChain argumentsToResbuf(const std::vector<lisp::ValuePtr>& args);
// One value as a chain (a single node unless it is a list).
ResbufChain valueToResbuf(const lisp::ValuePtr& value);

// The value of a chain that holds one value (a result, a variable): a
// single node, or RTLB ... RTLE. Points become lists of numbers; DXF groups
// inside a list become (code . value) pairs, points (code x y z).
lisp::ValuePtr resbufToValue(const resbuf* chain);

// The value of every item of a chain, in order (an argument list).
std::vector<lisp::ValuePtr> resbufToValues(const resbuf* chain);

}  // namespace cad

#endif
