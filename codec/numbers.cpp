// Reals and points of the entity stream: real types, fixed point, the real
// cache, the point cache and the cached patterns of coordinate types.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "codec/codec.h"
#include "codec/stream_io.h"
#include "library/open_library.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/util.h"

CodecState gCodec;

namespace codec_io {
FILE* gStreamInput = nullptr;
}

using namespace codec_io;

void codecFail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  report("%s", text);
  gShell.errorCode = 1;
}

namespace {

inline bool fourByteReals() { return gShell.newLibrary.realLen != 8; }

// A double rounded to single precision. Kept out of the optimiser's reach:
// some vectorising compilers drop a double-float-double round trip.
double toSingle(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}

inline int quantExponent() {
  int q = gLibrary.quantExponent;
  return q < 0 ? 0 : (q > 8 ? 8 : q);
}

inline double quantScale() { return static_cast<double>(1 << quantExponent()); }

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline int fold(int realType) { return realType >= kRealCodeBase ? kRealCodeBase : realType; }

inline bool isFixedType(int t) { return t >= kRealQuantFirst && t <= kRealQuantLast; }

inline int fixedBytes(int bits) { return bits >= 1 ? (bits - 1) / 8 + 1 : 0; }

// Bit length of a fixed-point integer: for n >= 0 the highest 1 bit plus one,
// for n < 0 the highest 0 bit plus one.
int bitCount(int32_t n) {
  uint32_t u = n >= 0 ? static_cast<uint32_t>(n) : ~static_cast<uint32_t>(n);
  int b = 0;
  while (u) {
    ++b;
    u >>= 1;
  }
  return b;
}

double* realCache() { return gShell.realCache.data(); }

void ensureNumbers() {
  if (gCodec.realSlots == 0) resetNumbers();
}

// Where the values of the real cache are: the entries chained by a hash of
// their value, and the entries that hold the empty marker, so that the coder
// finds a real, or knows it is absent, without walking the cache. Every
// write of the coder goes through setReal; the index is made again when the
// cache was replaced or resized, or the decoder wrote to it, since.
constexpr int kRealIndexSlots = 256;  // more than the largest real cache
struct RealIndex {
  const double* cache = nullptr;
  int slots = 0;
  int16_t head[256];                // by hash: the first entry, -1 for none
  int16_t next[kRealIndexSlots];    // the next entry of the same hash
  int16_t bucket[kRealIndexSlots];  // the hash an entry is chained under; -1: empty marker
  uint64_t empty[kRealIndexSlots / 64];
};
RealIndex gRealIndex;

inline int realBucket(double v) {
  uint64_t w = 0;
  if (v != 0.0) std::memcpy(&w, &v, sizeof w);  // -0.0 goes with 0.0
  return static_cast<int>((w * 0x9E3779B97F4A7C15ull) >> 56);
}

void linkReal(RealIndex& x, int slot, double v) {
  if (v == kEmptyMarker) {
    x.bucket[slot] = -1;
    x.empty[slot >> 6] |= uint64_t{1} << (slot & 63);
    return;
  }
  const int b = realBucket(v);
  x.bucket[slot] = static_cast<int16_t>(b);
  x.next[slot] = x.head[b];
  x.head[b] = static_cast<int16_t>(slot);
}

void unlinkReal(RealIndex& x, int slot) {
  const int b = x.bucket[slot];
  if (b < 0) {
    x.empty[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
    return;
  }
  int16_t* link = &x.head[b];
  while (*link != slot) link = &x.next[*link];
  *link = x.next[slot];
}

void rebuildRealIndex() {
  RealIndex& x = gRealIndex;
  x.cache = realCache();
  x.slots = gCodec.realSlots;
  std::fill(std::begin(x.head), std::end(x.head), int16_t{-1});
  std::fill(std::begin(x.empty), std::end(x.empty), uint64_t{0});
  for (int i = 0; i < x.slots; ++i) linkReal(x, i, x.cache[i]);
}

inline RealIndex& realIndex() {
  if (gRealIndex.cache != realCache() || gRealIndex.slots != gCodec.realSlots) rebuildRealIndex();
  return gRealIndex;
}

void setReal(int slot, double v) {
  RealIndex& x = realIndex();
  unlinkReal(x, slot);
  realCache()[slot] = v;
  linkReal(x, slot, v);
}

// The lowest entry holding v (==, so -0.0 finds 0.0 and a NaN nothing), or
// -1. The empty marker itself is not looked up.
int lowestHolding(const RealIndex& x, double v) {
  int found = -1;
  for (int i = x.head[realBucket(v)]; i >= 0; i = x.next[i])
    if (x.cache[i] == v && (found < 0 || i < found)) found = i;
  return found;
}

int firstEmpty(const RealIndex& x) {
  for (int w = 0; w < kRealIndexSlots / 64; ++w)
    if (x.empty[w]) return w * 64 + __builtin_ctzll(x.empty[w]);
  return kRealIndexSlots;
}

// Stores a decoded value into the next real cache entry; answers the entry.
int storeReal(double v) {
  int slot = gCodec.nextRealSlot;
  // Only the coder looks values up: it makes the index again if it ever
  // codes after the decoder (after a prototype primed the caches).
  realCache()[slot] = v;
  gRealIndex.cache = nullptr;
  gCodec.nextRealSlot = static_cast<int16_t>((slot + 1) % gCodec.realSlots);
  gCodec.lastRealSlot = static_cast<uint8_t>(slot);
  return slot;
}

void readFailed() { codecFail("\nERROR reading file."); }

// The first entry that holds v, or -1 when an empty entry (or the end) comes
// first, as a walk from entry 0 would find it.
int findReal(double v) {
  if (v == kEmptyMarker) return -1;  // the walk stops at the first entry holding it
  const RealIndex& x = realIndex();
  const int found = lowestHolding(x, v);
  return found >= 0 && found < firstEmpty(x) ? found : -1;
}

// Whether any entry holds v; true as well for the empty marker, which the
// index does not look up.
bool realCached(double v) {
  if (v == kEmptyMarker) return true;
  return lowestHolding(realIndex(), v) >= 0;
}

}  // namespace

bool decodeRealChecked(int realType, double& value) {
  ensureNumbers();
  int t = realType;
  if (t == kReadRealType) {
    uint8_t b;
    if (!readU8(b)) {
      readFailed();
      value = 0.0;
      return false;
    }
    t = b;
  }
  gCodec.lastRealType = static_cast<int16_t>(t);
  if (t >= kRealCodeBase && t <= gCodec.realCodeMax) {
    const double v = realCache()[t - kRealCodeBase];
    if (v == kEmptyMarker) {  // the coder never refers to an empty entry
      codecFail("\nUnrecognized real type: %d", t);
      value = 0.0;
      return false;
    }
    gCodec.lastRealSlot = static_cast<uint8_t>(t - kRealCodeBase);
    value = v;
    return true;
  }
  double v = 0.0;
  bool ok = true;
  switch (t) {
    case kRealDouble: ok = readF64(v); break;
    case kRealZero: v = 0.0; break;
    case kRealInt8: {
      uint8_t b;
      ok = readU8(b);
      v = static_cast<int8_t>(b);
      break;
    }
    case kRealInt16: {
      uint16_t w;
      ok = readU16(w);
      v = static_cast<int16_t>(w);
      break;
    }
    case kRealFixed16: {
      uint16_t w;
      ok = readU16(w);
      v = static_cast<int16_t>(w) / 256.0;
      break;
    }
    case kRealFixed24: {
      uint8_t b[3];
      ok = readBytes(b, 3);
      int32_t t24 = b[0] | (b[1] << 8) | (b[2] << 16);
      if (t24 & 0x800000) t24 -= 0x1000000;
      v = t24 / 256.0;
      break;
    }
    case kRealFloat: {
      uint32_t w;
      ok = readU32(w);
      float f;
      std::memcpy(&f, &w, sizeof f);
      v = f;
      break;
    }
    default:
      if (isFixedType(t) && gLibrary.fixedPoint) {
        const int bits = t + quantExponent() - kRealQuantFirst;
        uint8_t b[4] = {0, 0, 0, 0};
        ok = readBytes(b, fixedBytes(bits));
        v = dequantise(static_cast<int32_t>(loadU32(b)), bits);
      } else {
        codecFail("\nUnrecognized real type: %d", t);
        value = 0.0;
        return false;
      }
  }
  if (!ok) {
    readFailed();
    value = 0.0;
    return false;
  }
  storeReal(v);
  value = v;
  return true;
}

void resetNumbers() {
  CodecState& s = gCodec;
  s.realSlots = clampInt(gLibrary.realCacheSize, 1, 255 - kRealCodeBase + 1);
  if (gShell.realCache.size() < static_cast<size_t>(s.realSlots))
    gShell.realCache.resize(static_cast<size_t>(s.realSlots));
  s.realCodeMax = clampInt(gLibrary.limits.realCodeMax, kRealCodeBase - 1, kRealCodeBase - 1 + s.realSlots);
  for (int i = 0; i < s.realSlots; ++i) gShell.realCache[static_cast<size_t>(i)] = kEmptyMarker;
  rebuildRealIndex();
  s.nextRealSlot = 0;
  s.lastRealSlot = 0;
  s.lastRealType = 0;

  const CodingLimits& lim = gLibrary.limits;
  s.pointSlots = clampInt(lim.pointCacheSize, 1, kMaxPointSlots);
  s.pointBase = clampInt(lim.pointBase, 1, 127);
  s.pointMax = clampInt(lim.pointMax, s.pointBase - 1, std::min(127, s.pointBase + s.pointSlots - 1));
  for (int i = 0; i < kMaxPointSlots; ++i) {
    s.pointCache[i][0] = 255;
    s.pointCache[i][1] = 0;
    s.pointCache[i][2] = 0;
    s.pointIs2D[i] = false;
  }
  s.nextPointSlot = 0;
  s.previousPoint = 255;

  s.typePatternSlots = clampInt(lim.typePatternCount, 1, kMaxTypePatterns);
  for (auto& p : s.typePatterns) p[0] = 255, p[1] = 0, p[2] = 0;
  s.nextTypePattern = 0;
}

int quantise(double v, int32_t& n, int& bits) {
  if (!std::isfinite(v) || std::fabs(std::trunc(v)) > 8388607.0) return 0;
  const double scaled = v * quantScale();
  n = static_cast<int32_t>(v >= 0 ? scaled + 0.5 : scaled - 0.5);
  bits = bitCount(n);
  return 1;
}

double dequantise(int32_t n, int bits) {
  if (bits <= 0) return 0.0;
  uint32_t u = static_cast<uint32_t>(n);
  if (bits < 32) {
    const uint32_t mask = (1u << bits) - 1u;
    if ((u >> (bits - 1)) & 1u)
      u &= mask;
    else
      u |= ~mask;
  }
  return static_cast<int32_t>(u) / quantScale();
}

// Both move the bits a run of up to eight at a time: as many as are left in
// the byte of the bit buffer they go to or come from.
int appendBits(uint8_t* buffer, int bitPosition, const uint8_t* bytes, int bits) {
  const int sourceBytes = (bits + 7) / 8;
  for (int i = 0; i < bits;) {
    const int at = bitPosition + i;
    const int shift = at & 7;
    const int take = std::min(8 - shift, bits - i);
    const int from = i >> 3;
    const int offset = i & 7;
    unsigned run = bytes[from] >> offset;
    if (offset + take > 8 && from + 1 < sourceBytes) run |= static_cast<unsigned>(bytes[from + 1]) << (8 - offset);
    const unsigned mask = ((1u << take) - 1u) << shift;
    buffer[at >> 3] = static_cast<uint8_t>((buffer[at >> 3] & ~mask) | ((run << shift) & mask));
    i += take;
  }
  return bitPosition + bits;
}

int extractBits(uint8_t* out, int bits, const uint8_t* buffer, int bitPosition) {
  std::memset(out, 0, static_cast<size_t>((bits + 7) / 8));
  for (int i = 0; i < bits;) {
    const int at = bitPosition + i;
    const int shift = at & 7;
    const int take = std::min(8 - shift, bits - i);
    const unsigned run = (static_cast<unsigned>(buffer[at >> 3]) >> shift) & ((1u << take) - 1u);
    const int to = i >> 3;
    const int offset = i & 7;
    out[to] = static_cast<uint8_t>(out[to] | (run << offset));
    if (offset + take > 8) out[to + 1] = static_cast<uint8_t>(out[to + 1] | (run >> (8 - offset)));
    i += take;
  }
  return bitPosition + bits;
}

int encodeReal(double v, bool fixedAllowed, RealHold* hold) {
  ensureNumbers();
  int32_t n = 0;
  int bits = 0;
  if (fixedAllowed) {
    if (!quantise(v, n, bits))
      fixedAllowed = false;
    else
      v = dequantise(n, bits);
  } else if (fourByteReals() && std::fabs(v) <= FLT_MAX) {
    v = toSingle(v);
  }

  RealHold local;
  RealHold& h = hold ? *hold : local;
  h.count = 0;
  const int found = findReal(v);
  int slot;
  if (found >= 0) {
    slot = found;
    h.realType = static_cast<uint8_t>(kRealCodeBase + found);
  } else {
    slot = gCodec.nextRealSlot;
    setReal(slot, v);
    gCodec.nextRealSlot = static_cast<int16_t>((slot + 1) % gCodec.realSlots);
    const int q = quantExponent();
    if (v == 0.0) {
      h.realType = kRealZero;
    } else if (v >= -128.0 && v <= 127.0 && v == std::trunc(v)) {
      h.realType = kRealInt8;
      h.count = 1;
      h.data[0] = static_cast<uint8_t>(static_cast<int8_t>(v));
    } else if (v >= -32768.0 && v <= 32767.0 && v == std::trunc(v)) {
      h.realType = kRealInt16;
      h.count = 2;
      storeU16(h.data, static_cast<uint16_t>(static_cast<int16_t>(v)));
    } else if (fixedAllowed && bits >= q && bits <= q + 15) {
      h.realType = static_cast<uint8_t>(bits - q + kRealQuantFirst);
      h.count = static_cast<uint8_t>(fixedBytes(bits));
      storeU32(h.data, static_cast<uint32_t>(n));
    } else if (v >= -100000.0 && v <= 100000.0 && static_cast<int16_t>(static_cast<int32_t>(v * 256.0)) / 256.0 == v) {
      h.realType = kRealFixed16;
      h.count = 2;
      storeU16(h.data, static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(v * 256.0))));
    } else if (v >= -32768.0 && v < 32768.0 && static_cast<int32_t>(v * 256.0) / 256.0 == v) {
      const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(v * 256.0));
      h.realType = kRealFixed24;
      h.count = 3;
      h.data[0] = static_cast<uint8_t>(t);
      h.data[1] = static_cast<uint8_t>(t >> 8);
      h.data[2] = static_cast<uint8_t>(t >> 16);
    } else if (fourByteReals() && std::fabs(v) <= FLT_MAX && toSingle(v) == v) {
      // A value that a single-precision float cannot hold exactly (a fixed
      // point value too fine for it, or one too large for fixed point) keeps
      // its 8 bytes: the decoder must cache the very value the coder cached.
      const float f = static_cast<float>(v);
      uint32_t w;
      std::memcpy(&w, &f, sizeof w);
      h.realType = kRealFloat;
      h.count = 4;
      storeU32(h.data, w);
    } else {
      uint64_t w;
      std::memcpy(&w, &v, sizeof w);
      h.realType = kRealDouble;
      h.count = 8;
      storeU64(h.data, w);
    }
  }
  if (!hold) {
    writeU8(h.realType);
    writeBytes(h.data, h.count);
  }
  return slot;
}

