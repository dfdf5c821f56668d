// LZ matcher and adaptive split coder.
//
// Stream: a 3-bit coder type, one token per literal or match (a flag bit in
// front of each), an end marker, zero bits up to the byte boundary. Bits are
// packed from the least significant bit of each byte up.
//
// The adaptive split code is kept in compress/split_model.h.
#include "compress/cx.h"

#include "compress/split_model.h"
#include "compress/stored_proof.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace cx_detail;

constexpr int kMaxMatch = 257;

// ---- Bit output ---------------------------------------------------------------

inline void store64(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 8);
#else
  for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
#endif
}

// Whether a word is full would be a coin toss for the branch predictor, so
// the writer stores the pending bits at every put: eight bytes, of which the
// whole ones are kept (the rest is written again by the next put or by
// finish). Such stores reach past the stream's end, and nothing may be
// written past it in `out`, so they go to a buffer of the writer's own,
// copied out whenever kStaged bytes have gathered (a branch that is nearly
// never taken) and at the end.
struct BitWriter {
  static constexpr size_t kStaged = 2048;
  uint8_t* out;
  size_t copied = 0;  // bytes already in out
  size_t bytes = 0;   // whole bytes in staged
  uint64_t acc = 0;   // pending bits, lowest first
  int pending = 0;    // 0..7 between puts
  uint8_t staged[kStaged + 8];

  explicit BitWriter(uint8_t* o) : out(o) {}

  // Fewer than 8 bits are left pending after a put, so up to 56 fit at once.
  inline void put(uint64_t value, int n) {  // n <= 56, value < 2^n
    acc |= value << pending;
    pending += n;
    store64(staged + bytes, acc);
    const int whole = pending >> 3;
    bytes += static_cast<size_t>(whole);
    acc >>= 8 * whole;
    pending &= 7;
    if (bytes >= kStaged) copyOut();
  }
  void copyOut() {
    std::memcpy(out + copied, staged, bytes);
    copied += bytes;
    bytes = 0;
  }
  uint64_t bitCount() const { return static_cast<uint64_t>(copied + bytes) * 8u + static_cast<uint64_t>(pending); }
  // Bytes that lie wholly before the one being filled.
  size_t completeBytes() const { return copied + bytes; }
  size_t finish() {
    if (pending > 0) staged[bytes++] = static_cast<uint8_t>(acc);
    acc = 0;
    pending = 0;
    copyOut();
    return copied;
  }
};

// A code word, first bit lowest.
struct CodeWord {
  uint64_t bits;
  int length;  // at most kMaxCodeLength
};

