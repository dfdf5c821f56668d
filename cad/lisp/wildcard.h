// The host's wildcard patterns, as wcmatch and acutWcMatch match them.
#ifndef VEKMAR_CAD_LISP_WILDCARD_H
#define VEKMAR_CAD_LISP_WILDCARD_H

#include <string_view>

namespace cad::lisp {

// # digit, @ letter, . a character that is neither, * any run (also empty),
// ? any one character, [...] one of (ranges a-z), [~...] none of, ` takes
// the next character literally, a leading ~ matches what the rest does not,
// "," separates alternatives (any one may match). Letter case matters.
bool wildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace cad::lisp

#endif
