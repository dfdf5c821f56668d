// The compressor stops early once its stream is proven not to come out
// shorter than the input. The proof must never claim too much: the answer
// has to stay the plain coder's, also when the stream only just fails or
// only just succeeds to be shorter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compress/cx.h"
#include "compress/cx_reference.h"
#include "compress/stored_proof.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Length of the split code of position p, by the plain halving walk.
int codeLength(const reference::SymbolModel& m, int p) {
  int lo = 0;
  int rem = m.total;
  int length = 0;
  for (;;) {
    const int half = rem / 2;
    int sum = 0;
    int j = lo;
    while (sum < half) sum += m.freq[j++];
    ++length;
    if (p >= j) {
      lo = j;
      rem -= sum;
    } else {
      rem = sum;
    }
    if (m.freq[lo] >= rem) return length;
  }
}

TEST(StoredProof, FewestCodeBitsNeverExceedsATrueCodeLength) {
  std::mt19937 rng(5);
  // Symbol choices: even, falling off steeply, one symbol mostly, a few.
  const auto pick = [&](int shape) -> int {
    switch (shape) {
      case 0: return static_cast<int>(rng() % 256);
      case 1: return std::min(255, static_cast<int>(std::exponential_distribution<>(0.05)(rng)));
      case 2: return rng() % 8 == 0 ? static_cast<int>(rng() % 256) : 65;
      default: return static_cast<int>(rng() % 5) * 40;
    }
  };
  int checked = 0;
  for (int shape = 0; shape < 4; ++shape) {
    reference::SymbolModel m;
    reference::initModel(m);
    for (int step = 0; step <= 40000; ++step) {
      if (step % 2500 == 0) {
        for (int p = 0; p < 257; ++p) {
          const uint32_t bound = cx_detail::fewestCodeBits(m.total, m.freq[p], m.freq[0]);
          ASSERT_LE(bound, static_cast<uint32_t>(codeLength(m, p)))
              << "shape " << shape << " step " << step << " position " << p;
          ++checked;
        }
      }
      reference::updatePosition(m, m.positionOf[pick(shape)]);
    }
  }
  EXPECT_GT(checked, 4 * 16 * 257 - 1);
}

Bytes noise(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST(StoredProof, NoiseIsBoundedNearItsTrueCost) {
  // The bound is what lets the coder stop early: on noise it must come close
  // to the 9 bits a literal really takes (at least the 8 a stored byte has).
  std::mt19937 rng(9);
  const Bytes in = noise(rng, 48000);
  std::vector<uint32_t> suffix(cx_detail::kProofSlots);
  cx_detail::boundTailBits(in.data(), static_cast<uint32_t>(in.size()), true, suffix.data());
  EXPECT_GT(suffix[0], 7.5 * 48000);
  EXPECT_EQ(suffix[48000 / cx_detail::kProofGranule], 0u);
  cx_detail::boundTailBits(in.data(), static_cast<uint32_t>(in.size()), false, suffix.data());
  EXPECT_GT(suffix[0], 8.5 * 48000);
}

// The bound's own promise, checked against the plain coder's tokens: from
// every granule on, the tokens starting there cost at least what it says.
TEST(StoredProof, TailBoundsNeverExceedTheTokensTheyCover) {
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, Bytes>> inputs;
  inputs.emplace_back("noise", noise(rng, 9000));
  Bytes zeros = noise(rng, 9000);
  std::fill(zeros.begin() + 7000, zeros.end(), 0);
  inputs.emplace_back("noise then zeros", zeros);
  Bytes repeats = noise(rng, 9000);
  // Copies of 2 to 40 bytes from up to 3000 bytes back, near and far.
  for (size_t at = 400; at + 40 < repeats.size(); at += 37 + rng() % 90) {
    const size_t len = 2 + rng() % 39;
    const size_t from = at - 2 - rng() % std::min<size_t>(at - 2, rng() % 2 ? 254 : 3000);
    for (size_t i = 0; i < len; ++i) repeats[at + i] = repeats[from + i];
  }
  inputs.emplace_back("noise with copies", repeats);
  Bytes few(9000);
  for (auto& x : few) x = static_cast<uint8_t>('a' + rng() % 3);
  inputs.emplace_back("three letters", few);
  Bytes skewed(9000);
  for (auto& x : skewed) x = static_cast<uint8_t>(std::min(255.0, std::exponential_distribution<>(0.03)(rng)));
  inputs.emplace_back("skewed", skewed);
  std::vector<uint32_t> suffix(cx_detail::kProofSlots);
  for (const auto& [name, in] : inputs) {
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(name + " level " + std::to_string(level));
      std::vector<long> starts;
      reference::compress(level, in, 65500, kCxMaxLength, &starts);
      const uint32_t n = static_cast<uint32_t>(in.size());
      cx_detail::boundTailBits(in.data(), n, level == 3, suffix.data());
      // Every byte left out of reach is a literal of its own.
      std::vector<uint64_t> reach((n + 63) / 64);
      cx_detail::markReachable(in.data(), n, reach.data());
      int sure = 0;
      for (uint32_t b = 0; b < n; ++b) {
        if ((reach[b / 64] >> (b % 64)) & 1) continue;
        ++sure;
        ASSERT_TRUE(starts[b] >= 0 && starts[b + 1] >= 0) << "byte " << b << " is inside a match";
      }
      if (name.rfind("noise", 0) == 0) {
        EXPECT_GT(sure, static_cast<int>(n) / 2);
      }
      const long endBit = starts[n];
      for (uint32_t j = 0; j * cx_detail::kProofGranule < n; ++j) {
        uint32_t first = j * cx_detail::kProofGranule;
        while (starts[first] < 0) ++first;
        ASSERT_LE(suffix[j], endBit - starts[first]) << "granule " << j;
      }
    }
  }
}

