// The adaptive split-code model: a count-ordered list of 257 symbols and
// the halvings its counts define. Internal to the coder (compress/cx.cpp).
//
// The code of a symbol comes from halving the list by weight again and again
// (one bit per halving) down to the symbol's position. Done literally that is
// a walk over the list per bit. Here:
//
//  - Counts are kept beside their tail sums (the counts from a position to
//    the end of the list) in two levels: within blocks of sixteen positions,
//    and per block. A tail sum is two loads; a halving point is the first
//    position whose tail sum is at most the range's limit, found block by
//    block with vector compares; and the update after a symbol, which only
//    ever raises the count of one position by one (after the symbol moves to
//    the front of its run of equal counts, the net change is +1 at the run's
//    first position), is a fixed handful of vector adds.
//  - Each place of the code tree (the first kHintDepth levels) remembers the
//    split point last found there. One raised count seldom moves a split,
//    so checking the remembered one (two loads) nearly always settles the
//    halving; only a wrong one starts a search.
//
// The streams are bit for bit those of the plain algorithm.
#ifndef VEKMAR_COMPRESS_SPLIT_MODEL_H
#define VEKMAR_COMPRESS_SPLIT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compress/cx.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cx_detail {

// Each halving of a range of three or more positions leaves at most three
// quarters of its weight on either side, or a range of two, and the total
// stays below 65536: no code is longer than 40 bits.
constexpr int kMaxCodeLength = 40;

constexpr int kBlock = 16;
constexpr int kBlocks = (kCxSymbols + kBlock - 1) / kBlock;  // 17; the last holds position 256 only
constexpr int kPadded = kBlocks * kBlock;                    // 272

// Split points seen before, by place in the code tree (a place's number is
// 1 followed by the bits that lead to it; the first kHintDepth levels are
// kept). A raised count seldom moves a split, and then mostly by one
// position, so the split last found at a place is nearly always still
// right; checking it costs a few loads where a search costs a scan, and a
// wrong one only starts the search. The checks make any stored value safe.
constexpr int kHintDepth = 10;
constexpr uint32_t kHintNodes = 1u << kHintDepth;

// Layout of a remembered code word (Model::lastCode). The length is kept
// beside the bits rather than marked by a bit above them: finding the
// highest set bit is a slow instruction on some processors, and the length
// is the first thing the encoder needs.
constexpr int kCodeLengthBits = 5;
constexpr uint32_t kCodeLengthMask = (1u << kCodeLengthBits) - 1u;
constexpr int kLongestKeptCode = 32 - kCodeLengthBits;

struct Model {
  // count[p] of the symbol at position p; 0 past the list.
  alignas(16) uint16_t count[kPadded];
  // inner[k]: the counts from k to the end of k's block.
  alignas(16) uint16_t inner[kPadded];
  // blockTail[b]: the counts of blocks b.. to the end; 0 from kBlocks on.
  alignas(16) uint16_t blockTail[24];
  uint16_t symbolAt[kCxSymbols];
  uint16_t positionOf[kCxSymbols];
  uint8_t hint[kHintNodes];  // split points 1..256 less one, by tree place
  // The code word last written for each position: its length in the low
  // kCodeLengthBits bits, its bits above them, first bit lowest; 0 when there
  // is none (or it was longer than kLongestKeptCode bits). Only a guess at the
  // next one: the encoder checks every bit.
  uint32_t lastCode[kCxSymbols];

  // Counts of positions k..256 (k <= 257); tail(0) is the total.
  // (The block is reckoned in size_t, so that its + 1 goes into the load.)
  uint32_t tail(uint32_t k) const { return static_cast<uint32_t>(inner[k]) + blockTail[(size_t{k} >> 4) + 1]; }
  uint32_t total() const { return tail(0); }
};

// The limit of the halving of a range whose tail sums are tailLo and tailHi
// (tailLo >= tailHi): tailLo less half the range's weight, rounded down,
// which is the rounded-up mean of the two, one instruction shorter than
// tailLo - ((tailLo - tailHi) >> 1). No sum passes 2 * 65535 + 1.
inline uint32_t halvingLimit(uint32_t tailLo, uint32_t tailHi) { return (tailLo + tailHi + 1u) >> 1; }

#if defined(__SSE2__)
// Lanes 0..n-1 set to one (n = 0..16), as two vectors.
inline void firstLanes(int n, __m128i& low, __m128i& high) {
  alignas(16) static const uint16_t kOnes[48] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Lanes k < n read kOnes[32 - n + k], which is 1 exactly for k < n.
  low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 32 - n));
  high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 40 - n));
}
#endif

