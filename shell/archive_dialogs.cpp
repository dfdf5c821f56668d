// The archive dialogs: saving the drawing into a compressed .VEK file
// (VEKSAVE), opening an item of one (VEKOPEN, with the item list VEKBROW)
// and adding a file to one (VEKSO). One procedure serves the three in its
// save, open and add modes; each dialog only edits the ShellState fields its
// command then reads.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/dialog_support.h"
#include "shell/dialogs.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

enum ArchiveMode { kSaveMode, kOpenMode, kAddMode };

enum {
  kIdArchiveEdit = 128,
  kIdArchiveBrowse = 129,
  kIdCompression = 102,
  kIdSettings = 121,
  // Save.
  kIdAll = 118,
  kIdPurge = 132,
  kIdPurgeNoHandles = 133,
  kIdEntitiesOnly = 139,
  kIdPaperSpace = 138,
  kIdSystemVariables = 140,
  // Open and add.
  kIdItemEdit = 141,
  kIdItemBrowse = 142,
  kIdSaveCurrent = 131,
  kIdQuitCurrent = 134,
  kIdAddToCurrent = 135,
  kIdDecompressOnly = 144,
  kIdDrawingOptions = 147,
  kIdOutputEdit = 146,
  kIdItemList = 101
};

struct ArchiveDialog {
  ArchiveMode mode = kSaveMode;
  bool listing = false;            // the item list is being built: commands wait
  std::vector<std::string> items;  // the item list's names
  std::string picked;
} gArchive;

const char* const kLibraryFilter[] = {"Symbol Library(*.VEK)", "*.vek"};
const char* const kAnyFileFilters[] = {"All (*.*)",
                                       "*.*",
                                       "Drawing (*.dwg,*.dxf)",
                                       "*.dwg;*.dxb;*.dxf",
                                       "Menu (*.mnu,*.mnx)",
                                       "*.mnu;*.mnx;*.mnl",
                                       "Program (*.lsp,*.exp,*.scr)",
                                       "*.lsp;*.exp;*.exe;*.scr",
                                       "Font (*.shx,*.pfb)",
                                       "*.shx;*.pfb;*.shp",
                                       "Hatch (*.pat)",
                                       "*.pat",
                                       "Linetype (*.lin)",
                                       "*.lin"};

struct Chosen {
  std::string path;
  bool otherExtension = false;
};

std::optional<Chosen> chooseFile(HostDialog* dialog, bool save, const char* title, const std::string& start,
                                 const char* const* filters, int filterCount, const char* extension) {
  HostFileDialog r{};
  r.owner = hostDialogWindow(dialog);
  r.title = title;
  r.filters = filters;
  r.filterCount = filterCount;
  r.defaultExtension = extension;
  r.initialName = start.c_str();
  r.flags = save ? (kFileOverwritePrompt | kFileHideReadOnly | kFilePathMustExist)
                 : (kFileHideReadOnly | kFilePathMustExist | kFileMustExist);
  const int ok = save ? hostSaveFileDialog(&r) : hostOpenFileDialog(&r);
  std::optional<Chosen> chosen;
  if (ok && r.file != nullptr) chosen = Chosen{r.file, r.typedExtension != 0};
  if (r.file != nullptr) acad_free(r.file);
  return chosen;
}

// The path without its extension, as the archive edits show it.
std::string withoutExtension(const std::string& path) {
  const size_t name = path.find_last_of("/\\:");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) return path;
  return path.substr(0, dot);
}

// The archive name of an edit: empty when it names no file.
bool hasArchiveName(const std::string& archive) {
  PathParts parts = splitPath(std::string_view(archive));
  if (!parts.extension) parts = splitPath(std::string_view(archive + ".VEK"));
  return parts.name && !parts.name->empty();
}

void browseArchive(HostDialog* dialog, bool save, const char* title) {
  auto chosen = chooseFile(dialog, save, title, gShell.lastLibrary, kLibraryFilter, 1, "VEK");
  if (!chosen) return;
  if (save && chosen->otherExtension) {
    warningBox(dialog, "VEK is the only valid extension.");
    return;
  }
  gShell.lastLibrary = withoutExtension(chosen->path);
  hostSetText(dialog, kIdArchiveEdit, gShell.lastLibrary.c_str());
}

// ---- Save -------------------------------------------------------------------

