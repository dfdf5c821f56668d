// Entity records and block streams: preparing an entity list, coding it as a
// full record or as its changes against the entity history, the block
// header, and priming the caches from a prototype block.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/stream_io.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/util.h"

using namespace codec_io;

DependencyCollector gCollectDependencies = &collectDependencies;

namespace {

inline bool fourByteReals() { return gShell.newLibrary.realLen != 8; }

const resbuf* findCode(const resbuf* list, int code) {
  for (; list; list = list->rbnext)
    if (list->restype == code) return list;
  return nullptr;
}

int shortOf(const resbuf* list, int code) {
  const resbuf* item = findCode(list, code);
  return item ? item->resval.rint : 0;
}

void releaseList(resbuf* list) {
  if (list) acutRelRb(list);
}

void releaseItem(resbuf* item) {
  item->rbnext = nullptr;
  acutRelRb(item);
}

// Appends a copy of item to the list head..tail; false when the host could
// not allocate it (the list is then as it was).
bool appendCopy(resbuf*& head, resbuf*& tail, const resbuf* item) {
  resbuf* copy = copyItem(item);
  if (!copy) return false;
  copy->rbnext = nullptr;
  (tail ? tail->rbnext : head) = copy;
  tail = copy;
  return true;
}

// A plain copy of a list, without any of the bookkeeping of copyEntityList.
resbuf* duplicateList(const resbuf* list) {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  for (; list; list = list->rbnext) {
    if (!appendCopy(head, tail, list)) {
      releaseList(head);
      return nullptr;
    }
  }
  return head;
}

// Puts a decoded entity into the history: the list itself, or a copy of it
// when the caller keeps the list. On failure the list is released.
bool rememberDecoded(resbuf* list, int32_t n, bool keepCopy) {
  resbuf* remembered = list;
  if (keepCopy) {
    remembered = duplicateList(list);
    if (!remembered) {
      releaseList(list);
      codecFail("\nUnable to allocate string.");
      return false;
    }
  }
  rememberEntity(remembered, n);
  return true;
}

// Keys of the entity history: one 64-bit key per group, made of its code and
// value, so that a candidate whose keys already differ in as many groups as
// the best one found is passed over without walking its list. Items that
// itemsEqual finds equal have equal keys (-0.0 and 0.0 among them); equal
// keys are still confirmed item by item, so a collision costs time only.
struct HistoryKeys {
  std::vector<uint64_t> keys;
  const resbuf* list = nullptr;  // the history list they were made from; none: not made
};
HistoryKeys gHistoryKeys[kMaxHistorySlots];
std::vector<uint64_t> gEntityKeys;  // of the entity being coded

inline uint64_t mixKey(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

inline uint64_t realKey(double v) {
  if (v == 0.0) return 0;
  uint64_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

uint64_t bytesKey(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  return h;
}

uint64_t groupKey(const resbuf* item) {
  const int code = item->restype;
  uint64_t h = mixKey(0x243F6A8885A308D3ull, static_cast<uint32_t>(code));
  const ads_u_val& v = item->resval;
  switch (basicKind(code)) {
    case RTSTR: return v.rstring ? mixKey(h, bytesKey(v.rstring, std::strlen(v.rstring))) : mixKey(h, 1);
    case RTREAL: return mixKey(h, realKey(v.rreal));
    case RTPOINT: return mixKey(mixKey(h, realKey(v.rpoint[0])), realKey(v.rpoint[1]));
    case RT3DPOINT: return mixKey(mixKey(mixKey(h, realKey(v.rpoint[0])), realKey(v.rpoint[1])), realKey(v.rpoint[2]));
    case RTSHORT: return mixKey(h, static_cast<uint16_t>(v.rint));
    case RTLONG: return mixKey(h, static_cast<uint32_t>(v.rlong));
    case RTENAME: return mixKey(mixKey(h, static_cast<uint32_t>(v.rlname[0])), static_cast<uint32_t>(v.rlname[1]));
    case kBinaryKind:
      h = mixKey(h, static_cast<uint16_t>(v.rbinary.clen));
      if (v.rbinary.clen <= 0) return h;
      return v.rbinary.buf ? mixKey(h, bytesKey(v.rbinary.buf, static_cast<size_t>(v.rbinary.clen))) : mixKey(h, 1);
    default: return h;
  }
}

void makeKeys(const resbuf* list, std::vector<uint64_t>& keys) {
  keys.clear();
  for (; list; list = list->rbnext) keys.push_back(groupKey(list));
}

const std::vector<uint64_t>& historyKeys(int slot) {
  HistoryKeys& k = gHistoryKeys[slot];
  const resbuf* list = gCodec.entityHistory[slot].list;
  if (k.list != list) {
    makeKeys(list, k.keys);
    k.list = list;
  }
  return k.keys;
}

// The entries of the current entity's type and group count, in order, below
// limit and before the first empty entry; answers how many. Which entries
// match is what no branch predicts: they are gathered without one.
int historyCandidates(int limit, int32_t count, int16_t* out) {
  const CodecState& s = gCodec;
  int m = 0;
  for (int i = 0; i < limit; ++i) {
    const HistoryEntry& e = s.entityHistory[i];
    if (!e.list) break;
    out[m] = static_cast<int16_t>(i);
    m += (e.entityCode == s.currentEntityCode) & (e.count == count);
  }
  return m;
}

// rememberEntity for the entity being coded: its keys go with it.
void rememberCoded(resbuf* list, int32_t n) {
  const int slot = gCodec.nextHistorySlot;
  rememberEntity(list, n);
  gHistoryKeys[slot].keys.swap(gEntityKeys);
  gHistoryKeys[slot].list = list;
}

bool isOneOf(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

// Types that may stand inside a complex entity without ending it.
bool allowedInsideComplex(int code) {
  return isOneOf(code, {kEntInsert, kEntPolyline, kEntSeqend, kEntAttrib, kEntVertex});
}

// Bookkeeping of copyEntityList and countEntityList for the entity type item:
// the current entity, the paper-space flag and the sub-entity flag. With
// check, a stray entity inside a complex entity is refused.
bool noteEntityType(const resbuf* typeItem, const resbuf* list, bool check, bool setCode) {
  const int code = entityCodeOf(typeItem->resval.rstring);
  if (setCode) gCodec.currentEntityCode = static_cast<int16_t>(code);
  if (code != kEntSeqend) gCodec.paperSpaceEntity = false;
  if (check && gCodec.subEntityFlag && !allowedInsideComplex(code)) {
    report("\nUnexpected complex entity.");
    gCodec.subEntityFlag = false;
    gShell.errorCode = 1;
    return false;
  }
  if ((code == kEntInsert || code == kEntPolyline) && shortOf(list, 66) != 0) gCodec.subEntityFlag = true;
  if (code == kEntSeqend) gCodec.subEntityFlag = false;
  return true;
}

void noteItem(const resbuf* item) {
  if (item->restype == 67 && item->resval.rint == 1) gCodec.paperSpaceEntity = true;
  if (item->restype >= 1000) gCodec.hasExtendedData = true;
}

int escapeCode() { return entityEscapeCode(gLibrary.formatVersion); }

bool needsEscape(int code) {
  if (gLibrary.formatVersion >= 40) return code == kEntUnknown;
  return code == 5 || code == 6 || code == 10 || code == 11 || code > 24;
}

// The largest history code the entity header byte can carry with this DXFBUF.
int historyCodeCap() {
  const int cap = (1 << entityKindShift(gCodec.dxfBuf)) - 1;
  return gCodec.historyMax < cap ? gCodec.historyMax : cap;
}

// Entities whose substance lies in an object of their own that the library
// does not store (the picture file of an image definition, say): defined
// back without it they would be nothing, so they are not stored at all.
struct OutsideObjectEntity {
  const char* type;
  const char* object;
};
constexpr OutsideObjectEntity kOutsideObjectEntities[] = {
    {"IMAGE", "an image definition"},
    {"PDFUNDERLAY", "an underlay definition"},
    {"DWFUNDERLAY", "an underlay definition"},
    {"DGNUNDERLAY", "an underlay definition"},
};

// "Block NAME cannot be stored: a TYPE entity " - the start of the message
// for an entity that no library can hold, on a line of its own.
std::string refusal(const LibRecord* record, const char* type) {
  const bool vowel = type && std::strchr("AEIOU", type[0] ? type[0] : 'x');
  return std::string("\nBlock ") + (record && !record->name.empty() ? record->name : "(unnamed)") +
         " cannot be stored: " + (vowel ? "an " : "a ") + (type ? type : "") + " entity ";
}

// Refuses, before anything of the entity is written, what the stream cannot
// carry: a list that does not begin with its type, values too long for their
// length fields and groups of kinds the coder does not know.
bool checkStorable(const LibRecord* record, const resbuf* list) {
  if (!list || list->restype != 0) {
    codecFail("\nEntity list does not begin with its entity type.");
    return false;
  }
  const char* type = list->resval.rstring ? list->resval.rstring : "";
  for (const resbuf* item = list; item; item = item->rbnext) {
    const int code = item->restype;
    if (code == 0 && item != list) {
      codecFail("\nEntity list holds a second entity type group.");
      return false;
    }
    const int kind = code == 0 ? kKindString : valueKind(code);
    if (!isCodableKind(kind)) {
      codecFail("%scarries group %d, whose values a library cannot hold.", refusal(record, type).c_str(), code);
      return false;
    }
    switch (kind) {
      case kKindString: {
        const size_t n = item->resval.rstring ? std::strlen(item->resval.rstring) : 0;
        if (n > kMaxLiteralString) {
          codecFail("\nText of %zu bytes in group %d is too long to be stored (at most %d).", n, code,
                    kMaxLiteralString);
          return false;
        }
        break;
      }
      case kKindBinary: {
        const int n = item->resval.rbinary.clen;
        if (n < kMinBinary || n > kMaxBinary || !item->resval.rbinary.buf) {
          codecFail("\nBinary data of %d bytes in group %d cannot be stored (1 to %d bytes).", n, code, kMaxBinary);
          return false;
        }
        break;
      }
      default:  // fixed-size values
        break;
    }
  }
  return true;
}

// Replaces the value of the anonymous block name in item by name + "_" + tag.
void tagAnonymousName(resbuf* item) {
  const char* name = item->resval.rstring;
  if (!name || name[0] != '*') return;
  std::string tagged = std::string(name) + "_" + gShell.instanceTag;
  char* copy = acad__strdup(tagged.c_str());
  if (!copy) return;
  acad_free(item->resval.rstring);
  item->resval.rstring = copy;
}

// Reads a block header's flags, base point and text from the current input.
bool readHeaderFields(int* flags, double point[3], std::string* text) {
  uint8_t f;
  if (!readU8(f)) {
    codecFail("\nERROR reading file.");
    return false;
  }
  if (!decodePoint(point, 3)) return false;
  uint8_t n;
  if (!readU8(n)) {
    codecFail("\nERROR reading file.");
    return false;
  }
  std::string local(n, '\0');
  if (!readBytes(local.data(), n)) {
    codecFail("\nERROR reading file.");
    return false;
  }
  if (flags) *flags = f;
  if (text) *text = std::move(local);
  return true;
}

// Decodes a prototype stream from the current input into the caches: its
// header (skipped), then its entities up to ENDBLK.
bool primeFromStream() {
  double point[3];
  if (!readHeaderFields(nullptr, point, nullptr)) return false;
  for (;;) {
    if (!decodeEntity(false)) return false;
    if (gCodec.currentEntityCode == kEntEndBlk) break;
  }
  return true;
}

}  // namespace

// ---- Entity type group ------------------------------------------------------------

int encodeEntityType(const resbuf* item) {
  const char* name = item->resval.rstring ? item->resval.rstring : "";
  const int code = entityCodeOf(name);
  if (needsEscape(code)) {
    if (!writeU8(static_cast<uint8_t>(escapeCode()))) return 0;
    return encodeString(name);
  }
  return writeCodeField(code);
}

resbuf* decodeEntityType(int code, bool* failed) {
  gCodec.currentEntityCode = static_cast<int16_t>(code);
  gCodec.hasExtendedData = false;
  std::string escapedName;
  const char* name = nullptr;
  if (code != escapeCode()) {
    name = entityNameOf(code);
    if (!name) {
      codecFail("\nUnrecognized entity from library file.");
      *failed = true;
      return nullptr;
    }
  } else {
    resbuf* s = decodeGroup(1, false, nullptr, failed);  // a coded string
    if (!s) {
      *failed = true;
      return nullptr;
    }
    escapedName = s->resval.rstring ? s->resval.rstring : "";
    releaseItem(s);
    name = escapedName.c_str();
  }
  resbuf* item = acutNewRb(0);
  if (!item) {
    *failed = true;
    return nullptr;
  }
  item->rbnext = nullptr;
  item->resval.rstring = acad__strdup(name);
  if (!item->resval.rstring) {
    releaseItem(item);
    *failed = true;
    return nullptr;
  }
  return item;
}

// ---- State -----------------------------------------------------------------------

void resetCodec() {
  resetNumbers();
  resetStrings();
  CodecState& s = gCodec;
  const CodingLimits& lim = gLibrary.limits;
  s.dxfBuf = gLibrary.dxfBufCode < 1 ? 1 : (gLibrary.dxfBufCode > 3 ? 3 : gLibrary.dxfBufCode);
  s.historySlots =
      lim.historySize < 1 ? 1 : (lim.historySize > kMaxHistorySlots ? int{kMaxHistorySlots} : int{lim.historySize});
  s.historyBase = lim.historyBase < 1 ? 1 : lim.historyBase;
  s.historyMax = lim.historyMax;
  if (s.historyMax > s.historyBase + s.historySlots - 1) s.historyMax = s.historyBase + s.historySlots - 1;
  const int patternRoom = (1 << s.dxfBuf) - 2;
  s.patternSlots = lim.patternCount < 0 ? 0 : lim.patternCount;
  if (s.patternSlots > patternRoom) s.patternSlots = patternRoom;
  if (s.patternSlots > kMaxChangePatterns) s.patternSlots = kMaxChangePatterns;
  for (HistoryEntry& e : s.entityHistory) {
    releaseList(e.list);
    e.list = nullptr;
    e.entityCode = 0;
    e.count = 0;
  }
  for (HistoryKeys& k : gHistoryKeys) k.list = nullptr;
  s.nextHistorySlot = 0;
  for (ChangePattern& p : s.changePatterns) p.count = 0;
  s.nextChangePattern = 0;
  // A complex entity never continues from one block stream into the next.
  s.subEntityFlag = false;
}

void rememberEntity(resbuf* list, int32_t count) {
  CodecState& s = gCodec;
  if (s.historySlots == 0) resetCodec();
  HistoryEntry& e = s.entityHistory[s.nextHistorySlot];
  if (e.list != list) releaseList(e.list);
  e.list = list;
  e.entityCode = s.currentEntityCode;
  e.count = count;
  gHistoryKeys[s.nextHistorySlot].list = nullptr;
  s.nextHistorySlot = static_cast<int16_t>((s.nextHistorySlot + 1) % s.historySlots);
}

// ---- Preparing and copying ----------------------------------------------------------

bool isDefaultGroup(const resbuf* item, const resbuf* list) {
  const int code = item->restype;
  const int e = gCodec.currentEntityCode;
  const double r = item->resval.rreal;
  const int sv = item->resval.rint;
  switch (code) {
    case -2:
    case -1:
    case 5:
    case 102: return true;
    case 3: return e == kEntDimension;
    case 6: return isOneOf(e, {kEntPoint, kEntSeqend, kEntEndBlk, kEntVertex});
    case 7:
      return isOneOf(e, {kEntText, kEntAttdef, kEntAttrib}) && item->resval.rstring &&
             std::strcmp(item->resval.rstring, "STANDARD") == 0;
    case 8: return isOneOf(e, {kEntBlock, kEntEndBlk, kEntSeqend});
    case 10: return e == kEntPolyline && item->resval.rpoint[2] == 0.0;
    case 11: {
      if (!isOneOf(e, {kEntText, kEntAttdef, kEntAttrib})) return false;
      const int other = e == kEntText ? 73 : 74;
      return shortOf(list, 72) == 0 && shortOf(list, other) == 0;
    }
    case 38:
    case 39: return r == 0.0;
    case 40:
    case 41:
      if (e == kEntPolyline) {
        gCodec.polylineWidths[code - 40] = r;
        return r == 0.0;
      }
      if (e == kEntVertex) return r == gCodec.polylineWidths[code - 40];
      return code == 41 && isOneOf(e, {kEntText, kEntShape, kEntInsert, kEntAttdef, kEntAttrib}) && r == 1.0;
    case 42: return (e == kEntInsert && r == 1.0) || (e == kEntVertex && r == 0.0);
    case 43: return e == kEntInsert && r == 1.0;
    case 44:
    case 45: return e == kEntInsert && r == 0.0;
    case 50:
      return isOneOf(e, {kEntPoint, kEntText, kEntShape, kEntInsert, kEntAttdef, kEntAttrib, kEntVertex}) && r == 0.0;
    case 51: return isOneOf(e, {kEntText, kEntShape, kEntAttdef, kEntAttrib}) && r == 0.0;
    case 62: return e == kEntVertex;
    case 66: return e == kEntInsert && sv == 0;
    case 67: return sv == 0;
    case 70:
      if (e == kEntInsert) return sv == 0 || sv == 1;
      return isOneOf(e, {kEntPolyline, kEntVertex, kEnt3DFace}) && sv == 0;
    case 71:
      if (e == kEntInsert) return sv == 0 || sv == 1;
      return isOneOf(e, {kEntPolyline, kEntText, kEntAttdef, kEntAttrib, kEntVertex}) && sv == 0;
    case 72:
    case 73: return isOneOf(e, {kEntPolyline, kEntText, kEntAttdef, kEntAttrib, kEntVertex}) && sv == 0;
    case 74: return isOneOf(e, {kEntPolyline, kEntVertex, kEntAttdef, kEntAttrib}) && sv == 0;
    case 75: return e == kEntPolyline && sv == 0;
    case 100: return entityRelease(e) < 5 && e != kEntDimension;
    case 210: return item->resval.rpoint[0] == 0.0 && item->resval.rpoint[1] == 0.0 && item->resval.rpoint[2] == 1.0;
    case 280: return isOneOf(e, {kEntAttdef, kEntAttrib}) && sv == 0;
    default: return code >= 330 && code <= 368;
  }
}

resbuf* prepareEntity(resbuf* list, int32_t* count, bool dropDefaults) {
  CodecState& s = gCodec;
  int32_t n = 0;
  resbuf* head = list;
  resbuf* prev = nullptr;
  resbuf* item = list;
  const bool fixed = gLibrary.fixedPoint && !s.paperSpaceEntity;
  while (item) {
    resbuf* next = item->rbnext;
    const int code = item->restype;
    if (code == 1005) {
      item->restype = 1000;
      if (gLibrary.conversions < 255) ++gLibrary.conversions;
    } else {
      if (code == 0) {
        const int type = entityCodeOf(item->resval.rstring);
        s.currentEntityCode = static_cast<int16_t>(type);
        if (s.subEntityFlag && !allowedInsideComplex(type)) {
          report("\nUnexpected entity.");
          s.subEntityFlag = false;
          gShell.errorCode = 1;
          releaseList(head);
          if (count) *count = 0;
          return nullptr;
        }
        if (type == kEntPolyline) {
          s.subEntityFlag = true;
          // Widths not given are 0: a vertex is compared with this polyline only.
          s.polylineWidths[0] = s.polylineWidths[1] = 0.0;
        }
        if (type == kEntInsert && shortOf(head, 66) != 0) s.subEntityFlag = true;
        if (type == kEntSeqend) s.subEntityFlag = false;
        if (type == kEntLwPolyline)
          for (resbuf* p = head; p; p = p->rbnext)
            if (p->restype == 10) p->resval.rpoint[2] = 0.0;
        if (type == kEntHatch && shortOf(head, 71) == 1 && gShell.progressEcho) {
          report("\nWARNING: Vekmar does not support associative hatches: ");
          printList(head);
        }
      } else if (code == 2 && gLibrary.libraryKind == 0 &&
                 (s.currentEntityCode == kEntInsert || s.currentEntityCode == kEntDimension)) {
        tagAnonymousName(item);
      }
    }
    if (dropDefaults && isDefaultGroup(item, head)) {
      if (prev)
        prev->rbnext = next;
      else
        head = next;
      releaseItem(item);
      item = next;
      continue;
    }
    if (item->restype == -3 && (fourByteReals() || fixed)) std::memset(&item->resval, 0, sizeof item->resval);
    if (!prepareReal(item, head)) {
      releaseList(head);
      if (count) *count = 0;
      return nullptr;
    }
    ++n;
    prev = item;
    item = next;
  }
  if (count) *count = n;
  return head;
}

resbuf* copyEntityList(const resbuf* list, int32_t* count, bool dropDefaults) {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  int32_t n = 0;
  for (const resbuf* item = list; item; item = item->rbnext) {
    if (item->restype == 0 && !noteEntityType(item, list, true, true)) {
      releaseList(head);
      if (count) *count = 0;
      return nullptr;
    }
    noteItem(item);
    if (dropDefaults && isDefaultGroup(item, list)) continue;
    if (!appendCopy(head, tail, item)) {
      releaseList(head);
      if (count) *count = 0;
      return nullptr;
    }
    ++n;
  }
  if (count) *count = n;
  return head;
}

resbuf* countEntityList(resbuf* list, int32_t* count) {
  int32_t n = 0;
  for (const resbuf* item = list; item; item = item->rbnext) {
    if (item->restype == 0 && !noteEntityType(item, list, true, true)) {
      if (count) *count = 0;
      return nullptr;
    }
    noteItem(item);
    ++n;
  }
  if (count) *count = n;
  return list;
}

// ---- Entity records --------------------------------------------------------------------

int entityKeptByLibrary(const LibRecord* record, const resbuf* list) {
  const resbuf* typeItem = findCode(list, 0);  // the host's list begins with the entity's name
  if (!typeItem || !typeItem->resval.rstring) return 1;
  const char* type = typeItem->resval.rstring;
  for (const OutsideObjectEntity& e : kOutsideObjectEntities)
    if (std::strcmp(e.type, type) == 0) {
      codecFail("%srefers to %s, which a library cannot hold.", refusal(record, type).c_str(), e.object);
      return 0;
    }
  return 1;
}

int writeEndMarker(int kind) {
  if (kind != 1) {
    report("Unrecognized type %d.", kind);
    return 0;
  }
  return writeU8(0) ? 1 : 0;
}

int encodeEntity(LibRecord* record, resbuf* list) {
  CodecState& s = gCodec;
  if (s.historySlots == 0) resetCodec();
  int32_t n = 0;
  list = prepareEntity(list, &n, true);
  if (!list) return 0;
  if (!checkStorable(record, list)) {
    releaseList(list);
    return 0;
  }
  if (!gShell.skipDependencies && gCollectDependencies) gCollectDependencies(&gShell.itemList, record, list);
  if (!output()) {
    codecFail("\nERROR writing to file.");
    releaseList(list);
    return 0;
  }

  // The closest recent entity of the same type and group count.
  const int cap = historyCodeCap();
  int best = -1;
  int32_t bestDifferences = 0;
  // Whether the k-th group may be sent as a change, worked out once per
  // entity when first asked (-1: not yet): the entity type cannot be sent
  // as a change, and a change is applied to the first group of its code,
  // so both must be unambiguous. Longer lists are asked each time.
  constexpr int32_t kKnownGroups = 128;
  int8_t changeable[kKnownGroups];
  if (n <= kKnownGroups) std::memset(changeable, -1, static_cast<size_t>(n));
  auto mayChange = [&](const resbuf* a, int32_t k) {
    if (k < kKnownGroups && k < n && changeable[k] >= 0) return changeable[k] != 0;
    const bool yes = a->restype != 0 && !findCode(findCode(list, a->restype)->rbnext, a->restype);
    if (k < kKnownGroups && k < n) changeable[k] = yes ? 1 : 0;
    return yes;
  };
  constexpr int32_t kKeptChanges = 16;
  const resbuf* changes[2][kKeptChanges];
  const resbuf** bestChanges = changes[0];
  makeKeys(list, gEntityKeys);
  const uint64_t* ours = gEntityKeys.data();
  const bool keyed = gEntityKeys.size() == static_cast<size_t>(n);
  int16_t candidates[kMaxHistorySlots];
  const int m = historyCandidates(std::min(s.historySlots, cap - s.historyBase + 1), n, candidates);
  for (int c = 0; c < m; ++c) {
    const int i = candidates[c];
    const HistoryEntry& e = s.entityHistory[i];
    const std::vector<uint64_t>& keys = historyKeys(i);
    const uint64_t* theirs = keyed && keys.size() == gEntityKeys.size() ? keys.data() : nullptr;
    if (theirs && best >= 0) {
      // Groups that differ at least, counted eight at a time without a branch
      // per group: whether two keys differ is what no branch predicts.
      int32_t lower = 0;
      for (int32_t k = 0; k < n && lower < bestDifferences; k += 8) {
        const int32_t end = std::min(n, k + 8);
        for (int32_t j = k; j < end; ++j) lower += ours[j] != theirs[j];
      }
      if (lower >= bestDifferences) continue;
    }
    const resbuf* a = list;
    const resbuf* b = e.list;
    int32_t d = 0;
    int32_t k = 0;
    bool considered = true;
    const resbuf** changed = bestChanges == changes[0] ? changes[1] : changes[0];
    for (; a && b; a = a->rbnext, b = b->rbnext, ++k) {
      if (a->restype != b->restype) {
        considered = false;
        break;
      }
      if ((!theirs || ours[k] == theirs[k]) && itemsEqual(a, b, 0, 1)) continue;
      if (!mayChange(a, k)) {
        considered = false;
        break;
      }
      // A candidate no closer than the best so far is not taken, whatever
      // the rest of it holds.
      if (d < kKeptChanges) changed[d] = a;
      if (++d >= bestDifferences && best >= 0) {
        considered = false;
        break;
      }
    }
    if (!considered || a || b) continue;
    if (best < 0 || d < bestDifferences) {
      best = i;
      bestDifferences = d;
      bestChanges = changed;
      if (d == 0) break;
    }
  }
  // The changed groups of the best candidate, in list order, when they were
  // all kept; otherwise they are found again item by item.
  const bool changesKept = best >= 0 && bestDifferences <= kKeptChanges;

  if (best < 0) {
    writeU8(0);
    rememberCoded(list, n);
    for (const resbuf* item = list; item; item = item->rbnext)
      if (!encodeGroup(item, true)) return 0;
    writeEndMarker(1);
  } else if (bestDifferences == 0) {
    writeU8(static_cast<uint8_t>(256 - (s.historyBase + best)));
    releaseList(list);
  } else {
    int header = s.historyBase + best;
    bool usePattern = false;
    if (s.dxfBuf >= 2 && bestDifferences <= kMaxPatternCodes && s.patternSlots > 0) {
      // A pattern holds no more groups than the search keeps, so its codes
      // are always among the kept changes.
      static_assert(kMaxPatternCodes <= kKeptChanges);
      int16_t codes[kMaxPatternCodes];
      int m = 0;
      for (int32_t j = 0; j < bestDifferences; ++j) codes[m++] = static_cast<int16_t>(bestChanges[j]->restype);
      for (int k = 0; k < s.patternSlots; ++k) {
        const ChangePattern& p = s.changePatterns[k];
        if (p.count == m && std::memcmp(p.codes, codes, sizeof(int16_t) * static_cast<size_t>(m)) == 0) {
          header |= (1 + k) << entityKindShift(s.dxfBuf);
          usePattern = true;
          break;
        }
      }
      if (!usePattern) {
        ChangePattern& p = s.changePatterns[s.nextChangePattern];
        p.count = static_cast<int16_t>(m);
        std::memcpy(p.codes, codes, sizeof(int16_t) * static_cast<size_t>(m));
        s.nextChangePattern = static_cast<int16_t>((s.nextChangePattern + 1) % s.patternSlots);
      }
    }
    writeU8(static_cast<uint8_t>(header));
    bool ok = true;
    if (changesKept) {
      for (int32_t j = 0; j < bestDifferences && ok; ++j) ok = encodeGroup(bestChanges[j], !usePattern) == 1;
    } else {
      for (const resbuf *a = list, *b = s.entityHistory[best].list; a && ok; a = a->rbnext, b = b->rbnext)
        if (!itemsEqual(a, b, 0, 1)) ok = encodeGroup(a, !usePattern) == 1;
    }
    rememberCoded(list, n);
    if (!ok) return 0;
    if (!usePattern) writeEndMarker(1);
  }
  if (outputFailed()) {
    codecFail("\nERROR writing to file.");
    return 0;
  }
  return 1;
}

resbuf* decodeEntity(bool keepCopy) {
  CodecState& s = gCodec;
  if (s.historySlots == 0) resetCodec();
  uint8_t header;
  if (!readU8(header)) {
    codecFail("\nERROR reading file.");
    return nullptr;
  }

  if (header == 0) {
    bool failed = false;
    resbuf* head = decodeGroup(kNoCode, true, nullptr, &failed);
    if (!head || head->restype != 0) {
      releaseList(head);
      codecFail("\nCannot read 0 chunk.");
      return nullptr;
    }
    resbuf* tail = head;
    int32_t n = 1;
    for (;;) {
      resbuf* item = decodeGroup(kNoCode, false, nullptr, &failed);
      if (!item) {
        if (failed) {
          releaseList(head);
          return nullptr;
        }
        break;
      }
      tail->rbnext = item;
      tail = item;
      ++n;
    }
    // Keep the entity state in step with what was decoded, as a copy would,
    // so that a SEQEND coded in full ends its complex entity here too.
    noteEntityType(head, head, false, false);
    for (const resbuf* p = head; p; p = p->rbnext) noteItem(p);
    return rememberDecoded(head, n, keepCopy) ? head : nullptr;
  }

  // The high DXFBUF bits tell the record apart, the low ones carry the
  // history code (with DXFBUF 1 there are no change patterns).
  const int shift = entityKindShift(s.dxfBuf);
  const int kind = header >> shift;
  const bool exact = kind == (1 << s.dxfBuf) - 1;
  const int pattern = kind != 0 && !exact ? kind - 1 : -1;
  const int code = exact ? 256 - header : (pattern >= 0 ? header & ((1 << shift) - 1) : header);
  const int index = code - s.historyBase;
  if (code < s.historyBase || code > s.historyMax || index >= s.historySlots || !s.entityHistory[index].list ||
      (pattern >= 0 && (pattern >= s.patternSlots || s.changePatterns[pattern].count == 0))) {
    codecFail("\nUnrecognized ent buffer type: %d", header);
    return nullptr;
  }
  HistoryEntry& entry = s.entityHistory[index];
  int32_t n = 0;
  if (exact) return keepCopy ? copyEntityList(entry.list, &n, false) : countEntityList(entry.list, &n);

  resbuf* c = copyEntityList(entry.list, &n, false);
  if (!c) return nullptr;
  int16_t codes[kMaxPatternCodes];
  int read = 0;
  const int expected = pattern >= 0 ? s.changePatterns[pattern].count : -1;
  for (;;) {
    if (pattern >= 0 && read == expected) break;
    bool failed = false;
    resbuf* item =
        decodeGroup(pattern >= 0 ? int{s.changePatterns[pattern].codes[read]} : int{kNoCode}, false, nullptr, &failed);
    if (!item) {
      if (failed || pattern >= 0) {
        if (!failed) codecFail("\nERROR, unmatched entities %d", 0);
        releaseList(c);
        return nullptr;
      }
      break;
    }
    resbuf* prev = nullptr;
    resbuf* target = c;
    while (target && target->restype != item->restype) {
      prev = target;
      target = target->rbnext;
    }
    if (!target) {
      codecFail("\nERROR, unmatched entities %d", item->restype);
      releaseItem(item);
      releaseList(c);
      return nullptr;
    }
    item->rbnext = target->rbnext;
    if (prev)
      prev->rbnext = item;
    else
      c = item;
    releaseItem(target);
    noteItem(item);
    if (read < kMaxPatternCodes) codes[read] = item->restype;
    ++read;
  }
  if (!rememberDecoded(c, n, keepCopy)) return nullptr;
  if (s.dxfBuf != 1 && pattern < 0 && read <= kMaxPatternCodes && s.patternSlots > 0) {
    ChangePattern& p = s.changePatterns[s.nextChangePattern];
    p.count = static_cast<int16_t>(read);
    std::memcpy(p.codes, codes, sizeof(int16_t) * static_cast<size_t>(read));
    s.nextChangePattern = static_cast<int16_t>((s.nextChangePattern + 1) % s.patternSlots);
  }
  return c;
}

// ---- Block streams ---------------------------------------------------------------------

int writeBlockHeader(int djType, int flags, const double point[3], const std::string& text) {
  if (djType != kDjBlock) {
    report("Undefined type %d.", djType);
    return 1;
  }
  if (text.size() > kMaxHeaderText) {
    codecFail("\nExternal reference path of %zu bytes is too long to be stored (at most %d).", text.size(),
              kMaxHeaderText);
    return 0;
  }
  for (int d = 0; d < 3; ++d)
    if (!std::isfinite(point[d])) {
      codecFail("\nBase point (%G, %G, %G) cannot be stored.", point[0], point[1], point[2]);
      return 0;
    }
  resetCodec();
  if (gShell.protoOffset != 0) {
    if (!gShell.protoFile || std::fseek(gShell.protoFile, 4, SEEK_SET) != 0) {
      acdbFail("\nCould not seek on prototype file");
      gShell.errorCode = 1;
      return 0;
    }
    // The writer may have marked the coming entities as paper space; the
    // prototype's own entities must not change that.
    const bool paperSpace = gCodec.paperSpaceEntity;
    gStreamInput = gShell.protoFile;
    const bool primed = primeFromStream();
    gStreamInput = nullptr;
    gCodec.paperSpaceEntity = paperSpace;
    gCodec.subEntityFlag = false;
    if (!primed) return 0;
  }
  FILE* w = output();
  if (!w || std::fseek(w, 0, SEEK_END) != 0) {
    codecFail("\nERROR writing to file.");
    return 0;
  }
  gCodec.flagsPosition = std::ftell(w);
  writeU8(static_cast<uint8_t>(flags));
  encodePoint(point, 3);
  writeU8(static_cast<uint8_t>(text.size()));
  writeBytes(text.data(), text.size());
  if (outputFailed()) {
    codecFail("\nERROR writing to file.");
    return 0;
  }
  return 1;
}

int readBlockHeader(int djType, int* flags, double point[3], std::string* text, uint32_t prototype) {
  if (djType != kDjBlock) {
    report("Undefined type %d.", djType);
    return 1;
  }
  resetCodec();
  if (text) text->clear();
  FILE* w = input();
  if (!w) {
    codecFail("\nERROR reading file.");
    return 0;
  }
  if (prototype != 0) {
    const long back = std::ftell(w);
    char name[16];
    std::snprintf(name, sizeof name, "%ld", static_cast<long>(prototype));
    LibRecord* record = gShell.itemList ? findRecord(gShell.itemList, kDjPrototype, name) : nullptr;
    if (!record) {
      report("\nCannot locate defjam prototype.");
      return 0;
    }
    if (std::fseek(w, record->offset, SEEK_SET) != 0) {
      codecFail("\nERROR reading file.");
      return 0;
    }
    const bool primed = primeFromStream();
    gCodec.subEntityFlag = false;
    std::fseek(w, back, SEEK_SET);
    if (!primed) return 0;
  }
  return readHeaderFields(flags, point, text) ? 1 : 0;
}
