#include "cad/dialogs/script_driver.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cad/dialogs/quoted_words.h"
#include "cad/drawing/group.h"

namespace cad {

namespace {

bool parseInt(const std::string& s, int& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// The line a word names: "#N", the whole text or its name column; -1 none.
int findLine(const Control& c, const std::string& word) {
  int n = 0;
  if (word.size() > 1 && word[0] == '#' && parseInt(word.substr(1), n))
    return n >= 0 && n < static_cast<int>(c.items.size()) ? n : -1;
  for (size_t i = 0; i < c.items.size(); ++i)
    if (c.items[i] == word || Control::nameColumn(c.items[i]) == word) return static_cast<int>(i);
  // A bare number no line is called: its index.
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos && parseInt(word, n))
    return n < static_cast<int>(c.items.size()) ? n : -1;
  return -1;
}

std::string boxKind(unsigned flags) {
  std::string k = (flags & 0xF) == kBoxYesNo ? "yes/no" : "ok";
  if ((flags & 0xF0) == kBoxError)
    k += " error";
  else if ((flags & 0xF0) == kBoxWarning)
    k += " warning";
  if (flags & kBoxSystemModal) k += " system-modal";
  return k;
}

}  // namespace

std::string logQuoted(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '\n')
      q += "\\n";
    else if (c == '\t')
      q += "\\t";
    else if (c == '\r')
      q += "\\r";
    else if (c == '"' || c == '\\')
      (q += '\\') += c;
    else
      q += c;
  }
  return q + "\"";
}

ScriptDriver::ScriptDriver(std::vector<std::string> lines, Log log) : log_(std::move(log)) {
  int n = 0;
  for (const std::string& l : lines) {
    ++n;
    auto w = quotedWords(l);
    if (w.empty() || w[0][0] == '#') continue;
    Action a;
    a.line = n;
    a.verb = lowerAscii(w[0]);
    if (a.verb == "doubleclick" || a.verb == "dblclick") a.verb = "double-click";
    if (a.verb == "cancel" && w.size() == 1) {
      a.verb = "key";
      w.push_back("esc");
    }
    a.words.assign(w.begin() + 1, w.end());
    a.source = l;
    while (!a.source.empty() && (a.source.back() == '\r' || a.source.back() == ' ')) a.source.pop_back();
    actions_.push_back(std::move(a));
  }
}

std::vector<std::string> ScriptDriver::readScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the dialog script " + path);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

void ScriptDriver::note(const Action& a, const std::string& what) {
  log_("script line " + std::to_string(a.line) + " (" + a.source + "): " + what);
}

void ScriptDriver::show(const Control& c) {
  static const char* const kKindNames[] = {"static", "group", "button", "default-button",
                                           "check",  "radio", "edit",   "list"};
  std::string l = "control " + (c.t.id >= 0 ? std::to_string(c.t.id) : std::string("-")) + " " +
                  kKindNames[static_cast<int>(c.t.kind)] + " " + logQuoted(c.text);
  if (!c.enabled) l += " disabled";
  if (c.checked) l += " on";
  log_(l);
  for (size_t i = 0; i < c.items.size(); ++i) {
    const bool chosen = c.t.extended ? c.selected[i] != 0 : static_cast<int>(i) == c.current;
    log_(std::string(chosen ? "  > " : "    ") + logQuoted(c.items[i]));
  }
}

void ScriptDriver::opened(Dialog& d) { log_("dialog " + d.name() + " " + logQuoted(d.title())); }

void ScriptDriver::closed(Dialog& d) { log_("end " + d.name() + " " + std::to_string(d.result())); }

void ScriptDriver::titleChanged(Dialog& d) { log_("title " + logQuoted(d.title())); }

void ScriptDriver::textChanged(Dialog&, const Control& c) {
  if (c.t.kind == ControlKind::Static) log_("text " + std::to_string(c.t.id) + " " + logQuoted(c.text));
}

Control* ScriptDriver::findControl(Dialog& d, const std::string& word, std::string& why) {
  int id = 0;
  Control* c = parseInt(word, id) ? d.control(id) : d.controlByText(word);
  if (!c) why = "the " + d.name() + " dialog has no control " + word;
  return c;
}

std::string ScriptDriver::apply(Dialog& d, const Action& a) {
  const auto& w = a.words;
  std::string why;
  if (a.verb == "click" && w.size() == 1) {
    Control* c = findControl(d, w[0], why);
    return c ? d.click(*c) : why;
  }
  if ((a.verb == "select" || a.verb == "select+") && w.size() >= 2) {
    Control* c = findControl(d, w[0], why);
    if (!c) return why;
    if (w.size() == 2 && w[1] == "*") return d.selectAll(*c);
    for (size_t i = 1; i < w.size(); ++i) {
      const int line = findLine(*c, w[i]);
      if (line < 0) return "no line " + w[i] + " in the list";
      // The first line replaces the selection unless adding; the rest add.
      std::string r = d.selectLine(*c, line, a.verb == "select+" || i > 1);
      if (!r.empty()) return r;
      if (c->t.extended && !c->selected[static_cast<size_t>(line)]) d.selectLine(*c, line, true);
    }
    return {};
  }
  if (a.verb == "double-click" && w.size() == 2) {
    Control* c = findControl(d, w[0], why);
    if (!c) return why;
    const int line = c->isList() ? findLine(*c, w[1]) : -1;
    if (line < 0) return "no line " + w[1] + " in the list";
    return d.doubleClick(*c, line);
  }
  if (a.verb == "type" && (w.size() == 1 || w.size() == 2)) {
    Control* c = findControl(d, w[0], why);
    return c ? d.typeText(*c, w.size() == 2 ? w[1] : std::string()) : why;
  }
  if (a.verb == "tick" && (w.size() == 1 || w.size() == 2)) {
    Control* c = findControl(d, w[0], why);
    if (!c) return why;
    const std::string state = w.size() == 2 ? lowerAscii(w[1]) : "on";
    if (state != "on" && state != "off") return "tick wants on or off";
    return d.setChecked(*c, state == "on");
  }
  if (a.verb == "key" && w.size() == 1) {
    const std::string k = lowerAscii(w[0]);
    if (k == "enter")
      d.pressEnter();
    else if (k == "esc")
      d.pressEscape();
    else if (k == "tab")
      d.moveFocus(1);
    else
      return "unknown key " + w[0];
    return {};
  }
  if (a.verb == "show" && w.size() <= 1) {
    if (w.empty()) {
      for (const Control& c : d.controls()) show(c);
      return {};
    }
    Control* c = findControl(d, w[0], why);
    if (!c) return why;
    show(*c);
    return {};
  }
  if (a.verb == "close" && w.empty()) {
    d.closeBox();
    return {};
  }
  if (a.verb == "answer" || a.verb == "file")
    return "it waits for a " + std::string(a.verb == "answer" ? "message box" : "file dialog") + "; the " + d.name() +
           " dialog shows none";
  if (a.verb == "busy") return "no command of the " + d.name() + " dialog is running";
  return "not an action";
}