void showCompression(HostDialog* dialog, bool maximum) {
  for (int id : {kIdSettings, kIdPaperSpace, kIdSystemVariables}) hostEnable(dialog, id, maximum ? 1 : 0);
  hostSetText(dialog, kIdCompression, maximum ? "Maximum Compression" : "Medium Compression");
}

void saveOpening(HostDialog* dialog) {
  hostSetText(dialog, kIdArchiveEdit, gShell.lastLibrary.c_str());
  static const int kModes[] = {kIdAll, kIdPurge, kIdPurgeNoHandles, kIdEntitiesOnly};
  const int mode = gShell.saveMode >= 0 && gShell.saveMode <= 3 ? gShell.saveMode : 0;
  hostCheckRadio(dialog, kModes[mode]);
  if (mode >= 2) showCompression(dialog, true);
  hostSetCheck(dialog, kIdPaperSpace, gShell.savePaperSpace != 0);
  hostSetCheck(dialog, kIdSystemVariables, gShell.saveSystemVariables != 0);
}

void saveOk(HostDialog* dialog) {
  gShell.lastLibrary = controlText(dialog, kIdArchiveEdit);
  if (!hasArchiveName(gShell.lastLibrary)) {
    warningBox(dialog, "Please select an VEK file.");
    return;
  }
  gShell.saveMode = hostIsChecked(dialog, kIdAll)              ? 0
                    : hostIsChecked(dialog, kIdPurge)          ? 1
                    : hostIsChecked(dialog, kIdPurgeNoHandles) ? 2
                                                               : 3;
  gShell.savePaperSpace = hostIsChecked(dialog, kIdPaperSpace) ? 1 : 0;
  gShell.saveSystemVariables = hostIsChecked(dialog, kIdSystemVariables) ? 1 : 0;
  hostEndDialog(dialog, 1);
}

void saveCommand(HostDialog* dialog, int id) {
  switch (id) {
    case kIdAll:
    case kIdPurge: showCompression(dialog, false); break;
    case kIdPurgeNoHandles:
    case kIdEntitiesOnly: showCompression(dialog, true); break;
    case kIdSettings:
      markSettingsNoticeShown();
      runSettingsDialog(hostDialogWindow(dialog));
      break;
    case kIdArchiveBrowse: browseArchive(dialog, true, "New .VEK compressed drawing file"); break;
    case kIdOk: saveOk(dialog); break;
    default: break;
  }
}

// ---- Open -------------------------------------------------------------------

bool isDrawingItem(const std::string& item) {
  std::string u = item;
  upperCaseName(u);
  return u.find(".DWG") != std::string::npos || u.find('.') == std::string::npos;
}

void showDrawingOptions(HostDialog* dialog) {
  const bool drawing = isDrawingItem(controlText(dialog, kIdItemEdit));
  for (int id : {kIdSaveCurrent, kIdQuitCurrent, kIdAddToCurrent, kIdDecompressOnly, kIdDrawingOptions})
    hostEnable(dialog, id, drawing ? 1 : 0);
}

void openOpening(HostDialog* dialog) {
  hostSetText(dialog, kIdArchiveEdit, gShell.lastLibrary.c_str());
  hostSetText(dialog, kIdOutputEdit, gShell.outputFolder.c_str());
  hostSetText(dialog, kIdItemEdit, gShell.blockArg.c_str());
  const int mode = gShell.openMode;
  hostCheckRadio(dialog, mode == 0   ? kIdSaveCurrent
                         : mode == 1 ? kIdQuitCurrent
                         : mode == 3 ? kIdDecompressOnly
                                     : kIdAddToCurrent);
  showDrawingOptions(dialog);
}

void itemListOpening(HostDialog* dialog) {
  centreDialog(dialog);
  for (const std::string& name : gArchive.items) {
    if (name.empty()) continue;
    if (hostListAdd(dialog, kIdItemList, name.c_str()) < 0) {
      outOfMemoryBox(dialog, "Vekmar");
      hostEndDialog(dialog, 0);
      return;
    }
  }
}

void itemListCommand(HostDialog* dialog, int id, intptr_t detail) {
  if (id == kIdCancel) {
    hostEndDialog(dialog, 0);
  } else if (id == kIdOk || (id == kIdItemList && detail == kNotifyDoubleClick)) {
    const int line = hostListCurrent(dialog, kIdItemList);
    if (line < 0) return;  // nothing picked: the list stays
    gArchive.picked = listLine(dialog, kIdItemList, line);
    upperCaseName(gArchive.picked);
    hostEndDialog(dialog, 1);
  }
}