// Row b: ones in lanes 0..b of the block tails.
struct BlockOnes {
  alignas(16) uint16_t lanes[kBlocks][24];
};
constexpr BlockOnes makeBlockOnes() {
  BlockOnes t{};
  for (int b = 0; b < kBlocks; ++b)
    for (int k = 0; k <= b; ++k) t.lanes[b][k] = 1;
  return t;
}
inline constexpr BlockOnes kBlockOnes = makeBlockOnes();

// count[i] += 1, keeping the tail sums.
inline void raiseCount(Model& m, int i) {
  m.count[i] = static_cast<uint16_t>(m.count[i] + 1);
  const int block = i >> 4;
#if defined(__SSE2__)
  __m128i low;
  __m128i high;
  // inner[block start .. i] += 1.
  firstLanes((i & 15) + 1, low, high);
  __m128i* in = reinterpret_cast<__m128i*>(m.inner + block * kBlock);
  _mm_store_si128(in, _mm_add_epi16(_mm_load_si128(in), low));
  _mm_store_si128(in + 1, _mm_add_epi16(_mm_load_si128(in + 1), high));
  // blockTail[0 .. block] += 1 (block <= 16, so three vectors cover it).
  const __m128i* ones = reinterpret_cast<const __m128i*>(kBlockOnes.lanes[block]);
  __m128i* bt = reinterpret_cast<__m128i*>(m.blockTail);
  _mm_store_si128(bt, _mm_add_epi16(_mm_load_si128(bt), _mm_load_si128(ones)));
  _mm_store_si128(bt + 1, _mm_add_epi16(_mm_load_si128(bt + 1), _mm_load_si128(ones + 1)));
  _mm_store_si128(bt + 2, _mm_add_epi16(_mm_load_si128(bt + 2), _mm_load_si128(ones + 2)));
#else
  for (int k = block * kBlock; k <= i; ++k) m.inner[k] = static_cast<uint16_t>(m.inner[k] + 1);
  for (int b = 0; b <= block; ++b) m.blockTail[b] = static_cast<uint16_t>(m.blockTail[b] + 1);
#endif
}

// First position of the run of count c that ends at p (p > 0, and the count
// at p - 1 is c too): one past the last position before p whose count is
// larger (counts fall along the list), or 0.
inline int runStart(const Model& m, int p, uint32_t c) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi16(static_cast<short>(c));
  const __m128i zero = _mm_setzero_si128();
  int base = (p - 1) & ~15;
  // Lanes base..p-1 of the first block looked at.
  unsigned valid = (2u << ((p - 1) - base)) - 1u;
  for (;;) {
    const __m128i* at = reinterpret_cast<const __m128i*>(m.count + base);
    // count - c is non-zero (saturating) exactly where count > c.
    const __m128i e0 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_load_si128(at), limit), zero);
    const __m128i e1 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_load_si128(at + 1), limit), zero);
    const unsigned larger = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1))) & valid;
    // Counts fall along the list, so the larger ones are the block's first
    // lanes: the run starts at the first lane that is not larger.
    if (larger != 0) return base + __builtin_ctz(~larger);
    if (base == 0) return 0;
    base -= kBlock;
    valid = 0xFFFFu;
  }
#else
  int q = p - 1;
  while (q > 0 && m.count[q - 1] == c) --q;
  return q;
#endif
}

// Smallest j >= a with tail(j) <= x; there is one, as tail(257) is 0.
// Block by block: the first block whose successors' counts are at most x
// holds it, where inner[j] <= x - (those counts).
inline int firstAtMost(const Model& m, uint32_t x, int a) {
  int block = a >> 4;
  while (m.blockTail[block + 1] > x) ++block;
  const uint32_t within = x - m.blockTail[block + 1];
  const int from = block * kBlock > a ? block * kBlock : a;
#if defined(__SSE2__)
  // inner - within saturates to 0 exactly where inner <= within; lanes
  // before `from` are masked off. When no lane passes, the next block's
  // first position (whose tail sum is blockTail[block + 1]) is the one.
  const __m128i limit = _mm_set1_epi16(static_cast<short>(within));
  const __m128i zero = _mm_setzero_si128();
  const __m128i* at = reinterpret_cast<const __m128i*>(m.inner + block * kBlock);
  const __m128i e0 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_load_si128(at), limit), zero);
  const __m128i e1 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_load_si128(at + 1), limit), zero);
  const unsigned pass =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1))) & (0xFFFFu << (from - block * kBlock));
  return block * kBlock + (pass != 0 ? __builtin_ctz(pass) : kBlock);
#else
  for (int j = from;; ++j)
    if (j % kBlock == 0 ? m.blockTail[j >> 4] <= x : m.inner[j] <= within) return j;
#endif
}

