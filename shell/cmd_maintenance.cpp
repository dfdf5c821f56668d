// vekdel and vekproto: marking items of a library deleted, and choosing the
// prototype block that later writes are coded against.
#include <cstdio>
#include <string>

#include "host/host.h"
#include "library/cx_transfer.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/handlers.h"
#include "shell/prototype.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/platform.h"

namespace {

bool isText(const resbuf* rb) {
  return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr && !argumentTooLong(rb->resval.rstring);
}

// Library and name: a string followed by more, then a string that is the last.
bool twoStrings(const resbuf* args) {
  return isText(args) && args->rbnext != nullptr && isText(args->rbnext) && args->rbnext->rbnext == nullptr;
}

// Opens the prototype's scratch file: a private file of a unique name that
// is gone as soon as it is closed. A name fixed by the drawing could be
// opened by a second session on the same drawing, which would rewrite the
// stream this one codes against while it writes.
FILE* createPrototypeFile() { return platformTempFile("VEKPROTO", true, nullptr); }

// Steps common to vekproto and setPrototype once the library is open and the
// block was found at `offset` (the library file stands at its payload): the
// block's decoded stream goes into a new scratch file and the prototype is
// set. 1 set; 0 the file cannot be made (nothing set, "\nCannot create
// file." given); -1 the copy failed (nothing set).
int takePrototype(uint32_t offset, const std::string& library, const std::string& block) {
  FILE* f = createPrototypeFile();
  if (f == nullptr) {
    acdbFail("\nCannot create file.");
    return 0;
  }
  const int32_t copied = cxTransfer(f, gLibrary.libraryFile, kCxModeExpand, kCxLengthFromSource, 1);
  if (copied < 0 || std::fflush(f) != 0 || std::ferror(f) != 0) {
    // A prototype whose stream is incomplete would code every later block
    // against caches its reader cannot rebuild.
    std::fclose(f);
    gShell.errorCode = 1;
    return -1;
  }
  gShell.protoFile = f;
  gShell.protoBlock = block;
  gShell.protoLibrary = library;
  gShell.protoLibraryPath = gLibrary.path;
  gShell.protoOffset = offset;
  return 1;
}

}  // namespace

void forgetPrototype() {
  gShell.protoBlock.clear();
  gShell.protoLibrary.clear();
  gShell.protoLibraryPath.clear();
  if (gShell.protoFile != nullptr) std::fclose(gShell.protoFile);
  gShell.protoFile = nullptr;
  gShell.protoOffset = 0;
}

int prototypeStillValid() {
  if (gShell.protoOffset == 0 || gShell.protoFile == nullptr) return 0;
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr || gLibrary.path != gShell.protoLibraryPath || gLibrary.libraryKind != 0) return 0;
  if (gShell.protoOffset < kFirstRecordPosition || gShell.protoOffset >= streamLength(f)) return 0;
  if (!seekTo(f, gShell.protoOffset)) return 0;
  uint8_t type = 0;
  std::string name;
  if (getU8(&type, 1, f) != 1 || type != kTypeBlock) return 0;
  if (readCountedName(f, name) != 1) return 0;
  return name == gShell.protoBlock ? 1 : 0;
}

int handleVekdel(const resbuf* args) {
  closeLibrary(1);
  if (!twoStrings(args)) {
    acdbFail("\nInvalid Arguments: LIB BLOCK expected.");
    return RTERROR;
  }
  gShell.libraryArg = args->resval.rstring;
  upperCaseName(gShell.libraryArg);
  if (!openLibrary(gShell.libraryArg.c_str(), 0)) return RTNORM;
  gShell.blockArg = args->rbnext->resval.rstring;
  upperCaseName(gShell.blockArg);
  bool marked = false;
  for (const char* suffix : {"", "_DWE", "_DWG"}) {
    gShell.scratchName = gShell.blockArg + suffix;
    const uint32_t found = searchDirectory(kTypeBlock, gShell.scratchName.c_str());
    if (found != 0 && markBlock(kTypeBlock, gShell.scratchName.c_str(), kAttrDeleted, kAttrDeleted, found) >= 0)
      marked = true;
  }
  // The marks reach the file only with the directory: a close that fails
  // has deleted nothing.
  if (closeLibrary(0) && marked) acedRetStr(gShell.blockArg.c_str());
  return RTNORM;
}

int handleVekproto(const resbuf* args) {
  closeLibrary(1);
  const bool hadPrototype = !gShell.protoBlock.empty();
  forgetPrototype();
  if (args == nullptr) {
    if (hadPrototype && gShell.cmdEcho != 0) report("\nPrototype cleared.");
    return RTNORM;
  }
  if (!twoStrings(args)) {
    acdbFail("\nInvalid Arguments: LIB PROTO expected.");
    return RTERROR;
  }
  gShell.libraryArg = args->resval.rstring;
  gShell.blockArg = args->rbnext->resval.rstring;
  upperCaseName(gShell.libraryArg);
  upperCaseName(gShell.blockArg);
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return RTNORM;
  if (gLibrary.libraryKind != 0) {
    closeLibrary(1);
    return RTNORM;
  }
  const uint32_t found = searchDirectory(kTypeBlock, gShell.blockArg.c_str());
  if (found == 0) {
    report("\nBlock %s not found, prototype not set.", gShell.blockArg.c_str());
    closeLibrary(1);
    return RTNORM;
  }
  if (gLibrary.lastPrototypeOffset != 0) {
    report("\nERROR: %s uses a prototype and cannot be set as one itself.", gShell.blockArg.c_str());
    closeLibrary(1);
    return RTNORM;
  }
  const int taken = takePrototype(found, gShell.libraryArg, gShell.blockArg);
  closeLibrary(1);
  if (taken == 0) return RTERROR;
  if (taken < 0) return RTNORM;
  acedRetStr(args->rbnext->resval.rstring);
  return RTNORM;
}

int setPrototype(const char* library, const char* block) {
  std::string lib = library != nullptr ? library : "";
  std::string name = block != nullptr ? block : "";
  if (gLibrary.libraryKind != 0) lib.clear(), name.clear();
  if (!name.empty() && gShell.protoBlock == name && gShell.protoLibrary == lib && gShell.protoOffset != 0) return 1;
  closeLibrary(1);
  forgetPrototype();
  if (name.empty() || lib.empty()) return 1;
  gShell.libraryArg = lib;
  gShell.blockArg = name;
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return 0;
  const uint32_t found = searchDirectory(kTypeBlock, gShell.blockArg.c_str());
  if (found == 0) {
    closeLibrary(1);
    return -1;
  }
  if (gLibrary.lastPrototypeOffset != 0) {
    closeLibrary(1);
    return -2;
  }
  const int taken = takePrototype(found, gShell.libraryArg, gShell.blockArg);
  closeLibrary(1);
  return taken == 1 ? 1 : 0;
}
