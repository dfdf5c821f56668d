// vekdef and vekdwgdef: blocks defined into the current drawing from a
// library, or one block from each drawing file a specification matches.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

bool blockExists(const std::string& name) {
  resbuf* entry = acdbTblSearch("BLOCK", name.c_str(), 0);
  if (!entry) return false;
  acutRelRb(entry);
  return true;
}

// The bare name (no folder, no extension) the block is defined under.
std::string defineAsName(const char* defineAs) {
  const std::string given = (defineAs && *defineAs) ? defineAs : gShell.blockArg;
  std::string name = splitPath(std::string_view(given)).name.value_or("");
  upperCaseName(name);
  return name;
}

// A block item of the library: whether it is there, and marked deleted.
struct Item {
  bool found = false;
  bool deleted = false;
};

Item findItem(const std::string& name) {
  Item item;
  item.found = searchDirectory(kDjBlock, name.c_str()) != 0;
  item.deleted = item.found && (gLibrary.lastAttributes & kAttrDeleted) != 0;
  return item;
}

int fail() {
  freeRecords(&gShell.itemList);
  closeLibrary(1);
  return 0;
}

// Defines the records of the list in four passes (text styles, linetypes,
// layers, blocks), each from the tail back to the head, so that whatever a
// record needs is defined before it.
int definePasses(const std::string& defineAs) {
  static const int kPasses[] = {kDjTextStyle, kDjLinetype, kDjLayer, kDjBlock};
  LibRecord* head = gShell.itemList;
  for (int type : kPasses) {
    LibRecord* r = head->prev;
    for (;;) {
      if (r->type == type && !defineRecord(r, defineAs.c_str())) return 0;
      if (r == head) break;
      r = r->prev;
    }
  }
  return 1;
}

// A stored drawing: its file goes to a private temporary drawing, which the
// host's INSERT reads as the definition of the block.
int defineStoredDrawing(const std::string& item, const std::string& name) {
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, item + "_DWG", nullptr)->flags = 2;

  const std::string reserved = platformTempName("vekmardw");
  const std::string path = reserved.empty() ? std::string() : reserved + ".dwg";
  // Created exclusively under an unpredictable name, readable by the user only.
  FILE* drawing = path.empty() || !validFileWord(path) ? nullptr : platformOpen(path, "wxb");
  if (drawing) {
    std::error_code ignored;
    std::filesystem::permissions(resolvePath(path),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
  }
  if (!drawing) {
    report("\nCannot open temporary file %s.", path.empty() ? "$EKMAR.DWG" : path.c_str());
    if (!reserved.empty()) platformRemove(reserved);
    return 0;
  }
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      platformRemove(b);
      platformRemove(a);
    }
  } cleanup{reserved, path};

  FILE* work = gLibrary.workFile;
  gLibrary.workFile = drawing;
  const int loaded = loadRecords(&gShell.itemList);
  gLibrary.workFile = work;
  const bool written = std::fclose(drawing) == 0;
  freeRecords(&gShell.itemList);
  if (!loaded || gShell.errorCode || !written) {
    gShell.errorCode = 1;
    return 0;
  }
  const std::string word = name + "=" + path;
  if (acedCommand(RTSTR, commandKeyword("_.INSERT"), RTSTR, word.c_str(), 0) != RTNORM) {
    report("Could not insert %s", word.c_str());
    acedCommand(RTNONE, 0);
    return 0;
  }
  // Only the definition is wanted: end the INSERT at its insertion point.
  acedCommand(RTNONE, 0);
  return blockExists(name) ? 1 : 0;
}

}  // namespace

int defineFromLibrary(const char* library, const char* item, const char* defineAs) {
  gShell.libraryArg = library ? library : "";
  gShell.blockArg = item ? item : "";
  closeLibrary(1);
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) return 0;

  const std::string base = gShell.blockArg;
  const Item plain = findItem(base);
  const Item dwe = findItem(base + "_DWE");
  const Item dwg = findItem(base + "_DWG");
  // A deleted item keeps its record in the file but counts as gone; and
  // what vekfind no longer shows (it looks at the first of the three it
  // finds) is not defined at all.
  const bool hasDwe = dwe.found && !dwe.deleted;
  const bool hasDwg = dwg.found && !dwg.deleted;
  const Item& shown = plain.found ? plain : (dwe.found ? dwe : dwg);
  if (shown.deleted || (!hasDwe && !hasDwg && plain.deleted)) {
    report("\nBlock %s is deleted in library %s.", base.c_str(), gShell.libraryArg.c_str());
    return fail();
  }
  const std::string name = defineAsName(defineAs);
  if (name.empty()) return fail();
  if (!validSymbolName(name)) {
    report("\nInvalid block name %s.", name.c_str());
    return fail();
  }

  if (hasDwg) {
    if (!defineStoredDrawing(base, name)) return fail();
    if (!hasDwe) {
      closeLibrary(1);
      return 1;
    }
  }
  const std::string target = hasDwe ? base + "_DWE" : base;

  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, target, nullptr);
  if (!loadDependencies(&gShell.itemList, gShell.itemList, 0)) {
    if (!gShell.errorCode && !gLibrary.lastPasswordRefused) report("\nBlock %s not found in library.", target.c_str());
    return fail();
  }
  if (!loadRecords(&gShell.itemList)) return fail();
  if (!definePasses(name)) return fail();
  freeRecords(&gShell.itemList);
  closeLibrary(1);
  return 1;
}

