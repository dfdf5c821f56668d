// LZ matcher and adaptive split coder.
//
// Stream: a 3-bit coder type, one token per literal or match (a flag bit in
// front of each), an end marker, zero bits up to the byte boundary. Bits are
// packed from the least significant bit of each byte up.
//
// The split code walks a count-ordered list of 257 symbols, halving it by
// weight and writing one bit per halving. Done literally that is a linear
// walk per bit. Here each model keeps the tail sums of its counts
// (tail[k] = counts of positions k..256) instead of the counts themselves,
// so every halving point is found by a vector scan, and the update after a
// symbol is cheap because it only ever raises the count of one position by
// one: after the symbol moves to the front of its run of equal counts, the
// net change is +1 at the run's first position i, i.e. +1 on tail[0..i] --
// a few words for the frequent symbols, which stand at the front.
// Each halving point is first looked up where the same place of the code
// tree split last time (checking it takes two loads, and one raised count
// seldom moves a split), and only searched for when that is no longer it.
// The streams are bit for bit those of the plain algorithm.
#include "compress/cx.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kModelWords = 772;  // tail[258], symbolAt[257], positionOf[257]
static_assert(kModelWords * 2 == kCxModelBytes, "model size is part of the depth formula");
constexpr int kMaxMatch = 257;

// Split points seen before, by place in the code tree (a place's number is
// 1 followed by the bits that lead to it; the first kHintDepth levels are
// kept). A raised count seldom moves a split, and then mostly by one
// position, so the split last found at a place is nearly always still right;
// checking it costs two loads where a search costs a scan, and a wrong one
// only starts the search. The checks make any stored value safe.
constexpr int kHintDepth = 10;
constexpr uint32_t kHintNodes = 1u << kHintDepth;

struct Model {
  uint16_t* tail;        // tail[k]: sum of the counts at positions k..256; tail[0]: total
  uint16_t* symbolAt;    // symbol standing at each position
  uint16_t* positionOf;  // position of each symbol
  uint16_t* hint;        // kHintNodes split points, by tree place
};

struct SplitHints {
  uint16_t hint[kHintNodes];
};

Model modelAt(uint16_t* words, SplitHints* hints) {
  return Model{words, words + 258, words + 258 + 257, hints->hint};
}

void initModel(const Model& m) {
  for (int k = 0; k <= kCxSymbols; ++k) m.tail[k] = static_cast<uint16_t>(kCxSymbols - k);
  for (int p = 0; p < kCxSymbols; ++p) {
    m.symbolAt[p] = static_cast<uint16_t>(p);
    m.positionOf[p] = static_cast<uint16_t>(p);
  }
}

inline uint32_t countAt(const uint16_t* tail, int p) { return static_cast<uint32_t>(tail[p] - tail[p + 1]); }

// tail[0..last] += 1. Whole blocks of eight, then one block with only its
// first lanes raised (the rest of the block is written back unchanged; it
// lies inside the model's words), so that no loop of varying length is left
// to mispredict.
inline void raiseHead(uint16_t* tail, int last) {
#if defined(__SSE2__)
  alignas(16) static const uint16_t kLanes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const int count = last + 1;
  const __m128i one = _mm_set1_epi16(1);
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(tail + k);
    _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), one));
  }
  const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 8 - (count - k)));
  __m128i* p = reinterpret_cast<__m128i*>(tail + k);
  _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), part));
#else
  for (int k = 0; k <= last; ++k) tail[k] = static_cast<uint16_t>(tail[k] + 1);
#endif
}

