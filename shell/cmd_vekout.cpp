// vekout and C:vekout: the write-blocks dialog over the drawing's blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/block_list_dialog.h"
#include "shell/dialog_support.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/block_writer.h"

namespace {

std::string groupText(const resbuf* record, int code) {
  for (const resbuf* r = record; r != nullptr; r = r->rbnext)
    if (r->restype == code && r->resval.rstring != nullptr) return r->resval.rstring;
  return std::string();
}

bool hasName(const resbuf* record) {
  for (const resbuf* r = record; r != nullptr; r = r->rbnext)
    if (r->restype == 2 && r->resval.rstring != nullptr) return true;
  return false;
}

}  // namespace

resbuf* listDrawingBlocks(const char* pattern, int* count) {
  *count = 0;
  resbuf* names = nullptr;
  resbuf* last = nullptr;
  for (resbuf* record = acdbTblNext("BLOCK", 1); record != nullptr; record = acdbTblNext("BLOCK", 0)) {
    if (!hasName(record)) {
      acutRelRb(record);
      acutRelRb(names);
      acdbFail("\nERROR reading block table.");
      return nullptr;
    }
    const std::string name = groupText(record, 2);
    acutRelRb(record);
    if (acutWcMatch(name.c_str(), pattern) == RTNORM && name[0] != '*' && name.compare(0, 7, "_VEKMAR") != 0 &&
        name.find('|') == std::string::npos) {
      resbuf* node = acutNewRb(RTSTR);
      if (node == nullptr) abortOutOfMemory();
      node->resval.rstring = hostDupString(name.c_str());
      if (node->resval.rstring == nullptr) abortOutOfMemory();
      (last ? last->rbnext : names) = node;
      last = node;
      ++*count;
    }
    if (*count > kMaxDialogBlocks) {
      report("\nERROR: Cannot process over 10,000 blocks at one time (Dialog restriction).");
      acutRelRb(names);
      *count = 0;
      return nullptr;
    }
  }
  return names;
}

int openWriteBlocksDialog(const std::string& pattern) {
  gBlockDialog.fileName.clear();
  gBlockDialog.pattern = pattern;
  int count = 0;
  resbuf* names = listDrawingBlocks(pattern.c_str(), &count);
  if (names == nullptr) {
    report("\nNo block definitions found in drawing.");
    return 0;
  }
  gBlockDialog.items.clear();
  gBlockDialog.items.reserve(static_cast<size_t>(count));
  for (resbuf* n = names; n != nullptr; n = n->rbnext)
    gBlockDialog.items.push_back(std::string(n->resval.rstring) + "\t\t ");
  acutRelRb(names);
  std::sort(gBlockDialog.items.begin(), gBlockDialog.items.end());
  if (acedUsrBrk()) {
    report("\nUser terminated. ");
    gBlockDialog.items.clear();
    return 0;
  }
  gBlockDialog.mode = 0;
  gBlockDialog.busy = 0;
  runPluginDialog("VEKWB", gShell.mainWindow, blockListProcedure, 0);
  gBlockDialog.items.clear();
  gBlockDialog.items.shrink_to_fit();
  return 1;
}

int writeBlockFromDialog(const std::string& library, const std::string& block, bool keep) {
  gShell.libraryArg = library;
  gShell.blockArg = block;
  gShell.writeSelection = nullptr;
  gShell.selectionLength = 0;
  closeLibrary(1);
  if (!openLibrary(gShell.libraryArg.c_str(), 0)) return 0;
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, gShell.blockArg, nullptr);
  LibRecord* record = gShell.itemList;
  do {
    if (!writeRecord(record)) {
      closeLibrary(1);
      return 0;
    }
    record = record->next;
  } while (record != gShell.itemList);
  commitRecords(&gShell.itemList, 0);
  if (!keep) freeRecords(&gShell.itemList);
  if ((gLibrary.libraryFile != nullptr && std::ferror(gLibrary.libraryFile) != 0) ||
      (gLibrary.workFile != nullptr && std::ferror(gLibrary.workFile) != 0))
    gShell.errorCode = 1;
  if (gShell.errorCode == 0) return closeLibrary(0) ? 1 : 0;
  closeLibrary(1);
  return 0;
}

int handleVekout(const resbuf* args) {
  if (gShell.hostRelease < 12) return RTERROR;
  closeLibrary(1);
  std::string pattern = "*";
  if (args != nullptr && args->restype == RTSTR && args->resval.rstring != nullptr &&
      !argumentTooLong(args->resval.rstring)) {
    pattern = args->resval.rstring;
    upperCaseName(pattern);
  }
  openWriteBlocksDialog(pattern);
  closeLibrary(1);
  return RTNORM;
}