int handleVekdef(const resbuf* args) {
  closeLibrary(1);
  gShell.equalName.clear();
  auto argumentError = [] {
    acdbFail("\nInvalid Arguments: libname blockname [equalname] expected.");
    return RTERROR;
  };
  const resbuf* first = args;
  const resbuf* second = first ? first->rbnext : nullptr;
  const resbuf* third = second ? second->rbnext : nullptr;
  if (!first || first->restype != RTSTR || !second || second->restype != RTSTR) return argumentError();
  if (third && (third->restype != RTSTR || third->rbnext)) return argumentError();
  for (const resbuf* a : {first, second, third})
    if (a && (!a->resval.rstring || argumentTooLong(a->resval.rstring))) return argumentError();

  gShell.libraryArg = first->resval.rstring;
  const std::string passed = second->resval.rstring;
  std::string block;
  composePath(block, passed, kPathDirectory | kPathName);
  if (splitPath(std::string_view(passed)).name.value_or("").empty()) return argumentError();
  gShell.blockArg = block;
  if (third) {
    gShell.equalName = gShell.blockArg;
    gShell.blockArg = third->resval.rstring;
    if (gShell.blockArg.empty()) return argumentError();
  }
  upperCaseName(gShell.blockArg);
  upperCaseName(gShell.libraryArg);
  upperCaseName(gShell.equalName);

  if (!third && blockExists(gShell.blockArg)) {
    acedRetStr(gShell.blockArg.c_str());
    return RTNORM;
  }
  const std::string library = gShell.libraryArg;
  const std::string item = gShell.blockArg;
  const std::string equal = gShell.equalName;
  if (defineFromLibrary(library.c_str(), item.c_str(), equal.empty() ? nullptr : equal.c_str()))
    acedRetStr(passed.c_str());
  return RTNORM;
}

int handleVekdwgdef(const resbuf* args) {
  if (!args || args->restype != RTSTR || args->rbnext || !args->resval.rstring ||
      argumentTooLong(args->resval.rstring)) {
    acdbFail("\nInvalid Arguments: FILENAME expected.");
    return RTERROR;
  }
  std::string spec = args->resval.rstring;
  upperCaseName(spec);
  toBackslashes(spec);
  makePath(spec, nullptr, nullptr, "DWG", false);

  FileEntry* files = findFiles(nullptr, spec.c_str(), kFindReadOnly, 0);
  unsigned count = 0;
  for (FileEntry* f = files; f; f = f->next) ++count;
  if (count == 0) return RTNORM;

  report("\n%d drawing files found. ", static_cast<int>(count));
  const int16_t echo = setVarShort("CMDECHO", 0);
  unsigned n = 0, defined = 0;
  bool cancelled = false;
  for (FileEntry* f = files; f; f = f->next) {
    gShell.scratchName = f->text;
    ++n;
    // The path as it is on disk, not as the file specification spelled it.
    const std::string path = resolvePath(gShell.scratchName);
    report("\nDefining %u of %u:  %s  ", n, count, path.c_str());
    // The block is named after the file; neither may change what INSERT does.
    std::string name = splitPath(std::string_view(gShell.scratchName)).name.value_or("");
    upperCaseName(name);
    if (!validSymbolName(name) || !validFileWord(path)) {
      report("\nERROR: %s cannot name a block.", path.c_str());
    } else {
      const std::string word = name + "=" + path;
      acedCommand(RTSTR, "_.INSERT", RTSTR, word.c_str(), RTNONE);
      acedCommand(RTNONE, 0);
      if (blockExists(name)) ++defined;
    }
    if (acedUsrBrk()) {
      report("\nUser terminated VEKDWGDEF. ");
      cancelled = true;
      break;
    }
  }
  freeFileList(files);
  setVarShort("CMDECHO", echo);
  if (!cancelled && n == count && defined == count) {
    acedRetInt(static_cast<int>(count));
    resbuf zero;
    zero.rbnext = nullptr;
    zero.restype = RTSHORT;
    zero.resval.rint = 0;
    acedSetVar("ERRNO", &zero);
  }
  return RTNORM;
}
