#include "library/directory.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/position_reader.h"
#include "library/records.h"
#include "shell/edition.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

// Why a walk stopped early.
enum class Walk { ok, seek, corrupt };

bool offsetInside(uint64_t offset, uint64_t length) {
  return offset >= static_cast<uint64_t>(kFirstRecordPosition) && offset < length;
}

uint32_t searchFailed(Walk why) {
  if (why == Walk::seek)
    report("\nInvalid seek in library file.");
  else
    report("\nCorrupted library file.");
  gShell.errorCode = 1;
  return 0;
}

bool readU8Patched(FILE* f, uint8_t& v) {
  uint64_t pos = tellPosition(f);
  if (getU8(&v, 1, f) != 1) return false;
  v = static_cast<uint8_t>(patchedValue(pos, 1, v));
  return true;
}

}  // namespace

int tableIndex(int djType) {
  switch (djType) {
    case kTypeBlock:
    case kTypePrototype: return kDirBlocks;
    case kTypeLayer: return kDirLayers;
    case kTypeLinetype: return kDirLinetypes;
    case kTypeStyle: return kDirStyles;
    case kTypeDependency: return kDirDependencies;
    case kTypeBlockIndex: return kDirIndex;
    case kTypeSetting: return kDirMisc;
    case kTypeApplication: return -1;
    default:
      report("\nUndefined DJ type %d.", djType);
      gShell.errorCode = 1;
      return -1;
  }
}

