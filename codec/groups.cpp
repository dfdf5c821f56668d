// Groups of an entity record: the code field, the value by its kind, and the
// string cache through which repeated strings cost one byte.
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "codec/stream_io.h"
#include "library/open_library.h"
#include "shell/services.h"
#include "shell/state.h"

using namespace codec_io;

int valueKind(int code) {
  // Host type codes (RTREAL .. RTT) are their own kind. Other codes of 5000
  // and above, among them the numbers this coder uses for its own kinds,
  // carry nothing it can code.
  if (code >= 5000) return code > RTNONE && code <= RTT ? code : kKindNone;
  return groupCodeKind(code);
}

namespace {

void ensureStrings() {
  if (gCodec.stringSlots == 0) resetStrings();
}

// An extended-data application the drawing does not know yet is registered,
// so that the entity that carries its data can be made.
void registerApplication(const char* name) {
  if (!name || !*name || equalsNoCase(name, "ACAD")) return;
  resbuf* found = acdbTblSearch("APPID", name, 0);
  if (found) {
    acutRelRb(found);
    return;
  }
  acdbRegApp(name);
}

// Reads a coded string into text; false after a message.
bool decodeString(std::string& text) {
  ensureStrings();
  uint8_t b;
  if (!readU8(b)) {
    codecFail("\nERROR reading file.");
    return false;
  }
  int c = static_cast<int8_t>(b);
  if (c == -128) {
    uint16_t length;
    if (!readU16(length)) {
      codecFail("\nERROR reading file.");
      return false;
    }
    c = static_cast<int16_t>(length);  // a negative length counts as a cache code
  }
  if (c < 0) {
    if (c < gCodec.stringLow) {
      codecFail("\nInvalid string code %d", c);
      return false;
    }
    const int i = c - gCodec.stringLow;
    if (!gCodec.stringUsed[i]) {
      codecFail("\nUnable to allocate string.");
      return false;
    }
    text = gCodec.stringCache[i];
    return true;
  }
  text.resize(static_cast<size_t>(c));
  if (!readBytes(text.data(), text.size())) {
    codecFail("\nERROR reading file.");
    return false;
  }
  if (std::memchr(text.data(), 0, text.size())) {
    codecFail("\nInvalid string read.");
    return false;
  }
  rememberString(text.data(), text.size());
  return true;
}

}  // namespace

void resetStrings() {
  CodecState& s = gCodec;
  const CodingLimits& lim = gLibrary.limits;
  int slots = lim.stringCacheSize;
  if (-lim.stringLow < slots) slots = -lim.stringLow;
  s.stringSlots = slots < 1 ? 1 : (slots > kMaxStringSlots ? kMaxStringSlots : slots);
  s.stringLow = -s.stringSlots;
  for (int i = 0; i < kMaxStringSlots; ++i) {
    s.stringCache[i].clear();
    s.stringUsed[i] = false;
  }
  s.nextStringSlot = 0;
}

void rememberString(const char* text, size_t length) {
  ensureStrings();
  CodecState& s = gCodec;
  s.stringCache[s.nextStringSlot].assign(text, length);
  s.stringUsed[s.nextStringSlot] = true;
  s.nextStringSlot = static_cast<int16_t>((s.nextStringSlot + 1) % s.stringSlots);
}

int encodeString(const char* text) {
  ensureStrings();
  if (!text) text = "";
  const size_t n = std::strlen(text);
  CodecState& s = gCodec;
  for (int i = 0; i < s.stringSlots && s.stringUsed[i]; ++i) {
    const std::string& e = s.stringCache[i];
    if (e.size() == n && std::memcmp(e.data(), text, n) == 0)
      return writeU8(static_cast<uint8_t>(s.stringLow + i)) ? 1 : (codecFail("\nERROR writing to file."), 0);
  }
  if (n > kMaxLiteralString) {
    codecFail("\nText of %zu bytes is too long to be stored (at most %d).", n, kMaxLiteralString);
    return 0;
  }
  bool ok = n <= 127 ? writeU8(static_cast<uint8_t>(n)) : (writeU8(0x80) && writeU16(static_cast<uint16_t>(n)));
  if (!ok || !writeBytes(text, n)) {
    acdbFail("\nERROR writing to file.");
    gShell.errorCode = 1;
    return 0;
  }
  rememberString(text, n);
  return 1;
}

int writeCodeField(int code) {
  if (code >= 0 && code <= 254) return writeU8(static_cast<uint8_t>(code)) ? 1 : 0;
  return (writeU8(255) && writeU16(static_cast<uint16_t>(code))) ? 1 : 0;
}

// Defined with the entity records: the entity type group.
int encodeEntityType(const resbuf* item);
resbuf* decodeEntityType(int code, bool* failed);

bool isCodableKind(int kind) {
  switch (kind) {
    case kKindReal:
    case kKindAngle:
    case kKind2DPoint:
    case kKind3DPoint:
    case kKindShort:
    case kKindShortInteger:
    case kKindShortFlag:
    case kKindLong:
    case kKindEntityName:
    case kKindString:
    case kKindBinary: return true;
    default: return false;
  }
}

