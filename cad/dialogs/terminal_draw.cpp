// Drawing a dialog and its controls on the terminal.
#include <algorithm>

#include "cad/dialogs/terminal_draw.h"
#include "cad/dialogs/terminal_ui.h"

namespace cad::term {

namespace {

// Writes the characters of text that fit width cells at (y, x), the one at
// `underlined` (a character index, npos for none) underlined.
void putLine(WINDOW* win, int y, int x, const std::wstring& text, int width, attr_t attrs, size_t underlined) {
  int used = 0;
  const std::wstring shown = fitCells(text, width, used);
  wattron(win, attrs);
  mvwaddnwstr(win, y, x, shown.c_str(), static_cast<int>(shown.size()));
  wattroff(win, attrs);
  if (underlined < shown.size()) {
    int before = 0;
    for (size_t k = 0; k < underlined; ++k) before += characterCells(shown[k]);
    wattron(win, attrs | A_UNDERLINE);
    mvwaddnwstr(win, y, x + before, shown.c_str() + underlined, 1);
    wattroff(win, attrs | A_UNDERLINE);
  }
}

}  // namespace

void putText(WINDOW* win, int y, int x, const std::string& text, int width, attr_t attrs, bool mnemonic) {
  if (width <= 0) return;
  const Mnemonic m = mnemonic ? splitMnemonic(text) : Mnemonic{text, 0, std::string::npos};
  putLine(win, y, x, screenText(m.shown), width, attrs,
          m.position < m.shown.size() ? screenText(m.shown.substr(0, m.position)).size() : std::wstring::npos);
}

void frame(WINDOW* win, int y, int x, int h, int w, const std::string& title, attr_t attrs) {
  if (h < 2 || w < 2) return;
  wattron(win, attrs);
  mvwaddch(win, y, x, ACS_ULCORNER);
  mvwhline(win, y, x + 1, ACS_HLINE, w - 2);
  mvwaddch(win, y, x + w - 1, ACS_URCORNER);
  mvwvline(win, y + 1, x, ACS_VLINE, h - 2);
  mvwvline(win, y + 1, x + w - 1, ACS_VLINE, h - 2);
  mvwaddch(win, y + h - 1, x, ACS_LLCORNER);
  mvwhline(win, y + h - 1, x + 1, ACS_HLINE, w - 2);
  mvwaddch(win, y + h - 1, x + w - 1, ACS_LRCORNER);
  wattroff(win, attrs);
  if (!title.empty() && w > 4) putText(win, y, x + 1, " " + splitMnemonic(title).shown + " ", w - 2, attrs, false);
}

std::wstring expandTabs(const std::string& line, const std::vector<int>& stopCells, int width) {
  std::wstring out;
  int cells = 0;
  size_t next = 0;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    for (wchar_t c : screenText(std::string_view(line).substr(from, tab - from))) {
      out += c;
      cells += characterCells(c);
    }
    if (tab == std::string::npos) break;
    while (next < stopCells.size() && stopCells[next] <= cells) ++next;
    const int to = next < stopCells.size() ? stopCells[next] : cells + 1;
    out.append(static_cast<size_t>(to - cells), L' ');
    cells = to;
    from = tab + 1;
  }
  if (cells < width) out.append(static_cast<size_t>(width - cells), L' ');
  return out;
}

void drawStatus(const std::string& line) {
  move(LINES - 1, 0);
  clrtoeol();
  putText(stdscr, LINES - 1, 0, line, COLS - 1, A_DIM, false);
  wnoutrefresh(stdscr);
}

