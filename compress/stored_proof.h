// Proof, part way through a buffer, that its stream cannot come out shorter
// than the buffer itself. Internal to the coder (compress/cx.cpp).
//
// cxCompress answers the input length whenever the stream is not shorter, and
// the caller then stores the bytes as they are. For noise (packed or already
// compressed data) that is known long before the end: every byte that no
// match can reach is a literal, and a literal costs at least a flag bit and
// the fewest bits its model can code a symbol in. Once the bits written plus
// such a lower bound for the rest of the buffer reach its length, the answer
// is settled and the coder stops.
//
// The bound looks at the bytes only, never at what the coder does with them,
// so one pass over the buffer gives it for every place at once:
//  - A byte is surely a literal of its own when no match can start at it or
//    cover it. A match of two bytes needs the same pair at most 256 bytes
//    back; a longer one the same three bytes anywhere before. Bytes inside or
//    at the end of a match repeat a pair or triple that stood earlier, so a
//    byte b is reachable only if the pair at b or b-1 stood in the 256 bytes
//    before it, or the triple at b, b-1 or b-2 stood anywhere before it. Pairs
//    are counted exactly; triples go through a filter that may say "stood
//    before" wrongly, never the other way round.
//  - The literal model's counts and total at a byte follow from the bytes
//    before it: a count is at most one more than the symbol's occurrences so
//    far, the total at least 257 plus the sure literals so far.
//
// Either way only more bits than the true ones are ever ruled out, so the
// coder's answer is the one it would have given at the end.
#ifndef VEKMAR_COMPRESS_STORED_PROOF_H
#define VEKMAR_COMPRESS_STORED_PROOF_H

#include <cstdint>
#include <cstring>

#include "compress/cx.h"

namespace cx_detail {

// The bound is kept per granule of the buffer: fine enough that little of it
// goes unused when the coder stands inside a granule.
constexpr uint32_t kProofGranule = 128;
constexpr uint32_t kProofSlots = kCxMaxLength / kProofGranule + 2;

// floor(log2 v) for 0 < v < 2^24, from the exponent of v as a float (exact
// there): a bit scan is slow on some processors, and this runs per byte.
inline int floorLog2(uint32_t v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return static_cast<int>(bits >> 23) - 127;
}

// Fewest bits the split code can give a symbol of count f in a model of total
// t whose largest count is c (f <= c, t >= c).
//
// A halving of a range of weight r keeps at least floor(r / 2) on its left and
// at least ceil(r / 2) - (c - 1) on its right (the position that reaches the
// half weighs at most c), so either side weighs at least r / 2 - (c - 1/2).
// After k halvings at least t / 2^k - (2c - 1)(1 - 2^-k) remain, and a range
// of one position weighs f: a code of k bits needs
// (f + 2c - 1) * 2^k >= t + 2c - 1. Every code has at least one bit.
inline uint32_t fewestCodeBits(uint32_t t, uint32_t f, uint32_t c) {
  const uint32_t a = t + 2 * c - 1;
  const uint64_t b = f + 2 * c - 1;
  // With fewer than floor(log2 a) - floor(log2 b) halvings b * 2^k stays
  // below 2^floor(log2 a); with one more it passes a.
  const int fewer = floorLog2(a) - floorLog2(static_cast<uint32_t>(b));
  uint32_t k = fewer > 1 ? static_cast<uint32_t>(fewer) : 1u;
  k += (b << k) < a ? 1u : 0u;
  return k;
}

// Four distinct bits each, from a fixed pseudo-random sequence.
struct FilterPatterns {
  uint64_t bits[1024];
  constexpr FilterPatterns() : bits() {
    uint64_t x = 0x2545F4914F6CDD1Dull;
    for (uint64_t& pattern : bits) {
      while (__builtin_popcountll(pattern) < 4) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        pattern |= uint64_t{1} << (x >> 58);
      }
    }
  }
};
inline constexpr FilterPatterns kFilterPatterns{};

// A filter of the triples seen: each sets four bits of one 64-bit word, a
// pattern taken from a table of 1024. Triples go in as their hash (the hash
// made for a look-up serves again when the triple is added).
class TripleFilter {
 public:
  TripleFilter() { std::memset(words_, 0, sizeof words_); }
  // The word from the high bits, the pattern from bits 10..19 (the low ones
  // of a product of a small number are poor).
  static uint64_t hash(uint32_t triple) { return triple * 0x9E3779B97F4A7C15ull; }
  void add(uint64_t h) { words_[h >> (64 - kWordBits)] |= pattern(h); }
  bool mayHold(uint64_t h) const {
    const uint64_t mask = pattern(h);
    return (words_[h >> (64 - kWordBits)] & mask) == mask;
  }

 private:
  static constexpr int kWordBits = 13;
  static uint64_t pattern(uint64_t h) { return kFilterPatterns.bits[(h >> 10) & 1023]; }
  uint64_t words_[1u << kWordBits];
};

