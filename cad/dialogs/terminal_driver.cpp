// The terminal driver: dialogs drawn with curses over the console, and the
// keyboard turned into the dialog engine's user actions. The console's own
// output is held back while a dialog is shown (its last line shows at the
// foot of the screen) and written out when the last dialog closes, so the
// command line and its line editing come back as they were.
#include "cad/dialogs/terminal_driver.h"

#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cad/console/console.h"
#include "cad/dialogs/terminal_draw.h"
#include "cad/dialogs/terminal_ui.h"

namespace cad {

namespace {

using term::kKeyAlt;

class TerminalDriver;
TerminalDriver* gShowing = nullptr;

class TerminalDriver : public DialogDriver {
 public:
  explicit TerminalDriver(Console& console) : console_(console) {}
  ~TerminalDriver() override {
    while (depth_ > 0) end();
  }

  void opened(Dialog& d) override {
    begin();
    shown_.push_back({&d, nullptr});
    layout();
  }
  void closed(Dialog& d) override {
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.dialog == &d; });
    if (it != shown_.end()) {
      if (it->win) delwin(it->win);
      shown_.erase(it);
    }
    end();
  }
  void run(Dialog& d) override {
    if (!screen_) {
      // A terminal curses cannot address: nothing may wait for keys.
      console_.write("\nThis terminal cannot show the " + d.name() + " dialog: cancelled.\n");
      d.pressEscape();
      if (!d.ended()) d.end(0);
      return;
    }
    while (!d.ended()) {
      paint();
      const int key = term::readKey(-1);
      if (key != term::kKeyNone) handleKey(d, key);
    }
  }
  int messageBox(const MessageBoxRequest& r) override {
    begin();
    int answer = r.yesNo() ? kIdNo : kIdOk;
    if (screen_) {
      paint();
      answer = term::messageBox(r);
    } else {
      console_.write("\n" + r.caption + ": " + r.text + "\n");
    }
    end();
    return answer;
  }
  std::optional<FileAnswer> fileDialog(const FileRequest& r) override {
    begin();
    std::optional<FileAnswer> answer;
    if (screen_) {
      paint();
      answer = term::fileDialog(r);
    }
    end();
    return answer;
  }
  void poll(Dialog& d) override {
    if (depth_ == 0) return;
    paint();
    // Only Esc means something while a command runs: the dialog's Cancel.
    for (int key = term::readKey(0); key != term::kKeyNone; key = term::readKey(0)) {
      if (key == term::kKeyEscape) {
        d.pressEscape();
        break;
      }
    }
  }
  bool screenSize(int& w, int& h) override {
    if (depth_ == 0) return false;
    w = COLS * 4;
    h = (LINES - 1) * 8;
    return true;
  }
  void titleChanged(Dialog&) override { paint(); }
  void textChanged(Dialog&, const Control&) override { paint(); }

  static void repaintShowing() {
    if (gShowing) gShowing->paint();
  }

 private:
  struct Shown {
    Dialog* dialog;
    WINDOW* win;              // none: the dialog does not fit
    int left = -1, top = -1;  // the placement the window was made for
  };

