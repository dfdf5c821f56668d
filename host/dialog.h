// The host's user-interface calls as the plug-in's dialogs are written
// against them: modal dialogs built from the plug-in's own templates and run
// by a dialog procedure, control calls, message boxes and the file dialogs.
//
// These are our own declarations. The stand-in host in cad/ implements them
// and exports them from its executable, like the calls of host/host.h.
//
// Conventions:
//  - A dialog is run by hostDialogBox; the host calls the procedure with
//    kDlgInit once, then kDlgCommand for every button pressed, list
//    notification or key that stands for a command (Enter: the default
//    button, Esc: id 2), and kDlgClose for the close box. Only hostEndDialog
//    ends the dialog; the procedure decides.
//  - Texts the host answers (control texts, list lines, chosen files) are
//    host-heap strings the caller releases with acad_free: no buffer can be
//    too short.
//  - A list-box call answers kListError (-1) when it fails.
#ifndef VEKMAR_HOST_DIALOG_H
#define VEKMAR_HOST_DIALOG_H

#include <stddef.h>
#include <stdint.h>

#include "host/host.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostDialog HostDialog;  // a running dialog, owned by the host
typedef intptr_t (*HostDialogProc)(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail);

// Messages to a dialog procedure.
enum {
  kDlgInit = 1,     // param: the caller's value given to hostDialogBox
  kDlgCommand = 2,  // param: control id, detail: notification
  kDlgClose = 3     // the close box
};
// Notifications with kDlgCommand.
enum { kNotifyClicked = 0, kNotifySelectionChange = 1, kNotifyDoubleClick = 2, kNotifyEditChange = 3 };

// Button and answer ids.
enum { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

enum { kListError = -1 };

// Runs the dialog of that template modally over `owner` (a window: the host's
// main window or another dialog). Answers what the procedure gave
// hostEndDialog, or -1 when the template is bad or the dialog cannot be shown
// (the host says why on the command line).
HOST_API intptr_t hostDialogBox(const char* templateText, void* owner, HostDialogProc procedure, intptr_t param);
HOST_API int hostEndDialog(HostDialog* dialog, intptr_t result);
// Queues a command for the procedure, handled once the current message is done.
HOST_API int hostPostCommand(HostDialog* dialog, int id);
// The dialog as a window, to own message boxes and other dialogs.
HOST_API void* hostDialogWindow(HostDialog* dialog);

// ---- Placement ---------------------------------------------------------------
// rect: left, top, right, bottom in the host's screen units.
HOST_API int hostWindowRect(void* window, int rect[4]);
HOST_API int hostMoveDialog(HostDialog* dialog, int left, int top);

// ---- Controls ------------------------------------------------------------------
HOST_API int hostSetTitle(HostDialog* dialog, const char* title);
HOST_API int hostSetText(HostDialog* dialog, int id, const char* text);
HOST_API char* hostGetText(HostDialog* dialog, int id);  // none when no such control
HOST_API int hostLimitText(HostDialog* dialog, int id, int limit);
HOST_API int hostEnable(HostDialog* dialog, int id, int enabled);
HOST_API int hostSetFocus(HostDialog* dialog, int id);
HOST_API int hostSetCheck(HostDialog* dialog, int id, int checked);
HOST_API int hostIsChecked(HostDialog* dialog, int id);
// Checks `id` and clears the other radio buttons of its group.
HOST_API int hostCheckRadio(HostDialog* dialog, int id);

// ---- List boxes ------------------------------------------------------------------
HOST_API int hostListReset(HostDialog* dialog, int id);
// Answers the index of the new line (sorted lists put it in order).
HOST_API int hostListAdd(HostDialog* dialog, int id, const char* text);
// Replaces a line, keeping its selection.
HOST_API int hostListReplace(HostDialog* dialog, int id, int index, const char* text);
HOST_API int hostListCount(HostDialog* dialog, int id);
HOST_API char* hostListText(HostDialog* dialog, int id, int index);
// Tab stops in dialog units.
HOST_API int hostListSetTabStops(HostDialog* dialog, int id, int count, const int* stops);
// Single selection: the selected line, or kListError when none.
HOST_API int hostListCurrent(HostDialog* dialog, int id);
HOST_API int hostListSetCurrent(HostDialog* dialog, int id, int index);
// Extended selection.
HOST_API int hostListSelect(HostDialog* dialog, int id, int index, int selected);
HOST_API int hostListSelectedCount(HostDialog* dialog, int id);
// Writes up to `room` selected indices in line order; answers how many.
HOST_API int hostListSelectedItems(HostDialog* dialog, int id, int* items, int room);

// ---- Message boxes ---------------------------------------------------------------
enum { kBoxOk = 0x0, kBoxYesNo = 0x4, kBoxError = 0x10, kBoxWarning = 0x30, kBoxSystemModal = 0x1000 };
// caption none: the host's own. Answers kIdOk, kIdYes or kIdNo.
HOST_API int hostMessageBox(void* owner, const char* text, const char* caption, unsigned flags);

// ---- File dialogs ------------------------------------------------------------------
enum { kFileOverwritePrompt = 0x2, kFileHideReadOnly = 0x4, kFilePathMustExist = 0x800, kFileMustExist = 0x1000 };
struct HostFileDialog {
  void* owner;
  const char* title;  // none: "Open" or "Save As"
  // Pairs of a filter's name and its patterns: {"Symbol Library(*.VEK)",
  // "*.vek", "Drawing (*.dwg,*.dxf)", "*.dwg;*.dxf"}; the first applies at
  // first. filterCount counts pairs; none: every file.
  const char* const* filters;
  int filterCount;
  const char* defaultExtension;  // "VEK", added when the name has none ("*" or none: nothing)
  const char* initialFolder;     // none: the current folder
  const char* initialName;       // none: empty
  unsigned flags;
  char* file;          // out: the chosen path (host heap), or none
  int typedExtension;  // out: 1 when the user typed an extension other than the default
};
// 1 when a file was chosen, 0 when cancelled.
HOST_API int hostOpenFileDialog(struct HostFileDialog* request);
HOST_API int hostSaveFileDialog(struct HostFileDialog* request);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VEKMAR_HOST_DIALOG_H
