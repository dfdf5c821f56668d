#include "cad/dialogs/dialog.h"

#include <algorithm>

#include "cad/drawing/group.h"
#include "cad/session.h"

namespace cad {

namespace {

// Answers everything as cancelled: a dialog nobody can see must not wait.
class NoDriver : public DialogDriver {
 public:
  void run(Dialog& d) override {
    Session::active().print("\nNo way to show the " + d.name() + " dialog here: cancelled.");
    d.pressEscape();
    if (!d.ended()) d.end(0);
  }
  int messageBox(const MessageBoxRequest& r) override {
    Session::active().print("\n" + r.caption + ": " + r.text);
    return r.yesNo() ? kIdNo : kIdOk;
  }
  std::optional<FileAnswer> fileDialog(const FileRequest&) override { return std::nullopt; }
};

std::shared_ptr<DialogDriver>& driverSlot() {
  static std::shared_ptr<DialogDriver> driver = std::make_shared<NoDriver>();
  return driver;
}

std::vector<Dialog*>& openDialogs() {
  static std::vector<Dialog*> open;
  return open;
}

}  // namespace

int Control::selectedCount() const { return static_cast<int>(std::count(selected.begin(), selected.end(), 1)); }

std::string Control::nameColumn(const std::string& line) { return line.substr(0, line.find('\t')); }

Dialog::Dialog(DialogTemplate t, HostDialogProc procedure, intptr_t param, void* owner)
    : handle_{this}, template_(std::move(t)), procedure_(procedure), param_(param), owner_(owner) {
  title_ = template_.title;
  for (const ControlTemplate& ct : template_.controls) {
    Control c;
    c.t = ct;
    c.text = ct.text;
    c.enabled = !ct.disabled;
    c.checked = ct.checked;
    controls_.push_back(std::move(c));
  }
}

Dialog* Dialog::from(HostDialog* handle) { return handle ? handle->dialog : nullptr; }

void Dialog::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  dialogDriver().titleChanged(*this);
}

Control* Dialog::control(int id) {
  if (id < 0) return nullptr;
  for (Control& c : controls_)
    if (c.t.id == id) return &c;
  return nullptr;
}

Control* Dialog::controlByText(const std::string& text) {
  // The text with its "&" tells "&Browse..." from "B&rowse...".
  for (Control& c : controls_)
    if (!c.isList() && c.t.kind != ControlKind::Edit && lowerAscii(c.text) == lowerAscii(text)) return &c;
  const std::string want = lowerAscii(splitMnemonic(text).shown);
  for (Control& c : controls_)
    if (!c.isList() && c.t.kind != ControlKind::Edit && lowerAscii(splitMnemonic(c.text).shown) == want) return &c;
  return nullptr;
}

Control* Dialog::defaultButton() {
  for (Control& c : controls_)
    if (c.t.kind == ControlKind::DefaultButton) return &c;
  return nullptr;
}

intptr_t Dialog::send(unsigned message, intptr_t param, intptr_t detail) {
  if (ended_ || !procedure_) return 0;
  ++depth_;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth_};
  return procedure_(handle(), message, param, detail);
}

void Dialog::drainPosted() {
  while (depth_ == 0 && !ended_ && !posted_.empty()) {
    const int id = posted_.front();
    posted_.pop_front();
    send(kDlgCommand, id, kNotifyClicked);
  }
}

void Dialog::start() {
  send(kDlgInit, param_, 0);
  if (focus < 0) focusFirst();
  drainPosted();
}

void Dialog::command(int id, int notification) {
  send(kDlgCommand, id, notification);
  drainPosted();
}

void Dialog::closeBox() {
  send(kDlgClose, 0, 0);
  drainPosted();
}

