// The block writer: table entry bodies and block streams in the work file.
#include "transfer/block_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "host/host.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definable.h"
#include "transfer/definer.h"
#include "util/util.h"

const int32_t* gSecondSelection = nullptr;
int32_t gSecondSelectionLength = 0;

namespace {

// How many entities are written between two questions to the host whether
// the user pressed break.
constexpr int32_t kBreakInterval = 50;
constexpr int32_t kProgressInterval = 100;

FILE* work() { return gLibrary.workFile; }

int workFailed() {
  report("\nERROR writing to file.");
  gShell.errorCode = 1;
  return 0;
}

// Positions the work file at its end; the position, or -1.
long seekWorkEnd() {
  FILE* w = work();
  if (w == nullptr || std::fseek(w, 0, SEEK_END) != 0) return -1;
  return std::ftell(w);
}

const resbuf* findGroup(const resbuf* list, int code) {
  for (; list != nullptr; list = list->rbnext)
    if (list->restype == code) return list;
  return nullptr;
}

const char* textOf(const resbuf* list, int code, const char* fallback) {
  const resbuf* item = findGroup(list, code);
  return item != nullptr && item->resval.rstring != nullptr ? item->resval.rstring : fallback;
}

int shortOf(const resbuf* list, int code, int fallback) {
  const resbuf* item = findGroup(list, code);
  return item != nullptr ? item->resval.rint : fallback;
}

double realOf(const resbuf* list, int code, double fallback) {
  const resbuf* item = findGroup(list, code);
  return item != nullptr ? item->resval.rreal : fallback;
}

bool putName(const std::string& name) { return writeCountedName(work(), name) == 1; }
bool putByte(int v) {
  const uint8_t b = static_cast<uint8_t>(v);
  return putU8(&b, 1, work()) == 1;
}
bool putShort(int v) {
  const uint16_t s = static_cast<uint16_t>(v);
  return putU16(&s, 1, work()) == 1;
}
bool putReal(double v) { return putF64(&v, 1, work()) == 1; }

// A name that does not fit a counted name is refused before anything of the
// record is written, naming the item.
bool nameFits(const std::string& name) {
  if (name.size() <= kMaxNameLength) return true;
  report("\nERROR: Name %s is longer than %d characters.", name.c_str(), static_cast<int>(kMaxNameLength));
  gShell.errorCode = 1;
  return false;
}

int finishBody(LibRecord* record, long start) {
  const long end = seekWorkEnd();
  if (end < 0 || std::ferror(work()) != 0) return workFailed();
  record->length = static_cast<uint32_t>(end - start);
  return 1;
}

// ---- Table records -----------------------------------------------------------

const char* tableOf(int type) {
  switch (type) {
    case kDjLinetype: return "LTYPE";
    case kDjLayer: return "LAYER";
    case kDjTextStyle: return "STYLE";
    default: return nullptr;
  }
}

bool writeLayerBody(LibRecord* record, const resbuf* entry) {
  // A layer entry without one of its groups takes the drawing defaults.
  const char* linetype = textOf(entry, 6, "CONTINUOUS");
  if (!putShort(shortOf(entry, 62, 7)) || !putByte(shortOf(entry, 70, 0) & 0xFF) || !putName(linetype)) return false;
  const resbuf* from = findGroup(entry, 6);
  if (from != nullptr) collectDependencies(&gShell.itemList, record, from);
  return true;
}

bool writeLinetypeBody(const resbuf* entry) {
  // The count is the number of dash lengths actually stored, whatever the
  // entry's group 73 claims: a reader takes exactly that many.
  int count = 0;
  for (const resbuf* item = entry; item != nullptr; item = item->rbnext)
    if (item->restype == 49) ++count;
  if (count > 0xFFFF) count = 0xFFFF;
  if (!putShort(count)) return false;
  int written = 0;
  for (const resbuf* item = entry; item != nullptr && written < count; item = item->rbnext) {
    if (item->restype != 49) continue;
    if (!putReal(item->resval.rreal)) return false;
    ++written;
  }
  return true;
}

bool writeStyleBody(const std::string& name, const resbuf* entry) {
  if (!name.empty() && name[0] == '*') {
    // A shape file: only its file name matters.
    return putReal(0.0) && putReal(1.0) && putReal(0.0) && putShort(0) && putShort(65) && putName(name.substr(1)) &&
           putName("");
  }
  return putReal(realOf(entry, 40, 0.0)) && putReal(realOf(entry, 41, 1.0)) && putReal(realOf(entry, 50, 0.0)) &&
         putShort(shortOf(entry, 71, 0)) && putShort(shortOf(entry, 70, 0)) && putName(textOf(entry, 3, "txt")) &&
         putName(textOf(entry, 4, ""));
}

// Whether the drawing has loaded the shape file `file` as a style: the one
// thing a style record named "*" and a file name stands for. A text style
// reference that merely begins with "*" names no style at all, and its
// record would send the definer looking for a shape file of that name.
bool shapeFileLoaded(const std::string& file) {
  bool found = false;
  for (resbuf* entry = acdbTblNext("STYLE", 1); entry != nullptr; entry = acdbTblNext("STYLE", 0)) {
    const char* loaded = textOf(entry, 3, nullptr);
    if (!found && (shortOf(entry, 70, 0) & 1) != 0 && loaded != nullptr && equalsNoCase(loaded, file)) found = true;
    acutRelRb(entry);
  }
  return found;
}

int writeTableRecord(LibRecord* record) {
  const int type = record->type;
  if (!nameFits(record->name)) return 0;
  const long start = seekWorkEnd();
  if (start < 0) return workFailed();
  record->offset = static_cast<int32_t>(start);
  if (!putName(record->name)) return workFailed();
  if (type == kDjApplication) return finishBody(record, start);

  const bool shapeFile = type == kDjTextStyle && !record->name.empty() && record->name[0] == '*';
  if (shapeFile && !shapeFileLoaded(record->name.substr(1))) {
    report("\nERROR: %s not found in table STYLE of the drawing.", record->name.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  resbuf* entry = nullptr;
  if (!shapeFile) {
    entry = acdbTblSearch(tableOf(type), record->name.c_str(), 0);
    if (entry == nullptr) {
      // Writing on would store a block whose dependency cannot be defined.
      report("\nERROR: %s not found in table %s of the drawing.", record->name.c_str(), tableOf(type));
      gShell.errorCode = 1;
      return 0;
    }
  }
  bool ok = false;
  switch (type) {
    case kDjLayer: ok = writeLayerBody(record, entry); break;
    case kDjLinetype: ok = writeLinetypeBody(entry); break;
    default: ok = writeStyleBody(record->name, entry); break;
  }
  if (entry != nullptr) acutRelRb(entry);
  if (!ok) return workFailed();
  return finishBody(record, start);
}

// ---- Blocks --------------------------------------------------------------------

void printEntityDataError(const int32_t* name) {
  report("Cannot retrieve entity data <%lx>.\n",
         static_cast<unsigned long>(static_cast<uint32_t>(name != nullptr ? name[0] : 0)));
}

// Drops the paper-space group of an entity of a selection: a symbol library
// holds no layouts, and its definer skips paper-space entities, so the block
// would come back without them.
resbuf* dropPaperSpace(resbuf* list) {
  resbuf** link = &list;
  while (*link != nullptr) {
    resbuf* item = *link;
    if (item->restype == 67) {
      *link = item->rbnext;
      item->rbnext = nullptr;
      acutRelRb(item);
      continue;
    }
    link = &item->rbnext;
  }
  return list;
}

// The entity list of the ENDBLK record that closes every block stream.
resbuf* endBlockList() {
  resbuf* item = acutNewRb(0);
  if (item == nullptr) return nullptr;
  item->rbnext = nullptr;
  item->resval.rstring = acad__strdup("ENDBLK");
  return item;
}

// The BLOCK table entry a record stands for.
std::string definitionName(const LibRecord* record, bool isHead) {
  if (isHead) {
    std::string name = gShell.blockArg;
    return name;
  }
  const std::string& name = record->name;
  if (!name.empty() && name[0] == '*') {
    // "*U2_1A2B3C4D": the anonymous block of this drawing that the stored
    // reference name stands for.
    const size_t bar = name.find('_');
    if (bar != std::string::npos) return name.substr(0, bar);
  }
  return name;
}

// "INSERT (handle 2F)": an entity as messages name it, by type and handle.
std::string describeEntity(const resbuf* list, const char* type) {
  std::string text = *type != 0 ? type : "Entity";
  const char* handle = textOf(list, 5, nullptr);
  if (handle != nullptr && *handle != 0) text += std::string(" (handle ") + handle + ")";
  return text;
}

struct Walk {
  LibRecord* record = nullptr;
  bool selection = false;
  bool symbolLibrary = false;
  int collectedFlags = 0;
  int32_t written = 0;  // entities written, for the break test
};

// Writes the entity `name` and, when it opens a complex entity, its
// attributes or vertices and their SEQEND, stepping `name` along. 1 written,
// 0 failure or user break, 2 the walk met the block's end instead.
int writeEntityGroup(Walk& w, ads_name name) {
  gCodec.subEntityFlag = false;
  std::string owner;  // the complex entity being written, as messages name it
  for (;;) {
    resbuf* list = acdbEntGetX(name, gShell.xdataApps);
    if (list == nullptr) {
      printEntityDataError(name);
      return 0;
    }
    const char* type = textOf(list, 0, "");
    if (std::strcmp(type, "ENDBLK") == 0) {
      acutRelRb(list);
      if (!gCodec.subEntityFlag) return 2;
      // The reader would take the block's end for one more sub-entity.
      report("\nERROR: %s in block %s ends without its SEQEND.", owner.c_str(), w.record->name.c_str());
      gShell.errorCode = 1;
      return 0;
    }
    if (!gCodec.subEntityFlag) owner = describeEntity(list, type);
    if (!entityDefinable(list, entityCodeOf(type))) {
      // Stored, it would make the whole block undefinable.
      report("\nERROR: %s in block %s names no %s (group 2): ", describeEntity(list, type).c_str(),
             w.record->name.c_str(), entityCodeOf(type) == kEntShape ? "shape" : "block");
      printList(list);
      acutRelRb(list);
      gShell.errorCode = 1;
      return 0;
    }
    if (!entityKeptByLibrary(w.record, list)) {
      acutRelRb(list);
      return 0;
    }
    if (w.selection && w.symbolLibrary) list = dropPaperSpace(list);
    const bool inside = gCodec.subEntityFlag;
    // Named before the list goes to the coder, which keeps or releases it.
    const std::string self = inside ? describeEntity(list, type) : std::string();
    if (!encodeEntity(w.record, list)) {
      // The coder's own message does not say where: an entity that cannot
      // follow the complex entity before it, say.
      if (inside)
        report("\nERROR: %s after %s in block %s cannot be stored.", self.c_str(), owner.c_str(),
               w.record->name.c_str());
      gShell.errorCode = 1;
      return 0;
    }
    if (w.selection && gCodec.currentEntityCode == kEntAttdef) w.collectedFlags |= 2;
    if (w.written % kBreakInterval == 0 && acedUsrBrk()) return 0;
    ++w.written;
    if (!gCodec.subEntityFlag) return 1;
    ads_name next;
    if (acdbEntNext(name, next) != RTNORM) {
      // A complex entity without its end: the stream could not be read back.
      printEntityDataError(name);
      return 0;
    }
    name[0] = next[0];
    name[1] = next[1];
  }
}

int writeBlockRecord(LibRecord* record) {
  const bool isHead = record == gShell.itemList;
  Walk w;
  w.record = record;
  w.selection = isHead && gShell.selectionLength != 0;
  w.symbolLibrary = gLibrary.libraryKind == 0;
  gCodec.paperSpaceEntity = w.selection && gShell.selectionLength < 0;

  if (!w.selection && gShell.progressEcho) {
    char line[80];
    std::snprintf(line, sizeof line, "\rWriting block: %-32s", record->name.c_str());
    report("%s", line);
  }
  const long start = seekWorkEnd();
  if (start < 0) return workFailed();
  record->offset = static_cast<int32_t>(start);

  ads_name current = {0, 0};
  bool atEnd = false;
  if (w.selection) {
    if (!writeBlockHeader(kDjBlock, 2, gShell.insertPoint, std::string())) return 0;
  } else {
    const std::string lookup = definitionName(record, isHead);
    resbuf* entry = acdbTblSearch("BLOCK", lookup.c_str(), 0);
    if (entry == nullptr) {
      report("\nBlock definition for %s not found.", record->name.c_str());
      return 0;
    }
    const resbuf* flags = findGroup(entry, 70);
    const resbuf* base = findGroup(entry, 10);
    const resbuf* first = findGroup(entry, -2);
    if (flags == nullptr || base == nullptr) {
      printEntityDataError(first != nullptr ? first->resval.rlname : nullptr);
      acutRelRb(entry);
      return 0;
    }
    const std::string xref = textOf(entry, 1, "");
    if (!xref.empty() && (!validSymbolName(lookup) || !validFileWord(xref))) {
      // The definer attaches an xref by sending these words to the host's
      // XREF command, and refuses words that could change what it does.
      report("\nERROR: Xref %s of drawing \"%s\" could not be attached again.", lookup.c_str(), xref.c_str());
      gShell.errorCode = 1;
      acutRelRb(entry);
      return 0;
    }
    for (int d = 0; d < 3; ++d) gShell.insertPoint[d] = base->resval.rpoint[d];
    if (!writeBlockHeader(kDjBlock, flags->resval.rint & 0xFF, gShell.insertPoint, xref)) {
      acutRelRb(entry);
      return 0;
    }
    if (gLibrary.libraryKind == 2 && !isHead) {
      int32_t count = 0;
      resbuf* copy = copyEntityList(entry, &count, false);
      if (copy == nullptr || !encodeEntity(record, copy)) {
        gShell.errorCode = 1;
        acutRelRb(entry);
        return 0;
      }
    }
    if (first == nullptr || !xref.empty()) {
      atEnd = true;
    } else {
      current[0] = first->resval.rlname[0];
      current[1] = first->resval.rlname[1];
    }
    acutRelRb(entry);
  }

  int32_t i = 0;
  bool secondBatch = false;
  for (;;) {
    if (w.selection) {
      const int32_t total = gShell.selectionLength < 0 ? -gShell.selectionLength : gShell.selectionLength;
      if (i >= total) break;
      if (acedSSName(gShell.writeSelection, i, current) != RTNORM) {
        acdbFail("Cannot get entity name from selection set.");
        return 0;
      }
    } else if (atEnd) {
      break;
    }
    const int r = writeEntityGroup(w, current);
    if (r == 0) return 0;
    if (r == 2) break;  // the host handed the block's end marker itself
    if (!w.selection) {
      ads_name next;
      if (acdbEntNext(current, next) != RTNORM) break;
      current[0] = next[0];
      current[1] = next[1];
      continue;
    }
    if (gShell.cmdEcho && gShell.selectionLength > 0 && i % kProgressInterval == 0) {
      if (i == 0) report("\n");
      char line[96];
      std::snprintf(line, sizeof line, "\rCompressing %ld entities: %ld%%  ", static_cast<long>(gShell.selectionLength),
                    static_cast<long>(static_cast<int64_t>(i) * 100 / gShell.selectionLength));
      report("%s", line);
    }
    ++i;
    if (gShell.selectionLength < 0 && i >= -gShell.selectionLength && !secondBatch) {
      secondBatch = true;
      gShell.selectionLength = gSecondSelectionLength;
      gShell.writeSelection = gSecondSelection;
      gCodec.paperSpaceEntity = false;
      i = 0;
    }
  }

  // Without its end marker the stream cannot be read back.
  if (!encodeEntity(record, endBlockList())) {
    gShell.errorCode = 1;
    return 0;
  }
  if (w.selection) {
    FILE* f = work();
    if (std::fseek(f, gCodec.flagsPosition, SEEK_SET) != 0 || !putByte(w.collectedFlags) || seekWorkEnd() < 0)
      return workFailed();
  }
  resetCodec();
  return finishBody(record, start);
}

}  // namespace

int writeRecord(LibRecord* record) {
  if (record == nullptr || work() == nullptr) return 0;
  switch (record->type) {
    case kDjLinetype:
    case kDjLayer:
    case kDjTextStyle:
    case kDjApplication: return writeTableRecord(record);
    case kDjBlock: return writeBlockRecord(record);
    default:
      report("\nUndefined DJ type %d.", record->type);
      gShell.errorCode = 1;
      return 0;
  }
}
