// The block-list dialog procedure: what both modes share (opening, the busy
// guard, Cancel and the close box, choosing a library) and the block picker
// of mode 1.
#include "shell/block_list_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/dialog_support.h"
#include "shell/services.h"
#include "shell/state.h"

BlockListDialog gBlockDialog;
const char kPrototypeCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$_-";

namespace {

const char* const kLibraryFilter[] = {"Symbol Library(*.VEK)", "*.vek"};
const char kDefaultExtension[] = "VEK";

// The file chosen in the open-file (or, for New, save-file) dialog; empty
// when cancelled. typedOther: the user gave an extension of their own.
std::string chooseLibrary(HostDialog* dialog, bool create, const char* title, bool* typedOther) {
  HostFileDialog r{};
  r.owner = hostDialogWindow(dialog);
  r.title = title;
  r.filters = kLibraryFilter;
  r.filterCount = 1;
  r.defaultExtension = kDefaultExtension;
  r.initialName = gBlockDialog.fileName.c_str();
  r.flags = create ? (kFileHideReadOnly | kFileOverwritePrompt | kFilePathMustExist)
                   : (kFileHideReadOnly | kFilePathMustExist | kFileMustExist);
  const int chosen = create ? hostSaveFileDialog(&r) : hostOpenFileDialog(&r);
  std::string file;
  if (chosen && r.file != nullptr) file = r.file;
  if (r.file != nullptr) acad_free(r.file);
  if (typedOther != nullptr) *typedOther = r.typedExtension != 0;
  if (!file.empty()) gBlockDialog.fileName = file;
  return file;
}

// Mode 1: the library's block names, stored drawings once under their base
// name, added files left out. Empty after the failure path.
void pickerOpen(HostDialog* dialog) {
  std::string library;
  if (gBlockDialog.openAtStart) {
    library = gShell.lastLibrary;
    gBlockDialog.openAtStart = 0;
  } else {
    library = chooseLibrary(dialog, false, nullptr, nullptr);
    if (library.empty()) return;
  }
  gShell.lastLibrary = library;
  const std::string caption = library;
  std::vector<std::string> names;
  if (openLibrary(gShell.lastLibrary.c_str(), 1)) {
    resbuf* listed = listRecords(kDjBlockIndex, gBlockDialog.pattern.c_str());
    for (resbuf* n = listed; n != nullptr; n = n->rbnext) {
      if (n->restype != RTSTR || n->resval.rstring == nullptr) continue;
      std::string name = n->resval.rstring;
      if (hasExtension(name)) continue;
      const size_t dw = name.find("_DW");
      if (dw != std::string::npos && dw + 3 < name.size()) name.resize(dw);
      names.push_back(std::move(name));
    }
    acutRelRb(listed);
    // The listing comes in the library's tree order: a stored drawing's two
    // items meet only once the names are sorted.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  if (names.empty() || gShell.errorCode != 0) {
    gShell.lastLibrary.clear();
    hostSetTitle(dialog, "Vekmar");
    hostEnable(dialog, kIdBlockList, 0);
    hostEnable(dialog, kIdOk, 0);
    closeLibrary(1);
    warningBox(dialog,
               gBlockDialog.pattern.rfind('*', 0) == 0 ? "No blocks found in library file."
                                                       : "No matching blocks found in library.",
               caption.c_str());
    return;
  }
  gBlockDialog.items = std::move(names);
  hostListReset(dialog, kIdBlockList);
  for (const std::string& item : gBlockDialog.items) {
    if (hostListAdd(dialog, kIdBlockList, item.c_str()) < 0) {
      closeLibrary(1);
      outOfMemoryBox(dialog);
      hostEndDialog(dialog, 0);
      return;
    }
  }
  hostEnable(dialog, kIdBlockList, 1);
  hostEnable(dialog, kIdOk, 1);
  closeLibrary(1);
  showLibraryTitle(dialog);
}

// Mode 0: New... and Open... choose the library the blocks go to.
void writerChooseLibrary(HostDialog* dialog, bool create) {
  bool typedOther = false;
  const std::string file = chooseLibrary(
      dialog, create, create ? "Vekmar - Create New Library" : "Vekmar - Open Existing Library", &typedOther);
  if (file.empty()) return;
  if (create && typedOther) {
    warningBox(dialog, "VEK is the only valid extension.", nullptr);
    return;
  }
  gShell.lastLibrary = file;
  const int16_t ok = create ? createLibrary(gShell.lastLibrary.c_str(), 0) : openLibrary(gShell.lastLibrary.c_str(), 1);
  // createLibrary leaves its name in lastLibrary as well.
  gShell.lastLibrary = file;
  if (ok)
    writeBlocksLibraryChosen(dialog, !create);
  else
    writeBlocksLibraryFailed(dialog);
}

void pickerOk(HostDialog* dialog) {
  const int line = hostListCurrent(dialog, kIdBlockList);
  if (line == kListError) {
    hostMessageBox(hostDialogWindow(dialog), "Please select an item from the list.", nullptr, kBoxOk | kBoxWarning);
    hostEndDialog(dialog, 0);
    return;
  }
  if (line < 0 || static_cast<size_t>(line) >= gBlockDialog.items.size()) {
    unexpectedValueBox(dialog);
    hostEndDialog(dialog, 0);
    return;
  }
  gBlockDialog.selection = listLine(dialog, kIdBlockList, line);
  hostEndDialog(dialog, 1);
}

// Cancel, Exit and the close box.
void cancel(HostDialog* dialog) {
  if (gBlockDialog.busy) {
    // Stopping the host would lose the user's drawing: the running command
    // stops at its next cancel test and the dialog closes after it.
    if (questionBox(dialog, "Vekmar is currently processing.\n\nWould you like to quit anyway?") == kIdYes)
      gBlockDialog.stopRequested = true;
    return;
  }
  hostEndDialog(dialog, gBlockDialog.mode == 0 ? 1 : 0);
}

void opening(HostDialog* dialog) {
  gBlockDialog.window = dialog;
  gBlockDialog.stopRequested = false;
  centreDialog(dialog);
  hostSetTitle(dialog, "Vekmar");
  if (gBlockDialog.mode == 0) {
    writeBlocksOpening(dialog);
    return;
  }
  if (gBlockDialog.openAtStart) hostPostCommand(dialog, kIdOpen);
}

void runCommand(HostDialog* dialog, int id, intptr_t detail) {
  if (gBlockDialog.mode == 1) {
    if (id == kIdOpen)
      pickerOpen(dialog);
    else if (id == kIdOk || (id == kIdBlockList && detail == kNotifyDoubleClick))
      pickerOk(dialog);
    return;
  }
  if (id == kIdNew || id == kIdOpen)
    writerChooseLibrary(dialog, id == kIdNew);
  else
    writeBlocksCommand(dialog, id);
}

}  // namespace