// Noise with a compressible part whose size is stepped across the point
// where the stream stops being shorter than the input: the answer (and the
// stream, when it is shorter) must be the plain coder's on both sides.
TEST(StoredProof, AnswerIsThePlainCodersAcrossTheBreakEven) {
  std::mt19937 rng(3);
  const size_t n = 6000;
  const Bytes base = noise(rng, n);
  std::vector<uint16_t> work(16384 / 2);
  Bytes out(kCxMaxLength + kCxOutSlack);
  int shorter = 0;
  int stored = 0;
  for (int level = 1; level <= 3; ++level) {
    // Literals cost 9 bits at levels 1 and 2, about 9.1 at level 3: some
    // 11 % of the input must compress away to break even.
    for (int where = 0; where < 3; ++where) {
      for (size_t z = 400; z <= 1100; z += 25) {
        Bytes in = base;
        if (where == 0) {
          std::fill(in.end() - static_cast<long>(z), in.end(), 0);  // at the end
        } else if (where == 1) {
          std::fill(in.begin() + 2500, in.begin() + 2500 + static_cast<long>(z), 'x');  // in the middle
        } else {
          // Spread: short repeats of what came before, every 64 bytes.
          for (size_t at = 1100, left = z; left > 0 && at + 16 < n; at += 64) {
            const size_t len = left < 16 ? left : 16;
            std::copy(in.begin() + static_cast<long>(at - 700), in.begin() + static_cast<long>(at - 700 + len),
                      in.begin() + static_cast<long>(at));
            left -= len;
          }
        }
        SCOPED_TRACE("level " + std::to_string(level) + " layout " + std::to_string(where) + " z " + std::to_string(z));
        const Bytes expected = reference::compress(level, in, 16384, static_cast<int>(n));
        const uint16_t r = cxCompress(static_cast<int16_t>(level), out.data(), static_cast<uint16_t>(n), in.data(),
                                      static_cast<uint16_t>(n), work.data(), 16384);
        ASSERT_EQ(r, std::min(expected.size(), n));
        if (r < n) {
          ++shorter;
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        } else {
          ++stored;
        }
      }
    }
  }
  // Both sides of the break-even were met.
  EXPECT_GT(shorter, 20);
  EXPECT_GT(stored, 20);
}

}  // namespace
