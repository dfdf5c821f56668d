// What the plug-in's dialogs share: running a dialog of the plug-in's own
// templates, placement over the host window, message boxes, and the host's
// control texts as strings.
#ifndef VEKMAR_SHELL_DIALOG_SUPPORT_H
#define VEKMAR_SHELL_DIALOG_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialog.h"

// Runs the dialog of that template name modally over owner (none: the host's
// main window). Answers what the procedure ended it with, -1 when it could
// not be shown.
intptr_t runPluginDialog(const char* name, void* owner, HostDialogProc procedure, intptr_t param);

// What every simple procedure of the plug-in's dialogs does with the host's
// messages: kDlgInit runs `opening`, the close box ends the dialog with 0,
// kDlgCommand hands the control id and notification to `command`; other
// messages are left to the host (0).
intptr_t answerDialogMessage(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail,
                             void (*opening)(HostDialog* dialog),
                             void (*command)(HostDialog* dialog, int id, intptr_t detail));

// Centres the dialog over the host's main window; the top-left corner is
// never above or left of the window's origin.
void centreDialog(HostDialog* dialog);

// Warning boxes with caption "Vekmar" unless one is given; none: no caption.
int warningBox(HostDialog* owner, const std::string& text, const char* caption = "Vekmar");
int questionBox(HostDialog* owner, const std::string& text, const char* caption = "Vekmar");
// The system-modal error boxes of control failures.
void unexpectedValueBox(HostDialog* owner);
void outOfMemoryBox(HostDialog* owner, const char* caption = nullptr);

std::string controlText(HostDialog* dialog, int id);
std::string listLine(HostDialog* dialog, int id, int index);
// The selected lines of an extended list in line order (empty: none).
std::vector<int> selectedLines(HostDialog* dialog, int id);

#endif  // VEKMAR_SHELL_DIALOG_SUPPORT_H