double decodeReal(int realType) {
  double v;
  decodeRealChecked(realType, v);
  return v;
}

int encodePoint(const double* c, int dim) {
  ensureNumbers();
  CodecState& s = gCodec;
  const double* cache = realCache();
  dim = dim == 2 ? 2 : 3;

  // No entry can match a point with a coordinate that no real entry holds,
  // which is what most new points have.
  bool mayBeCached = true;
  for (int d = 0; d < dim && mayBeCached; ++d) mayBeCached = realCached(c[d]);
  for (int i = 0; mayBeCached && i < s.pointSlots; ++i) {
    const uint8_t* e = s.pointCache[i];
    if (e[0] == 255) break;
    if (cache[e[0]] == c[0] && cache[e[1]] == c[1] && (dim == 2 || (!s.pointIs2D[i] && cache[e[2]] == c[2]))) {
      writeU8(static_cast<uint8_t>(s.pointBase + i));
      return 1;
    }
  }

  const bool fixed = gLibrary.fixedPoint && !s.paperSpaceEntity;
  RealHold hold[3];
  uint8_t entry[3] = {0, 0, s.pointCache[s.nextPointSlot][2]};
  int k[3] = {0, 0, 255};
  for (int d = 0; d < dim; ++d) {
    entry[d] = static_cast<uint8_t>(encodeReal(c[d], fixed, &hold[d]));
    k[d] = fold(hold[d].realType);
  }

  int p = kNoTypePattern;
  for (int i = 0; i < s.typePatternSlots; ++i) {
    const uint8_t* t = s.typePatterns[i];
    if (t[0] == 255) continue;
    if (t[0] == k[0] && t[1] == k[1] && (dim == 2 || t[2] == k[2])) {
      p = i;
      break;
    }
  }

  // Repeat flags: coordinates taken over from the point coded last. Only a
  // three-coordinate point made from a three-coordinate one repeats anything,
  // so that no stale entry number is ever relied on.
  int flags = 0;
  if (dim == 3 && s.previousPoint != 255 && !s.pointIs2D[s.previousPoint]) {
    const uint8_t* q = s.pointCache[s.previousPoint];
    if (cache[q[2]] == c[2] && k[2] == kRealCodeBase) {
      if (cache[q[0]] == c[0] && k[0] == kRealCodeBase)
        flags = kRepeatXZ;
      else if (cache[q[1]] == c[1] && k[1] == kRealCodeBase)
        flags = kRepeatYZ;
      else
        flags = kRepeatZ;
      // The decoder takes a repeated coordinate's entry from the previous
      // point; keep the same entry here.
      entry[2] = q[2];
      if (flags == kRepeatXZ) entry[0] = q[0];
      if (flags == kRepeatYZ) entry[1] = q[1];
    }
  }

  if (p == kNoTypePattern) {
    uint8_t* t = s.typePatterns[s.nextTypePattern];
    t[0] = static_cast<uint8_t>(k[0]);
    t[1] = static_cast<uint8_t>(k[1]);
    t[2] = static_cast<uint8_t>(k[2]);
    s.nextTypePattern = static_cast<int16_t>((s.nextTypePattern + 1) % s.typePatternSlots);
  }

  writeU8(static_cast<uint8_t>((flags == 0 && p == kNoTypePattern) ? kPointNew : kPointPatterned + flags + p));

  bool skip[3] = {false, false, false};
  if (flags != 0) {
    skip[2] = true;
    if (flags == kRepeatXZ) skip[0] = true;
    if (flags == kRepeatYZ) skip[1] = true;
  }

  const int q = quantExponent();
  if (gLibrary.fixedPoint && p != kNoTypePattern) {
    uint8_t bitsBuffer[16] = {};
    int position = 0;
    for (int d = 0; d < dim; ++d)
      if (!skip[d] && isFixedType(k[d]))
        position = appendBits(bitsBuffer, position, hold[d].data, k[d] + q - kRealQuantFirst);
    if (position > 0) writeBytes(bitsBuffer, static_cast<size_t>((position + 7) / 8));
  }
  for (int d = 0; d < dim; ++d) {
    if (skip[d]) continue;
    if (isFixedType(k[d]) && p != kNoTypePattern) continue;
    if (p == kNoTypePattern || k[d] == kRealCodeBase) writeU8(hold[d].realType);
    writeBytes(hold[d].data, hold[d].count);
  }

  if (outputFailed()) report("\nERROR writing point to temporary file.");
  std::memcpy(s.pointCache[s.nextPointSlot], entry, 3);
  s.pointIs2D[s.nextPointSlot] = dim == 2;
  s.previousPoint = s.nextPointSlot;
  s.nextPointSlot = static_cast<int16_t>((s.nextPointSlot + 1) % s.pointSlots);
  return 1;
}

