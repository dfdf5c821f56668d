#include "cad/dialogs/dialog_template.h"

#include <cctype>
#include <charconv>
#include <map>

#include "cad/dialogs/quoted_words.h"

namespace cad {

namespace {

std::vector<std::string> words(std::string_view line, int lineNo) {
  bool unclosed = false;
  std::vector<std::string> out = quotedWords(line, &unclosed);
  if (unclosed) throw TemplateError("line " + std::to_string(lineNo) + ": unclosed text");
  return out;
}

int number(const std::string& w, int lineNo) {
  int v = 0;
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || p != w.data() + w.size() || v < 0 || v > 100000)
    throw TemplateError("line " + std::to_string(lineNo) + ": bad number " + w);
  return v;
}

}  // namespace

DialogTemplate parseDialogTemplate(std::string_view text) {
  static const std::map<std::string, ControlKind> kKinds = {
      {"STATIC", ControlKind::Static},     {"GROUPBOX", ControlKind::GroupBox},
      {"BUTTON", ControlKind::Button},     {"DEFBUTTON", ControlKind::DefaultButton},
      {"CHECKBOX", ControlKind::CheckBox}, {"RADIO", ControlKind::Radio},
      {"EDIT", ControlKind::Edit},         {"LISTBOX", ControlKind::ListBox}};
  DialogTemplate t;
  bool header = false;
  int lineNo = 0;
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(b, e - b);
    b = e + 1;
    ++lineNo;
    auto w = words(line, lineNo);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (w[0] == "DIALOG") {
      if (header || w.size() != 5) throw TemplateError(where + "DIALOG NAME W H \"Title\" expected");
      t.name = w[1];
      t.w = number(w[2], lineNo);
      t.h = number(w[3], lineNo);
      t.title = w[4];
      header = true;
      continue;
    }
    if (!header) throw TemplateError(where + "DIALOG line expected first");
    auto kind = kKinds.find(w[0]);
    if (kind == kKinds.end()) throw TemplateError(where + "unknown control kind " + w[0]);
    if (w.size() < 7) throw TemplateError(where + "KIND ID X Y W H \"Text\" expected");
    ControlTemplate c;
    c.kind = kind->second;
    c.id = w[1] == "-" ? -1 : number(w[1], lineNo);
    c.x = number(w[2], lineNo);
    c.y = number(w[3], lineNo);
    c.w = number(w[4], lineNo);
    c.h = number(w[5], lineNo);
    c.text = w[6];
    for (size_t i = 7; i < w.size(); ++i) {
      const std::string& s = w[i];
      if (s == "DISABLED")
        c.disabled = true;
      else if (s == "CHECKED")
        c.checked = true;
      else if (s == "GROUP")
        c.groupStart = true;
      else if (s == "SORT")
        c.sorted = true;
      else if (s == "TABSTOPS")
        c.tabStops = true;
      else if (s == "NOTIFY")
        c.notify = true;
      else if (s == "EXTENDED")
        c.extended = true;
      else
        throw TemplateError(where + "unknown style " + s);
    }
    if (c.id >= 0)
      for (const ControlTemplate& o : t.controls)
        if (o.id == c.id) throw TemplateError(where + "id " + w[1] + " used twice");
    t.controls.push_back(std::move(c));
  }
  if (!header) throw TemplateError("no DIALOG line");
  return t;
}

Mnemonic splitMnemonic(std::string_view text) {
  Mnemonic m;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && m.letter == 0) {
        m.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        m.position = m.shown.size();
      }
    }
    m.shown += text[i];
  }
  return m;
}

}  // namespace cad
