// The names veklist answers, shared with the command-line tool so that both
// always agree.
#ifndef VEKMAR_SHELL_LIBRARY_LISTING_H
#define VEKMAR_SHELL_LIBRARY_LISTING_H

#include <string>

#include "host/host.h"

// The listing code of a kind word (any letter case): 18 BLOCK, 5 LAYER,
// 4 LTYPE, 6 STYLE, 19 MISC; 0 for any other word.
int listKindCode(const std::string& word);

// With a library open: the names of that listing code matching `wildcard`
// (upper case), blocks sorted byte-wise and each name once. A host list the
// caller releases, or nullptr when nothing matched.
resbuf* libraryNames(int code, const char* wildcard);

#endif  // VEKMAR_SHELL_LIBRARY_LISTING_H