void ScriptDriver::run(Dialog& d) {
  while (!d.ended()) {
    if (actions_.empty()) {
      log_("script: no action left for the " + d.name() + " dialog: cancelled");
      d.pressEscape();
      // A procedure that ignores its Cancel still ends: nothing may wait.
      if (!d.ended()) d.end(0);
      return;
    }
    Action a = std::move(actions_.front());
    actions_.pop_front();
    const std::string why = apply(d, a);
    if (!why.empty()) note(a, "not done: " + why);
  }
}

void ScriptDriver::poll(Dialog& d) {
  if (actions_.empty() || actions_.front().verb != "busy") return;
  Action& next = actions_.front();
  // "busy N ACTION" waits for the N-th cancel test.
  int wait = 0;
  if (next.words.size() > 1 && parseInt(next.words[0], wait)) {
    if (wait > 1) {
      next.words[0] = std::to_string(wait - 1);
      return;
    }
    next.words.erase(next.words.begin());
  }
  Action a = std::move(actions_.front());
  actions_.pop_front();
  if (a.words.empty()) {
    note(a, "not done: busy wants an action");
    return;
  }
  Action inner = a;
  inner.verb = lowerAscii(a.words[0]);
  inner.words.erase(inner.words.begin());
  const std::string why = apply(d, inner);
  if (!why.empty()) note(a, "not done: " + why);
}

int ScriptDriver::messageBox(const MessageBoxRequest& r) {
  const std::string shown = "message " + logQuoted(r.caption) + " " + logQuoted(r.text) + " (" + boxKind(r.flags) + ")";
  if (!actions_.empty() && actions_.front().verb == "answer") {
    Action a = std::move(actions_.front());
    actions_.pop_front();
    const std::string ans = a.words.size() == 1 ? lowerAscii(a.words[0]) : "";
    if (r.yesNo() && (ans == "yes" || ans == "no")) {
      log_(shown + " -> " + ans);
      return ans == "yes" ? kIdYes : kIdNo;
    }
    if (!r.yesNo() && ans == "ok") {
      log_(shown + " -> ok");
      return kIdOk;
    }
    log_(shown);
    note(a, std::string("not done: the box wants ") + (r.yesNo() ? "yes or no" : "ok"));
  } else {
    log_(shown);
  }
  if (r.yesNo()) {
    log_("script: no answer for the question: no");
    return kIdNo;
  }
  return kIdOk;
}

std::optional<FileAnswer> ScriptDriver::fileDialog(const FileRequest& r) {
  log_(std::string("file dialog ") + (r.save ? "save " : "open ") + logQuoted(r.title));
  if (actions_.empty() || actions_.front().verb != "file") {
    log_("script: no file for the file dialog: cancelled");
    return std::nullopt;
  }
  Action a = std::move(actions_.front());
  actions_.pop_front();
  if (a.words.size() != 1) {
    note(a, "not done: file wants one path or cancel");
    return std::nullopt;
  }
  if (lowerAscii(a.words[0]) == "cancel") {
    log_("file cancelled");
    return std::nullopt;
  }
  FileAnswer answer;
  answer.path = a.words[0];
  const size_t slash = answer.path.find_last_of("/\\");
  const size_t dot = answer.path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExtension) {
    answer.typedExtension = lowerAscii(answer.path.substr(dot + 1)) != lowerAscii(r.defaultExtension);
  } else if (!r.defaultExtension.empty()) {
    answer.path += "." + r.defaultExtension;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(answer.path);
  if ((r.flags & kFileMustExist) && !fs::exists(p, ec)) {
    log_("file " + logQuoted(answer.path) + " does not exist: cancelled");
    return std::nullopt;
  }
  if ((r.flags & kFilePathMustExist) && p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) {
    log_("file " + logQuoted(answer.path) + ": no such folder: cancelled");
    return std::nullopt;
  }
  if (r.save && (r.flags & kFileOverwritePrompt) && fs::exists(p, ec)) {
    // The overwrite question is the file dialog's own.
    MessageBoxRequest q;
    q.caption = r.title;
    q.text = answer.path + " already exists.\nDo you want to replace it?";
    q.flags = kBoxYesNo | kBoxWarning;
    if (messageBox(q) != kIdYes) return std::nullopt;
  }
  log_("file " + logQuoted(answer.path));
  return answer;
}

}  // namespace cad
