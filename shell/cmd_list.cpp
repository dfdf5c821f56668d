// veklist: the names of one kind of item that a library holds.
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
#include "util/util.h"

int listKindCode(const std::string& word) {
  static const struct {
    const char* word;
    int code;
  } kKinds[] = {{"BLOCK", kTypeBlockIndex},
                {"LAYER", kTypeLayer},
                {"LTYPE", kTypeLinetype},
                {"STYLE", kTypeStyle},
                {"MISC", kTypeSetting}};
  for (const auto& k : kKinds)
    if (equalsNoCase(word, k.word)) return k.code;
  return 0;
}

resbuf* libraryNames(int code, const char* wildcard) {
  resbuf* names = listRecords(code, wildcard);
  if (names == nullptr || code != kTypeBlockIndex) return names;
  // The block index holds every record ever written, so a block written
  // again shows up once per live record: list each name once.
  sortStrings(names);
  for (resbuf* item = names; item != nullptr && item->rbnext != nullptr;) {
    resbuf* next = item->rbnext;
    if (std::strcmp(item->resval.rstring, next->resval.rstring) == 0) {
      item->rbnext = next->rbnext;
      next->rbnext = nullptr;
      acutRelRb(next);
      continue;
    }
    item = next;
  }
  return names;
}

int handleVeklist(const resbuf* args) {
  closeLibrary(1);
  std::string kind;
  std::string wildcard = "*";
  int position = 0;
  for (const resbuf* rb = args; rb != nullptr; rb = rb->rbnext, ++position) {
    if (position > 2 || rb->restype != RTSTR || rb->resval.rstring == nullptr || argumentTooLong(rb->resval.rstring)) {
      acdbFail("\nInvalid Arguments: LIB \"BLOCK\"/\"LAYER\"/\"LTYPE\"/\"STYLE\" [wildcard] expected.");
      return RTERROR;
    }
    if (position == 0) gShell.libraryArg = rb->resval.rstring;
    if (position == 1) kind = rb->resval.rstring;
    if (position == 2) {
      wildcard = rb->resval.rstring;
      upperCaseName(wildcard);
    }
  }
  if (position == 1) kind = "BLOCK";
  upperCaseName(gShell.libraryArg);
  const int code = listKindCode(kind);
  if (code == 0) {
    report("\nUnrecognized type: %s.", kind.c_str());
    return RTNORM;
  }
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return RTNORM;
  resbuf* names = libraryNames(code, wildcard.c_str());
  if (names != nullptr) {
    acedRetList(names);
    acutRelRb(names);
  }
  closeLibrary(1);
  return RTNORM;
}
