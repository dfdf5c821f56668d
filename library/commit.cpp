// Committing a record list into the open library, dependency records, and
// loading records back into the work file.
//
// A commit only appends. Everything that changes bytes already in the file
// (the old block's deleted bit, the tree link that reaches the new block) is
// queued as a patch and written by closeLibrary(0) after the appended
// records are on disk, under the library's rollback journal, so a commit
// that fails half-way, or a process killed anywhere in it, leaves the library
// exactly as readers knew it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "library/cx_transfer.h"
#include "library/dependency_cache.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/edition.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

bool isBlockType(int type) { return type == kTypeBlock || type == kTypePrototype; }

int libraryError() {
  report("\nERROR in library file.");
  gShell.errorCode = 1;
  return 0;
}

int writeError() {
  report("\nError writing to library.");
  gShell.errorCode = 1;
  return 0;
}

bool inside(uint64_t offset, uint64_t length) {
  return offset >= static_cast<uint64_t>(kFirstRecordPosition) && offset < length;
}

// An upper bound of the bytes a commit appends: record headers, stored
// payloads (a chunk never grows beyond its plain bytes plus its header) and
// the dependency record.
uint64_t appendEstimate(LibRecord* head, uint64_t workLength) {
  uint64_t total = 0;
  LibRecord* r = head;
  do {
    uint64_t body = gLibrary.libraryKind == 0 ? r->length : workLength;
    total += 64 + r->name.size() + body + 4 * (body / 48000 + 1) + 4;
    total += 1 + 1 + r->name.size() + 4 + 1;  // its dependency entry
    r = r->next;
  } while (r != head);
  return total + 16;
}

}  // namespace

uint32_t writeDependencyRecord(LibRecord* head) {
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr || head == nullptr) return 0;
  const int n = recordCount(head) - 1;
  if (n > 65535) {
    report("\nERROR: %s needs %d records, more than a library can list for one block.", head->name.c_str(), n);
    gShell.errorCode = 1;
    return 0;
  }
  const uint64_t length = streamLength(f);

  // The first record of the chain (newest first) with n entries that the list
  // all holds is shared. The remembered chain answers without reading the
  // file; when it cannot, the chain is walked in the file.
  uint32_t shared = 0;
  const int remembered = gLibrary.libraryKind == 0 ? dependencyCacheFind(head, n, length, shared) : -1;
  if (remembered == 1) return shared;
  if (gLibrary.libraryKind == 0 && remembered < 0) {
    uint64_t offset = gLibrary.directory[kDirDependencies].offset;
    uint64_t previous = UINT64_MAX;
    while (offset != 0) {
      if (!inside(offset, length) || offset >= previous || !seekTo(f, offset)) return libraryError();
      previous = offset;
      DependencyHeader h;
      if (readDependencyHeader(f, h) != 1) return libraryError();
      if (h.count == n) {
        int held = 0;
        for (; held < n; ++held) {
          uint8_t type = 0;
          std::string name;
          if (getU8(&type, 1, f) != 1 || type > kMaxDependencyEntryType) return libraryError();
          if (readCountedName(f, name) != 1) return libraryError();
          if (findRecord(head, type, name) == nullptr) break;
        }
        if (held == n) return static_cast<uint32_t>(offset);  // shared
      }
      offset = h.nextLink;
    }
  }

  const uint64_t pos = length;
  if (!seekTo(f, pos)) return writeError();
  DependencyHeader h;
  h.count = static_cast<uint16_t>(n);
  h.nextLink = gLibrary.directory[kDirDependencies].offset;
  if (!writeDependencyHeader(f, h)) return writeError();
  for (LibRecord* r = head->next; r != head; r = r->next) {
    uint8_t type = static_cast<uint8_t>(r->type);
    if (putU8(&type, 1, f) != 1 || !writeCountedName(f, r->name)) return writeError();
    if (gLibrary.libraryKind != 0) {
      uint32_t at = static_cast<uint32_t>(r->offset);
      uint8_t none = 255;
      if (putU32(&at, 1, f) != 1 || putU8(&none, 1, f) != 1) return writeError();
    }
  }
  if (std::ferror(f)) return writeError();
  dependencyCacheNoteAppended(static_cast<uint32_t>(pos), h.nextLink, head);
  gLibrary.directory[kDirDependencies].offset = static_cast<uint32_t>(pos);
  return static_cast<uint32_t>(pos);
}