intptr_t itemListProcedure(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail) {
  return answerDialogMessage(dialog, message, param, detail, itemListOpening, itemListCommand);
}

void browseItems(HostDialog* dialog) {
  gShell.lastLibrary = controlText(dialog, kIdArchiveEdit);
  if (!openLibrary(gShell.lastLibrary.c_str(), 1)) {
    warningBox(dialog, "Please select an existing VEK or ZIP file first.");
    return;
  }
  gArchive.listing = true;
  std::vector<std::string> names;
  resbuf* listed = listRecords(kDjBlockIndex, "*");
  for (resbuf* n = listed; n != nullptr; n = n->rbnext)
    if (n->restype == RTSTR && n->resval.rstring != nullptr) names.emplace_back(n->resval.rstring);
  acutRelRb(listed);
  if (names.empty()) {
    gArchive.listing = false;
    closeLibrary(1);
    warningBox(dialog, "File is empty.");
    return;
  }
  std::sort(names.begin(), names.end());
  // A stored drawing's items (NAME_DWG, NAME_DWE) show as NAME.DWG, once.
  for (std::string& name : names) {
    const size_t dw = name.find("_DW");
    if (dw != std::string::npos && dw + 3 < name.size()) name = name.substr(0, dw) + ".DWG";
  }
  for (size_t i = names.size(); i-- > 1;)
    if (names[i] == names[i - 1]) names[i].clear();
  closeLibrary(1);
  gArchive.listing = false;
  gArchive.items = std::move(names);
  gArchive.picked.clear();
  if (runPluginDialog("VEKBROW", hostDialogWindow(dialog), itemListProcedure, 0) == 1) {
    hostSetText(dialog, kIdItemEdit, gArchive.picked.c_str());
    showDrawingOptions(dialog);
  }
  gArchive.items.clear();
}

// Modified since it was opened or saved (DBMOD without its bit of 4).
bool drawingModified() { return (getVarShort("DBMOD") & ~4) != 0; }

std::string drawingFolder() { return getVarString("DWGPREFIX").value_or(""); }

void openOk(HostDialog* dialog) {
  gShell.blockArg = controlText(dialog, kIdItemEdit);
  upperCaseName(gShell.blockArg);
  gShell.lastLibrary = controlText(dialog, kIdArchiveEdit);
  gShell.outputFolder = controlText(dialog, kIdOutputEdit);
  std::string archive = gShell.lastLibrary;
  if (!hasExtension(archive)) archive += ".VEK";
  std::string found;
  if (!hasArchiveName(gShell.lastLibrary) || findFile(archive.c_str(), found) != RTNORM) {
    warningBox(dialog, "Please select an VEK file.");
    return;
  }
  gShell.lastLibrary = found;
  gShell.openMode = hostIsChecked(dialog, kIdSaveCurrent)      ? 0
                    : hostIsChecked(dialog, kIdQuitCurrent)    ? 1
                    : hostIsChecked(dialog, kIdDecompressOnly) ? 3
                                                               : 2;
  if (gShell.hostRelease >= 12 && gShell.openMode == 1 && drawingModified() &&
      questionBox(dialog, "The Current drawing has been modified.\n\nWould you like to Quit anyway?") != kIdYes)
    return;

  std::string output;
  bool drawing = true;
  std::string itemName;
  if (!gShell.blockArg.empty()) {
    const PathParts item = splitPath(std::string_view(gShell.blockArg));
    itemName = item.name.value_or("");
    if (itemName.empty()) {
      warningBox(dialog, "Please select a valid item.");
      return;
    }
    std::string folder = gShell.outputFolder.empty() ? drawingFolder() : gShell.outputFolder;
    if (!gShell.outputFolder.empty()) addTrailingSlash(folder);
    const std::string ext = item.extension.value_or("DWG");
    drawing = isDrawingItem(gShell.blockArg);
    output = folder + itemName + "." + ext;
  } else {
    // Without an item: the drawing named like the archive, beside it.
    output = withoutExtension(gShell.lastLibrary) + ".DWG";
    itemName = splitPath(std::string_view(output)).name.value_or("");
  }
  if (drawing && gShell.openMode >= 2) {
    hostEndDialog(dialog, 1);
    return;
  }
  // A newer file of the same name is only replaced when the user says so.
  std::error_code ec;
  const std::string out = resolvePath(output), arch = resolvePath(gShell.lastLibrary);
  if (std::filesystem::exists(out, ec) &&
      std::filesystem::last_write_time(out, ec) > std::filesystem::last_write_time(arch, ec) &&
      questionBox(dialog, "File exists.\nThe file has a LATER date.\n\nWould you like to overwrite anyway?",
                  ("Vekmar - " + itemName).c_str()) != kIdYes)
    return;
  hostEndDialog(dialog, 1);
}

