// vekwblock: writes one block of the current drawing, or a selection stored
// as a block, with everything it depends on, into a library.
#include <cstring>
#include <string>

#include "host/host.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/handlers.h"
#include "shell/prototype.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/block_writer.h"

namespace {

// The selection set of the last write; writeSelection points here so that it
// stays valid after the call's arguments are gone.
ads_name gWriteSelection = {0, 0};

bool isText(const resbuf* rb) {
  return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr && !argumentTooLong(rb->resval.rstring);
}

int badArguments() {
  acdbFail("\nInvalid Arguments: LIB BLOCK [IP SS] expected.");
  return RTERROR;
}

bool isWorldAxis(const char* variable, double x, double y, double z) {
  resbuf value{};
  if (acedGetVar(variable, &value) != RTNORM) return false;
  if (value.restype != RT3DPOINT && value.restype != RTPOINT) return false;
  const double* p = value.resval.rpoint;
  return p[0] == x && p[1] == y && (value.restype == RTPOINT ? 0.0 : p[2]) == z;
}

}  // namespace

int handleVekwblock(const resbuf* args) {
  closeLibrary(1);
  if (args == nullptr) {
    acdbFail("\nInvalid Arguments: STR STR SS expected.");
    return RTERROR;
  }
  gShell.writeSelection = nullptr;
  gShell.selectionLength = 0;

  // Library, block, then either a store-as name or a point and a selection.
  const resbuf* lib = args;
  const resbuf* block = lib->rbnext;
  if (!isText(lib) || block == nullptr || !isText(block)) return badArguments();
  const resbuf* third = block->rbnext;
  const resbuf* point = nullptr;
  const resbuf* selection = nullptr;
  std::string equalName;
  if (third != nullptr) {
    if (third->restype == RTSTR) {
      if (!isText(third) || third->rbnext != nullptr) return badArguments();
      equalName = third->resval.rstring;
    } else if (third->restype == RTPOINT || third->restype == RT3DPOINT || third->restype == RTNIL) {
      const resbuf* fourth = third->rbnext;
      if (fourth == nullptr || fourth->rbnext != nullptr) return badArguments();
      if (fourth->restype != RTPICKS && fourth->restype != RTNIL) return badArguments();
      point = third;
      if (fourth->restype == RTPICKS) selection = fourth;
    } else {
      return badArguments();
    }
  }
  gShell.libraryArg = lib->resval.rstring;
  gShell.blockArg = block->resval.rstring;
  gShell.equalName = equalName;

  if (point != nullptr) {
    double p[3] = {0.0, 0.0, 0.0};
    if (point->restype == RT3DPOINT) {
      for (int d = 0; d < 3; ++d) p[d] = point->resval.rpoint[d];
    } else if (point->restype == RTPOINT) {
      p[0] = point->resval.rpoint[0];
      p[1] = point->resval.rpoint[1];
    }
    resbuf from{};
    from.restype = RTSHORT;
    from.resval.rint = kHostUser;
    resbuf to{};
    to.restype = RTSHORT;
    to.resval.rint = kHostWorld;
    double world[3] = {p[0], p[1], p[2]};
    if (acedTrans(p, &from, &to, 0, world) != RTNORM) {
      for (int d = 0; d < 3; ++d) world[d] = p[d];
    }
    for (int d = 0; d < 3; ++d) gShell.insertPoint[d] = world[d];
    if (!isWorldAxis("UCSXDIR", 1.0, 0.0, 0.0) || !isWorldAxis("UCSYDIR", 0.0, 1.0, 0.0))
      report("\nWARNING: UCS should be set to world.");
  }

  upperCaseName(gShell.libraryArg);
  upperCaseName(gShell.blockArg);
  upperCaseName(gShell.equalName);

  if (gShell.protoOffset != 0 && gShell.libraryArg != gShell.protoLibrary) {
    report("\nWARNING: Different library selected, prototype cleared.");
    gShell.protoOffset = 0;
  }

  if (selection != nullptr) {
    gWriteSelection[0] = selection->resval.rlname[0];
    gWriteSelection[1] = selection->resval.rlname[1];
    gShell.writeSelection = gWriteSelection;
    int32_t length = 0;
    if (acedSSLength(gWriteSelection, &length) != RTNORM) {
      acdbFail("\nBad selection set.");
      return RTERROR;
    }
    gShell.selectionLength = length;
  }

  if (!openLibrary(gShell.libraryArg.c_str(), 0)) return RTERROR;
  // The same library text may now name another file, or the prototype's
  // record may be gone: never code against bytes that are not the prototype.
  if (gShell.protoOffset != 0 && !prototypeStillValid()) {
    report("\nWARNING: Different library selected, prototype cleared.");
    gShell.protoOffset = 0;
  }

  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, gShell.equalName.empty() ? gShell.blockArg : gShell.equalName, nullptr);

  // A write that stops part-way stores nothing: its records and the
  // library (with its work file) are given back at once, not left for a
  // later command.
  LibRecord* record = gShell.itemList;
  for (;;) {
    if (!writeRecord(record)) {
      freeRecords(&gShell.itemList);
      closeLibrary(1);
      return RTNORM;  // nil
    }
    record = record->next;
    if (acedUsrBrk()) {
      report("\nVekwblock cancelled by user.\n");
      freeRecords(&gShell.itemList);
      closeLibrary(1);
      return RTERROR;
    }
    if (record == gShell.itemList) break;
  }

  commitRecords(&gShell.itemList, 0);
  freeRecords(&gShell.itemList);
  if ((gLibrary.libraryFile != nullptr && std::ferror(gLibrary.libraryFile) != 0) ||
      (gLibrary.workFile != nullptr && std::ferror(gLibrary.workFile) != 0))
    gShell.errorCode = 1;
  if (gShell.errorCode != 0) {
    closeLibrary(1);
    report("Error: writing %s to %s.", gShell.blockArg.c_str(), gShell.libraryArg.c_str());
    return RTNORM;
  }
  // The directory written on close is what makes the block reachable: a
  // close that fails has stored nothing.
  if (!closeLibrary(0)) {
    report("Error: writing %s to %s.", gShell.blockArg.c_str(), gShell.libraryArg.c_str());
    return RTNORM;
  }
  if (gShell.cmdEcho != 0) report("%s added to %s.", gShell.blockArg.c_str(), gShell.libraryArg.c_str());
  acedRetStr(block->resval.rstring);
  return RTNORM;
}