namespace {

int appendRecords(LibRecord** list, int headOnly) {
  FILE* f = gLibrary.libraryFile;
  FILE* work = gLibrary.workFile;
  if (list == nullptr || *list == nullptr || f == nullptr || work == nullptr) return 0;
  if (kEdition.reader || !gLibrary.writable) {
    report("\nERROR: Library %s is open for reading only.", gLibrary.nameArg.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  LibRecord* head = *list;
  // Refuse what cannot be stored before anything is appended.
  LibRecord* r = head;
  do {
    if (r->name.size() > kMaxNameLength) {
      report("\nERROR: Name %s is longer than %d characters.", r->name.c_str(), static_cast<int>(kMaxNameLength));
      gShell.errorCode = 1;
      return 0;
    }
    r = r->next;
  } while (r != head);
  const uint64_t workLength = streamLength(work);
  if (!checkAppendRoom(appendEstimate(head, workLength))) return 0;
  if (workLength > INT32_MAX) {
    report("\nERROR: %s is too large for a library.", head->name.c_str());
    gShell.errorCode = 1;
    return 0;
  }

  // From the first appended byte on, a crash is rolled back by the journal.
  if (!beginLibraryChange()) return 0;
  gShell.errorCode = 0;
  sortRecordsByLevel(head);
  // A protected block is never replaced without its password.
  searchDirectory(head->type, head->name.c_str());
  if (gLibrary.lastPasswordRefused) {
    gShell.errorCode = 1;
    return 0;
  }
  if (gShell.errorCode) return 0;

  uint32_t dependencies = 0;
  if (head->next != head) {
    dependencies = writeDependencyRecord(head);
    if (dependencies == 0) return 0;
  }

  const int version = gLibrary.formatVersion;
  const int kind = gLibrary.libraryKind;
  r = head;
  for (;;) {
    const bool isHead = r == head;
    const int type = r->type;
    const std::string name = r->name;
    const int t = tableIndex(type);  // 20 has no table and is passed over
    bool eligible = t != -1;
    uint32_t found = 0;
    if (eligible) {
      found = searchDirectory(type, name.c_str());
      if (gShell.errorCode) return 0;
      // A protected nested record counts as present: it keeps its version.
      if (!isHead && (found != 0 || gLibrary.lastPasswordRefused)) eligible = false;
    }

    if (eligible) {
      if (isHead && found != 0) markBlock(type, name.c_str(), kAttrDeleted, kAttrDeleted, found);
      const uint64_t pos = streamLength(f);
      if (!seekTo(f, pos)) return writeError();
      if (isBlockType(type)) {
        BlockRecord rec;
        rec.name = name;
        rec.attributes = gShell.passwordHash != 0 ? kAttrPassword : 0;
        rec.higherLink = gLibrary.lastLinks[0];
        rec.lowerLink = gLibrary.lastLinks[1];
        rec.sameHashLink = gLibrary.lastLinks[2];
        rec.indexLink = gLibrary.directory[kDirIndex].offset;
        rec.dependencyOffset = dependencies;
        rec.passwordHash = gShell.passwordHash;
        if (kind == 2) {
          rec.entryDate = gLibrary.fileDate;
          rec.originalSize = gLibrary.lastOriginalSize;
          rec.storedSize = gLibrary.lastStoredSize;
          gLibrary.storedSizePosition = static_cast<uint32_t>(pos + blockStoredSizePos(rec, version));
        } else {
          rec.prototypeOffset = gShell.protoOffset;
        }
        if (!writeBlockRecord(f, rec, version, kind)) return writeError();
      } else {
        ChainRecord rec;
        rec.type = static_cast<uint8_t>(type);
        rec.name = name;
        rec.nextLink = gLibrary.directory[t].offset;
        if (!writeChainRecord(f, rec)) return writeError();
      }
      const uint32_t linkPosition = gLibrary.linkPosition;
      int32_t result;
      const int mode = isBlockType(type) ? kCxModeCompress : kCxModeCopy;
      if (kind == 0) {
        if (r->offset < 0 || !seekTo(work, static_cast<uint64_t>(r->offset))) return writeError();
        result = cxTransfer(f, work, mode, static_cast<int32_t>(r->length), 1);
      } else {
        if (headOnly) freeRecords(list);  // what is still needed was copied above
        if (!seekTo(work, 0)) return writeError();
        result = cxTransfer(f, work, mode, static_cast<int32_t>(workLength), 1);
      }
      if (result < 0 || std::ferror(f)) {
        gShell.errorCode = 1;
        return 0;
      }
      if (streamLength(f) > kMaxLibrarySize) return writeError();
      if (isBlockType(type)) {
        if (linkPosition != 0)
          queuePatch(linkPosition, 4, static_cast<uint32_t>(pos));
        else
          gLibrary.directory[kDirBlocks].offset = static_cast<uint32_t>(pos);
        gLibrary.directory[kDirIndex].offset = static_cast<uint32_t>(pos);
      } else {
        gLibrary.directory[t].offset = static_cast<uint32_t>(pos);
      }
    }
    if ((isHead && (headOnly || kind != 0)) || *list == nullptr) break;
    r = r->next;
    if (r == head) break;
  }
  return 1;
}

}  // namespace

int commitRecords(LibRecord** list, int headOnly) {
  // A failed commit takes back its directory changes and queued patches, so
  // that not even a close that writes can make a partial record reachable.
  DirectoryEntry directory[kDirectoryEntries];
  std::copy(std::begin(gLibrary.directory), std::end(gLibrary.directory), directory);
  const PatchMark patches = markPatches();
  const uint32_t storedSizePosition = gLibrary.storedSizePosition;
  dependencyCacheBeginCommit();
  const int result = appendRecords(list, headOnly);
  dependencyCacheEndCommit(result != 0);
  if (!result) {
    std::copy(std::begin(directory), std::end(directory), gLibrary.directory);
    dropPatchesSince(patches);
    gLibrary.storedSizePosition = storedSizePosition;
  }
  return result;
}

namespace {
LibRecord** gLoadingList = nullptr;
}  // namespace

LibRecord* prototypeListHead() { return gLoadingList != nullptr ? *gLoadingList : gShell.itemList; }

int loadDependencies(LibRecord** list, LibRecord* record, int extraFlags) {
  FILE* f = gLibrary.libraryFile;
  if (list == nullptr || f == nullptr) return 0;
  LibRecord* target = record != nullptr ? record : *list;
  if (target == nullptr) return 0;
  if (searchDirectory(target->type, target->name.c_str()) == 0) return 0;
  const uint32_t d = gLibrary.lastDependencyOffset;
  if (d == 0) return 1;
  if (!inside(d, streamLength(f)) || !seekTo(f, d)) return libraryError();
  DependencyHeader h;
  if (readDependencyHeader(f, h) != 1) return libraryError();
  for (unsigned i = 0; i < h.count; ++i) {
    uint8_t type = 0;
    std::string name;
    if (getU8(&type, 1, f) != 1 || type > kMaxDependencyEntryType) return libraryError();
    if (readCountedName(f, name) != 1) return libraryError();
    LibRecord* added = addRecord(list, type, name, nullptr);
    if (added == nullptr) return 0;
    added->name = name;
    added->flags = static_cast<uint8_t>(added->flags + extraFlags);
    if (gLibrary.libraryKind != 0) {
      uint32_t offset = 0;
      uint8_t count = 0;
      if (getU32(&offset, 1, f) != 1 || getU8(&count, 1, f) != 1) return libraryError();
      added->offset = static_cast<int32_t>(offset);
      const int children = static_cast<int8_t>(count);  // 255: none
      for (int c = 0; c < children; ++c) {
        std::string child;
        if (readCountedName(f, child) != 1) return libraryError();
        appendChild(added, nullptr, child);
      }
    }
  }
  return 1;
}

int loadRecords(LibRecord** list) {
  FILE* f = gLibrary.libraryFile;
  FILE* work = gLibrary.workFile;
  if (list == nullptr || *list == nullptr || f == nullptr || work == nullptr) return 0;
  struct Scope {
    LibRecord** saved;
    explicit Scope(LibRecord** l) : saved(gLoadingList) { gLoadingList = l; }
    ~Scope() { gLoadingList = saved; }
  } scope(list);

  LibRecord* head = *list;
  LibRecord* r = head;
  do {
    uint32_t found = searchDirectory(r->type, r->name.c_str());
    if (found != 0) {
      if (r->type == kTypeBlock && gLibrary.lastPrototypeOffset != 0) {
        const uint32_t p = gLibrary.lastPrototypeOffset;
        const std::string number = std::to_string(p);
        if (findRecord(head, kTypePrototype, number) == nullptr)
          addRecord(list, kTypePrototype, number, nullptr)->prototype = p;
        r->prototype = p;
        // The search for the prototype moved nothing: the file still stands
        // at r's payload, as the copy below needs.
      }
      const uint64_t workEnd = streamLength(work);
      const bool ownBody = gLibrary.libraryKind == 0 && (r->flags & 3) == 0;
      r->offset = ownBody ? static_cast<int32_t>(workEnd + 4) : 0;
      if (!seekTo(work, workEnd)) return 0;
      const int mode = isBlockType(r->type) ? kCxModeExpand : kCxModeCopy;
      int32_t n = cxTransfer(work, f, mode, kCxLengthFromSource, r->offset != 0 ? 1 : 0);
      if (n < 0) return 0;
      // The body is what now stands in the work file: for an expanded block
      // its plain bytes, not the stored size the transfer answers.
      r->length = mode == kCxModeExpand ? gLibrary.lastStoredSize : static_cast<uint32_t>(n);
    } else {
      if (gShell.errorCode || gLibrary.lastPasswordRefused) {
        gShell.errorCode = 1;
        return 0;
      }
      if (r->type != kTypeApplication) {
        const int t = tableIndex(r->type);
        if (t >= 0) {
          report("\nERROR: %s not found in table %c.", r->name.c_str(), gLibrary.directory[t].letter);
          gShell.errorCode = 1;
          return 0;
        }
      }
    }
    if (gLibrary.libraryKind != 0) break;
    r = r->next;
  } while (r != head);
  return 1;
}
