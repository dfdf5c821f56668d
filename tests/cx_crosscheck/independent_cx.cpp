// Plain second implementation of the compressor, decoder and framing; see
// independent_cx.h. Written for clarity of correspondence with the stream
// format, not for speed.
// The checks run this code on tens of thousands of buffers; keep it quick
// even in unoptimised builds.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif

#include "independent_cx.h"

#include <algorithm>
#include <cstring>

namespace indep {

namespace {

constexpr uint16_t kEmpty = 0xFFFF;
constexpr int kModelBytes = 1544;

// Bits go into bytes from the least significant bit up; a byte exists from
// its first written bit on and starts as 0.
struct BitWriter {
  Bytes bytes;
  uint64_t bitPos = 0;
  void bit(int b) {
    if (bitPos % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() = static_cast<uint8_t>(bytes.back() | (1u << (bitPos % 8)));
    ++bitPos;
  }
  void raw(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bit((value >> i) & 1u);
  }
  // Bytes lying before the byte the next bit goes into.
  uint64_t bytesBefore() const { return bitPos / 8; }
};

struct BitReader {
  const uint8_t* in;
  uint32_t length;
  uint64_t bitPos = 0;
  bool pastEnd = false;
  int bit() {
    const uint64_t byte = bitPos / 8;
    int b = 0;
    if (byte < length) {
      b = (in[byte] >> (bitPos % 8)) & 1;
    } else {
      pastEnd = true;  // read as 0
    }
    ++bitPos;
    return b;
  }
  uint32_t raw(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bit()) << i;
    return v;
  }
};

// Step b of the split: positions summed from lo until the sum reaches half.
void splitStep(const Model& m, int lo, uint32_t rem, uint32_t& sum, int& j) {
  const uint32_t half = rem / 2;
  sum = 0;
  j = lo;
  while (sum < half) {
    sum += m.freq[j];
    ++j;
  }
}

void writeSymbol(BitWriter& w, Model& m, int s) {
  const int target = m.positionOf[s];
  int lo = 0;
  uint32_t rem = m.total;
  for (;;) {
    uint32_t sum;
    int j;
    splitStep(m, lo, rem, sum, j);
    if (target >= j) {
      w.bit(1);
      lo = j;
      rem -= sum;
    } else {
      w.bit(0);
      rem = sum;
    }
    if (m.freq[lo] >= rem) break;
  }
  updatePosition(m, target);
}

int readSymbol(BitReader& r, Model& m) {
  int lo = 0;
  uint32_t rem = m.total;
  for (;;) {
    uint32_t sum;
    int j;
    splitStep(m, lo, rem, sum, j);
    if (r.bit()) {
      lo = j;
      rem -= sum;
    } else {
      rem = sum;
    }
    if (m.freq[lo] >= rem) break;
  }
  const int s = m.symbolAt[lo];
  updatePosition(m, lo);
  return s;
}

}  // namespace

void initModel(Model& m) {
  for (int p = 0; p < 257; ++p) {
    m.freq[p] = 1;
    m.symbolAt[p] = static_cast<uint16_t>(p);
    m.positionOf[p] = static_cast<uint16_t>(p);
  }
  m.total = 257;
}

void updatePosition(Model& m, int p) {
  const uint16_t s = m.symbolAt[p];
  m.freq[p] = static_cast<uint16_t>(m.freq[p] + 1);
  m.total = static_cast<uint16_t>(m.total + 1);
  if (p == 0) return;
  const uint16_t f = m.freq[p];
  int i = p;
  while (i > 0 && m.freq[i - 1] < f) --i;
  if (i == p) return;
  std::swap(m.freq[i], m.freq[p]);
  const uint16_t t = m.symbolAt[i];
  m.symbolAt[i] = s;
  m.symbolAt[p] = t;
  m.positionOf[s] = static_cast<uint16_t>(i);
  m.positionOf[t] = static_cast<uint16_t>(p);
}

void pretrain(int type, Model& distance, Model& length, Model& literal) {
  initModel(distance);
  initModel(length);
  initModel(literal);
  if (type == 1) {
    for (int k = 0; k < 4; ++k) updatePosition(distance, 1);
    for (int k = 0; k < 3; ++k) updatePosition(distance, 2);
    for (int k = 0; k < 2; ++k) updatePosition(distance, 3);
  } else if (type == 2 || type == 3) {
    for (int k = 0; k < 64; ++k) updatePosition(distance, 0);
    for (int p = 0; p < 4; ++p)
      for (int k = 0; k < 4; ++k) updatePosition(length, p);
  }
}

int bucketCount(int level) {
  if (level == 1) return 1511;
  if (level == 2 || level == 3) return 337;
  return 0;
}

int bucketDepth(int level, uint32_t workSize) {
  const int H = bucketCount(level);
  if (H == 0 || workSize < 16384 || workSize > 65500) return 0;
  const int m = level == 1 ? 0 : level == 2 ? 2 : 3;
  return static_cast<int>((workSize - static_cast<uint32_t>(kModelBytes * m)) / (2u * H)) - 1;
}

Bytes encode(int type, int H, int D, const uint8_t* in, uint32_t inLength, uint32_t outLimit) {
  Model dist, len, lit;
  pretrain(type, dist, len, lit);
  std::vector<uint16_t> heads(H, 0);
  std::vector<uint16_t> slots(static_cast<size_t>(H) * D, kEmpty);
  auto hashOf = [&](uint32_t p) {
    const uint32_t next = p + 1 < inLength ? in[p + 1] : 0;
    return static_cast<int>((in[p] + 256u * next) % static_cast<uint32_t>(H));
  };

  BitWriter w;
  w.raw(static_cast<uint32_t>(type), 3);
  uint32_t pos = 0;
  while (pos < inLength) {
    if (w.bytesBefore() >= outLimit) break;
    // Best match: the bucket's slots from the newest back, at most D.
    uint32_t bestLen = 0, bestPos = 0;
    {
      const int h = hashOf(pos);
      const int head = heads[h];
      int k = head;
      for (;;) {
        k = k == 0 ? D - 1 : k - 1;
        const uint16_t c = slots[static_cast<size_t>(h) * D + k];
        if (c == kEmpty) break;
        // A candidate can only win by being longer than bestLen, so one that
        // fails at index bestLen is passed over without counting.
        const bool canWin = bestLen == 0 || (c + bestLen + 1 <= pos && pos + bestLen + 1 <= inLength &&
                                             in[c + bestLen] == in[pos + bestLen]);
        uint32_t n = 0;
        if (canWin)
          while (n < 257 && c + n + 1 <= pos && pos + n + 1 <= inLength && in[c + n] == in[pos + n]) ++n;
        if (n > bestLen) {
          bestLen = n;
          bestPos = c;
        }
        if (k == head || bestLen == 257) break;
      }
    }
    const uint32_t first = pos;
    if (bestLen < 2 || (bestLen == 2 && pos - bestPos > 256)) {
      w.bit(0);
      if (type == 3)
        writeSymbol(w, lit, in[pos]);
      else
        w.raw(in[pos], 8);
      pos += 1;
    } else {
      const uint32_t d = pos - bestPos;
      const uint32_t hi = d / 256, lo = d % 256, L = bestLen;
      w.bit(1);
      if (type == 0) {
        if (hi == 0)
          w.bit(0);
        else {
          w.bit(1);
          w.raw(hi, 8);
        }
        if (L <= 8)
          w.raw(L - 2, 3);
        else {
          w.raw(7, 3);
          w.raw(L - 2, 8);
        }
      } else if (type == 1) {
        if (hi == 0)
          w.bit(0);
        else {
          w.bit(1);
          writeSymbol(w, dist, static_cast<int>(hi));
        }
        if (L <= 8)
          w.raw(L - 2, 3);
        else {
          w.raw(7, 3);
          writeSymbol(w, len, static_cast<int>(L - 2));
        }
      } else {
        writeSymbol(w, dist, static_cast<int>(hi));
        writeSymbol(w, len, static_cast<int>(L - 2));
      }
      w.raw(lo, 8);
      pos += bestLen;
    }
    for (uint32_t p = first; p < pos; ++p) {
      const int h = hashOf(p);
      slots[static_cast<size_t>(h) * D + heads[h]] = static_cast<uint16_t>(p);
      heads[h] = static_cast<uint16_t>(heads[h] + 1 == D ? 0 : heads[h] + 1);
    }
  }
  // End marker.
  w.bit(1);
  if (type == 0) {
    w.bit(1);
    w.raw(0, 8);
  } else if (type == 1) {
    w.bit(1);
    writeSymbol(w, dist, 256);
  } else {
    writeSymbol(w, dist, 256);
  }
  return w.bytes;  // zero bits up to the byte boundary are already there
}

Bytes encodeTokens(int type, const std::vector<Token>& tokens) {
  Model dist, len, lit;
  pretrain(type, dist, len, lit);
  BitWriter w;
  w.raw(static_cast<uint32_t>(type), 3);
  for (const Token& t : tokens) {
    if (t.kind == Token::Literal) {
      w.bit(0);
      if (type == 3)
        writeSymbol(w, lit, t.byte);
      else
        w.raw(static_cast<uint32_t>(t.byte), 8);
      continue;
    }
    w.bit(1);
    if (t.kind == Token::End) {
      if (type == 0) {
        w.bit(1);
        w.raw(0, 8);
      } else if (type == 1) {
        w.bit(1);
        writeSymbol(w, dist, 256);
      } else
        writeSymbol(w, dist, 256);
      continue;
    }
    if (type == 0) {
      if (t.hi == 0)
        w.bit(0);
      else {
        w.bit(1);
        w.raw(static_cast<uint32_t>(t.hi), 8);
      }
    } else if (type == 1) {
      if (t.hi == 0 && !t.hiThroughModel)
        w.bit(0);
      else {
        w.bit(1);
        writeSymbol(w, dist, t.hi);
      }
    } else {
      writeSymbol(w, dist, t.hi);
    }
    if (type == 0 || type == 1) {
      if (t.lengthCode < 7)
        w.raw(static_cast<uint32_t>(t.lengthCode), 3);
      else {
        w.raw(7, 3);
        if (type == 0)
          w.raw(static_cast<uint32_t>(t.lengthCode), 8);
        else
          writeSymbol(w, len, t.lengthCode);
      }
    } else {
      writeSymbol(w, len, t.lengthCode);
    }
    w.raw(static_cast<uint32_t>(t.lo), 8);
  }
  return w.bytes;
}

uint16_t cxCompress(int16_t level, uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                    uint16_t workSize) {
  if (level != 1 && level != 2 && level != 3) return 0xFFFE;
  if (workSize < 16384 || workSize > 65500) return 0xFFFC;
  if (inLength > 65000 || outLimit > 65000) return 0xFFFD;
  const int type = level == 1 ? 0 : level == 2 ? 1 : 3;
  const Bytes s = encode(type, bucketCount(level), bucketDepth(level, workSize), in, inLength, outLimit);
  std::memcpy(out, s.data(), std::min<size_t>(s.size(), static_cast<size_t>(outLimit) + 300));
  return static_cast<uint16_t>(std::min<size_t>(s.size(), inLength));
}

Bytes compressWhole(int level, const uint8_t* in, uint16_t inLength, uint16_t workSize) {
  if (level < 1 || level > 3 || workSize < 16384 || workSize > 65500 || inLength > 65000) return {};
  const int type = level == 1 ? 0 : level == 2 ? 1 : 3;
  return encode(type, bucketCount(level), bucketDepth(level, workSize), in, inLength, UINT32_MAX);
}

int32_t cxDecompress(uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength, uint16_t workSize,
                     DecodeNotes* notes) {
  DecodeNotes local;
  DecodeNotes& note = notes ? *notes : local;
  note = DecodeNotes{};
  BitReader r{in, inLength};
  const int type = static_cast<int>(r.raw(3));
  if (type > 3) return -2;
  if (workSize < 5120) return -4;
  if (inLength > 65000) return -3;
  note.readPastEnd = r.pastEnd;
  Model dist, len, lit;
  pretrain(type, dist, len, lit);
  if (inLength == 0) return -1;
  uint32_t count = 0;
  for (;;) {
    const int flag = r.bit();
    if (flag == 0) {
      if (count >= outLimit) {
        note.readPastEnd = r.pastEnd;
        return static_cast<int32_t>(count);
      }
      const int b = type == 3 ? readSymbol(r, lit) : static_cast<int>(r.raw(8));
      out[count++] = static_cast<uint8_t>(b);
    } else {
      uint32_t hi = 0;
      bool end = false;
      if (type == 0) {
        if (r.bit()) {
          hi = r.raw(8);
          end = hi == 0;
        }
      } else if (type == 1) {
        if (r.bit()) {
          hi = static_cast<uint32_t>(readSymbol(r, dist));
          end = hi == 256;
        }
      } else {
        hi = static_cast<uint32_t>(readSymbol(r, dist));
        end = hi == 256;
      }
      if (end) {
        note.readPastEnd = r.pastEnd;
        return static_cast<int32_t>(count);
      }
      uint32_t L;
      if (type == 0 || type == 1) {
        const uint32_t c = r.raw(3);
        L = c + 2;
        if (c == 7) {
          const uint32_t v = type == 0 ? r.raw(8) : static_cast<uint32_t>(readSymbol(r, len));
          L = v + 2;
        }
      } else {
        L = static_cast<uint32_t>(readSymbol(r, len)) + 2;
      }
      const uint32_t lo = r.raw(8);
      const uint32_t d = 256 * hi + lo;
      note.readPastEnd = r.pastEnd;
      if (d > count) return -1;
      if (d == 0) note.zeroDistance = true;
      if (count + L > outLimit) {
        for (uint32_t i = count; i < outLimit; ++i) out[i] = out[i - d];
        return outLimit;
      }
      for (uint32_t i = 0; i < L; ++i) out[count + i] = out[count + i - d];
      count += L;
    }
    note.readPastEnd = r.pastEnd;
    if (r.bitPos >= 8ull * inLength) return -1;
  }
}

uint32_t transferWorkSize(uint32_t length) {
  const uint64_t a = std::min<uint64_t>(static_cast<uint64_t>(length) + 300, 48000);
  return static_cast<uint32_t>(std::max<uint64_t>(a, 16384));
}

namespace {
void putU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void patchU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

Bytes framePayload(const uint8_t* plain, uint32_t length, bool withLength) {
  Bytes dst;
  if (withLength) putU32(dst, length);
  const uint32_t a = std::min<uint32_t>(length + 300, 48000);
  const uint16_t W = static_cast<uint16_t>(std::max<uint32_t>(a, 16384));
  Bytes out(static_cast<size_t>(a) + 300);
  uint32_t consumed = 0, written = 0;
  while (consumed < length) {
    const uint32_t n = std::min<uint32_t>(length - consumed, 48000);
    const uint16_t c =
        cxCompress(3, out.data(), static_cast<uint16_t>(n), plain + consumed, static_cast<uint16_t>(n), W);
    putU16(dst, n);
    putU16(dst, c);
    written += 4;
    if (c == n)
      dst.insert(dst.end(), plain + consumed, plain + consumed + n);
    else
      dst.insert(dst.end(), out.begin(), out.begin() + c);
    written += c;
    consumed += n;
  }
  if (withLength) patchU32(dst, 0, written);
  return dst;
}

int64_t expandPayload(const uint8_t* src, size_t srcSize, int64_t length, bool withLength, Bytes& out) {
  out.clear();
  size_t at = 0;
  auto take = [&](size_t n, const uint8_t*& p) {
    if (srcSize - at < n) return false;
    p = src + at;
    at += n;
    return true;
  };
  const uint8_t* p;
  if (length == -1) {
    if (!take(4, p)) return -1;
    length = static_cast<int64_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  if (withLength) putU32(out, 0);
  uint64_t consumed = 0, written = 0;
  uint32_t room = 0;
  bool first = true;
  Bytes plainBuf;
  if (length > 0) {
    for (;;) {
      if (!take(4, p)) return -1;
      const uint32_t plainLength = p[0] | p[1] << 8;
      const uint32_t codedLength = p[2] | p[3] << 8;
      consumed += 4;
      if (first) {
        if (plainLength < codedLength) return -1;
        room = plainLength + 300;
        first = false;
        plainBuf.resize(room);
      } else if (plainLength > room || codedLength > room) {
        return -1;
      }
      if (!take(codedLength, p)) return -1;
      if (codedLength != plainLength) {
        const int32_t r = cxDecompress(plainBuf.data(), static_cast<uint16_t>(plainLength), p,
                                       static_cast<uint16_t>(codedLength), 5120);
        if (r != static_cast<int32_t>(plainLength)) return -1;
        out.insert(out.end(), plainBuf.begin(), plainBuf.begin() + plainLength);
      } else {
        out.insert(out.end(), p, p + codedLength);
      }
      written += plainLength;
      consumed += codedLength;
      if (consumed >= static_cast<uint64_t>(length)) break;
    }
  }
  if (withLength) patchU32(out, 0, static_cast<uint32_t>(written));
  return length;
}

}  // namespace indep