// Whether j is the split point for the limit x: tails fall strictly, so
// tail(j) <= x < tail(j - 1) makes j the first with tail(j) <= x. Hints
// always hold some position 1..256, so the loads stay inside the model.
inline bool isSplit(const Model& m, uint32_t x, uint32_t j, uint32_t atJ) {
  // One unsigned compare: x - tail(j) wraps past any count when tail(j) > x.
  return x - atJ < m.count[j - 1];
}

// The search when the hint at tree place `node` (below kHintNodes) was
// wrong; the hint is corrected.
//
// The split is the first position whose tail sum is at most x, wherever it
// lies: tail(lo) > x, so it is past lo. A wrong hint is mostly one off,
// either way about as often, so the step back and the step on are both
// looked at without a branch; only a split further off is searched for.
__attribute__((noinline)) inline uint32_t searchHinted(Model& m, uint32_t x, uint32_t lo, uint64_t node) {
  uint8_t& slot = m.hint[node];
  const uint32_t j = slot + 1u;
  const uint32_t atJ = m.tail(j);
  const uint32_t before = m.count[j - 1];                 // tail(j - 1) = atJ + before
  const uint32_t at = m.count[j];                         // tail(j + 1) = atJ - at
  const uint32_t beforeThat = m.count[j - 2 + (j == 1)];  // with j = 1, anything: tail(0) > x
  const uint32_t later = x < atJ ? 1u : 0u;               // the split is past j
  const uint32_t earlier = x >= atJ + before ? 1u : 0u;   // the split is before j
  // Further off: tail(j + 1) > x, or tail(j - 2) <= x.
  const bool far = (x + at < atJ) | (x >= atJ + before + beforeThat);
  const uint32_t split = far ? static_cast<uint32_t>(firstAtMost(m, x, static_cast<int>(lo) + 1)) : j + later - earlier;
  slot = static_cast<uint8_t>(split - 1);
  return split;
}

// The split point when the one read for tree place `node` failed its check:
// searched for, and remembered when the place keeps one.
__attribute__((noinline)) inline uint32_t searchFrom(Model& m, uint32_t x, uint32_t lo, uint64_t node) {
  if (node >= kHintNodes) return static_cast<uint32_t>(firstAtMost(m, x, static_cast<int>(lo) + 1));
  return searchHinted(m, x, lo, node);
}

// The split point of the range starting at lo whose limit is x, at tree
// place `node` (deeper places than kHintDepth keep no hint); atJ gets its
// tail sum.
inline uint32_t findSplit(Model& m, uint32_t x, uint32_t lo, uint64_t node, uint32_t& atJ) {
  uint32_t j;
  if (node >= kHintNodes) {
    j = static_cast<uint32_t>(firstAtMost(m, x, static_cast<int>(lo) + 1));
  } else {
    j = m.hint[node] + 1u;
    atJ = m.tail(j);
    if (isSplit(m, x, j, atJ)) return j;
    j = searchHinted(m, x, lo, node);
  }
  atJ = m.tail(j);
  return j;
}

// Raises the count at position p by one and moves its symbol to the front of
// the run of positions that had the same count.
inline void raisePosition(Model& m, int p) {
  int i = p;
  const uint32_t c = m.count[p];
  if (p > 0 && m.count[p - 1] == c) {
    i = runStart(m, p, c);
    const uint16_t s = m.symbolAt[p];
    const uint16_t t = m.symbolAt[i];
    m.symbolAt[i] = s;
    m.symbolAt[p] = t;
    m.positionOf[s] = static_cast<uint16_t>(i);
    m.positionOf[t] = static_cast<uint16_t>(p);
  }
  raiseCount(m, i);
}

// raisePosition, unless the total would no longer fit 16 bits: then answers
// false and changes nothing. No stream of at most 65000 bytes comes that far
// (a model codes at most 65001 symbols from a total of at most 321), so the
// encoder raises without asking; the decoder keeps the check whatever it is
// given.
inline bool updatePosition(Model& m, int p) {
  if (m.total() == 0xFFFF) return false;
  raisePosition(m, p);
  return true;
}

// Narrows the range [lo, hi), with tail sums tailLo and tailHi, to the side
// `bit` of split point j (whose tail sum is atJ). Without branches: the side
// is as unforeseeable as a coin toss. Compilers tend to make branches of
// such selects when the bit comes from memory, so on x86-64 the four
// conditional moves are written out; elsewhere masks do it.
inline void takeSide(uint32_t bit, uint32_t j, uint32_t atJ, uint32_t& lo, uint32_t& hi, uint32_t& tailLo,
                     uint32_t& tailHi) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("test %[bit], %[bit]\n\t"
      "cmovnz %[j], %[lo]\n\t"
      "cmovz %[j], %[hi]\n\t"
      "cmovnz %[atJ], %[tailLo]\n\t"
      "cmovz %[atJ], %[tailHi]"
      : [lo] "+r"(lo), [hi] "+r"(hi), [tailLo] "+r"(tailLo), [tailHi] "+r"(tailHi)
      : [bit] "r"(bit), [j] "r"(j), [atJ] "r"(atJ)
      : "cc");