uint32_t searchDirectory(int djType, const char* name) {
  clearLastSearch();
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr || name == nullptr) return 0;
  const int t = tableIndex(djType);
  if (t < 0) return 0;
  const bool block = djType == kTypeBlock || djType == kTypePrototype;
  const int version = gLibrary.formatVersion;
  const uint16_t h = nameHash(name);

  uint64_t offset;
  if (djType == kTypePrototype) {
    LibRecord* r = findRecord(prototypeListHead(), kTypePrototype, name);
    if (r == nullptr) return 0;
    offset = r->prototype;
  } else {
    offset = gLibrary.directory[t].offset;
  }
  if (offset == 0) return 0;

  // The descent reads through the descriptor; the stream is flushed first so
  // that what it has written is in the file, and is left standing at the
  // payload at the end, as a search promises.
  if (std::fflush(f) != 0) return searchFailed(Walk::corrupt);
  struct stat st;
  const uint64_t length = ::fstat(::fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : streamLength(f);
  PositionReader in(f);
  auto u8Patched = [&](uint64_t& at, uint8_t& v) {
    if (!in.u8(at, v)) return false;
    v = static_cast<uint8_t>(patchedValue(at, 1, v));
    at += 1;
    return true;
  };
  auto u32Patched = [&](uint64_t& at, uint32_t& v) {
    if (!in.u32(at, v)) return false;
    v = patchedValue(at, 4, v);
    at += 4;
    return true;
  };
  auto u32 = [&](uint64_t& at, uint32_t& v) {
    if (!in.u32(at, v)) return false;
    at += 4;
    return true;
  };

  std::unordered_set<uint64_t> visited;  // tree links may point forward
  uint64_t previous = UINT64_MAX;        // chain links must point back
  uint64_t at = 0;                       // the position the next field is read from
  for (;;) {
    if (!offsetInside(offset, length)) return searchFailed(Walk::corrupt);
    if (block ? !visited.insert(offset).second : offset >= previous) return searchFailed(Walk::corrupt);
    at = offset;
    uint8_t type = 0, nameLength = 0;
    if (!in.u8(at, type)) return searchFailed(Walk::corrupt);
    if (djType == kTypePrototype && type == kTypeBlock) type = kTypePrototype;
    if (type != djType) return searchFailed(Walk::corrupt);
    char nameBytes[kMaxNameLength];
    if (!in.u8(at + 1, nameLength) || nameLength > kMaxNameLength ||
        (nameLength > 0 && !in.read(at + 2, nameBytes, nameLength)))
      return searchFailed(Walk::corrupt);
    at += 2u + nameLength;
    const std::string recordName(nameBytes, nameLength);
    if (djType == kTypePrototype || recordName == name) break;

    uint32_t next = 0;
    if (block) {
      if (blockHasAttributes(version) && !u8Patched(at, gLibrary.lastAttributes)) return searchFailed(Walk::corrupt);
      const uint64_t linksAt = at;
      uint32_t links[3];
      for (uint32_t& l : links)
        if (!u32Patched(at, l)) return searchFailed(Walk::corrupt);
      uint16_t h2 = nameHash(recordName.c_str());
      int which = h == h2 ? 2 : (h > h2 ? 0 : 1);
      next = links[which];
      gLibrary.linkPosition = static_cast<uint32_t>(linksAt + 4u * static_cast<unsigned>(which));
    } else {
      if (!u32(at, next)) return searchFailed(Walk::corrupt);
      previous = offset;
    }
    if (next == 0) {
      seekTo(f, at);
      return 0;
    }
    offset = next;
  }

  if (!block) {
    uint32_t next = 0;
    if (!u32(at, next)) return searchFailed(Walk::corrupt);
    if (!seekTo(f, at)) return searchFailed(Walk::seek);
    return static_cast<uint32_t>(offset);
  }

  OpenLibrary& L = gLibrary;
  L.lastAttributes = 0;
  if (blockHasAttributes(version) && !u8Patched(at, L.lastAttributes)) return searchFailed(Walk::corrupt);
  uint32_t indexLink = 0;
  for (uint32_t& l : L.lastLinks)
    if (!u32Patched(at, l)) return searchFailed(Walk::corrupt);
  if (!u32(at, indexLink) || !u32(at, L.lastDependencyOffset)) return searchFailed(Walk::corrupt);
  for (uint32_t l : L.lastLinks)
    if (l != 0 && !offsetInside(l, length)) return searchFailed(Walk::corrupt);
  if (L.lastDependencyOffset != 0 && !offsetInside(L.lastDependencyOffset, length)) return searchFailed(Walk::corrupt);
  if (blockHasAttributes(version) && (L.lastAttributes & kAttrPassword)) {
    if (!in.u16(at, L.lastPasswordHash)) return searchFailed(Walk::corrupt);
    at += 2;
  }
  if (djType == kTypeBlock && L.lastPasswordHash != 0 && L.lastPasswordHash != gShell.passwordHash) {
    if (!kEdition.reader) report("\nPassword invalid for %s.", name);
    L.lastPasswordRefused = true;
    seekTo(f, at);
    return 0;
  }
  if (L.libraryKind != 2) {
    if (!u32(at, L.lastPrototypeOffset)) return searchFailed(Walk::corrupt);
    if (L.lastPrototypeOffset != 0 && !offsetInside(L.lastPrototypeOffset, length)) return searchFailed(Walk::corrupt);
    L.lastOriginalSize = 0;
    L.lastStoredSize = 0;
  } else if (L.writable) {
    uint32_t skip[3];
    for (uint32_t& v : skip)
      if (!u32(at, v)) return searchFailed(Walk::corrupt);
  } else {
    uint32_t entry[3];
    for (uint32_t& v : entry)
      if (!u32(at, v)) return searchFailed(Walk::corrupt);
    L.fileDate = entry[0];
    L.lastOriginalSize = entry[1];
    L.lastStoredSize = entry[2];
  }
  if (!seekTo(f, at)) return searchFailed(Walk::seek);
  return static_cast<uint32_t>(offset);
}