int encodeGroup(const resbuf* item, bool writeCode) {
  const int code = item->restype;
  if (code == 0) return encodeEntityType(item);
  const int kind = valueKind(code);
  if (!isCodableKind(kind)) {
    codecFail("Unrecognized type: %d", code);
    return 0;
  }
  if (writeCode) writeCodeField(code);
  switch (kind) {
    case kKindEntityName:
      writeU32(static_cast<uint32_t>(item->resval.rlname[0]));
      writeU32(static_cast<uint32_t>(item->resval.rlname[1]));
      return 1;
    case kKind2DPoint: return encodePoint(item->resval.rpoint, 2);
    case kKind3DPoint: return encodePoint(item->resval.rpoint, 3);
    case kKindReal:
    case kKindAngle: encodeReal(item->resval.rreal, false, nullptr); return 1;
    case kKindLong: writeU32(static_cast<uint32_t>(item->resval.rlong)); return 1;
    case kKindBinary: {
      const short n = item->resval.rbinary.clen;
      if (n < kMinBinary || n > kMaxBinary || !item->resval.rbinary.buf) {
        codecFail("\nBinary data of %d bytes in group %d cannot be stored (1 to %d bytes).", n, code, kMaxBinary);
        return 0;
      }
      writeU16(static_cast<uint16_t>(n));
      writeBytes(item->resval.rbinary.buf, static_cast<size_t>(n));
      return 1;
    }
    case kKindString: return encodeString(item->resval.rstring);
    default: {  // the short kinds
      const int v = item->resval.rint;
      if (v >= 0 && v <= 254) {
        writeU8(static_cast<uint8_t>(v));
      } else {
        writeU8(255);
        writeU16(static_cast<uint16_t>(v));
      }
      return 1;
    }
  }
}

resbuf* decodeGroup(int givenCode, bool first, int* hostType, bool* failed) {
  int dummyType;
  bool dummyFailed;
  if (!hostType) hostType = &dummyType;
  if (!failed) failed = &dummyFailed;
  *hostType = kKindNone;
  *failed = false;

  int code = givenCode;
  if (code == kNoCode) {
    uint8_t b;
    if (!readU8(b)) {
      codecFail("\nERROR reading file.");
      *failed = true;
      return nullptr;
    }
    code = b;
    if (b == 255) {
      uint16_t w;
      if (!readU16(w)) {
        codecFail("\nERROR reading file.");
        *failed = true;
        return nullptr;
      }
      code = static_cast<int16_t>(w);
    }
  }
  if (first) {
    resbuf* item = decodeEntityType(code, failed);
    if (item) *hostType = kKindString;
    return item;
  }
  if (code == 0) return nullptr;  // end of the group list

  const int kind = valueKind(code);
  if (!isCodableKind(kind)) {
    codecFail("Unrecognized item: %d", kind);
    *failed = true;
    return nullptr;
  }

  resbuf* item = acutNewRb(code);
  if (!item) {
    codecFail("\nUnable to allocate string.");
    *failed = true;
    return nullptr;
  }
  item->rbnext = nullptr;
  std::memset(&item->resval, 0, sizeof item->resval);
  bool ok = true;
  switch (kind) {
    case kKindReal:
    case kKindAngle: ok = decodeRealChecked(kReadRealType, item->resval.rreal); break;
    case kKind2DPoint: ok = decodePoint(item->resval.rpoint, 2) == 1; break;
    case kKind3DPoint: ok = decodePoint(item->resval.rpoint, 3) == 1; break;
    case kKindLong: {
      uint32_t w;
      ok = readU32(w);
      item->resval.rlong = static_cast<int32_t>(w);
      if (!ok) codecFail("\nERROR reading file.");
      break;
    }
    case kKindEntityName: {
      uint32_t w[2] = {0, 0};  // the second is not read when the first fails
      ok = readU32(w[0]) && readU32(w[1]);
      item->resval.rlname[0] = static_cast<int32_t>(w[0]);
      item->resval.rlname[1] = static_cast<int32_t>(w[1]);
      if (!ok) codecFail("\nERROR reading file.");
      break;
    }
    case kKindBinary: {
      uint16_t n;
      if (!readU16(n)) {
        codecFail("\nERROR reading file.");
        ok = false;
        break;
      }
      if (n < kMinBinary || n > kMaxBinary) {
        codecFail("\nInvalid binary read.");
        ok = false;
        break;
      }
      char* buf = static_cast<char*>(acad_malloc(static_cast<size_t>(n) + 1));
      if (!buf) {
        codecFail("\nInvalid binary read.");
        ok = false;
        break;
      }
      buf[n] = 0;
      if (!readBytes(buf, n)) {
        acad_free(buf);
        codecFail("\nERROR reading file.");
        ok = false;
        break;
      }
      item->resval.rbinary.clen = static_cast<short>(n);
      item->resval.rbinary.buf = buf;
      break;
    }
    case kKindString: {
      static std::string text;
      if (!decodeString(text)) {
        ok = false;
        break;
      }
      item->resval.rstring = acad__strdup(text.c_str());
      if (!item->resval.rstring) {
        codecFail("\nUnable to allocate string.");
        ok = false;
        break;
      }
      if (code == 1001) registerApplication(item->resval.rstring);
      break;
    }
    default: {  // the short kinds
      uint8_t b;
      ok = readU8(b);
      int v = b;
      if (ok && b == 255) {
        uint16_t w;
        ok = readU16(w);
        v = static_cast<int16_t>(w);
      }
      item->resval.rint = static_cast<short>(v);
      if (!ok) codecFail("\nERROR reading file.");
      break;
    }
  }
  if (!ok) {
    gShell.errorCode = 1;
    // Whatever was half read is not the host's to release.
    if (kind != kKindString && kind != kKindBinary) std::memset(&item->resval, 0, sizeof item->resval);
    acutRelRb(item);
    *failed = true;
    return nullptr;
  }
  *hostType = kind;
  return item;
}