  void begin() {
    if (depth_++ > 0) return;
    std::fflush(stdout);
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return;
    set_term(screen_);
    // Without cursor addressing a dialog would be drawn as garbage.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return;
    }
    cbreak();  // Ctrl-C still reaches the host as a break
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    gShowing = this;
    term::repaint = &TerminalDriver::repaintShowing;
    console_.setOutput([this](std::string_view t) { held(t); });
  }

  void end() {
    if (depth_ == 0 || --depth_ > 0) return;
    if (!screen_) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    gShowing = nullptr;
    term::repaint = nullptr;
    console_.setOutput(nullptr);
    if (!heldOutput_.empty()) console_.write(heldOutput_);
    heldOutput_.clear();
    status_.clear();
  }

  void held(std::string_view t) {
    heldOutput_.append(t);
    // The last line that says something: progress lines start with "\r".
    std::string s = heldOutput_.substr(heldOutput_.size() > 4096 ? heldOutput_.size() - 4096 : 0);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    const size_t cut = s.find_last_of("\r\n");
    status_ = cut == std::string::npos ? s : s.substr(cut + 1);
    if (screen_) {
      term::drawStatus(status_);
      doupdate();
    }
  }

  void layout() {
    if (!screen_) return;
    for (Shown& s : shown_) {
      if (s.win) delwin(s.win);
      s.win = nullptr;
      const int w = term::cellsX(s.dialog->width()) + 2;
      const int h = term::cellsY(s.dialog->height()) + 2;
      if (w > COLS || h > LINES - 1) continue;
      const int x = std::clamp(s.dialog->left / 4, 0, COLS - w);
      const int y = std::clamp(s.dialog->top / 8, 0, LINES - 1 - h);
      s.win = newwin(h, w, y, x);
      s.left = s.dialog->left;
      s.top = s.dialog->top;
    }
  }

  void paint() {
    if (!screen_) return;
    // The dialog's procedure may have placed it since.
    for (const Shown& s : shown_)
      if (s.win && (s.left != s.dialog->left || s.top != s.dialog->top)) {
        layout();
        break;
      }
    werase(stdscr);
    bool tooLarge = false;
    for (const Shown& s : shown_) {
      if (s.win) continue;
      tooLarge = true;
      const int w = term::cellsX(s.dialog->width()) + 2;
      const int h = term::cellsY(s.dialog->height()) + 2;
      mvprintw(0, 0, "The %s dialog needs %d by %d characters;", s.dialog->name().c_str(), w, h + 1);
      mvprintw(1, 0, "this terminal has %d by %d.", COLS, LINES);
      mvprintw(2, 0, "Make it larger, or press Esc to cancel.");
    }
    term::drawStatus(status_);
    if (!tooLarge)
      for (const Shown& s : shown_) term::drawDialog(s.win, *s.dialog);
    doupdate();
  }

  Shown* shownOf(Dialog& d) {
    for (Shown& s : shown_)
      if (s.dialog == &d) return &s;
    return nullptr;
  }

  // Alt+letter: the control with that mnemonic; a label gives the focus to
  // the control after it.
  void mnemonic(Dialog& d, char letter) {
    auto& all = d.controls();
    for (size_t i = 0; i < all.size(); ++i) {
      Control& c = all[i];
      if (splitMnemonic(c.text).letter != letter || !c.enabled) continue;
      if (c.t.kind == ControlKind::Static || c.t.kind == ControlKind::GroupBox) {
        d.focus = static_cast<int>(i);
        d.moveFocus(1);
        return;
      }
      d.focus = static_cast<int>(i);
      d.click(c);
      return;
    }
  }

  void listKey(Dialog& d, Control& c, int key) {
    const int n = static_cast<int>(c.items.size());
    if (n == 0) return;
    const int page = std::max(1, term::cellsY(c.t.h) - 3);
    const int from = c.current >= 0 ? c.current : 0;
    int to = from;
    bool shift = false, ctrl = false, jumped = false;
    switch (key) {
      case KEY_UP: to = from - 1; break;
      case KEY_DOWN: to = from + 1; break;
      case term::kKeyShiftUp:
        to = from - 1;
        shift = true;
        break;
      case term::kKeyShiftDown:
        to = from + 1;
        shift = true;
        break;
      case term::kKeyCtrlUp:
        to = from - 1;
        ctrl = true;
        break;
      case term::kKeyCtrlDown:
        to = from + 1;
        ctrl = true;
        break;
      case KEY_PPAGE: to = from - page; break;
      case KEY_NPAGE: to = from + page; break;
      case KEY_HOME: to = 0; break;
      case KEY_END: to = n - 1; break;
      case KEY_SHOME:
        to = 0;
        shift = true;
        break;
      case KEY_SEND:
        to = n - 1;
        shift = true;
        break;
      case ' ':
      case 0:  // Ctrl+Space
        // Space picks the line at the caret; in a list of several
        // selections it turns that line on or off, keeping the others.
        d.selectLine(c, from, c.t.extended, false);
        return;
      default: {
        // A letter goes to the next line that starts with it.
        if (key > 32 && key < 127) {
          const int want = std::toupper(key);
          for (int k = 1; k <= n; ++k) {
            const int i = (from + k) % n;
            const std::string& line = c.items[static_cast<size_t>(i)];
            if (!line.empty() && std::toupper(static_cast<unsigned char>(line[0])) == want) {
              to = i;
              break;
            }
          }
          if (to != from) {
            jumped = true;
            break;
          }
        }
        return;
      }
    }
    // A list without a caret yet starts at its first line.
    if (c.current < 0 && !jumped && key != KEY_END && key != KEY_SEND) to = 0;
    to = std::clamp(to, 0, n - 1);
    if (ctrl && c.t.extended) {
      c.current = to;  // the caret moves, the selection stays
      return;
    }
    d.selectLine(c, to, false, shift && c.t.extended);
  }

  void handleKey(Dialog& d, int key) {
    if (key == KEY_RESIZE) {
      layout();
      return;
    }
    if (key == term::kKeyEscape) {
      d.pressEscape();
      return;
    }
    if (Shown* s = shownOf(d); s && !s->win) return;  // too large: only Esc
    if (key == '\t') return d.moveFocus(1);
    if (key == KEY_BTAB) return d.moveFocus(-1);
    if (key >= kKeyAlt && key < kKeyAlt + 256) return mnemonic(d, static_cast<char>(key - kKeyAlt));
    Control* f = d.focus >= 0 ? &d.controls()[static_cast<size_t>(d.focus)] : nullptr;
    if (term::isEnter(key)) return d.pressEnter();
    if (!f) return;
    switch (f->t.kind) {
      case ControlKind::ListBox: return listKey(d, *f, key);
      case ControlKind::Edit:
        if (key == KEY_BACKSPACE || key == 127 || key == 8) {
          std::string t = f->text;
          term::dropLastCharacter(t);
          d.typeText(*f, t);
        } else if (term::isTypedByte(key)) {
          // A character past ASCII comes as several bytes: the field
          // changes once it is whole, as it does for one typed key.
          typing_ += static_cast<char>(key);
          if (term::endsCharacter(typing_)) {
            d.typeText(*f, f->text + typing_);
            typing_.clear();
          }
        }
        return;
      default:
        if (key == ' ') {
          d.click(*f);
        } else if (key == KEY_UP || key == KEY_LEFT) {
          d.moveFocus(-1);
        } else if (key == KEY_DOWN || key == KEY_RIGHT) {
          d.moveFocus(1);
        }
        return;
    }
  }

  Console& console_;
  int depth_ = 0;
  SCREEN* screen_ = nullptr;
  std::vector<Shown> shown_;
  std::string heldOutput_;
  std::string status_;
  std::string typing_;  // the bytes of a character begun in an edit field
};

}  // namespace

std::shared_ptr<DialogDriver> makeTerminalDriver(Console& console) { return std::make_shared<TerminalDriver>(console); }

}  // namespace cad