int decodePoint(double* c, int dim) {
  ensureNumbers();
  CodecState& s = gCodec;
  dim = dim == 2 ? 2 : 3;
  uint8_t header;
  if (!readU8(header)) {
    readFailed();
    return 0;
  }
  const int signedHeader = static_cast<int8_t>(header);
  if (signedHeader >= s.pointBase && signedHeader <= s.pointMax) {
    const int i = signedHeader - s.pointBase;
    const uint8_t* e = s.pointCache[i];
    if (i >= s.pointSlots || e[0] == 255) {
      codecFail("\nPoint record error reading library file.");
      return 0;
    }
    for (int d = 0; d < dim; ++d) c[d] = realCache()[e[d] < s.realSlots ? e[d] : 0];
    return 1;
  }
  if (header != kPointNew && header < kPointPatterned) {
    codecFail("\nPoint record error reading library file.");
    return 0;
  }
  const int flags = header & kPointRepeatMask;
  const int p = header == kPointNew ? kNoTypePattern : (header & kPointPatternMask);
  int pattern[3] = {0, 0, 0};
  if (p != kNoTypePattern) {
    if (p >= s.typePatternSlots || s.typePatterns[p][0] == 255) {
      codecFail("\nPoint record error reading library file.");
      return 0;
    }
    for (int d = 0; d < 3; ++d) pattern[d] = s.typePatterns[p][d];
  }
  if (flags != 0 && s.previousPoint == 255) {
    codecFail("\nPoint record error reading library file.");
    return 0;
  }
  bool repeated[3] = {false, false, false};
  if (flags != 0) {
    repeated[2] = true;
    if (flags == kRepeatXZ) repeated[0] = true;
    if (flags == kRepeatYZ) repeated[1] = true;
  }

  const int q = quantExponent();
  uint8_t bitsBuffer[16] = {};
  int position = 0;
  if (gLibrary.fixedPoint && p != kNoTypePattern) {
    int total = 0;
    for (int d = 0; d < dim; ++d)
      if (!repeated[d] && isFixedType(pattern[d])) total += pattern[d] + q - kRealQuantFirst;
    if (total > 0 && !readBytes(bitsBuffer, static_cast<size_t>((total + 7) / 8))) {
      readFailed();
      return 0;
    }
  }

  uint8_t entry[3] = {0, 0, s.pointCache[s.nextPointSlot][2]};
  int t[3] = {0, 0, 255};
  double value[3] = {0.0, 0.0, 0.0};
  for (int d = 0; d < dim; ++d) {
    if (repeated[d]) continue;
    double v;
    if (p == kNoTypePattern || pattern[d] == kRealCodeBase) {
      if (!decodeRealChecked(kReadRealType, v)) return 0;
      t[d] = gCodec.lastRealType;
      entry[d] = gCodec.lastRealSlot;
    } else if (isFixedType(pattern[d]) && gLibrary.fixedPoint) {
      const int bits = pattern[d] + q - kRealQuantFirst;
      uint8_t bytes[4] = {0, 0, 0, 0};
      position = extractBits(bytes, bits, bitsBuffer, position);
      v = dequantise(static_cast<int32_t>(loadU32(bytes)), bits);
      entry[d] = static_cast<uint8_t>(storeReal(v));
      t[d] = pattern[d];
    } else {
      if (!decodeRealChecked(pattern[d], v)) return 0;
      t[d] = pattern[d];
      entry[d] = gCodec.lastRealSlot;
    }
    value[d] = v;
  }
  const uint8_t* prev = s.previousPoint != 255 ? s.pointCache[s.previousPoint] : nullptr;
  for (int d = 0; d < dim; ++d) {
    if (!repeated[d]) continue;
    t[d] = kRealCodeBase;
    entry[d] = prev[d] < s.realSlots ? prev[d] : 0;
    value[d] = realCache()[entry[d]];
  }
  if (p == kNoTypePattern) {
    uint8_t* tp = s.typePatterns[s.nextTypePattern];
    tp[0] = static_cast<uint8_t>(fold(t[0]));
    tp[1] = static_cast<uint8_t>(fold(t[1]));
    tp[2] = static_cast<uint8_t>(fold(t[2]));
    s.nextTypePattern = static_cast<int16_t>((s.nextTypePattern + 1) % s.typePatternSlots);
  }
  std::memcpy(s.pointCache[s.nextPointSlot], entry, 3);
  s.pointIs2D[s.nextPointSlot] = dim == 2;
  s.previousPoint = s.nextPointSlot;
  s.nextPointSlot = static_cast<int16_t>((s.nextPointSlot + 1) % s.pointSlots);
  for (int d = 0; d < dim; ++d) c[d] = value[d];
  return 1;
}