void openCommand(HostDialog* dialog, int id, intptr_t detail) {
  if (id == kIdItemEdit) {
    if (detail == kNotifyEditChange) showDrawingOptions(dialog);
    return;
  }
  if (detail == kNotifyEditChange) return;
  switch (id) {
    case kIdArchiveBrowse: browseArchive(dialog, false, "Compressed .VEK file"); break;
    case kIdItemBrowse: browseItems(dialog); break;
    case kIdOk: openOk(dialog); break;
    default: break;
  }
}

// ---- Add ---------------------------------------------------------------------

void addOpening(HostDialog* dialog) {
  hostSetText(dialog, kIdArchiveEdit, gShell.lastLibrary.c_str());
  hostSetText(dialog, kIdItemEdit, gShell.blockArg.c_str());
}

void browseFileToAdd(HostDialog* dialog) {
  auto chosen = chooseFile(dialog, false, "Add to VEK file", gShell.blockArg, kAnyFileFilters,
                           static_cast<int>(sizeof kAnyFileFilters / sizeof kAnyFileFilters[0] / 2), "*");
  if (!chosen) return;
  std::string path = chosen->path;
  // A name without extension keeps a trailing dot, as the file search wants.
  if (!hasExtension(path) && (path.empty() || path.back() != '.')) path += '.';
  gShell.blockArg = path;
  hostSetText(dialog, kIdItemEdit, path.c_str());
}

void addOk(HostDialog* dialog) {
  gShell.blockArg = controlText(dialog, kIdItemEdit);
  upperCaseName(gShell.blockArg);
  std::string found;
  if (gShell.blockArg.empty() || findFile(gShell.blockArg.c_str(), found) != RTNORM) {
    warningBox(dialog, "Please select an item to compress.");
    return;
  }
  gShell.blockArg = found;
  gShell.lastLibrary = controlText(dialog, kIdArchiveEdit);
  if (!hasArchiveName(gShell.lastLibrary)) {
    warningBox(dialog, "Please select an VEK file.");
    return;
  }
  hostEndDialog(dialog, 1);
}

void addCommand(HostDialog* dialog, int id) {
  switch (id) {
    case kIdArchiveBrowse: browseArchive(dialog, false, "Add to VEK file"); break;
    case kIdItemBrowse: browseFileToAdd(dialog); break;
    case kIdOk: addOk(dialog); break;
    default: break;
  }
}

void archiveOpening(HostDialog* dialog) {
  centreDialog(dialog);
  if (gArchive.mode == kSaveMode)
    saveOpening(dialog);
  else if (gArchive.mode == kOpenMode)
    openOpening(dialog);
  else
    addOpening(dialog);
}

void archiveCommand(HostDialog* dialog, int id, intptr_t detail) {
  if (gArchive.listing) return;
  if (id == kIdCancel) {
    hostEndDialog(dialog, 0);
    return;
  }
  if (gArchive.mode == kOpenMode) {
    openCommand(dialog, id, detail);
  } else if (detail != kNotifyEditChange) {
    if (gArchive.mode == kSaveMode)
      saveCommand(dialog, id);
    else
      addCommand(dialog, id);
  }
}

intptr_t archiveProcedure(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail) {
  return answerDialogMessage(dialog, message, param, detail, archiveOpening, archiveCommand);
}

int runArchiveDialog(ArchiveMode mode, const char* name) {
  gArchive = ArchiveDialog{};
  gArchive.mode = mode;
  return runPluginDialog(name, gShell.mainWindow, archiveProcedure, 0) == 1 ? 1 : 0;
}

}  // namespace

int runSaveDialog() { return runArchiveDialog(kSaveMode, "VEKSAVE"); }

int runOpenDialog() { return runArchiveDialog(kOpenMode, "VEKOPEN"); }

int runAddDialog() { return runArchiveDialog(kAddMode, "VEKSO"); }
