// Text as the terminal shows it: characters and the cells they take.
#include <cwchar>

#include "cad/dialogs/terminal_ui.h"
#include "cad/drawing/characters.h"

namespace cad::term {

namespace {

// A character that the terminal cannot show in its place (a control
// character, or one the locale does not know) is shown as '?', so that
// every character takes the cells counted for it. (nextCharacter answers
// only code points that are characters.)
wchar_t shownCharacter(uint32_t cp) {
  const auto w = static_cast<wchar_t>(cp);
  return ::wcwidth(w) < 0 ? L'?' : w;
}

}  // namespace

int characterCells(wchar_t c) { return ::wcwidth(c) > 0 ? ::wcwidth(c) : 0; }

std::wstring screenText(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out += shownCharacter(nextCharacter(text, i));
  return out;
}

int textCells(std::string_view text) {
  int cells = 0;
  for (wchar_t c : screenText(text)) cells += characterCells(c);
  return cells;
}

std::wstring fitCells(const std::wstring& text, int cells, int& used) {
  used = 0;
  size_t n = 0;
  for (; n < text.size(); ++n) {
    const int w = characterCells(text[n]);
    if (used + w > cells) break;
    used += w;
  }
  return text.substr(0, n);
}

std::string lastCells(const std::string& text, int cells) {
  // Characters are dropped from the front until the rest fits.
  size_t from = 0;
  while (from < text.size() && textCells(std::string_view(text).substr(from)) > cells) nextCharacter(text, from);
  return text.substr(from);
}

bool endsCharacter(const std::string& bytes) {
  if (bytes.empty()) return false;
  return bytes.size() >= sequenceLength(static_cast<unsigned char>(bytes[0])) ||
         (static_cast<unsigned char>(bytes.back()) & 0xC0) != 0x80;
}

void dropLastCharacter(std::string& text) {
  if (text.empty()) return;
  // The start of the last character: the last position from which a whole
  // character reaches the end.
  size_t start = text.size() - 1;
  for (size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    size_t at = text.size() - back;
    nextCharacter(text, at);
    if (at == text.size()) start = text.size() - back;
  }
  text.erase(start);
}

}  // namespace cad::term