void Dialog::end(intptr_t result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void Dialog::changed(const Control& c) { dialogDriver().textChanged(*this, c); }

std::string Dialog::click(Control& c) {
  if (!c.enabled) return "it is disabled";
  switch (c.t.kind) {
    case ControlKind::CheckBox: c.checked = !c.checked; break;
    case ControlKind::Radio: {
      // Auto radio buttons: the one clicked is on, the rest of its group off.
      const auto self = std::find_if(controls_.begin(), controls_.end(), [&](const Control& o) { return &o == &c; });
      auto first = self;
      while (first != controls_.begin() && !first->t.groupStart && std::prev(first)->t.kind == ControlKind::Radio)
        --first;
      for (auto i = first; i != controls_.end() && i->t.kind == ControlKind::Radio; ++i) {
        if (i != first && i->t.groupStart) break;
        i->checked = false;
      }
      c.checked = true;
      break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: break;
    default: return "it is not a button";
  }
  if (c.t.id >= 0) command(c.t.id, kNotifyClicked);
  return {};
}

std::string Dialog::setChecked(Control& c, bool on) {
  if (c.t.kind != ControlKind::CheckBox && c.t.kind != ControlKind::Radio) return "it is not a check box";
  if (!c.enabled) return "it is disabled";
  if (c.checked == on && c.t.kind == ControlKind::CheckBox) return {};
  if (!on && c.t.kind == ControlKind::Radio) return "a radio button is turned off by another";
  return click(c);
}

std::string Dialog::typeText(Control& c, std::string text) {
  if (c.t.kind != ControlKind::Edit) return "it is not an edit control";
  if (!c.enabled) return "it is disabled";
  // An edit control takes no more characters than its limit.
  if (c.limit > 0 && text.size() > c.limit) text.resize(c.limit);
  if (c.text == text) return {};
  c.text = std::move(text);
  if (c.t.id >= 0) command(c.t.id, kNotifyEditChange);
  return {};
}

std::string Dialog::selectLine(Control& c, int index, bool add, bool range) {
  if (!c.isList()) return "it is not a list";
  if (!c.enabled) return "it is disabled";
  if (index < 0 || index >= static_cast<int>(c.items.size())) return "it has no such line";
  if (!c.t.extended) {
    c.current = index;
  } else {
    if (range) {
      const int from = c.anchor >= 0 ? c.anchor : index;
      if (!add) std::fill(c.selected.begin(), c.selected.end(), 0);
      for (int i = std::min(from, index); i <= std::max(from, index); ++i) c.selected[static_cast<size_t>(i)] = 1;
    } else if (add) {
      c.selected[static_cast<size_t>(index)] = c.selected[static_cast<size_t>(index)] ? 0 : 1;
      c.anchor = index;
    } else {
      std::fill(c.selected.begin(), c.selected.end(), 0);
      c.selected[static_cast<size_t>(index)] = 1;
      c.anchor = index;
    }
    c.current = index;
  }
  if (c.t.notify && c.t.id >= 0) command(c.t.id, kNotifySelectionChange);
  return {};
}

std::string Dialog::selectAll(Control& c) {
  if (!c.isList() || !c.t.extended) return "it is not a list of several selections";
  if (!c.enabled) return "it is disabled";
  std::fill(c.selected.begin(), c.selected.end(), 1);
  if (c.t.notify && c.t.id >= 0) command(c.t.id, kNotifySelectionChange);
  return {};
}

std::string Dialog::doubleClick(Control& c, int index) {
  std::string why = selectLine(c, index);
  if (!why.empty()) return why;
  if (!ended_ && c.t.notify && c.t.id >= 0) command(c.t.id, kNotifyDoubleClick);
  return {};
}

void Dialog::pressEnter() {
  // Enter presses the focused button, else the default button.
  if (focus >= 0) {
    Control& f = controls_[static_cast<size_t>(focus)];
    if (f.t.kind == ControlKind::Button || f.t.kind == ControlKind::DefaultButton) {
      click(f);
      return;
    }
  }
  if (Control* d = defaultButton()) {
    if (d->enabled) click(*d);
  }
}

void Dialog::pressEscape() { command(kIdCancel, kNotifyClicked); }

void Dialog::focusFirst() {
  focus = -1;
  moveFocus(1);
}

void Dialog::moveFocus(int step) {
  const int n = static_cast<int>(controls_.size());
  int i = focus;
  for (int k = 0; k < n; ++k) {
    i = ((i < 0 ? (step > 0 ? -1 : 0) : i) + step + n) % n;
    if (controls_[static_cast<size_t>(i)].takesFocus()) {
      focus = i;
      return;
    }
  }
}

void setDialogDriver(std::shared_ptr<DialogDriver> driver) {
  driverSlot() = driver ? std::move(driver) : std::make_shared<NoDriver>();
}

DialogDriver& dialogDriver() { return *driverSlot(); }

intptr_t runDialog(const char* templateText, void* owner, HostDialogProc procedure, intptr_t param) {
  DialogTemplate t;
  try {
    t = parseDialogTemplate(templateText ? templateText : "");
  } catch (const TemplateError& e) {
    Session::active().print(std::string("\nBad dialog template: ") + e.what());
    return -1;
  }
  // The driver may be replaced while the dialog runs; keep this one alive.
  std::shared_ptr<DialogDriver> driver = driverSlot();
  Dialog dialog(std::move(t), procedure, param, owner);
  openDialogs().push_back(&dialog);
  struct Pop {
    ~Pop() { openDialogs().pop_back(); }
  } pop;
  driver->opened(dialog);
  dialog.start();
  if (!dialog.ended()) driver->run(dialog);
  driver->closed(dialog);
  return dialog.result();
}

Dialog* busyDialog() {
  auto& open = openDialogs();
  for (auto i = open.rbegin(); i != open.rend(); ++i)
    if ((*i)->busy() && !(*i)->ended()) return *i;
  return nullptr;
}

void pollDialogs() {
  if (Dialog* d = busyDialog()) dialogDriver().poll(*d);
}

}  // namespace cad