#else
  const uint32_t one = 0u - bit;  // all ones on the 1 side
  lo = (j & one) | (lo & ~one);
  hi = (hi & one) | (j & ~one);
  tailLo = (atJ & one) | (tailLo & ~one);
  tailHi = (tailHi & one) | (atJ & ~one);
#endif
}

// The decoder's step: takes the next bit off the window w, narrows the range
// to its side of j (as takeSide) and moves node down to that side. On
// x86-64 the bit shifted out is the carry, which selects the side and goes
// into node directly.
inline void takeNextSide(uint64_t& w, uint64_t& node, uint32_t j, uint32_t atJ, uint32_t& lo, uint32_t& hi,
                         uint32_t& tailLo, uint32_t& tailHi) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("shr $1, %[w]\n\t"
      "cmovc %[j], %[lo]\n\t"
      "cmovc %[atJ], %[tailLo]\n\t"
      "cmovnc %[j], %[hi]\n\t"
      "cmovnc %[atJ], %[tailHi]\n\t"
      "adc %[node], %[node]"
      : [w] "+r"(w), [node] "+r"(node), [lo] "+r"(lo), [hi] "+r"(hi), [tailLo] "+r"(tailLo), [tailHi] "+r"(tailHi)
      : [j] "r"(j), [atJ] "r"(atJ)
      : "cc");
#else
  const uint32_t bit = static_cast<uint32_t>(w & 1u);
  w >>= 1;
  takeSide(bit, j, atJ, lo, hi, tailLo, tailHi);
  node = 2 * node + bit;
#endif
}

inline int modelCount(int type) { return type == 0 ? 0 : (type == 3 ? 3 : 2); }

// Initialises and pre-trains the models of a coder type.
inline void buildModels(int type, Model* models) {
  const int n = modelCount(type);
  for (int k = 0; k < n; ++k) {
    Model& m = models[k];
    std::memset(m.count, 0, sizeof m.count);
    std::memset(m.blockTail, 0, sizeof m.blockTail);
    for (int p = 0; p < kCxSymbols; ++p) {
      m.count[p] = 1;
      m.symbolAt[p] = static_cast<uint16_t>(p);
      m.positionOf[p] = static_cast<uint16_t>(p);
    }
    for (int p = kPadded - 1, run = 0; p >= 0; --p) {
      if ((p & 15) == 15) run = 0;
      run += m.count[p];
      m.inner[p] = static_cast<uint16_t>(run);
    }
    for (int b = kBlocks - 1; b >= 0; --b)
      m.blockTail[b] = static_cast<uint16_t>(m.blockTail[b + 1] + m.inner[b * kBlock]);
    // Any split point 1..256 keeps a check inside the counts; none is
    // trusted before it has been checked.
    std::memset(m.hint, 0, sizeof m.hint);  // split point 1 everywhere
    for (uint32_t& c : m.lastCode) c = 0;
  }
  if (type == 1) {
    Model& d = models[0];
    for (int r = 0; r < 4; ++r) updatePosition(d, 1);
    for (int r = 0; r < 3; ++r) updatePosition(d, 2);
    for (int r = 0; r < 2; ++r) updatePosition(d, 3);
  } else if (type >= 2) {
    for (int r = 0; r < 64; ++r) updatePosition(models[0], 0);
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 4; ++r) updatePosition(models[1], p);
  }
}

// The models of a coder type as they stand after pre-training: made once,
// then copied at the start of every call (a copy costs a fraction of the
// making).
struct FreshModels {
  Model models[3];
};

inline FreshModels makeFresh(int type) {
  FreshModels f;
  buildModels(type, f.models);
  return f;
}

// The decoder has no use for the encoder's remembered codes (the last
// member), so it is spared copying them.
inline void setUpModels(int type, Model* models, bool forEncoder) {
  static const FreshModels kFresh[4] = {makeFresh(0), makeFresh(1), makeFresh(2), makeFresh(3)};
  const size_t bytes = forEncoder ? sizeof(Model) : offsetof(Model, lastCode);
  for (int k = 0; k < modelCount(type); ++k)
    std::memcpy(static_cast<void*>(&models[k]), &kFresh[type].models[k], bytes);
}

}  // namespace cx_detail

#endif  // VEKMAR_COMPRESS_SPLIT_MODEL_H