#if defined(__SSE2__)
// First position of the run of count c that ends at p. The counts fall
// (weakly) along the list, so for q <= p: tail[q] - tail[p] == (p - q) * c
// exactly when q lies in the run, and before the run the left side is
// larger; either way (p - q) * c stays below 65536, so 16-bit lanes hold it
// exactly. Blocks of sixteen sums at offsets that are multiples of eight
// (where raiseHead stores, so the loads are served by those stores), from
// the block holding p backwards; a block whose first lane is still in the
// run sends the search on. Lanes after p are masked off; the block holding
// p may read up to tail[271], inside the model's words.
inline int runStart(const uint16_t* tail, int p, uint32_t c) {
  const __m128i iota0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i iota1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i count = _mm_set1_epi16(static_cast<short>(c));
  const __m128i atP = _mm_set1_epi16(static_cast<short>(tail[p]));
  int base = p & ~15;
  unsigned valid = (2u << (p - base)) - 1u;
  for (;;) {
    const __m128i delta = _mm_set1_epi16(static_cast<short>(p - base));
    const __m128i t0 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + base)), atP);
    const __m128i t1 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + base + 8)), atP);
    const __m128i w0 = _mm_mullo_epi16(_mm_sub_epi16(delta, iota0), count);
    const __m128i w1 = _mm_mullo_epi16(_mm_sub_epi16(delta, iota1), count);
    const __m128i in = _mm_packs_epi16(_mm_cmpeq_epi16(t0, w0), _mm_cmpeq_epi16(t1, w1));
    const unsigned run = static_cast<unsigned>(_mm_movemask_epi8(in)) & valid;
    // No lane in the run: it starts at the next block.
    if ((run & 1u) == 0 || base == 0) return base + __builtin_ctz(run | 0x10000u);
    base -= 16;
    valid = 0xFFFFu;
  }
}
#endif

// Raises the count at position p by one and moves its symbol to the front of
// the run of positions that had the same count. Answers false (and changes
// nothing) when the total would no longer fit 16 bits, which no stream of at
// most 65000 bytes can cause.
inline bool updatePosition(const Model& m, int p) {
  uint16_t* tail = m.tail;
  if (tail[0] == 0xFFFF) return false;
  int i = p;
  if (p > 0) {
    const uint32_t c = countAt(tail, p);
    if (countAt(tail, p - 1) == c) {
#if defined(__SSE2__)
      i = runStart(tail, p, c);
#else
      // Find the first position of the run of count c: gallop back, then bisect.
      int hi = p - 1;  // count c
      int lo = -1;     // count > c, or before the list
      int step = 1;
      for (;;) {
        const int k = hi - step;
        if (k < 0) break;
        if (countAt(tail, k) > c) {
          lo = k;
          break;
        }
        hi = k;
        step <<= 1;
      }
      while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (countAt(tail, mid) > c)
          lo = mid;
        else
          hi = mid;
      }
      i = hi;
#endif
      const uint16_t s = m.symbolAt[p];
      const uint16_t t = m.symbolAt[i];
      m.symbolAt[i] = s;
      m.symbolAt[p] = t;
      m.positionOf[s] = static_cast<uint16_t>(i);
      m.positionOf[t] = static_cast<uint16_t>(p);
    }
  }
  raiseHead(tail, i);
  return true;
}

// Smallest j >= a with tail[j] <= x. tail[257] is 0, so the scan ends there
// at the latest; in a split it ends inside the range being split. The split
// point usually lies close to the front of the range, where the large counts
// stand: often at a itself (one scalar compare, the shortest chain from one
// halving to the next), else a forward scan of sixteen sums at a time
// settles most searches at once with a well predicted loop branch
// (bisection, branchy or not, loses to it: its loads form a chain). A block
// read past index 257 stays inside the model's words.
inline int firstAtMost(const uint16_t* tail, uint32_t x, int a) {
  if (tail[a] <= x) return a;
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi16(static_cast<short>(x));
  const __m128i zero = _mm_setzero_si128();
  for (int k = a;; k += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k + 8));
    // tail - x saturates to 0 exactly where tail <= x.
    const __m128i e0 = _mm_cmpeq_epi16(_mm_subs_epu16(v0, limit), zero);
    const __m128i e1 = _mm_cmpeq_epi16(_mm_subs_epu16(v1, limit), zero);
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
    if (m != 0) return k + __builtin_ctz(m);
  }
#else
  int k = a;
  while (tail[k] > x) ++k;
  return k;
#endif
}

// The split point of the range [lo, hi) whose limit is x: the first j > lo
// with tail[j] <= x, which lies below hi. Because tail falls strictly and
// tail[lo] > x, a j with tail[j] <= x < tail[j - 1] is that point, wherever
// it came from; hints always hold some position 1..256, so both loads stay
// inside the counts.
inline bool isSplit(const uint16_t* tail, uint32_t x, uint32_t j) { return tail[j] <= x && tail[j - 1] > x; }

