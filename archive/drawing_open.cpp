// vekopen: one item, or every item a wildcard matches, out of a compressed
// drawing file or file archive: a drawing opened in place of the current one
// (through a script that starts a new drawing and calls vekopen again),
// added to the current drawing, or decompressed to disk; any other file
// decompressed into the target folder with its stored date.
//
// Names stored in an archive come from outside: none may reach outside the
// target folder, and none may become a word of the resume script.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_files.h"
#include "archive/drawing_state.h"
#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

enum class Policy { Ask, Newer, Always, Never };

struct Options {
  Policy policy = Policy::Ask;
  bool keepFolders = false;
  bool modeGiven = false;
  std::string newName;
};

// What the first call of an open in place leaves for the second.
struct Resume {
  std::string target;
  std::string drawingItem;
  std::string entityItem;
  bool drawingFound = false;
  bool entitiesFound = false;
  std::string scratchFolder;  // holds the temporary drawing and the script
};
Resume gResume;

bool gStateRestored = false;

// The answer of the whole call: the last file written, when any.
struct Answer {
  bool have = false;
  std::string text;
  void set(const std::string& t) {
    have = true;
    text = t;
  }
};

int usage() {
  acdbFail("\nUsage: (VEKOPEN vekname [s/q/a/x/n/o/d [item [path [newname]]]]).");
  return RTERROR;
}