int markBlock(int djType, const char* name, int clearBits, int setBits, uint32_t offset) {
  FILE* f = gLibrary.libraryFile;
  if (kEdition.reader || f == nullptr || !gLibrary.writable) return -1;
  if (offset == 0) offset = searchDirectory(djType, name);
  if (offset == 0 || !blockHasAttributes(gLibrary.formatVersion)) return -1;
  if (!offsetInside(offset, streamLength(f)) || !seekTo(f, offset)) return -1;
  uint8_t type = 0, length = 0, attributes = 0;
  if (getU8(&type, 1, f) != 1 || type != kTypeBlock) return -1;
  if (getU8(&length, 1, f) != 1 || length > kMaxNameLength) return -1;
  uint64_t at = static_cast<uint64_t>(offset) + 2 + length;
  if (!seekTo(f, at) || !readU8Patched(f, attributes)) return -1;
  uint8_t updated = static_cast<uint8_t>((attributes & ~clearBits) | setBits);
  queuePatch(at, 1, updated);
  return updated;
}

resbuf* listRecords(int djType, const char* wildcard) {
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr) return nullptr;
  const bool withPrototypes = djType == kTypePrototype;
  if (withPrototypes) djType = kTypeBlockIndex;
  const int t = tableIndex(djType);
  if (t < 0) return nullptr;
  const bool blocks = djType == kTypeBlockIndex;
  const int version = gLibrary.formatVersion;
  const uint64_t length = streamLength(f);
  const char* pattern = wildcard != nullptr ? wildcard : "*";

  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  auto fail = [&]() -> resbuf* {
    gShell.errorCode = 1;
    report("\nCannot read library file.");
    if (head != nullptr) acutRelRb(head);
    return nullptr;
  };

  uint64_t offset = gLibrary.directory[t].offset;
  uint64_t previous = UINT64_MAX;
  while (offset != 0) {
    // Index and table chains only ever point to older records.
    if (!offsetInside(offset, length) || offset >= previous || !seekTo(f, offset)) return fail();
    previous = offset;
    uint8_t type = 0;
    if (getU8(&type, 1, f) != 1) return fail();
    if (blocks && type == kTypeBlock) type = kTypeBlockIndex;
    std::string name;
    if (type != djType || readCountedName(f, name) != 1) return fail();
    bool candidate = acutWcMatch(name.c_str(), pattern) == RTNORM && !name.empty() && name[0] != '*' &&
                     name.compare(0, 7, "_VEKMAR") != 0;
    uint32_t next = 0;
    std::string text = name;
    if (blocks) {
      uint8_t attributes = 0;
      if (blockHasAttributes(version) && !readU8Patched(f, attributes)) return fail();
      if (attributes & kAttrDeleted) candidate = false;
      uint32_t links[3];
      if (getU32(links, 3, f) != 3 || getU32(&next, 1, f) != 1) return fail();
      if (candidate && withPrototypes) {
        uint32_t dependency = 0, prototype = 0;
        uint16_t password = 0;
        if (getU32(&dependency, 1, f) != 1) return fail();
        if ((attributes & kAttrPassword) && blockHasAttributes(version) && getU16(&password, 1, f) != 1) return fail();
        if (getU32(&prototype, 1, f) != 1) return fail();
        if (gLibrary.libraryKind != 0) prototype = 0;
        if (prototype > 0) {
          if (!offsetInside(prototype, length) || !seekTo(f, prototype)) return fail();
          uint8_t ptype = 0;
          std::string pname;
          if (getU8(&ptype, 1, f) != 1 || ptype != kTypeBlock || readCountedName(f, pname) != 1) return fail();
          text += "\t" + pname;
        }
      }
    } else if (getU32(&next, 1, f) != 1) {
      return fail();
    }
    if (candidate) {
      resbuf* node = acutNewRb(RTSTR);
      if (node == nullptr) abortOutOfMemory();
      node->resval.rstring = acad__strdup(text.c_str());
      if (node->resval.rstring == nullptr) abortOutOfMemory();
      if (tail != nullptr)
        tail->rbnext = node;
      else
        head = node;
      tail = node;
    }
    if (acedUsrBrk()) break;
    offset = next;
  }
  return head;
}