// The search when the hint at tree place `node` (below kHintNodes) was
// wrong; the hint is corrected.
__attribute__((noinline)) int searchSplit(const Model& m, uint32_t x, int lo, uint32_t node) {
  const uint16_t* tail = m.tail;
  uint16_t& slot = m.hint[node];
  int j = slot;
  if (j > lo && tail[j] <= x) {
    // Past the split; one step back is the usual case.
    j = j - 1 > lo && tail[j - 2] > x ? j - 1 : firstAtMost(tail, x, lo + 1);
  } else {
    // Before the split (or no hint in the range): search on from there.
    j = firstAtMost(tail, x, j > lo ? j + 1 : lo + 1);
  }
  slot = static_cast<uint16_t>(j);
  return j;
}

inline int findSplit(const Model& m, uint32_t x, int lo, uint32_t node) {
  if (node >= kHintNodes) return firstAtMost(m.tail, x, lo + 1);
  const uint32_t j = m.hint[node];
  return isSplit(m.tail, x, j) ? static_cast<int>(j) : searchSplit(m, x, lo, node);
}

void pretrain(int type, const Model* models) {
  if (type == 1) {
    const Model& d = models[0];
    for (int r = 0; r < 4; ++r) updatePosition(d, 1);
    for (int r = 0; r < 3; ++r) updatePosition(d, 2);
    for (int r = 0; r < 2; ++r) updatePosition(d, 3);
  } else if (type >= 2) {
    for (int r = 0; r < 64; ++r) updatePosition(models[0], 0);
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 4; ++r) updatePosition(models[1], p);
  }
}

int modelCount(int type) { return type == 0 ? 0 : (type == 3 ? 3 : 2); }

// Lays out, initialises and pre-trains the models of a coder type.
void setUpModels(int type, uint16_t* work, SplitHints* hints, Model* models) {
  const int m = modelCount(type);
  for (int i = 0; i < m; ++i) {
    models[i] = modelAt(work + i * kModelWords, &hints[i]);
    initModel(models[i]);
    // Any split point 1..256 keeps a check inside the counts; none is
    // trusted before it has been checked.
    for (uint16_t& h : hints[i].hint) h = 1;
  }
  pretrain(type, models);
}

// ---- Bit output ---------------------------------------------------------------

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

struct BitWriter {
  uint8_t* out;
  size_t bytes = 0;   // whole bytes stored
  uint64_t acc = 0;   // pending bits, lowest first
  int pending = 0;    // 0..31

  explicit BitWriter(uint8_t* o) : out(o) {}

