// veknewlib, vekinfo and vekfind: create a library, report its settings and
// tell whether a library or an item in it exists.
#include <string>

#include "host/host.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

bool isString(const resbuf* rb) {
  return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr &&
         !argumentTooLong(rb->resval.rstring);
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
  if (createLibrary(gShell.libraryArg.c_str(), 0)) acedRetStr(args->resval.rstring);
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
  if (gShell.cmdEcho != 0)
    acutPrintf("\nQUANT: %d, DXFBUF: %d, REALCOUNT: %d", quant, dxfBuf, realCount);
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