namespace {

void reportLarge(double v, const resbuf* list) {
  report("\nLarge number (%G) may require 8 byte reals.\n", v);
  printList(list);
}

double boundMagnitude(double v, const resbuf* list) {
  if (std::fabs(v) > kLargestReal) {
    reportLarge(v, list);
    return std::copysign(kLargestReal, v);  // the sign is kept
  }
  return v;
}

}  // namespace

int prepareReal(resbuf* item, const resbuf* list) {
  const int kind = valueKind(item->restype);
  const int dim = kind == kKind2DPoint ? 2 : (kind == kKind3DPoint ? 3 : 0);
  const bool scalar = kind == kKindReal || kind == kKindAngle;
  if (!scalar && dim == 0) return 1;

  for (int d = 0; d < (scalar ? 1 : dim); ++d) {
    const double v = scalar ? item->resval.rreal : item->resval.rpoint[d];
    if (!std::isfinite(v)) {
      codecFail("\nNumber (%G) in group %d cannot be stored.\n", v, item->restype);
      printList(list);
      return 0;
    }
  }

  const bool fixed = gLibrary.fixedPoint && !gCodec.paperSpaceEntity;
  if (!fourByteReals() && !fixed) return 1;
  if (scalar) {
    double v = item->resval.rreal;
    if (v == 0.0) v = 0.0;  // either sign becomes +0.0
    item->resval.rreal = boundMagnitude(v, list);
    return 1;
  }
  for (int d = 0; d < dim; ++d) {
    double& v = item->resval.rpoint[d];
    if (fixed) {
      int32_t n;
      int bits;
      if (quantise(v, n, bits)) v = dequantise(n, bits);
    } else {
      v = boundMagnitude(v, list);
    }
  }
  return 1;
}