  inline void put(uint32_t value, int n) {  // n <= 32, value < 2^n
    acc |= static_cast<uint64_t>(value) << pending;
    pending += n;
    if (pending >= 32) {
      store32(out + bytes, static_cast<uint32_t>(acc));
      bytes += 4;
      acc >>= 32;
      pending -= 32;
    }
  }
  // Bytes that lie wholly before the one being filled.
  size_t completeBytes() const { return bytes + static_cast<size_t>(pending >> 3); }
  size_t finish() {
    while (pending > 0) {
      out[bytes++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      pending -= 8;
    }
    pending = 0;
    return bytes;
  }
};

inline void encodeSymbol(BitWriter& bw, const Model& m, int symbol) {
  // The range [lo, hi) holds tailLo - tailHi; each halving adds positions
  // from lo until they reach half of it, i.e. finds the first j whose tail
  // sum is at most tailLo - half. Whether target lies at or after that j
  // is known from x alone: tail[target] <= x.
  const uint16_t* tail = m.tail;
  const int target = m.positionOf[symbol];
  const uint32_t atTarget = tail[target];
  int lo = 0;
  int hi = kCxSymbols;
  uint32_t tailLo = tail[0];
  uint32_t tailHi = 0;
  uint32_t node = 1;
  // No code is longer than 40 bits (see decodeSymbol), so it is put whole.
  uint64_t code = 0;  // bits of this symbol, first lowest
  int length = 0;
  while (hi - lo > 1) {
    const uint32_t x = tailLo - ((tailLo - tailHi) >> 1);
    const int j = findSplit(m, x, lo, node);
    // Without branches: which way the code goes cannot be foretold.
    const uint32_t bit = atTarget <= x ? 1u : 0u;
    const uint32_t atJ = tail[j];
    code |= static_cast<uint64_t>(bit) << length;
    lo = bit ? j : lo;
    hi = bit ? hi : j;
    tailLo = bit ? atJ : tailLo;
    tailHi = bit ? tailHi : atJ;
    node = node < kHintNodes ? 2 * node + bit : node;  // deeper places keep no hint
    ++length;
  }
  if (length <= 32) {
    bw.put(static_cast<uint32_t>(code), length);
  } else {
    bw.put(static_cast<uint32_t>(code), 32);
    bw.put(static_cast<uint32_t>(code >> 32), length - 32);
  }
  updatePosition(m, target);
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Length of the common run of a and b, at most limit.
inline int matchLength(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return n + (__builtin_ctzll(x) >> 3);
#else
      break;
#endif
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

template <int Type>
inline void encodeMatch(BitWriter& bw, const Model* models, int length, int distance) {
  const uint32_t hi = static_cast<uint32_t>(distance) >> 8;
  const uint32_t lo = static_cast<uint32_t>(distance) & 0xFF;
  bw.put(1, 1);
  if constexpr (Type == 0) {
    if (hi == 0) {
      bw.put(0, 1);
    } else {
      bw.put(1, 1);
      bw.put(hi, 8);
    }
    if (length <= 8) {
      bw.put(static_cast<uint32_t>(length - 2), 3);
    } else {
      bw.put(7, 3);
      bw.put(static_cast<uint32_t>(length - 2), 8);
    }
  } else if constexpr (Type == 1) {
    if (hi == 0) {
      bw.put(0, 1);
    } else {
      bw.put(1, 1);
      encodeSymbol(bw, models[0], static_cast<int>(hi));
    }
    if (length <= 8) {
      bw.put(static_cast<uint32_t>(length - 2), 3);
    } else {
      bw.put(7, 3);
      encodeSymbol(bw, models[1], length - 2);
    }
  } else {
    encodeSymbol(bw, models[0], static_cast<int>(hi));
    encodeSymbol(bw, models[1], length - 2);
  }
  bw.put(lo, 8);
}

template <int Type>
inline void encodeEnd(BitWriter& bw, const Model* models) {
  bw.put(1, 1);
  if constexpr (Type == 0) {
    bw.put(1, 1);
    bw.put(0, 8);
  } else if constexpr (Type == 1) {
    bw.put(1, 1);
    encodeSymbol(bw, models[0], kCxEndSymbol);
  } else {
    encodeSymbol(bw, models[0], kCxEndSymbol);
  }
}

// Bits 0..n-1 of a two-word mask (n <= 128).
inline void lowBits(uint64_t out[2], int n) {
  out[0] = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  out[1] = n <= 64 ? 0 : (n >= 128 ? ~uint64_t{0} : (uint64_t{1} << (n - 64)) - 1);
}

// Visits the set bits of one word, from the highest down, as base + bit;
// stops when visit answers true.
template <typename Visit>
inline bool visitWord(uint64_t bits, int base, Visit&& visit) {
  while (bits != 0) {
    const int bit = 63 - __builtin_clzll(bits);
    if (visit(base + bit)) return true;
    bits &= ~(uint64_t{1} << bit);
  }
  return false;
}

// The three masks at once: slots sharing the first two, three and four
// bytes with pos (given as the pair's quotient and the third and fourth
// bytes).
inline void slotMasks(uint64_t m2[2], uint64_t m3[2], uint64_t m4[2], int depth, const uint8_t* pair,
                      uint8_t q, const uint8_t* third, uint8_t b2, const uint8_t* fourth, uint8_t b3) {
  m2[0] = m2[1] = m3[0] = m3[1] = m4[0] = m4[1] = 0;
#if defined(__SSE2__)
  const __m128i want0 = _mm_set1_epi8(static_cast<char>(q));
  const __m128i want1 = _mm_set1_epi8(static_cast<char>(b2));
  const __m128i want2 = _mm_set1_epi8(static_cast<char>(b3));
  for (int b = 0; b < depth; b += 16) {
    const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + b)), want0);
    const __m128i e3 =
        _mm_and_si128(e2, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(third + b)), want1));
    const __m128i e4 =
        _mm_and_si128(e3, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fourth + b)), want2));
    const int w = b >> 6;
    const int s = b & 63;
    m2[w] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e2))) << s;
    m3[w] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e3))) << s;
    m4[w] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e4))) << s;
  }