void showLibraryTitle(HostDialog* dialog) {
  char size[32];
  std::snprintf(size, sizeof size, " <%ldk>", static_cast<long>(gLibrary.closeLength / 1024));
  hostSetTitle(dialog, ("Vekmar - " + gShell.lastLibrary + size).c_str());
}

bool dialogCancelled() { return acedUsrBrk() != 0 || gBlockDialog.stopRequested; }

intptr_t blockListProcedure(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail) {
  (void)param;
  switch (message) {
    case kDlgInit: opening(dialog); return 1;
    case kDlgClose: cancel(dialog); return 1;
    case kDlgCommand: {
      const int id = static_cast<int>(param);
      if (id == kIdCancel) {
        cancel(dialog);
        return 1;
      }
      // Only list double clicks are commands of the list; typing in the
      // prototype edit is none.
      if ((id == kIdBlockList && detail != kNotifyDoubleClick) || detail == kNotifyEditChange) return 0;
      if (gBlockDialog.busy) return 1;
      gBlockDialog.busy = 1;
      runCommand(dialog, id, detail);
      gBlockDialog.busy = 0;
      if (gBlockDialog.stopRequested) hostEndDialog(dialog, gBlockDialog.mode == 0 ? 1 : 0);
      return 1;
    }
    default: return 0;
  }
}
