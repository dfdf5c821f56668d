// vekins and C:vekins: a block of a library picked in the block picker,
// defined when the drawing lacks it, and the host's INSERT started with it.
#include "library/open_library.h"
#include "shell/block_list_dialog.h"
#include "shell/dialog_support.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"

namespace {

bool blockExists(const std::string& name) {
  resbuf* entry = acdbTblSearch("BLOCK", name.c_str(), 0);
  if (entry == nullptr) return false;
  acutRelRb(entry);
  return true;
}

bool isText(const resbuf* rb) {
  return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr && !argumentTooLong(rb->resval.rstring);
}

}  // namespace

std::optional<std::string> pickLibraryBlock(const std::string& pattern, bool openAtStart) {
  gBlockDialog.pattern = pattern;
  gBlockDialog.openAtStart = openAtStart ? 1 : 0;
  gBlockDialog.items.clear();
  gBlockDialog.selection.clear();
  gBlockDialog.mode = 1;
  gBlockDialog.busy = 0;
  const intptr_t result = runPluginDialog("VEKINS", gShell.mainWindow, blockListProcedure, 0);
  gBlockDialog.items.clear();
  gBlockDialog.items.shrink_to_fit();
  if (result != 1) return std::nullopt;
  return gBlockDialog.selection;
}

int handleVekins(const resbuf* args) {
  const bool answerWanted = args != nullptr;
  bool insertWanted = true;
  std::string pattern = "*";
  bool openAtStart = false;
  if (args != nullptr) {
    if (args->restype == RTNIL) insertWanted = false;
    const resbuf* library = args->rbnext;
    if (isText(library)) {
      gShell.lastLibrary = library->resval.rstring;
      upperCaseName(gShell.lastLibrary);
      openAtStart = true;
      const std::string name = gShell.lastLibrary;
      if (!openLibrary(name.c_str(), 1)) return RTNORM;
      closeLibrary(1);
      gShell.lastLibrary = name;
      if (isText(library->rbnext)) {
        pattern = library->rbnext->resval.rstring;
        upperCaseName(pattern);
      }
    }
  }
  closeLibrary(1);
  const std::optional<std::string> name = pickLibraryBlock(pattern, openAtStart);
  if (!name || name->empty() || gShell.lastLibrary.empty()) return RTNORM;
  if (!blockExists(*name)) {
    const std::string library = gShell.lastLibrary;
    if (!defineFromLibrary(library.c_str(), name->c_str(), nullptr)) return RTNORM;
  }
  if (insertWanted) {
    // The INSERT waits for the user's insertion point, scale and rotation.
    const int16_t old = setVarShort("CMDECHO", 0);
    acedCommand(RTSTR, "_.INSERT", RTSTR, name->c_str(), 0);
    setVarShort("CMDECHO", old);
  }
  if (answerWanted) acedRetStr(name->c_str());
  return RTNORM;
}
