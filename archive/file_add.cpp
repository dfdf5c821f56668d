// vekadd: any file stored as one compressed item of an existing archive,
// with its date and size, so that vekopen gives it back as it was.
#include <cstdio>
#include <string>

#include "archive/file_add.h"
#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/platform.h"
#include "util/util.h"

int (*gBeforeStoredSizePatch)() = nullptr;

std::string archiveItemName(const std::string& path) {
  const PathParts parts = splitPath(std::string_view(path));
  std::string name = parts.name.value_or("");
  if (name.empty()) return {};
  std::string ext = parts.extension.value_or("");
  upperCaseName(name);
  upperCaseName(ext);
  if (hasExtension(path, "DWG")) return name + "_DWG";
  return name + "." + ext;
}

int handleVekadd(const resbuf* args) {
  if (gShell.cmdEcho) gShell.progressEcho = 1;
  const resbuf* second = args ? args->rbnext : nullptr;
  bool fromDialog = false;
  if (args == nullptr || args->restype != RTSTR || !args->resval.rstring || second == nullptr ||
      second->restype != RTSTR || !second->resval.rstring) {
    if (gShell.hostRelease < 12) return RTERROR;
    if (gShell.lastLibrary.empty()) {
      const std::string dwgName = getVarString("DWGNAME").value_or("");
      gShell.lastLibrary = std::string(gShell.dwgPrefix ? gShell.dwgPrefix : "") +
                           splitPath(std::string_view(dwgName)).name.value_or("");
    }
    gShell.blockArg.clear();
    // The dialog leaves the archive and the file (as found) for the add.
    if (!runAddDialog()) return RTNORM;
    fromDialog = true;
  } else {
    if (argumentTooLong(args->resval.rstring) || argumentTooLong(second->resval.rstring)) {
      acdbFail("\nInvalid Arguments: archive file expected.");
      return RTERROR;
    }
    gShell.lastLibrary = args->resval.rstring;
    gShell.blockArg = second->resval.rstring;
    upperCaseName(gShell.blockArg);
  }

  closeLibrary(1);
  gShell.libraryArg = gShell.lastLibrary;
  if (!openLibrary(gShell.libraryArg.c_str(), 0)) {
    closeLibrary(1);
    return RTERROR;
  }
  const std::string file = gShell.blockArg;
  uint16_t dosDate = 0, dosTime = 0;
  if (platformFileDosTime(file, &dosDate, &dosTime)) {
    gLibrary.fileDate = (static_cast<uint32_t>(dosDate) << 16) | dosTime;
  }
  FILE* in = platformOpen(file, "rb");
  if (in == nullptr) {
    report("\nCould not open file %s", file.c_str());
    closeLibrary(1);
    return RTERROR;
  }
  struct Closer {
    FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } closer{in};
  const uint64_t size = streamLength(in);
  if (size > 0xFFFFFFFFull) {
    report("\nERROR: %s is too large for an archive.", file.c_str());
    closeLibrary(1);
    return RTERROR;
  }
  gLibrary.lastOriginalSize = static_cast<uint32_t>(size);
  const std::string item = archiveItemName(file);
  if (item.empty()) {
    closeLibrary(1);
    return RTERROR;
  }
  if (item.size() > 4 && item.compare(item.size() - 4, 4, "_DWG") == 0) {
    const std::string coded = item.substr(0, item.size() - 4) + "_DWE";
    if (searchDirectory(kDjBlock, coded.c_str()) != 0) {
      report("\nDrawing %s cannot be overwritten, use CSAVE instead.", coded.c_str());
      closeLibrary(1);
      return RTERROR;
    }
  }
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, item, nullptr)->length = static_cast<uint32_t>(size);
  FILE* work = gLibrary.workFile;
  gLibrary.workFile = in;
  commitRecords(&gShell.itemList, 0);
  gLibrary.workFile = work;
  freeRecords(&gShell.itemList);
  if (gShell.errorCode != 0) {
    closeLibrary(1);
    return RTERROR;
  }
  const uint32_t position = gLibrary.storedSizePosition;
  if (!closeLibrary(0)) return RTERROR;
  const uint64_t grown = gLibrary.closeLength - gLibrary.openLength;
  // The entry is complete and reachable now; its storedSize follows in a
  // second write of its own. An archive stopped between the two still reads
  // whole: the payload carries its own length.
  if (position != 0 && (gBeforeStoredSizePatch == nullptr || gBeforeStoredSizePatch())) {
    if (openLibrary(gShell.libraryArg.c_str(), 0)) {
      queuePatch(position, 4, static_cast<uint32_t>(grown));
      closeLibrary(0);
    }
  }
  closeLibrary(1);
  // The dialog's form answers nothing of its own.
  if (!fromDialog) acedRetStr(item.c_str());
  return RTNORM;
}
