// The host's wildcard matching (acutWcMatch, wcmatch, selection filters).
#ifndef VEKMAR_CAD_API_WCMATCH_H
#define VEKMAR_CAD_API_WCMATCH_H

#include <string_view>

namespace cad {

// # digit, @ letter, . non-alphanumeric, * any run, ? any character,
// [...] and [~...] sets with ranges, ` escapes the next character, a leading
// ~ negates, commas separate alternatives. Case-sensitive unless noCase.
bool wildcardMatch(std::string_view text, std::string_view pattern, bool noCase = false);

}  // namespace cad

#endif
