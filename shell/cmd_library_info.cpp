// veknewlib, vekinfo and vekfind: create a library, report its settings and
// tell whether a library or an item in it exists.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/handlers.h"
#include "shell/library_listing.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/platform.h"

namespace {

bool isString(const resbuf* rb) {
  return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr && !argumentTooLong(rb->resval.rstring);
}

constexpr int kNoLibrary = -1;  // no file of that name
constexpr int kOtherFile = -2;  // a file that is not a library

// The number of blocks a library file of that name holds, kNoLibrary when
// there is no such file, kOtherFile when the file is not a library (it is
// not opened then, so that no message comes of it).
int blocksOfExistingLibrary(const std::string& name) {
  const std::string path = libraryPath(name);
  if (!platformExists(path) || platformIsFolder(path)) return kNoLibrary;
  FILE* f = platformOpen(path, "rb");
  if (f == nullptr) return kNoLibrary;
  char head[kSignatureSize] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const size_t title = std::strlen(kSignatureTitle);
  if (got < 5 + title || std::memcmp(head, kSignatureTag, 3) != 0 || std::memcmp(head + 5, kSignatureTitle, title) != 0)
    return kOtherFile;
  if (!openLibrary(name.c_str(), 1)) return 0;
  int count = 0;
  resbuf* names = libraryNames(listKindCode("BLOCK"), "*");
  for (const resbuf* n = names; n != nullptr; n = n->rbnext) ++count;
  if (names != nullptr) acutRelRb(names);
  closeLibrary(1);
  return count;
}

}  // namespace

int handleVeknewlib(const resbuf* args) {
  closeLibrary(1);
  if (args == nullptr) {
    acdbFail("\nInvalid Arguments: STR expected.");
    return RTERROR;
  }
  if (!isString(args) || args->rbnext != nullptr) {
    acdbFail("Invalid Arguments: STR expected.");
    return RTERROR;
  }
  gShell.libraryArg = args->resval.rstring;
  upperCaseName(gShell.libraryArg);
  // Scripts rely on a library of that name being emptied; the user is told
  // what went with it.
  const int held = blocksOfExistingLibrary(gShell.libraryArg);
  if (held == kOtherFile) {
    // A drawing or any other file under that name is not a library to empty.
    report("\nERROR: %s is not a library file; it is left as it is.", libraryPath(gShell.libraryArg).c_str());
    return RTNORM;
  }
  if (createLibrary(gShell.libraryArg.c_str(), 0)) {
    if (held >= 0 && gShell.cmdEcho != 0)
      report("\nExisting library %s replaced. It held %d block%s.", gShell.libraryArg.c_str(), held,
             held == 1 ? "" : "s");
    acedRetStr(args->resval.rstring);
  }
  return RTNORM;
}

int handleVekinfo(const resbuf* args) {
  closeLibrary(1);
  if (!isString(args)) return RTERROR;
  gShell.libraryArg = args->resval.rstring;
  upperCaseName(gShell.libraryArg);
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return RTNORM;
  const int quant = gLibrary.fixedPoint ? gLibrary.quantExponent : -1;
  const int dxfBuf = gLibrary.dxfBufCode;
  const int realCount = gLibrary.realCacheSize;
  if (gShell.cmdEcho != 0) report("\nQUANT: %d, DXFBUF: %d, REALCOUNT: %d", quant, dxfBuf, realCount);
  resbuf* list = acutBuildList(RTSHORT, quant, RTSHORT, dxfBuf, RTSHORT, realCount, 0);
  if (list == nullptr) abortOutOfMemory();
  acedRetList(list);
  acutRelRb(list);
  return RTNORM;  // the end of the call closes the library
}

int handleVekfind(const resbuf* args) {
  closeLibrary(1);
  const resbuf* second = args != nullptr ? args->rbnext : nullptr;
  if (!isString(args) || (second != nullptr && (!isString(second) || second->rbnext != nullptr))) {
    acdbFail("\nInvalid Arguments: LIB BLOCK expected.");
    return RTERROR;
  }
  gShell.libraryArg = args->resval.rstring;
  upperCaseName(gShell.libraryArg);
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return RTNORM;
  if (second == nullptr) {
    closeLibrary(1);
    acedRetStr(gShell.libraryArg.c_str());
    return RTNORM;
  }
  gShell.blockArg = second->resval.rstring;
  upperCaseName(gShell.blockArg);
  gShell.scratchName = gShell.blockArg + "_DWE";
  gShell.scratchName2 = gShell.blockArg + "_DWG";
  uint32_t found = searchDirectory(kTypeBlock, gShell.blockArg.c_str());
  if (found == 0) found = searchDirectory(kTypeBlock, gShell.scratchName.c_str());
  if (found == 0) found = searchDirectory(kTypeBlock, gShell.scratchName2.c_str());
  const bool live = found != 0 && (gLibrary.lastAttributes & kAttrDeleted) == 0;
  closeLibrary(1);
  if (live) acedRetStr(gShell.blockArg.c_str());
  return RTNORM;
}