#else
  for (int b = 0; b < depth; ++b) {
    const uint64_t bit = uint64_t{1} << (b & 63);
    if (pair[b] != q) continue;
    m2[b >> 6] |= bit;
    if (third[b] != b2) continue;
    m3[b >> 6] |= bit;
    if (fourth[b] == b3) m4[b >> 6] |= bit;
  }
#endif
}

// Largest bucket depth times bucket count over all levels and work sizes:
// H * D <= (65500 - 1544 m) / 2.
constexpr size_t kMaxSlots = 32768;

// The matcher's view of each slot, kept beside the ring on the stack: the
// quotient by H of the slot's first two bytes (their remainder is the bucket
// number, so equal quotients within a bucket mean equal pairs), and its third
// and fourth bytes. Vector compares over a bucket then give exactly the
// candidates that share 2, 3 or 4 leading bytes with pos.
struct SlotMarks {
  alignas(16) uint8_t pair[kMaxSlots + 16];
  alignas(16) uint8_t third[kMaxSlots + 16];
  alignas(16) uint8_t fourth[kMaxSlots + 16];
};

// The whole compressor for one coder type and bucket count. Answers the
// stream length.
//
// The ring walk's result is the most recent of the longest candidates (a
// best length of 1 changes nothing, so only candidates sharing the first two
// bytes count). It is found in two steps that give the same answer:
//  1. the candidates sharing four bytes, newest first, as the walk would take
//     them; when one reaches length 4 or more, no other candidate can win;
//  2. otherwise no candidate is longer than 3: the newest with length 3 if
//     there is one, else the newest with length 2.
template <int Type, int H>
size_t encode(uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t n, uint16_t* work,
              int depth) {
  static_assert(65535 / H < 0xFF, "quotients must never equal the empty mark");
  Model models[3];
  SplitHints hints[3];
  const int m = modelCount(Type);
  setUpModels(Type, work, hints, models);
  uint16_t* heads = work + m * kModelWords;
  uint16_t* slots = heads + H;
  const int D = depth;
  const size_t slotCount = static_cast<size_t>(H) * static_cast<size_t>(D);
  std::memset(heads, 0, sizeof(uint16_t) * H);
  std::memset(slots, 0xFF, sizeof(uint16_t) * slotCount);  // 0xFFFF: empty
  SlotMarks marks;
  std::memset(marks.pair, 0xFF, slotCount + 16);  // empty slots match no pair
  std::memset(marks.third, 0, slotCount + 16);
  std::memset(marks.fourth, 0, slotCount + 16);

  BitWriter bw(out);
  bw.put(static_cast<uint32_t>(Type), 3);

  uint32_t pos = 0;
  while (pos < n) {
    if (bw.completeBytes() >= outLimit) break;
    const uint32_t start = pos;
    int bestLen = 0;
    uint32_t bestPos = 0;
    const int maxHere = static_cast<int>(n - pos < kMaxMatch ? n - pos : kMaxMatch);
    if (maxHere >= 2) {
      const uint32_t v = in[pos] + 256u * in[pos + 1];
      const uint32_t h = v % H;
      const uint8_t q = static_cast<uint8_t>(v / H);
      const uint32_t base = h * static_cast<uint32_t>(D);
      const uint16_t* bucket = slots + base;
      const uint8_t* here = in + pos;
      const int head = heads[h];
      // Newest first: from the slot before the head down to 0, then from the
      // last slot down to the head (bits from D up are not slots).
      uint64_t newer[2];
      uint64_t inRing[2];
      lowBits(newer, head);
      lowBits(inRing, D);
      auto walk = [&](const uint64_t mask[2], auto&& visit) {
        const uint64_t n0 = mask[0] & newer[0];
        const uint64_t n1 = mask[1] & newer[1];
        const uint64_t o0 = mask[0] & inRing[0] & ~newer[0];
        const uint64_t o1 = mask[1] & inRing[1] & ~newer[1];
        if ((n0 | n1 | o0 | o1) == 0) return;
        if (visitWord(n1, 64, visit) || visitWord(n0, 0, visit) || visitWord(o1, 64, visit)) return;
        visitWord(o0, 0, visit);
      };
      uint64_t mask2[2];
      uint64_t mask3[2];
      uint64_t mask4[2];
      slotMasks(mask2, mask3, mask4, D, marks.pair + base, q, marks.third + base, maxHere >= 3 ? here[2] : 0,
                marks.fourth + base, maxHere >= 4 ? here[3] : 0);
      if (maxHere >= 4) {
        bestLen = 1;
        walk(mask4, [&](int k) {
          const uint32_t c = bucket[k];
          const int room = static_cast<int>(pos - c);
          const int limit = room < maxHere ? room : maxHere;
          if (limit <= bestLen) return false;
          const uint8_t* cand = in + c;
          if (cand[bestLen] != here[bestLen]) return false;
          const int len = limit <= 4 ? limit : 4 + matchLength(cand + 4, here + 4, limit - 4);
          if (len > bestLen) {
            bestLen = len;
            bestPos = c;
            // Nothing can be longer than what is left of the input.
            if (bestLen == maxHere) return true;
          }
          return false;
        });
        if (bestLen < 4) bestLen = 0;
      }
      if (bestLen == 0) {
        auto newestWithRoom = [&](const uint64_t mask[2], int length) {
          walk(mask, [&](int k) {
            const uint32_t c = bucket[k];
            if (static_cast<int>(pos - c) < length) return false;
            bestLen = length;
            bestPos = c;
            return true;
          });
        };
        if (maxHere >= 3) {
          newestWithRoom(mask3, 3);
        }
        if (bestLen == 0) newestWithRoom(mask2, 2);
      }
    }
    if (bestLen < 2 || (bestLen == 2 && pos - bestPos > 256)) {
      bw.put(0, 1);
      if constexpr (Type == 3)
        encodeSymbol(bw, models[2], in[pos]);
      else
        bw.put(in[pos], 8);
      pos += 1;
    } else {
      encodeMatch<Type>(bw, models, bestLen, static_cast<int>(pos - bestPos));
      pos += static_cast<uint32_t>(bestLen);
    }
    // Make the positions of this token findable. The last position's hash
    // needs the byte after the input; it is never looked up, so 0 will do
    // (nor can a candidate that near the end have a length of 3 or more, so
    // the zeros standing for its missing third and fourth bytes are never
    // trusted).
    auto insert = [&](uint32_t p, uint32_t b0, uint32_t b1, uint8_t b2, uint8_t b3) {
      const uint32_t v = b0 + 256u * b1;
      const uint32_t h = v % H;
      uint16_t& head = heads[h];
      const uint32_t at = h * static_cast<uint32_t>(D) + head;
      slots[at] = static_cast<uint16_t>(p);
      marks.pair[at] = static_cast<uint8_t>(v / H);
      marks.third[at] = b2;
      marks.fourth[at] = b3;
      head = static_cast<uint16_t>(head + 1 == D ? 0 : head + 1);
    };
    const uint32_t fastEnd = pos + 3 <= n ? pos : (n >= 3 ? n - 3 : 0);
    uint32_t p = start;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; p < fastEnd; ++p) {
      uint32_t four;  // in[p..p+3], first byte lowest
      std::memcpy(&four, in + p, 4);
      insert(p, four & 0xFF, (four >> 8) & 0xFF, static_cast<uint8_t>(four >> 16), static_cast<uint8_t>(four >> 24));
    }
#else
    for (; p < fastEnd; ++p) insert(p, in[p], in[p + 1], in[p + 2], in[p + 3]);
#endif
    for (; p < pos; ++p)
      insert(p, in[p], p + 1 < n ? in[p + 1] : 0u, p + 2 < n ? in[p + 2] : 0, p + 3 < n ? in[p + 3] : 0);
  }
  encodeEnd<Type>(bw, models);
  return bw.finish();
}

