// Plays dialogs from a script, one action a line, and logs what a user would
// see: every dialog opened and closed, title and static-text changes (the
// progress line), message boxes with caption and text, file dialogs.
//
// Actions (ID is a control id or a control's text; LINE is a line's text,
// its name column, or #N for the N-th line counted from 0 (a bare number
// that no line is called means the same)):
//   click ID                   press a button, check box or radio button
//   select ID LINE...          the selection becomes these lines
//   select+ ID LINE...         adds these lines (Ctrl)
//   select ID *                every line (extended lists)
//   double-click ID LINE
//   type ID TEXT               the edit control's text
//   tick ID on|off             a check box (or radio button) to that state
//   key enter|esc|tab          Enter: focused or default button; Esc: Cancel
//                              ("cancel" alone is key esc)
//   close                      the close box
//   show [ID]                  logs the control (all controls): its text,
//                              state and lines, "> " before selected ones
//   answer ok|yes|no           the message box shown next
//   file PATH | file cancel    the file dialog shown next
//   busy [N] ACTION            taken while a dialog's command is running, at
//                              its next (N-th) cancel test: busy 2 key esc
// Blank lines and lines starting with "#" are skipped. An action that does
// not fit is logged and dropped; a dialog left without actions is cancelled
// (Esc), a question without an answer is answered No, a file dialog without
// one is cancelled: a script never leaves anything waiting.
#ifndef VEKMAR_CAD_DIALOGS_SCRIPT_DRIVER_H
#define VEKMAR_CAD_DIALOGS_SCRIPT_DRIVER_H

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cad/dialogs/dialog.h"

namespace cad {

class ScriptDriver : public DialogDriver {
 public:
  using Log = std::function<void(const std::string& line)>;
  ScriptDriver(std::vector<std::string> lines, Log log);
  // Reads the script file; throws std::runtime_error when it cannot be read.
  static std::vector<std::string> readScript(const std::string& path);

  void opened(Dialog& dialog) override;
  void closed(Dialog& dialog) override;
  void run(Dialog& dialog) override;
  int messageBox(const MessageBoxRequest& request) override;
  std::optional<FileAnswer> fileDialog(const FileRequest& request) override;
  void poll(Dialog& dialog) override;
  void titleChanged(Dialog& dialog) override;
  void textChanged(Dialog& dialog, const Control& control) override;

  size_t actionsLeft() const { return actions_.size(); }

 private:
  struct Action {
    int line = 0;
    std::string verb;
    std::vector<std::string> words;
    std::string source;
  };
  // Applies one action to the dialog; an empty answer when it was done.
  std::string apply(Dialog& dialog, const Action& a);
  Control* findControl(Dialog& dialog, const std::string& word, std::string& why);
  void note(const Action& a, const std::string& what);
  void show(const Control& c);

  std::deque<Action> actions_;
  Log log_;
};

// "text" with \n, \t, \" and \\ written as escapes, for one log line.
std::string logQuoted(std::string_view text);

}  // namespace cad

#endif
