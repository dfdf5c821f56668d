// The words of a line of a dialog template or a dialog script: separated by
// blanks; a word in double quotes keeps its blanks, and inside it \" \\ \n
// and \t stand for a quote, a backslash, a line feed and a tab.
#ifndef VEKMAR_CAD_DIALOGS_QUOTED_WORDS_H
#define VEKMAR_CAD_DIALOGS_QUOTED_WORDS_H

#include <string>
#include <string_view>
#include <vector>

namespace cad {

// The words of `line`; `unclosed` (when given) tells whether the last
// quoted word ran to the end of the line without its closing quote.
std::vector<std::string> quotedWords(std::string_view line, bool* unclosed = nullptr);

}  // namespace cad

#endif
