// The terminal driver's keys, message boxes and file dialogs.
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "cad/dialogs/terminal_ui.h"
#include "cad/drawing/group.h"

namespace fs = std::filesystem;

namespace cad::term {

namespace {

// Lines of text broken at "\n" and at width.
std::vector<std::string> wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    for (char& c : line)
      if (c == '\t') c = ' ';
    while (line.size() > width) {
      size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      lines.push_back(line.substr(0, cut));
      line = line.substr(cut + (line[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(line);
    b = e + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  return lines;
}

WINDOW* centredWindow(int h, int w) {
  h = std::min(h, LINES - 1);
  w = std::min(w, COLS);
  WINDOW* win = newwin(h, w, std::max(0, (LINES - 1 - h) / 2), std::max(0, (COLS - w) / 2));
  if (win) keypad(win, TRUE);
  return win;
}

void closeWindow(WINDOW* win) {
  if (win) delwin(win);
  touchwin(stdscr);
  wnoutrefresh(stdscr);
  if (repaint) repaint();
  doupdate();
}

void drawButtons(WINDOW* win, int y, const std::vector<std::string>& labels, int focus) {
  int total = 0;
  for (const std::string& l : labels) total += textCells(splitMnemonic(l).shown) + 6;
  int x = std::max(1, (getmaxx(win) - total) / 2);
  for (size_t i = 0; i < labels.size(); ++i) {
    const attr_t a = static_cast<int>(i) == focus ? A_REVERSE : A_NORMAL;
    putText(win, y, x, "[ " + labels[i] + " ]", getmaxx(win) - x - 1, a, true);
    x += textCells(splitMnemonic(labels[i]).shown) + 6;
  }
}

}  // namespace

void (*repaint)() = nullptr;

bool isEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }

int readKey(int waitMs) {
  timeout(waitMs);
  const int ch = getch();
  if (ch == ERR) return kKeyNone;
  if (ch == 27) {
    timeout(40);
    const int next = getch();
    if (next == ERR) return kKeyEscape;
    if (std::isalnum(next)) return kKeyAlt + std::toupper(next);
    // An unknown sequence: drop the rest of it.
    while (getch() != ERR) {}
    return kKeyNone;
  }
  if (ch == KEY_SR) return kKeyShiftUp;
  if (ch == KEY_SF) return kKeyShiftDown;
  if (ch >= KEY_MIN) {
    const char* name = keyname(ch);
    if (name != nullptr) {
      if (!std::strcmp(name, "kUP2")) return kKeyShiftUp;
      if (!std::strcmp(name, "kDN2")) return kKeyShiftDown;
      if (!std::strcmp(name, "kUP5")) return kKeyCtrlUp;
      if (!std::strcmp(name, "kDN5")) return kKeyCtrlDown;
    }
  }
  return ch;
}

int messageBox(const MessageBoxRequest& r) {
  const bool yesNo = r.yesNo();
  const std::vector<std::string> labels =
      yesNo ? std::vector<std::string>{"&Yes", "&No"} : std::vector<std::string>{"OK"};
  const size_t room = static_cast<size_t>(std::max(20, std::min(COLS - 6, 70)));
  const std::vector<std::string> lines = wrap(r.text, room);
  size_t width = r.caption.size() + 4;
  for (const std::string& l : lines) width = std::max(width, l.size());
  width = std::max<size_t>(width + 4, 24);
  const int h = static_cast<int>(lines.size()) + 5;
  WINDOW* win = centredWindow(h, static_cast<int>(width));
  if (!win) return yesNo ? kIdNo : kIdOk;
  int focus = 0;
  for (;;) {
    werase(win);
    const attr_t frameAttr = (r.flags & 0xF0) == kBoxError ? A_BOLD | A_REVERSE : A_BOLD;
    frame(win, 0, 0, getmaxy(win), getmaxx(win), "", A_BOLD);
    putText(win, 0, 2, " " + r.caption + " ", getmaxx(win) - 4, frameAttr, false);
    for (size_t i = 0; i < lines.size(); ++i)
      putText(win, 2 + static_cast<int>(i), 2, lines[i], getmaxx(win) - 4, A_NORMAL, false);
    drawButtons(win, getmaxy(win) - 2, labels, focus);
    curs_set(0);
    wnoutrefresh(win);
    doupdate();
    const int key = readKey(-1);
    int answer = 0;
    if (key == '\t' || key == KEY_BTAB || key == KEY_LEFT || key == KEY_RIGHT) {
      focus = (focus + 1) % static_cast<int>(labels.size());
    } else if (isEnter(key) || key == ' ') {
      answer = yesNo ? (focus == 0 ? kIdYes : kIdNo) : kIdOk;
    } else if (yesNo && (key == 'y' || key == 'Y' || key == kKeyAlt + 'Y')) {
      answer = kIdYes;
    } else if (yesNo && (key == 'n' || key == 'N' || key == kKeyAlt + 'N')) {
      answer = kIdNo;
    } else if (key == kKeyEscape) {
      answer = yesNo ? kIdNo : kIdOk;
    }
    if (answer) {
      closeWindow(win);
      return answer;
    }
  }
}

namespace {

struct Entry {
  std::string name;
  bool folder;
};

bool matches(const std::string& patterns, const std::string& name) {
  size_t b = 0;
  while (b <= patterns.size()) {
    size_t e = patterns.find(';', b);
    if (e == std::string::npos) e = patterns.size();
    const std::string one = patterns.substr(b, e - b);
    // "*.*" means every file, with or without an extension.
    if (one == "*.*" || (!one.empty() && fnmatch(one.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) return true;
    b = e + 1;
  }
  return false;
}

std::vector<Entry> listFolder(const fs::path& folder, const std::string& pattern) {
  std::vector<Entry> out;
  if (folder.has_parent_path() && folder != folder.root_path()) out.push_back({"..", true});
  std::error_code ec;
  std::vector<Entry> folders, files;
  for (fs::directory_iterator i(folder, ec), e; !ec && i != e; i.increment(ec)) {
    const std::string name = i->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code dec;
    if (i->is_directory(dec))
      folders.push_back({name, true});
    else if (matches(pattern, name))
      files.push_back({name, false});
  }
  auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  out.insert(out.end(), folders.begin(), folders.end());
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

}  // namespace

std::optional<FileAnswer> fileDialog(const FileRequest& r) {
  std::error_code ec;
  fs::path folder = r.folder.empty() ? fs::current_path(ec) : fs::path(r.folder);
  std::string name;
  if (!r.name.empty()) {
    const fs::path given(r.name);
    if (given.has_parent_path() && fs::is_directory(given.parent_path(), ec)) folder = given.parent_path();
    name = given.filename().string();
  }
  folder = fs::absolute(folder, ec);
  size_t filter = 0;
  auto patterns = [&] { return r.filters.empty() ? std::string("*") : r.filters[filter].second; };
  std::vector<Entry> entries = listFolder(folder, patterns());
  int current = 0, top = 0, focus = 1;  // 0 list, 1 name, 2 type, 3 OK, 4 Cancel
  std::string problem;
  const int h = std::min(LINES - 1, 22), w = std::min(COLS, 70);
  WINDOW* win = centredWindow(h, w);
  if (!win) return std::nullopt;
  auto finish = [&](std::optional<FileAnswer> a) {
    closeWindow(win);
    return a;
  };
  for (;;) {
    const int rows = getmaxy(win) - 9;
    werase(win);
    frame(win, 0, 0, getmaxy(win), getmaxx(win), "", A_BOLD);
    putText(win, 0, 2, " " + r.title + " ", getmaxx(win) - 4, A_BOLD, false);
    putText(win, 1, 2, "Folder: " + folder.string(), getmaxx(win) - 4, A_NORMAL, false);
    frame(win, 2, 1, rows + 2, getmaxx(win) - 2, "", focus == 0 ? A_BOLD : A_NORMAL);
    if (current >= static_cast<int>(entries.size())) current = std::max(0, static_cast<int>(entries.size()) - 1);
    if (current < top) top = current;
    if (current >= top + rows) top = current - rows + 1;
    for (int i = 0; i < rows && top + i < static_cast<int>(entries.size()); ++i) {
      const Entry& e = entries[static_cast<size_t>(top + i)];
      const attr_t a = top + i == current ? (focus == 0 ? A_REVERSE : A_UNDERLINE) : A_NORMAL;
      putText(win, 3 + i, 2, e.name + (e.folder ? "/" : ""), getmaxx(win) - 4, a, false);
    }
    const int nameRow = rows + 4;
    putText(win, nameRow, 2, "Name: ", 6, A_NORMAL, false);
    const int room = getmaxx(win) - 10;
    const std::string field = lastCells(name, room - 1);
    const int fieldCells = textCells(field);
    putText(win, nameRow, 8, field + std::string(static_cast<size_t>(std::max(0, room - fieldCells)), '_'), room,
            focus == 1 ? A_BOLD : A_NORMAL, false);
    const std::string type = r.filters.empty() ? std::string("*") : r.filters[filter].first;
    putText(win, nameRow + 1, 2, "Type: ", 6, A_NORMAL, false);
    putText(win, nameRow + 1, 8, "< " + type + " >", getmaxx(win) - 10, focus == 2 ? A_REVERSE : A_NORMAL, false);
    putText(win, nameRow + 2, 2, problem, getmaxx(win) - 4, A_BOLD, false);
    drawButtons(win, getmaxy(win) - 2, {r.save ? "&Save" : "&Open", "Cancel"}, focus - 3);
    if (focus == 1) {
      curs_set(1);
      wmove(win, nameRow, 8 + fieldCells);
    } else {
      curs_set(0);
    }
    wnoutrefresh(win);
    doupdate();

    const int key = readKey(-1);
    problem.clear();
    auto enterFolder = [&](const fs::path& to) {
      std::error_code e2;
      fs::path next = fs::weakly_canonical(to, e2);
      if (!e2 && fs::is_directory(next, e2)) {
        folder = next;
        entries = listFolder(folder, patterns());
        current = top = 0;
        return true;
      }
      return false;
    };
    auto accept = [&]() -> std::optional<FileAnswer> {
      if (name.empty()) return std::nullopt;
      fs::path p = name[0] == '/' ? fs::path(name) : folder / name;
      std::error_code e2;
      if (fs::is_directory(p, e2)) {
        enterFolder(p);
        name.clear();
        return std::nullopt;
      }
      FileAnswer a;
      a.path = p.string();
      const std::string ext = p.extension().string();
      if (!ext.empty())
        a.typedExtension = lowerAscii(ext.substr(1)) != lowerAscii(r.defaultExtension);
      else if (!r.defaultExtension.empty())
        a.path += "." + r.defaultExtension;
      if ((r.flags & kFileMustExist) && !fs::exists(a.path, e2)) {
        problem = "File not found: " + a.path;
        return std::nullopt;
      }
      if ((r.flags & kFilePathMustExist) && !fs::is_directory(fs::path(a.path).parent_path(), e2)) {
        problem = "No such folder: " + fs::path(a.path).parent_path().string();
        return std::nullopt;
      }
      if (r.save && (r.flags & kFileOverwritePrompt) && fs::exists(a.path, e2)) {
        MessageBoxRequest q;
        q.caption = r.title;
        q.text = a.path + " already exists.\nDo you want to replace it?";
        q.flags = kBoxYesNo | kBoxWarning;
        if (messageBox(q) != kIdYes) return std::nullopt;
      }
      return a;
    };

    if (key == kKeyEscape || key == kKeyAlt + 'C') return finish(std::nullopt);
    if (key == '\t') {
      focus = (focus + 1) % 5;
    } else if (key == KEY_BTAB) {
      focus = (focus + 4) % 5;
    } else if (focus == 2 && (key == KEY_LEFT || key == KEY_RIGHT || key == ' ')) {
      // Another filter: the folder is listed again through it.
      const size_t n = std::max<size_t>(1, r.filters.size());
      filter = (filter + (key == KEY_LEFT ? n - 1 : 1)) % n;
      entries = listFolder(folder, patterns());
      current = top = 0;
    } else if (key == KEY_RESIZE) {
      continue;
    } else if (focus == 0 && (key == KEY_UP || key == KEY_DOWN || key == KEY_PPAGE || key == KEY_NPAGE ||
                              key == KEY_HOME || key == KEY_END)) {
      const int n = static_cast<int>(entries.size());
      if (key == KEY_UP) --current;
      if (key == KEY_DOWN) ++current;
      if (key == KEY_PPAGE) current -= rows;
      if (key == KEY_NPAGE) current += rows;
      if (key == KEY_HOME) current = 0;
      if (key == KEY_END) current = n - 1;
      current = std::clamp(current, 0, std::max(0, n - 1));
      if (current < n && !entries[static_cast<size_t>(current)].folder)
        name = entries[static_cast<size_t>(current)].name;
    } else if (focus == 0 && (isEnter(key) || key == ' ') && !entries.empty()) {
      const Entry e = entries[static_cast<size_t>(current)];
      if (e.folder) {
        enterFolder(folder / e.name);
      } else {
        name = e.name;
        if (auto a = accept()) return finish(a);
      }
    } else if ((focus == 1 || focus == 2 || focus == 3) && isEnter(key)) {
      if (auto a = accept()) return finish(a);
    } else if (key == kKeyAlt + 'O' || key == kKeyAlt + 'S') {
      if (auto a = accept()) return finish(a);
    } else if (focus == 4 && (isEnter(key) || key == ' ')) {
      return finish(std::nullopt);
    } else if (focus == 3 && key == ' ') {
      if (auto a = accept()) return finish(a);
    } else if (key == KEY_BACKSPACE || key == 127 || key == 8) {
      dropLastCharacter(name);
      focus = 1;
    } else if (isTypedByte(key)) {
      if (focus != 1) focus = 1;
      name += static_cast<char>(key);
    }
  }
}

}  // namespace cad::term
