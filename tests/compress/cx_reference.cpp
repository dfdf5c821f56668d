#include "compress/cx_reference.h"

#include <algorithm>

namespace reference {

void initModel(SymbolModel& m) {
  for (int p = 0; p < 257; ++p) {
    m.freq[p] = 1;
    m.symbolAt[p] = static_cast<uint16_t>(p);
    m.positionOf[p] = static_cast<uint16_t>(p);
  }
  m.total = 257;
}

void updatePosition(SymbolModel& m, int p) {
  const uint16_t s = m.symbolAt[p];
  m.freq[p]++;
  m.total++;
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

namespace {

struct Writer {
  std::vector<uint8_t> bytes;
  long bitCount = 0;
  void bit(int b) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(1 << (bitCount % 8));
    ++bitCount;
  }
  void raw(unsigned v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  long bytesBeforeCurrent() const { return bitCount / 8; }
};

void writeSymbol(Writer& w, SymbolModel& m, int s) {
  const int target = m.positionOf[s];
  int lo = 0;
  int rem = m.total;
  for (;;) {
    const int half = rem / 2;
    int sum = 0;
    int j = lo;
    while (sum < half) sum += m.freq[j++];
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

void pretrain(int type, SymbolModel* models) {
  if (type == 1) {
    for (int r = 0; r < 4; ++r) updatePosition(models[0], 1);
    for (int r = 0; r < 3; ++r) updatePosition(models[0], 2);
    for (int r = 0; r < 2; ++r) updatePosition(models[0], 3);
  } else if (type >= 2) {
    for (int r = 0; r < 64; ++r) updatePosition(models[0], 0);
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 4; ++r) updatePosition(models[1], p);
  }
}

struct Reader {
  const std::vector<uint8_t>& bytes;
  long bitPos = 0;
  int bit() {
    const long byte = bitPos / 8;
    const int b = byte < static_cast<long>(bytes.size()) ? (bytes[byte] >> (bitPos % 8)) & 1 : 0;
    ++bitPos;
    return b;
  }
  unsigned raw(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<unsigned>(bit()) << i;
    return v;
  }
};

int readSymbol(Reader& r, SymbolModel& m) {
  int lo = 0;
  int rem = m.total;
  for (;;) {
    const int half = rem / 2;
    int sum = 0;
    int j = lo;
    while (sum < half) sum += m.freq[j++];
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

std::vector<uint8_t> compress(int level, const std::vector<uint8_t>& in, int workSize, int outLimit,
                              std::vector<long>* tokenStarts) {
  const int type = level == 1 ? 0 : (level == 2 ? 1 : 3);
  const int H = level == 1 ? 1511 : 337;
  const int m = level == 1 ? 0 : (level == 2 ? 2 : 3);
  const int D = (workSize - 1544 * m) / (2 * H) - 1;
  SymbolModel models[3];
  for (auto& model : models) initModel(model);
  pretrain(type, models);
  std::vector<int> heads(H, 0);
  std::vector<int> slots(static_cast<size_t>(H) * D, 0xFFFF);
  const int n = static_cast<int>(in.size());
  auto hashAt = [&](int p) { return (in[p] + 256 * (p + 1 < n ? in[p + 1] : 0)) % H; };

  Writer w;
  w.raw(static_cast<unsigned>(type), 3);
  if (tokenStarts) tokenStarts->assign(static_cast<size_t>(n) + 1, -1);
  int pos = 0;
  while (pos < n) {
    if (w.bytesBeforeCurrent() >= outLimit) break;
    const int start = pos;
    if (tokenStarts) (*tokenStarts)[static_cast<size_t>(pos)] = w.bitCount;
    int bestLen = 0;
    int bestPos = 0;
    const int h = hashAt(pos);
    int k = heads[h];
    for (int seen = 0; seen < D; ++seen) {
      k = k == 0 ? D - 1 : k - 1;
      const int c = slots[static_cast<size_t>(h) * D + k];
      if (c == 0xFFFF) break;
      int len = 0;
      while (len < 257 && c + len < pos && pos + len < n && in[c + len] == in[pos + len]) ++len;
      if (len > bestLen) {
        bestLen = len;
        bestPos = c;
      }
      if (bestLen == 257) break;
    }
    if (bestLen < 2 || (bestLen == 2 && pos - bestPos > 256)) {
      w.bit(0);
      if (type == 3)
        writeSymbol(w, models[2], in[pos]);
      else
        w.raw(in[pos], 8);
      pos += 1;
    } else {
      const int d = pos - bestPos;
      const int hi = d / 256;
      const int lo = d % 256;
      const int L = bestLen;
      w.bit(1);
      if (type == 0) {
        if (hi == 0) {
          w.bit(0);
        } else {
          w.bit(1);
          w.raw(hi, 8);
        }
        if (L <= 8) {
          w.raw(L - 2, 3);
        } else {
          w.raw(7, 3);
          w.raw(L - 2, 8);
        }
      } else if (type == 1) {
        if (hi == 0) {
          w.bit(0);
        } else {
          w.bit(1);
          writeSymbol(w, models[0], hi);
        }
        if (L <= 8) {
          w.raw(L - 2, 3);
        } else {
          w.raw(7, 3);
          writeSymbol(w, models[1], L - 2);
        }
      } else {
        writeSymbol(w, models[0], hi);
        writeSymbol(w, models[1], L - 2);
      }
      w.raw(lo, 8);
      pos += L;
    }
    for (int p = start; p < pos; ++p) {
      const int hp = hashAt(p);
      slots[static_cast<size_t>(hp) * D + heads[hp]] = p;
      heads[hp] = heads[hp] + 1 == D ? 0 : heads[hp] + 1;
    }
  }
  if (tokenStarts) (*tokenStarts)[static_cast<size_t>(n)] = w.bitCount;
  w.bit(1);
  if (type == 0) {
    w.bit(1);
    w.raw(0, 8);
  } else if (type == 1) {
    w.bit(1);
    writeSymbol(w, models[0], 256);
  } else {
    writeSymbol(w, models[0], 256);
  }
  return w.bytes;
}

std::vector<uint8_t> writeTokens(int type, const std::vector<Token>& tokens, bool endMarker) {
  SymbolModel models[3];
  for (auto& model : models) initModel(model);
  pretrain(type, models);
  Writer w;
  w.raw(static_cast<unsigned>(type), 3);
  for (const Token& t : tokens) {
    if (!t.match) {
      w.bit(0);
      if (type == 3)
        writeSymbol(w, models[2], t.literal);
      else
        w.raw(static_cast<unsigned>(t.literal), 8);
      continue;
    }
    w.bit(1);
    if (type <= 1) {
      if (t.hi == 0) {
        w.bit(0);
      } else {
        w.bit(1);
        if (type == 0)
          w.raw(static_cast<unsigned>(t.hi), 8);
        else
          writeSymbol(w, models[0], t.hi);
      }
      if (t.lengthValue < 7) {
        w.raw(static_cast<unsigned>(t.lengthValue), 3);
      } else {
        w.raw(7, 3);
        if (type == 0)
          w.raw(static_cast<unsigned>(t.lengthValue), 8);
        else
          writeSymbol(w, models[1], t.lengthValue);
      }
    } else {
      writeSymbol(w, models[0], t.hi);
      writeSymbol(w, models[1], t.lengthValue);
    }
    w.raw(static_cast<unsigned>(t.lo), 8);
  }
  if (endMarker) {
    w.bit(1);
    if (type == 0) {
      w.bit(1);
      w.raw(0, 8);
    } else if (type == 1) {
      w.bit(1);
      writeSymbol(w, models[0], 256);
    } else {
      writeSymbol(w, models[0], 256);
    }
  }
  return w.bytes;
}

std::vector<uint8_t> decompress(const std::vector<uint8_t>& in, int outLimit, int& code) {
  std::vector<uint8_t> out;
  code = 0;
  if (in.empty()) {
    code = -1;
    return out;
  }
  Reader r{in};
  const int type = static_cast<int>(r.raw(3));
  if (type > 3) {
    code = -2;
    return out;
  }
  SymbolModel models[3];
  for (auto& model : models) initModel(model);
  pretrain(type, models);
  const long endBit = static_cast<long>(in.size()) * 8;
  for (;;) {
    if (r.bit() == 0) {
      if (static_cast<int>(out.size()) >= outLimit) break;
      out.push_back(static_cast<uint8_t>(type == 3 ? readSymbol(r, models[2]) : r.raw(8)));
    } else {
      int hi = 0;
      bool end = false;
      if (type == 0) {
        if (r.bit()) {
          hi = static_cast<int>(r.raw(8));
          end = hi == 0;
        }
      } else if (type == 1) {
        if (r.bit()) {
          hi = readSymbol(r, models[0]);
          end = hi == 256;
        }
      } else {
        hi = readSymbol(r, models[0]);
        end = hi == 256;
      }
      if (end) {
        if (r.bitPos > endBit) code = -1;
        break;
      }
      int L;
      if (type <= 1) {
        const int c = static_cast<int>(r.raw(3));
        L = c + 2;
        if (c == 7) L = (type == 0 ? static_cast<int>(r.raw(8)) : readSymbol(r, models[1])) + 2;
      } else {
        L = readSymbol(r, models[1]) + 2;
      }
      const int d = hi * 256 + static_cast<int>(r.raw(8));
      const int count = static_cast<int>(out.size());
      if (d > count || d == 0) {
        code = -1;
        break;
      }
      if (count + L > outLimit) {
        if (r.bitPos > endBit) {
          code = -1;
          break;
        }
        for (int i = count; i < outLimit; ++i) out.push_back(out[i - d]);
        break;
      }
      for (int i = 0; i < L; ++i) out.push_back(out[count - d + i]);
    }
    if (r.bitPos >= endBit) {
      code = -1;
      break;
    }
  }
  if (code < 0) out.clear();
  return out;
}

}  // namespace reference