// ---- Bit input ------------------------------------------------------------------

// Reads bits past the end of the input as zeros, never touching memory
// there; the decoder rejects any token that needed such bits.
struct BitReader {
  const uint8_t* in;
  size_t length;
  size_t next = 0;     // next byte to load (may pass length: virtual zero bytes)
  uint64_t window = 0;
  int avail = 0;

  BitReader(const uint8_t* i, size_t len) : in(i), length(len) {}

  inline void refill() {
    if (next + 8 <= length) {
      window |= load64(in + next) << avail;
      const int take = (63 - avail) >> 3;
      next += static_cast<size_t>(take);
      avail += take * 8;
    } else {
      while (avail <= 56) {
        const uint64_t b = next < length ? in[next] : 0u;
        window |= b << avail;
        ++next;
        avail += 8;
      }
    }
  }
  inline uint32_t bit() {
    if (avail == 0) refill();
    const uint32_t v = static_cast<uint32_t>(window & 1u);
    window >>= 1;
    --avail;
    return v;
  }
  inline uint32_t bits(int n) {  // n <= 8
    if (avail < n) refill();
    const uint32_t v = static_cast<uint32_t>(window & ((1u << n) - 1u));
    window >>= n;
    avail -= n;
    return v;
  }
  // Position of the next bit to read.
  uint64_t position() const { return static_cast<uint64_t>(next) * 8u - static_cast<uint64_t>(avail); }
  bool overran() const { return position() > static_cast<uint64_t>(length) * 8u; }
};