// The code word of symbol; the model then counts it.
inline CodeWord codeSymbol(Model& m, int symbol) {
  // The range [lo, hi) holds tailLo - tailHi; each halving adds positions
  // from lo until they reach half of it, i.e. finds the first j whose tail
  // sum is at most tailLo - half. Whether target lies at or after that j
  // is known from x alone: tail(target) <= x.
  //
  // Taken plainly, each bit waits for the one before: the bit picks the
  // tree place, whose split point must be loaded to find the next bit. So
  // the code this position had the last time it was written goes first:
  // while its bits prove right, every place and split point is known ahead
  // and the halvings run like the decoder's; from the first wrong bit on,
  // the plain walk takes over. Either way the code is the true one.
  const int target = m.positionOf[symbol];
  const uint32_t atTarget = m.tail(static_cast<uint32_t>(target));
  const uint32_t guess = m.lastCode[target];
  uint32_t lo = 0;
  uint32_t hi = kCxSymbols;
  uint32_t tailLo = m.total();
  uint32_t tailHi = 0;
  uint64_t node = 1;  // tree place: 1 and the bits so far (at most 41 bits)
  // No code is longer than 40 bits (see decodeSymbol), so it is put whole.
  uint64_t code = 0;  // bits of this symbol, first lowest
  int length = 0;
  // Following the guess: the place of each halving follows from the
  // guessed bits alone, and so does the split point remembered there. At
  // the first halving whose remembered split is no longer the true one, or
  // whose true side is not the guessed one, or past the places that keep a
  // split, the plain walk takes over.
  // A position not coded before has no guess (one made up would mostly be
  // wrong, and a wrong bit costs a mispredicted branch).
  if (guess != 0) {
    const int guessed = static_cast<int>(guess & kCodeLengthMask);
    const int following = guessed < kHintDepth ? guessed : kHintDepth;
    uint32_t rest = guess >> kCodeLengthBits;  // the guessed bits still to come
    // Counted by the guessed length, which is known at once: the end of the
    // loop cannot be foreseen, and this way the mispredicted exit is found
    // early instead of after the last halving. (A true code that has become
    // shorter stops it at the range check.)
    while (length < following) {
      if (hi - lo < 2) break;
      const uint32_t x = halvingLimit(tailLo, tailHi);
      const uint32_t j = m.hint[node] + 1u;
      const uint32_t atJ = m.tail(j);
      if (!isSplit(m, x, j, atJ)) break;
      // j being the true split, the target's side is where it lies from j.
      const uint32_t bit = rest & 1u;
      if ((static_cast<uint32_t>(target) >= j ? 1u : 0u) != bit) break;
      rest >>= 1;
      takeSide(bit, j, atJ, lo, hi, tailLo, tailHi);
      node = 2 * node + bit;
      ++length;
    }
    // The bits that held are the guess's first ones.
    code = (guess >> kCodeLengthBits) & ((uint64_t{1} << length) - 1u);
  }
  // The plain walk, from the halving where the guess stopped (its split is
  // checked again, and searched for when the remembered one is wrong).
  while (hi - lo > 1) {
    const uint32_t x = halvingLimit(tailLo, tailHi);
    uint32_t atJ;
    const uint32_t j = findSplit(m, x, lo, node, atJ);
    // Without branches: which way the code goes cannot be foretold.
    const uint32_t bit = atTarget <= x ? 1u : 0u;
    code |= static_cast<uint64_t>(bit) << length;
    takeSide(bit, j, atJ, lo, hi, tailLo, tailHi);
    node = 2 * node + bit;
    ++length;
  }
  m.lastCode[target] =
      length <= kLongestKeptCode ? static_cast<uint32_t>(code) << kCodeLengthBits | static_cast<uint32_t>(length) : 0u;
  raisePosition(m, target);
  return {code, length};
}

inline void encodeSymbol(BitWriter& bw, Model& m, int symbol) {
  const CodeWord w = codeSymbol(m, symbol);
  bw.put(w.bits, w.length);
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
inline void encodeMatch(BitWriter& bw, Model* models, int length, int distance) {
  const uint32_t hi = static_cast<uint32_t>(distance) >> 8;
  const uint32_t lo = static_cast<uint32_t>(distance) & 0xFF;
  if constexpr (Type >= 2) {
    // The flag and the high part in one put, the length and the low byte in
    // another (a code word is at most 40 bits, a put takes 56): every put
    // stores, so the fewer the better.
    const CodeWord h = codeSymbol(models[0], static_cast<int>(hi));
    const CodeWord l = codeSymbol(models[1], length - 2);
    bw.put(1u | h.bits << 1, h.length + 1);
    bw.put(l.bits | static_cast<uint64_t>(lo) << l.length, l.length + 8);
    return;
  }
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
  } else {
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
  }
  bw.put(lo, 8);
}

