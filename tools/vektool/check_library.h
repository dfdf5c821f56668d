// The whole-library check behind `vektool check`, for the commands that must
// check a library they wrote before they hand it over.
#ifndef VEKMAR_TOOLS_VEKTOOL_CHECK_LIBRARY_H
#define VEKMAR_TOOLS_VEKTOOL_CHECK_LIBRARY_H

#include <string>

// 0 clean, 1 damaged, 2 not readable as a library. Problems go to stdout,
// with a summary line, or (quiet) to stderr without one.
int checkLibraryFile(const std::string& path, bool quiet);

#endif