// Answers the symbol, or -1 when the model cannot count it any more.
inline int decodeSymbol(BitReader& br, const Model& m) {
  const uint16_t* tail = m.tail;
  int lo = 0;
  int hi = kCxSymbols;
  uint32_t tailLo = tail[0];
  uint32_t tailHi = 0;
  uint32_t node = 1;
  // Each halving leaves at most three quarters of the weight (or enters a
  // range of two positions) and the total stays below 65536, so no code is
  // longer than 40 bits: one refill holds the whole of it.
  if (br.avail < 48) br.refill();
  uint64_t w = br.window;
  int used = 0;
  while (hi - lo > 1) {
    const uint32_t x = tailLo - ((tailLo - tailHi) >> 1);
    const int j = findSplit(m, x, lo, node);
    const uint32_t bit = static_cast<uint32_t>(w & 1u);
    w >>= 1;
    ++used;
    const uint32_t atJ = tail[j];
    lo = bit ? j : lo;
    hi = bit ? hi : j;
    tailLo = bit ? atJ : tailLo;
    tailHi = bit ? tailHi : atJ;
    node = node < kHintNodes ? 2 * node + bit : node;  // deeper places keep no hint
  }
  if (used > br.avail) return -1;  // cannot happen (see above); keeps the reader sound
  br.window = w;
  br.avail -= used;
  const int symbol = m.symbolAt[lo];
  if (!updatePosition(m, lo)) return -1;
  return symbol;
}