template <int Type>
inline void encodeEnd(BitWriter& bw, Model* models) {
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

// Bits 0..n-1 of a mask of one or two words (n <= 64 * Words).
template <int Words>
inline void lowBits(uint64_t (&out)[Words], int n) {
  out[0] = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  if constexpr (Words == 2) out[1] = n <= 64 ? 0 : (n >= 128 ? ~uint64_t{0} : (uint64_t{1} << (n - 64)) - 1);
}

// Visits the set bits of one word, from the lowest up, as base + bit;
// stops when visit answers true.
template <typename Visit>
inline bool visitWord(uint64_t bits, int base, Visit&& visit) {
  while (bits != 0) {
    if (visit(base + __builtin_ctzll(bits))) return true;
    bits &= bits - 1;
  }
  return false;
}

// One bit per byte of p[0 .. 64 * Words): set where the byte is `want`.
// Reads whole words; bits past a bucket's depth are masked off by the
// caller.
template <int Words>
inline void equalBits(const uint8_t* p, uint8_t want, uint64_t (&out)[Words]) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(want));
  for (int w = 0; w < Words; ++w) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + 64 * w);
    const uint64_t e0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q), v)));
    const uint64_t e1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 1), v)));
    const uint64_t e2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), v)));
    const uint64_t e3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 3), v)));
    out[w] = e0 | e1 << 16 | e2 << 32 | e3 << 48;
  }
#else
  for (int w = 0; w < Words; ++w) {
    uint64_t bits = 0;
    for (int b = 0; b < 64; ++b) bits |= static_cast<uint64_t>(p[64 * w + b] == want) << b;
    out[w] = bits;
  }
#endif
}

// Largest bucket depth times bucket count over all levels and work sizes:
// H * D <= (65500 - 1544 m) / 2. No bucket is deeper than 128 slots.
constexpr size_t kMaxSlots = 32768;
constexpr int kMaxDepth = 128;

// The matcher's view of each slot, kept beside the ring on the stack: the
// quotient by H of the slot's first two bytes (their remainder is the bucket
// number, so equal quotients within a bucket mean equal pairs), and its third
// and fourth bytes. Vector compares over a bucket then give exactly the
// candidates that share 2, 3 or 4 leading bytes with pos.
// The last bucket is read in whole words of 64 slots, hence the padding.
struct SlotMarks {
  alignas(16) uint8_t pair[kMaxSlots + kMaxDepth];
  alignas(16) uint8_t third[kMaxSlots + kMaxDepth];
  alignas(16) uint8_t fourth[kMaxSlots + kMaxDepth];
};

