// veksave: the whole current drawing into a new compressed drawing file,
// either the host's own drawing file compressed (modes 0 and 1) or every
// entity coded with its tables and saved state (modes 2 and 3).
//
// The new archive is built under a private name beside its target and put
// in the target's place only when it is complete, so a save that fails
// leaves the user's previous archive as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "archive/archive_files.h"
#include "archive/drawing_state.h"
#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/block_writer.h"
#include "transfer/definer.h"
#include "util/platform.h"

namespace {

// The selection sets of an entity save, freed on every way out.
struct Selections {
  ads_name model = {0, 0};
  ads_name paper = {0, 0};
  bool haveModel = false;
  bool havePaper = false;
  ~Selections() {
    if (haveModel) acedSSFree(model);
    if (havePaper) acedSSFree(paper);
    gShell.writeSelection = nullptr;
    gShell.selectionLength = 0;
    gSecondSelection = nullptr;
    gSecondSelectionLength = 0;
  }
};

int32_t selectSpace(int space, ads_name set, bool& have) {
  resbuf filter{};
  filter.restype = 67;
  filter.resval.rint = static_cast<short>(space);
  if (acedSSGet("X", nullptr, nullptr, &filter, set) != RTNORM) return 0;
  have = true;
  int32_t length = 0;
  if (acedSSLength(set, &length) != RTNORM) return 0;
  return length;
}

// CMDECHO as it was at the start, put back on every way out.
struct EchoGuard {
  int16_t saved = getVarShort("CMDECHO");
  EchoGuard() { setVarShort("CMDECHO", 0); }
  ~EchoGuard() { setVarShort("CMDECHO", saved); }
};

// The archive under construction: removed unless it was put in place.
struct PendingArchive {
  std::string temp;    // system path of the archive being built
  std::string target;  // system path it replaces
  ~PendingArchive() {
    if (!temp.empty()) {
      closeLibrary(1);
      platformRemove(temp);
    }
  }
  bool putInPlace() {
    // The private name was made readable by the user only: the archive
    // takes the mode, owner and group of the one it replaces, or what any
    // new file of the user gets.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
      if (::chown(temp.c_str(), old.st_uid, old.st_gid) != 0) {
        // Another owner cannot be given; the file stays the user's.
      }
      ::chmod(temp.c_str(), old.st_mode & 07777);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::chmod(temp.c_str(), 0666 & ~mask);
    }
    if (!platformRename(temp, target)) return false;
    temp.clear();
    return true;
  }
};

int temporaryDrawingFailed(const std::string& name) {
  report("\nERROR: could not open temporary file %s", name.c_str());
  return RTNORM;
}

// Modes 0 and 1: the host writes the drawing to a private scratch folder,
// and that file's bytes become the one stored item.
int storeDrawingFile(int mode, const std::string& archive) {
  gShell.blockArg += "_DWG";
  if (!openLibrary(archive.c_str(), 0)) return RTERROR;
  ScratchFolder scratch;
  const std::string drawing = scratch.path() + "$ekmar.dwg";
  if (scratch.path().empty() || !validFileWord(drawing)) return temporaryDrawingFailed(drawing);
  // Named with its extension: a host that writes another kind of drawing
  // file by default still writes the file read below.
  const std::string& word = drawing;
  // SAVE writes a copy and leaves the drawing its name and its unsaved
  // mark; SAVEAS would rename the user's drawing after a scratch file.
  const int sent = mode == 0 ? acedCommand(RTSTR, "_.SAVE", RTSTR, word.c_str(), 0)
                             : acedCommand(RTSTR, "_.WBLOCK", RTSTR, word.c_str(), RTSTR, "*", 0);
  if (sent != RTNORM || getVarShort("CMDACTIVE") != 0) {
    if (getVarShort("CMDACTIVE") != 0) acedCommand(RTNONE, 0);
    return temporaryDrawingFailed(drawing);
  }
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, gShell.blockArg, nullptr);
  FILE* file = platformOpen(drawing, "rb");
  if (file == nullptr) return temporaryDrawingFailed(drawing);
  FILE* work = gLibrary.workFile;
  gLibrary.workFile = file;
  commitRecords(&gShell.itemList, 0);
  gLibrary.workFile = work;
  std::fclose(file);
  freeRecords(&gShell.itemList);
  return -1;  // go on to the finish
}

// The records the current layer, linetype and text style need, collected
// as for an entity that names them.
bool addCurrentTables(LibRecord* head) {
  const std::string layer = getVarString("CLAYER").value_or("0");
  const std::string linetype = getVarString("CELTYPE").value_or("BYLAYER");
  const std::string style = getVarString("TEXTSTYLE").value_or("STANDARD");
  // Group 0 cannot be built in one call (0 ends the list): it is put in front.
  resbuf* names = acutBuildList(8, layer.c_str(), 6, linetype.c_str(), 7, style.c_str(), 0);
  resbuf* type = acutNewRb(0);
  if (names == nullptr || type == nullptr) {
    acutRelRb(names);
    acutRelRb(type);
    return false;
  }
  type->resval.rstring = hostDupString("TEXT");
  type->rbnext = names;
  names = type;
  const int collected = collectDependencies(&gShell.itemList, head, names);
  acutRelRb(names);
  return collected != 0;
}

