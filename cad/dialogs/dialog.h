// The host's dialog engine: a running dialog's controls and their state, the
// delivery of messages to the plug-in's dialog procedure, and the drivers
// that show dialogs to a user (a terminal) or play them from a script.
//
// A driver only turns what the user does into the dialog's user actions
// (click, selectLine, typeText, ...); the rules of controls (a disabled
// control does nothing, a radio button clears its group, an edit keeps its
// limit) and the order of messages live here, so both drivers behave alike.
#ifndef VEKMAR_CAD_DIALOGS_DIALOG_H
#define VEKMAR_CAD_DIALOGS_DIALOG_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cad/dialogs/dialog_template.h"
#include "host/dialog.h"

namespace cad {
class Dialog;
}

struct HostDialog {
  cad::Dialog* dialog;
};

namespace cad {

struct Control {
  ControlTemplate t;
  std::string text;
  bool enabled = true;
  bool checked = false;
  size_t limit = 0;  // edit: longest text, 0 none
  std::vector<std::string> items;
  std::vector<char> selected;
  int current = -1;           // single selection: the selected line; extended: the caret
  int anchor = -1;            // extended: where a Shift selection starts
  int top = 0;                // first line shown
  std::vector<int> tabStops;  // dialog units

  bool isList() const { return t.kind == ControlKind::ListBox; }
  bool takesFocus() const { return enabled && t.kind != ControlKind::Static && t.kind != ControlKind::GroupBox; }
  int selectedCount() const;
  // The line's name column: its text up to the first tab.
  static std::string nameColumn(const std::string& line);
};

class Dialog {
 public:
  Dialog(DialogTemplate t, HostDialogProc procedure, intptr_t param, void* owner);
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  HostDialog* handle() { return &handle_; }
  static Dialog* from(HostDialog* handle);

  const std::string& name() const { return template_.name; }
  int width() const { return template_.w; }
  int height() const { return template_.h; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  void* owner() const { return owner_; }
  int left = 0, top = 0;  // placement, dialog units

  std::vector<Control>& controls() { return controls_; }
  Control* control(int id);
  // The control whose text (without "&") is `text`, ignoring case.
  Control* controlByText(const std::string& text);
  Control* defaultButton();

  // ---- Messages to the procedure -------------------------------------------
  void start();  // kDlgInit, then what was posted
  void command(int id, int notification);
  void closeBox();
  void post(int id) { posted_.push_back(id); }
  void end(intptr_t result);
  bool ended() const { return ended_; }
  intptr_t result() const { return result_; }
  // A command of the procedure is running (the plug-in's code has control).
  bool busy() const { return depth_ > 0; }

  // ---- User actions ---------------------------------------------------------------
  // Each answers an empty text when done, else why it could not be done.
  std::string click(Control& c);  // a button, check box or radio button
  std::string setChecked(Control& c, bool on);
  std::string typeText(Control& c, std::string text);
  // Single selection lists select that line; extended ones replace the
  // selection unless add (Ctrl) or range (Shift).
  std::string selectLine(Control& c, int index, bool add = false, bool range = false);
  std::string selectAll(Control& c);
  std::string doubleClick(Control& c, int index);
  void pressEnter();
  void pressEscape();
  int focus = -1;  // index into controls(), -1 none
  void focusFirst();
  void moveFocus(int step);
  // Changes the driver is told about (title, static texts).
  void changed(const Control& c);

 private:
  void drainPosted();
  intptr_t send(unsigned message, intptr_t param, intptr_t detail);

  HostDialog handle_;
  DialogTemplate template_;
  HostDialogProc procedure_;
  intptr_t param_;
  void* owner_;
  std::string title_;
  std::vector<Control> controls_;
  std::deque<int> posted_;
  bool ended_ = false;
  intptr_t result_ = 0;
  int depth_ = 0;
};

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  bool yesNo() const { return (flags & 0xF) == kBoxYesNo; }
};

struct FileRequest {
  bool save = false;
  std::string title;
  // Name and ";"-separated patterns of each filter; the first applies first.
  std::vector<std::pair<std::string, std::string>> filters;
  std::string defaultExtension;  // empty: none
  std::string folder;
  std::string name;
  unsigned flags = 0;
};

struct FileAnswer {
  std::string path;
  bool typedExtension = false;
};

// Shows dialogs to someone: runs a dialog until it ends, answers message
// boxes and file dialogs.
class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  // Before the dialog's procedure hears of it, and after it ended.
  virtual void opened(Dialog& /*dialog*/) {}
  virtual void closed(Dialog& /*dialog*/) {}
  // Returns once dialog.ended().
  virtual void run(Dialog& dialog) = 0;
  virtual int messageBox(const MessageBoxRequest& request) = 0;
  virtual std::optional<FileAnswer> fileDialog(const FileRequest& request) = 0;
  // A command of `dialog` tests for a cancel: the user may act on the
  // dialog now (its Cancel), while the command is still running.
  virtual void poll(Dialog& /*dialog*/) {}
  // The host window dialogs are placed over, in dialog units; false: the
  // driver has none (a console of 80 by 24 is assumed).
  virtual bool screenSize(int& /*width*/, int& /*height*/) { return false; }
  virtual void titleChanged(Dialog& /*dialog*/) {}
  virtual void textChanged(Dialog& /*dialog*/, const Control& /*control*/) {}
};

// The driver dialogs of this process use (none: every dialog, message box
// and file dialog is answered as cancelled, with a message).
void setDialogDriver(std::shared_ptr<DialogDriver> driver);
DialogDriver& dialogDriver();

// Runs a dialog modally; -1 when the template is bad (said on the console).
intptr_t runDialog(const char* templateText, void* owner, HostDialogProc procedure, intptr_t param);
// The innermost dialog whose command is running, or none.
Dialog* busyDialog();
// For the host's cancel test: lets the driver deliver the user's actions to
// a dialog whose command is running.
void pollDialogs();

}  // namespace cad

#endif