// The whole compressor for one coder type and bucket count; a bucket's
// slots fill Words 64-bit masks (one for depths up to 64). Answers the
// stream length. With settle, it may stop as soon as the stream is known not
// to come out shorter than the input (see compress/stored_proof.h); it then
// answers the input length and leaves a partial stream in out.
//
// The ring walk's result is the most recent of the longest candidates (a
// best length of 1 changes nothing, so only candidates sharing the first two
// bytes count). It is found in two steps that give the same answer:
//  1. the candidates sharing four bytes, newest first, as the walk would take
//     them; when one reaches length 4 or more, no other candidate can win;
//  2. otherwise no candidate is longer than 3: the newest with length 3 if
//     there is one, else the newest with length 2.
template <int Type, int H, int Words>
size_t encode(uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t n, uint16_t* work, int depth, bool settle) {
  static_assert(Words == 1 || Words == 2, "a bucket has at most 128 slots");
  static_assert(65535 / H < 0xFF, "quotients must never equal the empty mark");
  Model models[3];
  const int m = modelCount(Type);
  setUpModels(Type, models, true);
  // The models live on the stack; the work area keeps its layout (the
  // models' words first) because its size decides the depth.
  uint16_t* heads = work + m * (kCxModelBytes / 2);
  uint16_t* slots = heads + H;
  const int D = depth;
  const size_t slotCount = static_cast<size_t>(H) * static_cast<size_t>(D);
  // Each ring is filled from its last slot down, so that newest first is
  // lowest bit first in a bucket's masks: the lowest set bit is found with
  // one fast instruction on every x86-64 (tzcnt, which older processors run
  // as bsf with the same answer), the highest needs bsr, which some take
  // several cycles over. Which slot a position lies in is the matcher's own
  // affair: only the depth decides the stream.
  for (int h = 0; h < H; ++h) heads[h] = static_cast<uint16_t>(D - 1);
  std::memset(slots, 0xFF, sizeof(uint16_t) * slotCount);  // 0xFFFF: empty
  SlotMarks marks;
  std::memset(marks.pair, 0xFF, slotCount + kMaxDepth);  // empty slots match no pair
  std::memset(marks.third, 0, slotCount + kMaxDepth);
  std::memset(marks.fourth, 0, slotCount + kMaxDepth);

  uint64_t inRing[Words];  // the slots of a bucket
  lowBits<Words>(inRing, D);

  BitWriter bw(out);
  bw.put(static_cast<uint32_t>(Type), 3);

  // The proof costs a pass over the input, so it is only tried while the
  // stream keeps above 8.5 bits a byte, looked at when the coder has done
  // 1024, 2048, 4096... bytes. Once made, it is checked at every granule.
  // Only with a limit of the input length or more is a long stream certain
  // to be reported as the input length (a lower limit cuts it short).
  uint32_t nextProof = settle && outLimit >= n ? 1024 : UINT32_MAX;
  bool proofMade = false;
  uint32_t tailBits[kProofSlots];
  const uint64_t storedBits = static_cast<uint64_t>(n) * 8u - 7u;  // fewest bits of n bytes
  constexpr uint32_t kEndBits = 2;                                 // fewest an end marker takes

  uint32_t pos = 0;
  for (;;) {
    // The proof is looked at between runs of tokens, not in the token loop.
    if (pos >= nextProof && bw.completeBytes() < outLimit) {
      const uint64_t bits = bw.bitCount();
      if (!proofMade && 2 * bits >= 17u * static_cast<uint64_t>(pos)) {
        boundTailBits(in, n, Type == 3, tailBits);
        proofMade = true;
      }
      if (proofMade) {
        const uint32_t granule = (pos + kProofGranule - 1) / kProofGranule;
        if (bits + tailBits[granule] + kEndBits >= storedBits) {
          bw.finish();
          return n;
        }
        nextProof = (granule + 1) * kProofGranule;
      } else {
        nextProof *= 2;
      }
    }
    const uint32_t stop = nextProof < n ? nextProof : n;
    if (pos >= stop || bw.completeBytes() >= outLimit) break;
    while (pos < stop) {
      if (bw.completeBytes() >= outLimit) break;
      const uint32_t start = pos;
      int bestLen = 0;
      uint32_t bestPos = 0;
      const int maxHere = static_cast<int>(n - pos < kMaxMatch ? n - pos : kMaxMatch);
      // pos's bucket, pair quotient and third and fourth bytes (0 past the
      // end), kept for making pos findable when it is coded as a literal.
      uint32_t h = 0;
      uint8_t q = 0;
      uint8_t b2 = 0;
      uint8_t b3 = 0;
      if (maxHere >= 2) {
        const uint32_t v = in[pos] + 256u * in[pos + 1];
        h = v % H;
        q = static_cast<uint8_t>(v / H);
        b2 = maxHere >= 3 ? in[pos + 2] : 0;
        b3 = maxHere >= 4 ? in[pos + 3] : 0;
        const uint32_t base = h * static_cast<uint32_t>(D);
        const uint16_t* bucket = slots + base;
        const uint8_t* here = in + pos;
        // Slots sharing pos's first two, three and four bytes. Pairs first:
        // most slots of a bucket hold other pairs (a bucket takes some 194 of
        // them), and a bucket with none sharing pos's pair is done.
        uint64_t mask2[Words];
        equalBits<Words>(marks.pair + base, q, mask2);
        uint64_t any = 0;
        for (int w = 0; w < Words; ++w) any |= mask2[w] &= inRing[w];
        if (any != 0) {
          uint64_t mask3[Words];
          uint64_t mask4[Words];
          equalBits<Words>(marks.third + base, b2, mask3);
          equalBits<Words>(marks.fourth + base, b3, mask4);
          for (int w = 0; w < Words; ++w) {
            mask3[w] &= mask2[w];
            mask4[w] &= mask3[w];
          }
          // Newest first: from the slot after the head up to the last, then
          // from 0 up to the head.
          uint64_t older[Words];
          lowBits<Words>(older, heads[h] + 1);
          auto walk = [&](const uint64_t(&mask)[Words], auto&& visit) {
            if constexpr (Words == 1) {
              if (visitWord(mask[0] & ~older[0], 0, visit)) return;
              visitWord(mask[0] & older[0], 0, visit);
            } else {
              if (visitWord(mask[0] & ~older[0], 0, visit) || visitWord(mask[1] & ~older[1], 64, visit) ||
                  visitWord(mask[0] & older[0], 0, visit))
                return;
              visitWord(mask[1] & older[1], 64, visit);
            }
          };
          if (maxHere >= 4) {
            bestLen = 1;
            walk(mask4, [&](int k) {
              const uint32_t c = bucket[k];
              const int room = static_cast<int>(pos - c);
              const int limit = room < maxHere ? room : maxHere;
              if (limit <= bestLen) return false;
              const uint8_t* cand = in + c;
              if (cand[bestLen] != here[bestLen]) return false;
              // A candidate that is to be longer must also match the eight
              // bytes up to there: one compare rejects most of the rest.
              if (bestLen >= 8 && load64(cand + bestLen - 7) != load64(here + bestLen - 7)) return false;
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
            auto newestWithRoom = [&](const uint64_t(&mask)[Words], int length) {
              walk(mask, [&](int k) {
                const uint32_t c = bucket[k];
                if (static_cast<int>(pos - c) < length) return false;
                bestLen = length;
                bestPos = c;
                return true;
              });
            };
            if (maxHere >= 3) newestWithRoom(mask3, 3);
            if (bestLen == 0) newestWithRoom(mask2, 2);
          }
        }
      }
      const bool literal = bestLen < 2 || (bestLen == 2 && pos - bestPos > 256);
      if (literal) {
        if constexpr (Type == 3) {
          // The flag (0) and the code word in one go.
          const CodeWord w = codeSymbol(models[2], in[pos]);
          bw.put(w.bits << 1, w.length + 1);
        } else {
          bw.put(static_cast<uint32_t>(in[pos]) << 1, 9);
        }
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
      auto insertInto = [&](uint32_t p, uint32_t bucketOf, uint8_t quotient, uint8_t third, uint8_t fourth) {
        uint16_t& head = heads[bucketOf];
        const uint32_t at = bucketOf * static_cast<uint32_t>(D) + head;
        slots[at] = static_cast<uint16_t>(p);
        marks.pair[at] = quotient;
        marks.third[at] = third;
        marks.fourth[at] = fourth;
        head = static_cast<uint16_t>(head == 0 ? D - 1 : head - 1);
      };
      auto insert = [&](uint32_t p, uint32_t b0, uint32_t b1, uint8_t third, uint8_t fourth) {
        const uint32_t v = b0 + 256u * b1;
        insertInto(p, v % H, static_cast<uint8_t>(v / H), third, fourth);
      };
      if (literal && maxHere >= 2) {
        // Its bucket is known from the search.
        insertInto(start, h, q, b2, b3);
        continue;
      }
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
  size_t next = 0;  // next byte to load (may pass length: virtual zero bytes)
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
inline int decodeSymbol(BitReader& br, Model& m) {
  uint32_t lo = 0;
  uint32_t hi = kCxSymbols;
  uint32_t tailLo = m.total();
  uint32_t tailHi = 0;
  uint64_t node = 1;  // tree place: 1 and the bits so far (at most 41 bits)
  // Each halving leaves at most three quarters of the weight (or enters a
  // range of two positions) and the total stays below 65536, so no code is
  // longer than 40 bits: one refill holds the whole of it.
  // Refilled every time: whether the window runs low is a coin toss for
  // the branch predictor (about one symbol in two), a refill costs less.
  br.refill();
  uint64_t w = br.window;
  // The walk is bound by the work of each halving rather than by waiting
  // (the tree place, and so the remembered split and its tail sum, follow
  // from the bits alone; the check only guards a branch), so each halving
  // is kept to as few instructions as it can be.
  while (hi - lo > 1) {
    const uint32_t x = halvingLimit(tailLo, tailHi);
    // Places below the remembered ones read some other place's split: a
    // split that is checked like any other (the rare such halvings only
    // spare the test of the depth), and searchFrom leaves it unchanged.
    uint32_t j = m.hint[node & (kHintNodes - 1u)] + 1u;
    uint32_t atJ = m.tail(j);
    if (!isSplit(m, x, j, atJ)) {
      j = searchFrom(m, x, lo, node);
      atJ = m.tail(j);
    }
    takeNextSide(w, node, j, atJ, lo, hi, tailLo, tailHi);
  }
  // The number of halvings is the depth of the place reached (node is 1
  // and the bits).
  const int used = 63 - __builtin_clzll(node);
  if (used > br.avail) return -1;  // cannot happen (see above); keeps the reader sound
  br.window = w;
  br.avail -= used;
  const int symbol = m.symbolAt[lo];
  if (!updatePosition(m, lo)) return -1;
  return symbol;
}

template <int Type>
int32_t decode(uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t inLength) {
  Model models[3];
  setUpModels(Type, models, false);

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

size_t encodeLevel(int level, uint8_t* out, uint32_t outLimit, const uint8_t* in, uint32_t n, uint16_t* work, int depth,
                   bool settle) {
  switch (level) {
    case 1: return encode<0, 1511, 1>(out, outLimit, in, n, work, depth, settle);
    case 2:
      return depth <= 64 ? encode<1, 337, 1>(out, outLimit, in, n, work, depth, settle)
                         : encode<1, 337, 2>(out, outLimit, in, n, work, depth, settle);
    default:
      return depth <= 64 ? encode<3, 337, 1>(out, outLimit, in, n, work, depth, settle)
                         : encode<3, 337, 2>(out, outLimit, in, n, work, depth, settle);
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

uint16_t cxCompress(int16_t level, uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                    uint16_t* work, uint16_t workSize) {
  if (level < 1 || level > 3) return kCxBadLevel;
  if (workSize < kCxMinCompressWork || workSize > kCxMaxCompressWork) return kCxBadWork;
  if (inLength > kCxMaxLength || outLimit > kCxMaxLength) return kCxBadLength;
  const size_t length = encodeLevel(level, out, outLimit, in, inLength, work, cxBucketDepth(level, workSize), true);
  return static_cast<uint16_t>(length < inLength ? length : inLength);
}

int32_t cxCompressWhole(int16_t level, uint8_t* out, const uint8_t* in, uint16_t inLength, uint16_t* work,
                        uint16_t workSize) {
  if (level < 1 || level > 3) return -1;
  if (workSize < kCxMinCompressWork || workSize > kCxMaxCompressWork) return -1;
  if (inLength > kCxMaxLength) return -1;
  return static_cast<int32_t>(
      encodeLevel(level, out, kCxMaxLength, in, inLength, work, cxBucketDepth(level, workSize), false));
}

int32_t cxDecompress(uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                     [[maybe_unused]] uint16_t* work, uint16_t workSize) {
  // The models are kept on the stack, in the form the fast coder needs;
  // the work area is still asked for (and its size checked), so that
  // callers keep working with any coder.
  // The coder type is only looked at when there is a byte to hold it.
  const int type = inLength > 0 ? (in[0] & 7) : 0;
  if (type > 3) return kCxBadType;
  if (workSize < kCxMinDecompressWork) return kCxSmallWork;
  if (inLength > kCxMaxLength) return kCxBadInLength;
  if (inLength == 0) return kCxMalformed;
  switch (type) {
    case 0: return decode<0>(out, outLimit, in, inLength);
    case 1: return decode<1>(out, outLimit, in, inLength);
    case 2: return decode<2>(out, outLimit, in, inLength);
    default: return decode<3>(out, outLimit, in, inLength);
  }
}