// Modes 2 and 3: every entity through the block writer, with the saved state.
int storeEntities(int mode, const std::string& archive) {
  gShell.blockArg += "_DWE";
  Selections sets;
  const int32_t countModel = selectSpace(0, sets.model, sets.haveModel);
  const int32_t countPaper = gShell.savePaperSpace != 0 ? selectSpace(1, sets.paper, sets.havePaper) : 0;
  if (countModel == 0 && countPaper == 0) return RTNORM;
  if (countPaper == 0) {
    gShell.writeSelection = sets.model;
    gShell.selectionLength = countModel;
  } else if (countModel == 0) {
    gShell.writeSelection = sets.paper;
    gShell.selectionLength = countPaper;
  } else {
    gShell.writeSelection = sets.paper;
    gShell.selectionLength = -countPaper;
    gSecondSelection = sets.model;
    gSecondSelectionLength = countModel;
  }
  for (double& c : gShell.insertPoint) c = 0.0;
  if (!openLibrary(archive.c_str(), 0)) return RTERROR;
  if (gShell.saveSystemVariables && !captureDrawingState(gShell.blockArg.c_str())) return RTERROR;
  freeRecords(&gShell.itemList);
  LibRecord* head = addRecord(&gShell.itemList, kDjBlock, gShell.blockArg, nullptr);
  if (head == nullptr) return RTERROR;
  // The current layer, linetype and text style go with the drawing even
  // when no entity uses them, so that the saved state can make them current.
  if (mode == 2 && !addCurrentTables(head)) return RTERROR;
  struct SkipGuard {
    explicit SkipGuard(bool on) { gShell.skipDependencies = on ? 1 : 0; }
    ~SkipGuard() { gShell.skipDependencies = 0; }
  } skip(mode == 3);
  LibRecord* record = head;
  do {
    if (!writeRecord(record)) {
      freeRecords(&gShell.itemList);
      gShell.errorCode = 1;
      return RTERROR;
    }
    record = record->next;
  } while (record != head);
  commitRecords(&gShell.itemList, 0);
  freeRecords(&gShell.itemList);
  if (gLibrary.conversions != 0)
    report("\rNotice: %d group 1005 handle(s) converted to group 1000.\n", gLibrary.conversions);
  return -1;
}

bool argumentForm(const resbuf* args) {
  return args != nullptr && args->restype == RTSTR && args->resval.rstring != nullptr && args->rbnext != nullptr &&
         args->rbnext->restype == RTSHORT;
}

}  // namespace

int handleVeksave(const resbuf* args) {
  if (gShell.cmdEcho) gShell.progressEcho = 1;
  if (gShell.savePaperSpace == -1) gShell.savePaperSpace = 1;
  if (argumentForm(args)) {
    if (argumentTooLong(args->resval.rstring)) {
      acdbFail("\nInvalid Arguments: library mode expected.");
      return RTERROR;
    }
    gShell.lastLibrary = args->resval.rstring;
    const int16_t mode = args->rbnext->resval.rint;
    gShell.saveMode = mode > 3 ? 0 : mode;
  } else {
    if (gShell.hostRelease < 12) return RTERROR;
    // The dialog starts from the drawing's own name, the last mode and
    // options; cancelled, nothing is saved.
    const std::string dwgName = getVarString("DWGNAME").value_or("");
    gShell.lastLibrary =
        std::string(gShell.dwgPrefix ? gShell.dwgPrefix : "") + splitPath(std::string_view(dwgName)).name.value_or("");
    if (!runSaveDialog()) return RTNORM;
  }
  closeLibrary(1);
  const PathParts parts = splitPath(std::string_view(gShell.lastLibrary));
  gShell.blockArg = parts.name.value_or("");
  gShell.libraryArg = parts.directory.value_or("") + gShell.blockArg;
  upperCaseName(gShell.libraryArg);
  upperCaseName(gShell.blockArg);
  if (gShell.blockArg.empty()) {
    report("\nCannot create library file: \"%s\".", gShell.libraryArg.c_str());
    return RTNORM;
  }

  PendingArchive pending;
  pending.target = resolvePath(gShell.libraryArg + ".VEK");
  pending.temp = reserveSiblingName(pending.target, "VEK");
  if (pending.temp.empty() || !createLibrary(pending.temp.c_str(), 1)) {
    if (pending.temp.empty()) report("\nCannot create library file: \"%s\".", gShell.libraryArg.c_str());
    return RTNORM;
  }
  const std::string archive = pending.temp;
  // Opening the archive under its private name makes that name the last
  // library; whatever the outcome, a later open starts from the archive's
  // own name instead.
  struct OwnNameBack {
    const std::string& privateName;
    ~OwnNameBack() {
      if (gShell.lastLibrary == privateName) gShell.lastLibrary = gShell.libraryArg;
    }
  } ownNameBack{archive};

  EchoGuard echo;
  const int mode = gShell.saveMode;
  const int stored = (mode == 0 || mode == 1 || mode < 0) ? storeDrawingFile(mode < 0 ? 1 : mode, archive)
                                                          : storeEntities(mode, archive);
  if (stored == RTNORM && gShell.errorCode == 0 && gLibrary.libraryFile == nullptr) {
    // Nothing to store: the new archive holds only its settings.
    return pending.putInPlace() ? RTNORM : RTERROR;
  }
  if (stored != -1 || gShell.errorCode != 0) {
    const bool failed = stored == RTERROR || gShell.errorCode != 0;
    return failed ? RTERROR : RTNORM;
  }
  if (!closeLibrary(0) || !pending.putInPlace()) {
    report("\nCannot create library file: \"%s\".", gShell.libraryArg.c_str());
    return RTERROR;
  }
  acedRetStr(gShell.libraryArg.c_str());
  if (gShell.cmdEcho) {
    char line[128];
    std::snprintf(line, sizeof line, "\rCompression complete: %ldk.\t\t\t\t\t\t  \n",
                  static_cast<long>(gLibrary.closeLength / 1024));
    report("%s", line);
  }
  return RTNORM;
}