template <int Type>
int32_t decode(uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t inLength, uint16_t* work) {
  Model models[3];
  SplitHints hints[3];
  setUpModels(Type, work, hints, models);

  BitReader br(in, inLength);
  br.bits(3);
  const uint64_t endBit = static_cast<uint64_t>(inLength) * 8u;
  uint32_t count = 0;
  for (;;) {
    if (br.bit() == 0) {
      if (count >= outLimit) return static_cast<int32_t>(count);
      int byte;
      if constexpr (Type == 3)
        byte = decodeSymbol(br, models[2]);
      else
        byte = static_cast<int>(br.bits(8));
      if (byte < 0) return kCxMalformed;
      out[count++] = static_cast<uint8_t>(byte);
    } else {
      uint32_t hi = 0;
      bool end = false;
      if constexpr (Type == 0) {
        if (br.bit()) {
          hi = br.bits(8);
          end = hi == 0;
        }
      } else if constexpr (Type == 1) {
        if (br.bit()) {
          const int s = decodeSymbol(br, models[0]);
          if (s < 0) return kCxMalformed;
          end = s == kCxEndSymbol;
          hi = static_cast<uint32_t>(s);
        }
      } else {
        const int s = decodeSymbol(br, models[0]);
        if (s < 0) return kCxMalformed;
        end = s == kCxEndSymbol;
        hi = static_cast<uint32_t>(s);
      }
      if (end) return br.overran() ? kCxMalformed : static_cast<int32_t>(count);

      uint32_t length;
      if constexpr (Type <= 1) {
        const uint32_t c = br.bits(3);
        length = c + 2;
        if (c == 7) {
          int v;
          if constexpr (Type == 0)
            v = static_cast<int>(br.bits(8));
          else
            v = decodeSymbol(br, models[1]);
          if (v < 0) return kCxMalformed;
          length = static_cast<uint32_t>(v) + 2;
        }
      } else {
        const int v = decodeSymbol(br, models[1]);
        if (v < 0) return kCxMalformed;
        length = static_cast<uint32_t>(v) + 2;
      }
      const uint32_t distance = hi * 256u + br.bits(8);
      // Distance 0 would copy bytes onto themselves, i.e. hand back whatever
      // the buffer held before: no encoder writes it.
      if (distance > count || distance == 0) return kCxMalformed;
      if (count + length > outLimit) {
        if (br.overran()) return kCxMalformed;
        for (uint32_t i = count; i < outLimit; ++i) out[i] = out[i - distance];
        return static_cast<int32_t>(outLimit);
      }
      uint8_t* dst = out + count;
      const uint8_t* src = dst - distance;
      if (distance >= length) {
        std::memcpy(dst, src, length);
      } else {
        for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      count += length;
    }
    if (br.position() >= endBit) return kCxMalformed;
  }
}

constexpr int kBuckets[4] = {0, 1511, 337, 337};

size_t encodeLevel(int level, uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t n,
                   uint16_t* work, int depth) {
  switch (level) {
    case 1: return encode<0, 1511>(out, outLimit, in, n, work, depth);
    case 2: return encode<1, 337>(out, outLimit, in, n, work, depth);
    default: return encode<3, 337>(out, outLimit, in, n, work, depth);
  }
}

}  // namespace

int cxBucketCount(int level) { return level >= 1 && level <= 3 ? kBuckets[level] : 0; }

int cxBucketDepth(int level, uint16_t workSize) {
  if (level < 1 || level > 3) return 0;
  if (workSize < kCxMinCompressWork || workSize > kCxMaxCompressWork) return 0;
  const int m = level == 1 ? 0 : (level == 2 ? 2 : 3);
  const int h = kBuckets[level];
  return (static_cast<int>(workSize) - static_cast<int>(kCxModelBytes) * m) / (2 * h) - 1;
}

uint16_t cxCompress(int16_t level, uint8_t* out, uint16_t outLimit, const uint8_t* in,
                    uint16_t inLength, uint16_t* work, uint16_t workSize) {
  if (level < 1 || level > 3) return kCxBadLevel;
  if (workSize < kCxMinCompressWork || workSize > kCxMaxCompressWork) return kCxBadWork;
  if (inLength > kCxMaxLength || outLimit > kCxMaxLength) return kCxBadLength;
  const size_t length = encodeLevel(level, out, outLimit, in, inLength, work, cxBucketDepth(level, workSize));
  return static_cast<uint16_t>(length < inLength ? length : inLength);
}

int32_t cxCompressWhole(int16_t level, uint8_t* out, const uint8_t* in, uint16_t inLength,
                        uint16_t* work, uint16_t workSize) {
  if (level < 1 || level > 3) return -1;
  if (workSize < kCxMinCompressWork || workSize > kCxMaxCompressWork) return -1;
  if (inLength > kCxMaxLength) return -1;
  return static_cast<int32_t>(
      encodeLevel(level, out, kCxMaxLength, in, inLength, work, cxBucketDepth(level, workSize)));
}

int32_t cxDecompress(uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                     uint16_t* work, uint16_t workSize) {
  // The coder type is only looked at when there is a byte to hold it.
  const int type = inLength > 0 ? (in[0] & 7) : 0;
  if (type > 3) return kCxBadType;
  if (workSize < kCxMinDecompressWork) return kCxSmallWork;
  if (inLength > kCxMaxLength) return kCxBadInLength;
  if (inLength == 0) return kCxMalformed;
  switch (type) {
    case 0: return decode<0>(out, outLimit, in, inLength, work);
    case 1: return decode<1>(out, outLimit, in, inLength, work);
    case 2: return decode<2>(out, outLimit, in, inLength, work);
    default: return decode<3>(out, outLimit, in, inLength, work);
  }
}
