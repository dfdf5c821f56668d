#include "shell/dialog_support.h"

#include "resources/dialog_templates.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

std::string taken(char* hostText) {
  if (hostText == nullptr) return std::string();
  std::string s = hostText;
  acad_free(hostText);
  return s;
}

}  // namespace

intptr_t runPluginDialog(const char* name, void* owner, HostDialogProc procedure, intptr_t param) {
  const char* text = dialogTemplate(name);
  if (text == nullptr) {
    report("\nDialog %s is missing.", name);
    return -1;
  }
  return hostDialogBox(text, owner != nullptr ? owner : gShell.mainWindow, procedure, param);
}

intptr_t answerDialogMessage(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail,
                             void (*opening)(HostDialog* dialog),
                             void (*command)(HostDialog* dialog, int id, intptr_t detail)) {
  switch (message) {
    case kDlgInit: opening(dialog); return 1;
    case kDlgClose: hostEndDialog(dialog, 0); return 1;
    case kDlgCommand: command(dialog, static_cast<int>(param), detail); return 1;
    default: return 0;
  }
}

void centreDialog(HostDialog* dialog) {
  int main[4] = {0, 0, 0, 0};
  int own[4] = {0, 0, 0, 0};
  if (!hostWindowRect(gShell.mainWindow, main) || !hostWindowRect(hostDialogWindow(dialog), own)) return;
  const int w = own[2] - own[0];
  const int h = own[3] - own[1];
  int left = (main[0] + main[2]) / 2 - w / 2;
  int top = (main[1] + main[3]) / 2 - h / 2;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  hostMoveDialog(dialog, left, top);
}

int warningBox(HostDialog* owner, const std::string& text, const char* caption) {
  return hostMessageBox(hostDialogWindow(owner), text.c_str(), caption, kBoxOk | kBoxWarning);
}

int questionBox(HostDialog* owner, const std::string& text, const char* caption) {
  return hostMessageBox(hostDialogWindow(owner), text.c_str(), caption, kBoxYesNo | kBoxWarning);
}

void unexpectedValueBox(HostDialog* owner) {
  hostMessageBox(hostDialogWindow(owner), "Unexpected value from control.", "VEKMAR - System Error or Memory Low",
                 kBoxOk | kBoxError | kBoxSystemModal);
}

void outOfMemoryBox(HostDialog* owner, const char* caption) {
  hostMessageBox(hostDialogWindow(owner), "Out of memory.", caption, kBoxOk | kBoxError | kBoxSystemModal);
}

std::string controlText(HostDialog* dialog, int id) { return taken(hostGetText(dialog, id)); }

std::string listLine(HostDialog* dialog, int id, int index) { return taken(hostListText(dialog, id, index)); }

std::vector<int> selectedLines(HostDialog* dialog, int id) {
  const int n = hostListSelectedCount(dialog, id);
  std::vector<int> lines(n > 0 ? static_cast<size_t>(n) : 0);
  if (n <= 0) return lines;
  const int got = hostListSelectedItems(dialog, id, lines.data(), n);
  lines.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return lines;
}