// CMDECHO as the call found it, put back when the call ends.
struct EchoKeeper {
  int16_t saved = getVarShort("CMDECHO");
  ~EchoKeeper() { setVarShort("CMDECHO", saved); }
};

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// A DOS date and time that names a real moment.
bool validDosDate(uint32_t dosDateTime) {
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  const unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  const unsigned seconds = (time & 31) * 2, minutes = (time >> 5) & 63, hours = time >> 11;
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  if (month == 2 && day == 29 && !((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return false;
  return hours < 24 && minutes < 60 && seconds < 60;
}

void applyDate(const std::string& target, uint32_t date) {
  if (!validDosDate(date)) {
    report("\nWarning: the stored date of %s is not a valid date; the file keeps today's date.", target.c_str());
    return;
  }
  setFileDate(target, date);
}

// Decompresses the found item into `path` through a private name beside it,
// so that a failure or a full disk never leaves a half-written file there.
// 1, or 0 after a message naming the file (nothing is left behind).
int extractTo(const std::string& item, int flags, const std::string& path) {
  const std::string system = resolvePath(path);
  const std::string partial = reserveSiblingName(system, "part");
  FILE* out = partial.empty() ? nullptr : platformOpen(partial, "wb");
  if (out == nullptr) {
    if (!partial.empty()) platformRemove(partial);
    report("\nCannot open file %s.", path.c_str());
    return 0;
  }
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, item, nullptr)->flags = static_cast<uint8_t>(flags);
  FILE* work = gLibrary.workFile;
  gLibrary.workFile = out;
  const int loaded = loadRecords(&gShell.itemList);
  gLibrary.workFile = work;
  const bool written = std::ferror(out) == 0 && std::fflush(out) == 0;
  const bool closed = std::fclose(out) == 0;
  freeRecords(&gShell.itemList);
  closeLibrary(1);
  if (!loaded || !written || !closed) {
    platformRemove(partial);
    report("\nERROR: could not write %s; nothing of it was kept.", path.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  // The private name was made readable by the user only; the file itself
  // keeps the mode of the file it replaces, or gets what any new file of
  // the user gets.
  struct stat old;
  mode_t mode = 0;
  if (::stat(system.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::error_code ignored;
  std::filesystem::permissions(partial, static_cast<std::filesystem::perms>(mode),
                               std::filesystem::perm_options::replace, ignored);
  if (!platformRename(partial, system)) {
    platformRemove(partial);
    report("\nCannot open file %s.", path.c_str());
    return 0;
  }
  return 1;
}

enum class Step { Next, Stop, Pending };

// The definition of an entity-coded drawing (and the end of every drawing
// opened in place or added).
Step define(const std::string& libraryPathArg, const std::string& entityItem, bool drawingFound, bool entitiesFound,
            int& result) {
  resbuf tile{};
  if (acedGetVar("TILEMODE", &tile) != RTNORM) acrx_abort("Could not execute NEW.");
  gShell.tileMode = tile.resval.rint;
  if (entitiesFound) {
    freeRecords(&gShell.itemList);
    closeLibrary(1);
    if (!openLibrary(libraryPathArg.c_str(), 1)) return Step::Stop;
    LibRecord* head = addRecord(&gShell.itemList, kDjBlock, entityItem, nullptr);
    head->flags = kRecordDrawingHead;
    if (!loadDependencies(&gShell.itemList, head, 0) || !loadRecords(&gShell.itemList)) {
      freeRecords(&gShell.itemList);
      closeLibrary(1);
      return Step::Stop;
    }
    setVarShort("CMDECHO", 0);
    const std::string colour = getVarString("CECOLOR").value_or("BYLAYER");
    const std::string linetype = getVarString("CELTYPE").value_or("BYLAYER");
    resbuf thickness{};
    if (acedGetVar("THICKNESS", &thickness) != RTNORM) thickness.resval.rreal = 0.0;
    setVarString("CECOLOR", "256");
    acedCommand(RTSTR, commandKeyword("_.LINETYPE"), RTSTR, commandKeyword("_SET"), RTSTR, commandKeyword("_BYLAYER"),
                RTSTR, "", 0);
    acedCommand(RTSTR, commandKeyword("_.THICKNESS"), RTREAL, 0.0, 0);

    static const int kPasses[] = {kDjTextStyle, kDjLinetype, kDjLayer, kDjBlock};
    bool ok = true;
    for (int type : kPasses) {
      for (LibRecord* r = gShell.itemList->prev; ok; r = r->prev) {
        if (r->type == type) {
          if (r == gShell.itemList && gShell.openMode != 2 && !drawingFound &&
              readDrawingState(entityItem.c_str()) == 1) {
            gStateRestored = true;
            restoreDrawingState(kRestoreFirstPass);
          }
          if (!defineRecord(r, nullptr)) ok = false;
        }
        if (r == gShell.itemList) break;
      }
      if (!ok) break;
    }
    freeRecords(&gShell.itemList);
    if (!ok) {
      closeLibrary(1);
      return Step::Stop;
    }
    if (gShell.openMode == 2) {
      setVarString("CECOLOR", colour);
      if (validSymbolName(linetype))
        acedCommand(RTSTR, commandKeyword("_.LINETYPE"), RTSTR, commandKeyword("_SET"), RTSTR, linetype.c_str(), RTSTR,
                    "", 0);
      acedCommand(RTSTR, commandKeyword("_.THICKNESS"), RTREAL, thickness.resval.rreal, 0);
    } else if (gStateRestored) {
      restoreDrawingState(kRestoreFinalPass);
    } else if (!drawingFound && gShell.tileMode != 0) {
      acedCommand(RTSTR, commandKeyword("_.ZOOM"), RTSTR, commandKeyword("_E"), 0);
    }
  }
  if (gLibrary.conversions != 0 && gShell.progressEcho)
    report("\rNotice: %d group 1005 handle(s) converted to group 1000.\n", gLibrary.conversions);
  result = RTNORM;
  return Step::Next;
}

// The per-item part of the first call.
Step openItem(const Options& opt, const std::string& item, uint16_t dbmod, Answer& answer, int& result) {
  result = RTNORM;
  upperCaseName(gShell.lastLibrary);
  upperCaseName(gShell.outputFolder);
  std::string folder =
      gShell.outputFolder.empty() ? std::string(gShell.dwgPrefix ? gShell.dwgPrefix : "") : gShell.outputFolder;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "\\";
  if (gShell.hostRelease < 12 && gShell.openMode < 2) {
    report("\nERROR: release 11 must add entities.");
    return Step::Stop;
  }
  gShell.libraryArg = gShell.lastLibrary;
  gShell.blockArg = item.empty() ? splitPath(std::string_view(gShell.libraryArg)).name.value_or("") : item;
  upperCaseName(gShell.blockArg);
  // A file stored without extension ("README.") keeps its trailing dot in
  // the archive and none on disk.
  const bool bareFile = !gShell.blockArg.empty() && gShell.blockArg.back() == '.';
  PathParts parts = splitPath(std::string_view(gShell.blockArg));
  if (!parts.extension && !bareFile) parts = splitPath(std::string_view(gShell.blockArg + ".DWG"));
  const std::string name = parts.name.value_or("");
  const std::string ext = parts.extension.value_or("");
  if (name.empty() || (ext.empty() && !bareFile)) {
    result = usage();
    return Step::Stop;
  }
  const std::string itemFolder = parts.directory.value_or("");
  // A stored or given name never reaches outside the target folder.
  if (!safeRelativeName(itemFolder + name + (bareFile ? "" : "." + ext)) ||
      (!opt.newName.empty() && !safeRelativeName(opt.newName))) {
    report("\nRefusing %s: its name would reach outside the target folder.",
           opt.newName.empty() ? gShell.blockArg.c_str() : opt.newName.c_str());
    return Step::Next;
  }
  std::string target = folder;
  if (!opt.newName.empty()) {
    target += opt.newName;
  } else {
    if (opt.keepFolders) target += itemFolder;
    target += name;
  }
  const bool drawing = ext == "DWG";
  std::string drawingItem, entityItem;
  if (drawing) {
    drawingItem = itemFolder + name + "_DWG";
    entityItem = itemFolder + name + "_DWE";
    if (gShell.openMode == 3 && opt.newName.empty()) target += ".DWG";
  } else {
    drawingItem = itemFolder + name + "." + ext;
    if (opt.newName.empty() && !bareFile) target += "." + ext;
  }
  // Nor through a symbolic link that stands in the target folder.
  if (!folder.empty() && !staysInside(resolvePath(folder), resolvePath(target))) {
    report("\nRefusing %s: its name would reach outside the target folder.", target.c_str());
    return Step::Next;
  }
  if (opt.keepFolders && opt.newName.empty()) makeFolders(target);

  closeLibrary(1);
  if (!openLibrary(gShell.libraryArg.c_str(), 1)) {
    result = RTERROR;
    return Step::Stop;
  }
  bool drawingFound = searchDirectory(kDjBlock, drawingItem.c_str()) != 0;
  const uint32_t itemDate = gLibrary.fileDate;
  bool entitiesFound = !entityItem.empty() && searchDirectory(kDjBlock, entityItem.c_str()) != 0;
  if (!drawingFound && !entitiesFound && drawing) {
    entityItem = itemFolder + name;
    entitiesFound = searchDirectory(kDjBlock, entityItem.c_str()) != 0;
  }
  if (!drawingFound && !entitiesFound) {
    if (gShell.progressEcho) report("\nCannot locate %s in %s", drawingItem.c_str(), gShell.libraryArg.c_str());
    closeLibrary(1);
    return Step::Next;
  }
  if (gShell.openMode == 3 && entitiesFound) {
    report("\nCannot 'decompress only' %s when max compression is used.", target.c_str());
    closeLibrary(1);
    return Step::Next;
  }
  const bool toFile = gShell.openMode == 3 || !drawing;
  if (toFile && opt.policy != Policy::Always) {
    const bool exists = platformExists(target) != 0;
    const uint32_t d = exists ? fileWriteDate(target) : 0;
    bool skip = false;
    if (exists && opt.policy == Policy::Ask) {
      const std::string prompt =
          "\nFile " + target + " exists" + (d > itemDate ? " (and is newer!)" : "") + ". Overwrite it? <N> ";
      char reply[kHostMaxInput] = {0};
      if (acedGetString(0, prompt.c_str(), reply) != RTNORM) {
        closeLibrary(1);
        return Step::Stop;
      }
      skip = !(reply[0] == 'Y' || reply[0] == 'y');
    } else if (exists) {
      skip = opt.policy == Policy::Never || (opt.policy == Policy::Newer && d >= itemDate);
    }
    if (skip) {
      if (opt.policy != Policy::Ask && gShell.progressEcho) report("\nSkipping %s.", target.c_str());
      closeLibrary(1);
      answer.set(target);
      return Step::Next;
    }
  }
  setVarShort("CMDECHO", 0);

  if (gShell.openMode == 0 && drawing) {
    if (getVarShort("DWGTITLED") == 0) {
      char reply[kHostMaxInput] = {0};
      if (acedGetString(1, "\nCurrent drawing is unnamed.  Save current changes as: ", reply) != RTNORM) {
        closeLibrary(1);
        result = RTERROR;
        return Step::Stop;
      }
      if (acedCommand(RTSTR, "_.QSAVE", RTSTR, reply, 0) != RTNORM || getVarShort("CMDACTIVE") != 0) {
        if (getVarShort("CMDACTIVE") != 0) acedCommand(RTNONE, 0);
        report("\nCould not save unnamed drawing.");
        closeLibrary(1);
        result = RTERROR;
        return Step::Stop;
      }
    } else if (acedCommand(RTSTR, "_.QSAVE", 0) != RTNORM) {
      closeLibrary(1);
      result = RTERROR;
      return Step::Stop;
    }
    dbmod = static_cast<uint16_t>(getVarShort("DBMOD"));
    if (dbmod != 0) {
      report("\nERROR saving drawing.");
      closeLibrary(1);
      result = RTERROR;
      return Step::Stop;
    }
  }

  // The temporary drawing and the script live in a private folder of their
  // own, so that no other file is ever replaced or read in their place.
  ScratchFolder scratch;
  const bool inPlace = drawing && gShell.openMode < 2;
  const std::string tempDrawing = scratch.path() + "$EKMAR.DWG";
  const std::string script = scratch.path() + "$EKMAR.SCR";
  if (drawing && gShell.openMode <= 2 && (scratch.path().empty() || !validScriptWord(tempDrawing))) {
    report("\nCannot create temporary file %s: the temporary folder's name cannot be given to the host.",
           tempDrawing.c_str());
    closeLibrary(1);
    result = RTERROR;
    return Step::Stop;
  }

  if (drawingFound) {
    const int flags = 0x12 | (drawing ? 0 : 0x01);
    const std::string written = toFile ? target : tempDrawing;
    if (!extractTo(drawingItem, flags, written)) {
      result = RTERROR;
      return Step::Stop;
    }
    if (toFile) {
      applyDate(target, itemDate);
      answer.set(target);
      return Step::Next;
    }
    if (gShell.openMode == 2) {
      const std::string word = "*" + tempDrawing;
      if (acedCommand(RTSTR, commandKeyword("_.INSERT"), RTSTR, word.c_str(), RTSTR, "0,0,0", RTSTR, "1", RTSTR, "0",
                      0) != RTNORM) {
        if (getVarShort("CMDACTIVE") != 0) acedCommand(RTNONE, 0);
        report("Could not insert %s", word.c_str());
        result = RTERROR;
        return Step::Stop;
      }
    }
  }
  if (!inPlace) return define(gShell.libraryArg, entityItem, drawingFound, entitiesFound, result);

  // Open in place: a script starts a new drawing from the stored one and
  // calls vekopen again there.
  closeLibrary(1);
  FILE* s = platformOpen(script, "wb");
  if (s == nullptr) {
    report("\nCannot create temporary file %s.", script.c_str());
    result = RTERROR;
    return Step::Stop;
  }
  std::string text = "_.NEW ";
  if (dbmod != 0) text += "_Y ";
  if (gShell.hostRelease >= 14) {
    text += (drawingFound ? tempDrawing : std::string(".")) + "\n";
  } else {
    // The host is given the file the target names on this system, with
    // its extension, so that it finds the drawing the check below finds.
    const std::string named = resolvePath(target + ".DWG");
    if (!validScriptWord(named) || named.find('=') != std::string::npos) {
      std::fclose(s);
      report("\nERROR: %s cannot be named in a script.", target.c_str());
      result = RTERROR;
      return Step::Stop;
    }
    text += named + "=" + (drawingFound ? tempDrawing : std::string()) + "\n";
    if (platformExists(target + ".DWG")) text += "_Y\n";
  }
  text += "(VEKOPEN) ";
  const bool writeOk = std::fwrite(text.data(), 1, text.size(), s) == text.size();
  const bool closeOk = std::fclose(s) == 0;
  gResume = Resume{target, drawingItem, entityItem, drawingFound, entitiesFound, scratch.path()};
  gShell.resumePending = true;
  if (!writeOk || !closeOk || acedCommand(RTSTR, "_.SCRIPT", RTSTR, script.c_str(), 0) != RTNORM) {
    gShell.resumePending = false;
    gResume = Resume{};
    result = RTERROR;
    acdbFail("\nERROR using script file.");
    return Step::Stop;
  }
  scratch.release();
  return Step::Pending;
}

// The second call, made by the script in the new drawing.
int resume() {
  gShell.resumePending = false;
  const Resume kept = gResume;
  gResume = Resume{};
  removeScratchFolder(kept.scratchFolder);
  EchoKeeper echo;
  int result = RTNORM;
  define(gShell.libraryArg, kept.entityItem, kept.drawingFound, kept.entitiesFound, result);
  closeLibrary(1);
  return result;
}

bool isText(const resbuf* rb) { return rb != nullptr && rb->restype == RTSTR && rb->resval.rstring != nullptr; }

// The options letters; false for a letter that is none of them.
bool readOptions(std::string letters, Options& opt) {
  upperCaseName(letters);
  for (char c : letters) {
    switch (c) {
      case '0':
      case '1':
      case '2':
      case '3':
        gShell.openMode = static_cast<int16_t>(c - '0');
        opt.modeGiven = true;
        break;
      case 'S':
        gShell.openMode = 0;
        opt.modeGiven = true;
        break;
      case 'Q':
        gShell.openMode = 1;
        opt.modeGiven = true;
        break;
      case 'A':
        gShell.openMode = 2;
        opt.modeGiven = true;
        break;
      case 'X':
        gShell.openMode = 3;
        opt.modeGiven = true;
        break;
      case 'D': opt.keepFolders = true; break;
      case 'N': opt.policy = Policy::Newer; break;
      case 'O': opt.policy = Policy::Always; break;
      case 'V': opt.policy = Policy::Never; break;
      default: return false;
    }
  }
  return true;
}

// Opens the item (or every item a wildcard matches) of gShell.lastLibrary
// as gShell.openMode and gShell.outputFolder say.
int openItems(Options& opt, const std::string& item, uint16_t dbmod) {
  EchoKeeper echo;
  Answer answer;
  int result = RTNORM;
  if (!hasWildcard(item)) {
    const Step step = openItem(opt, item, dbmod, answer, result);
    if (step == Step::Pending) return RTNORM;  // the script runs once this call returns
  } else {
    if (!opt.modeGiven) gShell.openMode = 3;
    closeLibrary(1);
    if (!openLibrary(gShell.lastLibrary.c_str(), 1)) return RTERROR;
    resbuf* list = listRecords(kDjBlockIndex, "*");
    closeLibrary(1);
    if (list == nullptr) return RTNORM;
    sortStrings(list);
    std::vector<std::string> names;
    for (const resbuf* p = list; p; p = p->rbnext) {
      std::string n = p->resval.rstring ? p->resval.rstring : "";
      if (n.size() >= 4 && n.compare(n.size() - 4, 3, "_DW") == 0) n = n.substr(0, n.size() - 4) + ".DWG";
      if (names.empty() || names.back() != n) names.push_back(n);
    }
    acutRelRb(list);
    std::string pattern = item;
    upperCaseName(pattern);
    for (const std::string& n : names) {
      if (acutWcMatch(n.c_str(), pattern.c_str()) != RTNORM) continue;
      const Step step = openItem(opt, n, dbmod, answer, result);
      if (step == Step::Pending || step == Step::Stop) break;
      if (acedUsrBrk()) break;
    }
  }
  closeLibrary(1);
  if (answer.have && result == RTNORM) acedRetStr(answer.text.c_str());
  return result;
}

}  // namespace

int handleVekopen(const resbuf* args) {
  if (gShell.cmdEcho) gShell.progressEcho = 1;
  gStateRestored = false;
  if (gShell.resumePending) return resume();
  const uint16_t dbmod = gShell.hostRelease >= 12 ? static_cast<uint16_t>(getVarShort("DBMOD") & ~4) : 0;

  Options opt;
  if (args == nullptr) {
    if (gShell.hostRelease < 12) return usage();
    opt.keepFolders = true;
    if (gShell.lastLibrary.empty()) {
      const std::string dwgName = getVarString("DWGNAME").value_or("");
      gShell.lastLibrary = std::string(gShell.dwgPrefix ? gShell.dwgPrefix : "") +
                           splitPath(std::string_view(dwgName)).name.value_or("");
      gShell.outputFolder = gShell.dwgPrefix ? gShell.dwgPrefix : "";
    }
    if (gShell.openMode < 2) gShell.openMode = dbmod == 0 ? 1 : 0;
    gShell.blockArg.clear();
    // The dialog leaves the archive (as found), the item, the mode and the
    // output folder for the open.
    if (!runOpenDialog()) return RTNORM;
    opt.modeGiven = true;
    return openItems(opt, gShell.blockArg, dbmod);
  }
  if (!isText(args) || argumentTooLong(args->resval.rstring)) return usage();
  const resbuf* options = args->rbnext;
  const resbuf* itemArg = options ? options->rbnext : nullptr;
  const resbuf* pathArg = itemArg ? itemArg->rbnext : nullptr;
  const resbuf* newNameArg = pathArg ? pathArg->rbnext : nullptr;
  for (const resbuf* a : {itemArg, pathArg, newNameArg})
    if (a != nullptr && (!isText(a) || argumentTooLong(a->resval.rstring))) return usage();
  if (newNameArg != nullptr && newNameArg->rbnext != nullptr) return usage();

  std::string library = args->resval.rstring;
  if (!hasExtension(library)) library += ".VEK";
  if (!splitPath(std::string_view(library)).directory) {
    std::string found;
    if (findFile(library.c_str(), found) != RTNORM) {
      report("\nCannot locate %s", library.c_str());
      return RTERROR;
    }
    gShell.lastLibrary = found;
  } else {
    gShell.lastLibrary = library;
  }
  if (options == nullptr) {
    gShell.openMode = 2;
  } else if (options->restype == RTSHORT) {
    // A number that is no mode adds, as no options do: never a way that
    // saves or discards the current drawing by accident.
    const int16_t mode = options->resval.rint;
    gShell.openMode = mode >= 0 && mode <= 3 ? mode : 2;
    opt.modeGiven = true;
  } else if (!isText(options) || !readOptions(options->resval.rstring, opt)) {
    return usage();
  }
  std::string item = itemArg ? itemArg->resval.rstring : "";
  gShell.outputFolder = pathArg ? pathArg->resval.rstring : "";
  if (newNameArg) opt.newName = newNameArg->resval.rstring;

  return openItems(opt, item, dbmod);
}