namespace {

std::vector<int> stopCells(const Control& c) {
  std::vector<int> cells;
  if (!c.tabStops.empty()) {
    for (int s : c.tabStops) cells.push_back((s + 2) / 4);
  } else if (c.t.tabStops) {
    for (int s = 8; s < 200; s += 8) cells.push_back(s);  // every 32 dialog units
  }
  return cells;
}

void drawList(WINDOW* win, Control& c, int y, int x, int h, int w, bool focused) {
  const attr_t dim = c.enabled ? A_NORMAL : A_DIM;
  frame(win, y, x, h, w, "", dim | (focused ? A_BOLD : A_NORMAL));
  const int rows = h - 2;
  const int n = static_cast<int>(c.items.size());
  if (rows <= 0) return;
  // The caret stays in view.
  const int caret = c.current >= 0 ? c.current : 0;
  if (caret < c.top) c.top = caret;
  if (caret >= c.top + rows) c.top = caret - rows + 1;
  if (c.top > std::max(0, n - rows)) c.top = std::max(0, n - rows);
  const std::vector<int> stops = stopCells(c);
  for (int r = 0; r < rows; ++r) {
    const int i = c.top + r;
    mvwhline(win, y + 1 + r, x + 1, ' ', w - 2);
    if (i >= n) continue;
    const bool selected = c.t.extended ? c.selected[static_cast<size_t>(i)] != 0 : i == c.current;
    attr_t a = dim;
    if (selected) a |= A_REVERSE;
    if (focused && i == caret) a |= A_UNDERLINE | A_BOLD;
    putLine(win, y + 1 + r, x + 1, expandTabs(c.items[static_cast<size_t>(i)], stops, w - 2), w - 2, a,
            std::wstring::npos);
  }
  if (c.top > 0) mvwaddch(win, y, x + w - 2, '^' | dim);
  if (c.top + rows < n) mvwaddch(win, y + h - 1, x + w - 2, 'v' | dim);
}

}  // namespace

void drawDialog(WINDOW* win, Dialog& d) {
  werase(win);
  const int H = getmaxy(win);
  const int W = getmaxx(win);
  frame(win, 0, 0, H, W, "", A_BOLD);
  putText(win, 0, 2, " " + d.title() + " ", W - 4, A_BOLD, false);
  int cursorY = -1, cursorX = -1;
  for (size_t k = 0; k < d.controls().size(); ++k) {
    Control& c = d.controls()[k];
    const bool focused = d.focus == static_cast<int>(k);
    const int y = 1 + c.t.y / 8, x = 1 + c.t.x / 4;
    const int h = std::max(1, cellsY(c.t.h)), w = std::max(1, cellsX(c.t.w));
    const attr_t dim = c.enabled ? A_NORMAL : A_DIM;
    switch (c.t.kind) {
      case ControlKind::Static: putText(win, y, x, c.text, w, dim, true); break;
      case ControlKind::GroupBox:
        frame(win, y, x, h, w, "", dim);
        putText(win, y, x + 1, " " + c.text + " ", w - 2, dim, true);
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton: {
        const bool isDefault = c.t.kind == ControlKind::DefaultButton;
        const std::string label = splitMnemonic(c.text).shown;
        const int inner = textCells(label) + 4;
        const int at = x + std::max(0, (w - inner) / 2);
        const attr_t a = dim | (focused ? A_REVERSE : A_NORMAL) | (isDefault ? A_BOLD : A_NORMAL);
        putText(win, y, at, isDefault ? "<" : "[", 1, a, false);
        putText(win, y, at + 1, " " + c.text + " ", w - 2, a, true);
        putText(win, y, at + inner - 1, isDefault ? ">" : "]", 1, a, false);
        break;
      }
      case ControlKind::CheckBox:
      case ControlKind::Radio: {
        const bool radio = c.t.kind == ControlKind::Radio;
        std::string mark = radio ? (c.checked ? "(*) " : "( ) ") : (c.checked ? "[X] " : "[ ] ");
        putText(win, y, x, mark, 4, dim, false);
        putText(win, y, x + 4, c.text, w - 4, dim | (focused ? A_REVERSE : A_NORMAL), true);
        break;
      }
      case ControlKind::Edit: {
        const int room = w - 2;
        const std::string shown = lastCells(c.text, room - 1);
        const int cells = textCells(shown);
        putText(win, y, x, "[", 1, dim, false);
        putText(win, y, x + 1, shown + std::string(static_cast<size_t>(std::max(0, room - cells)), '_'), room,
                dim | (focused ? A_BOLD : A_NORMAL), false);
        putText(win, y, x + w - 1, "]", 1, dim, false);
        if (focused) {
          cursorY = y;
          cursorX = x + 1 + cells;
        }
        break;
      }
      case ControlKind::ListBox: drawList(win, c, y, x, h, w, focused); break;
    }
  }
  if (cursorY >= 0) {
    curs_set(1);
    wmove(win, cursorY, cursorX);
  } else {
    curs_set(0);
  }
  wnoutrefresh(win);
}

}  // namespace cad::term
