#include "cad/dialogs/quoted_words.h"

#include <cctype>

namespace cad {

std::vector<std::string> quotedWords(std::string_view line, bool* unclosed) {
  std::vector<std::string> out;
  if (unclosed != nullptr) *unclosed = false;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          c = line[i++];
          if (c == 'n')
            c = '\n';
          else if (c == 't')
            c = '\t';
        }
        w += c;
      }
      if (!closed && unclosed != nullptr) *unclosed = true;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace cad