// Marks in reach (bit b of word b / 64) every byte a match may start at or
// cover; the others are surely literals of their own.
inline void markReachable(const uint8_t* in, uint32_t n, uint64_t* reach) {
  // The last place each pair started at, 2 or more bytes before the byte
  // looked at (0xFFFF: none; places are below 65000).
  uint16_t lastPair[65536];
  std::memset(lastPair, 0xFF, sizeof lastPair);
  // Triples that start at least 3 bytes before it.
  TripleFilter triples;
  // The pairs at b-1 and b-2, the filter hashes of the triples at b-1 to b-3.
  uint32_t pairBack1 = 0;
  uint32_t pairBack2 = 0;
  uint64_t hashBack1 = 0;
  uint64_t hashBack2 = 0;
  uint64_t hashBack3 = 0;
  // Bit i: the triple (in tripleBack) or the pair (in pairBack) at b-1-i
  // stood before.
  uint32_t tripleBack = 0;
  uint32_t pairBack = 0;
  uint64_t word = 0;
  // One byte (here: in[b..b+2], first byte lowest, 0 past the end); near
  // the ends the pairs and triples that do not exist are left out.
  auto step = [&](uint32_t b, uint32_t here, bool nearEnds) {
    if (!nearEnds || b >= 3) triples.add(hashBack3);
    if (!nearEnds || b >= 2) lastPair[pairBack2] = static_cast<uint16_t>(b - 2);
    const uint32_t pair = here & 0xFFFF;
    const uint64_t hash = TripleFilter::hash(here & 0xFFFFFF);
    const uint32_t last = lastPair[pair];
    // Without branches: how these come out cannot be foretold. A pair seen
    // only at b-2 counts as seen for the triple: a filter may say too much.
    const uint32_t tripleHere =
        static_cast<uint32_t>(!nearEnds || b + 3 <= n) & (last != 0xFFFF) & triples.mayHold(hash);
    const uint32_t pairHere = static_cast<uint32_t>(!nearEnds || b + 2 <= n) & (last != 0xFFFF) & (b - last <= 256);
    const uint64_t reached = ((tripleBack & 3) | tripleHere | (pairBack & 1) | pairHere) != 0;
    word |= reached << (b & 63);
    if ((b & 63) == 63 || b + 1 == n) {
      reach[b >> 6] = word;
      word = 0;
    }
    tripleBack = tripleBack << 1 | tripleHere;
    pairBack = pairBack << 1 | pairHere;
    pairBack2 = pairBack1;
    pairBack1 = pair;
    hashBack3 = hashBack2;
    hashBack2 = hashBack1;
    hashBack1 = hash;
  };
  const uint32_t fastEnd = n >= 4 ? n - 3 : 0;  // in[b..b+3] lies inside below this
  const uint32_t headEnd = n < 257 ? n : 257;   // before 257 not every pair leaves the window
  uint32_t b = 0;
  for (; b < headEnd; ++b) {
    uint32_t here = 0;
    for (uint32_t i = 0; i < 3 && b + i < n; ++i) here |= static_cast<uint32_t>(in[b + i]) << (8 * i);
    step(b, here, true);
  }
  for (; b < fastEnd; ++b) {
    uint32_t here;  // in[b..b+3], first byte lowest
    std::memcpy(&here, in + b, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    here = __builtin_bswap32(here);
#endif
    step(b, here, false);
  }
  for (; b < n; ++b) {
    uint32_t here = 0;
    for (uint32_t i = 0; i < 3 && b + i < n; ++i) here |= static_cast<uint32_t>(in[b + i]) << (8 * i);
    step(b, here, true);
  }
}

// suffix[j]: a lower bound on the bits of the tokens that start at or after
// byte j * kProofGranule (j up to ceil(n / kProofGranule), where it is 0).
// Literals cost a flag and 8 raw bits, or the literal model's code when
// modelledLiterals. Kept out of line: it runs once a buffer at most, and its
// tables must not widen the coder's own stack frame.
[[gnu::noinline]] inline void boundTailBits(const uint8_t* in, uint32_t n, bool modelledLiterals, uint32_t* suffix) {
  uint64_t reach[(kCxMaxLength + 63) / 64];
  markReachable(in, n, reach);
  // A match costs a flag, at least one bit for the high part of its
  // distance and for its length, and the 8 bits of the low part.
  constexpr uint32_t kFewestMatchBits = 11;
  uint32_t occurrences[256] = {};
  uint32_t largest = 1;  // largest count the literal model can have reached
  uint32_t total = kCxSymbols;
  bool reachedBefore = true;  // byte b-1 in reach (so b need not start a token)
  const uint32_t granules = (n + kProofGranule - 1) / kProofGranule;
  for (uint32_t g = 0; g < granules; ++g) {
    const uint32_t first = g * kProofGranule;
    const uint32_t end = first + kProofGranule < n ? first + kProofGranule : n;
    uint32_t bits = 0;
    for (uint32_t b = first; b < end; ++b) {
      const uint8_t s = in[b];
      const bool reached = ((reach[b >> 6] >> (b & 63)) & 1) != 0;
      // A sure literal; or the first byte of a stretch in reach, after a sure
      // literal: a token starts there, literal or match, whose literal does
      // not count for the total (it may not be one).
      if (!reached || !reachedBefore) {
        const uint32_t literal = 1 + (modelledLiterals ? fewestCodeBits(total, 1 + occurrences[s], largest) : 8u);
        if (!reached) {
          bits += literal;
          ++total;
        } else {
          bits += literal < kFewestMatchBits ? literal : kFewestMatchBits;
        }
      }
      reachedBefore = reached;
      ++occurrences[s];
      if (1 + occurrences[s] > largest) largest = 1 + occurrences[s];
    }
    suffix[g] = bits;
  }
  suffix[granules] = 0;
  for (uint32_t j = granules; j-- > 0;) suffix[j] += suffix[j + 1];
}

}  // namespace cx_detail

#endif
