// The LZ coder: known streams, the fast coder against the literal one, the
// decoder's limits and its answers to damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/cx.h"
#include "compress/cx_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Compressed {
  uint16_t result;
  Bytes stream;  // the first `result` bytes of out
};

Compressed compress(int level, const Bytes& in, uint16_t workSize = 16384, int outLimit = -1) {
  std::vector<uint16_t> work((workSize + 1) / 2 + 1);
  Bytes out(kCxMaxLength + kCxOutSlack);
  const uint16_t limit = static_cast<uint16_t>(outLimit < 0 ? in.size() : outLimit);
  const uint16_t r = cxCompress(static_cast<int16_t>(level), out.data(), limit, in.data(),
                                static_cast<uint16_t>(in.size()), work.data(), workSize);
  out.resize(r <= out.size() ? r : 0);
  return {r, out};
}

// The full stream, whatever its length.
Bytes wholeStream(int level, const Bytes& in, uint16_t workSize = 16384) {
  std::vector<uint16_t> work(workSize / 2 + 1);
  Bytes out(kCxMaxLength + kCxOutSlack);
  const int32_t r = cxCompressWhole(static_cast<int16_t>(level), out.data(), in.data(),
                                    static_cast<uint16_t>(in.size()), work.data(), workSize);
  EXPECT_GE(r, 0);
  out.resize(r < 0 ? 0 : static_cast<size_t>(r));
  return out;
}

int32_t decompress(const Bytes& stream, uint16_t outLimit, Bytes& out, uint16_t workSize = 5120) {
  std::vector<uint16_t> work(workSize / 2 + 1);
  out.assign(outLimit, 0);
  const int32_t r =
      cxDecompress(out.data(), outLimit, stream.data(), static_cast<uint16_t>(stream.size()), work.data(), workSize);
  out.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return r;
}

Bytes hex(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// Inputs of the kinds the coder meets: drawing-like text, repeats, noise.
Bytes textLike(std::mt19937& rng, size_t n) {
  static const char* words[] = {"LINE",       "  8\n",  "0\n",        " 10\n",    "  20\n",  "CIRCLE",
                                "ARC",        "LAYER1", "1.500000\n", "-12.25\n", "100.0\n", "INSERT",
                                " 30\n0.0\n", "TEXT",   "BYLAYER",    "\n"};
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    b.insert(b.end(), w, w + std::strlen(w));
    if (rng() % 5 == 0) b.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  b.resize(n);
  return b;
}

Bytes randomBytes(std::mt19937& rng, size_t n, int alphabet = 256) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

// Bytes of falling frequencies (each value about 0.6 times as common as the
// one before): a few short codes, a long tail of rare values with long ones,
// and split points that keep moving.
Bytes skewed(std::mt19937& rng, size_t n) {
  std::geometric_distribution<int> value(0.4);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(std::min(value(rng) * 7, 255));
  return b;
}

Bytes runs(std::mt19937& rng, size_t n) {
  Bytes b;
  while (b.size() < n) b.insert(b.end(), 1 + rng() % 600, static_cast<uint8_t>(rng() % 4));
  b.resize(n);
  return b;
}

}  // namespace

TEST(CxCompress, KnownStreams) {
  struct Case {
    int level;
    std::string text;
    Bytes stream;
  };
  const std::string abc = [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "abc";
    return s;
  }();
  const std::vector<Case> cases = {
      {1, "", hex({0x18, 0x00})},
      {2, "", hex({0xF9, 0x3F})},
      {3, "", hex({0xFB, 0x1F})},
      {1, abc, hex({0x10, 0x46, 0xCC, 0x58, 0x19, 0x88, 0x06, 0x5D, 0x81, 0x61, 0x00})},
      {2, abc, hex({0x11, 0x46, 0xCC, 0x58, 0x19, 0x88, 0x06, 0x1D, 0x8A, 0xE1, 0xFF})},
      {3, abc, hex({0x63, 0xC8, 0x98, 0x69, 0x80, 0x03, 0x81, 0x30, 0x08, 0x2C, 0x86, 0xFF, 0x01})},
      {3, std::string(32, 'a'),
       hex({0x63, 0x08, 0x10, 0x80, 0x40, 0x40, 0x04, 0x81, 0x8E, 0x10, 0xF8, 0x21, 0xFE, 0x07})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " input of " + std::to_string(c.text.size()));
    const Bytes in = bytesOf(c.text);
    EXPECT_EQ(wholeStream(c.level, in), c.stream);
    const Compressed r = compress(c.level, in);
    if (in.empty()) {
      EXPECT_EQ(r.result, 0);  // never more than the input
      continue;
    }
    EXPECT_EQ(r.stream, c.stream);
    Bytes back;
    EXPECT_EQ(decompress(c.stream, static_cast<uint16_t>(in.size()), back), static_cast<int32_t>(in.size()));
    EXPECT_EQ(back, in);
  }
  // A run of 32 at level 1: matches double at most (1, 1, 2, 4, 8, 16 bytes).
  const Bytes a32 = wholeStream(1, bytesOf(std::string(32, 'a')));
  ASSERT_EQ(a32.size(), 17u);
  EXPECT_EQ(Bytes(a32.begin(), a32.begin() + 4), hex({0x10, 0x26, 0x2C, 0x08}));
}

TEST(CxCompress, ArgumentChecksInOrder) {
  const Bytes in(100, 'x');
  EXPECT_EQ(compress(0, in).result, kCxBadLevel);
  EXPECT_EQ(compress(4, in, 100).result, kCxBadLevel);  // level is checked first
  EXPECT_EQ(compress(3, in, 16383).result, kCxBadWork);
  EXPECT_EQ(compress(3, in, 65501).result, kCxBadWork);
  EXPECT_NE(compress(3, in, 65500).result, kCxBadWork);
  EXPECT_EQ(compress(3, Bytes(65001, 'x'), 16383).result, kCxBadWork);  // work before length
  EXPECT_EQ(compress(3, Bytes(65001, 'x')).result, kCxBadLength);
  EXPECT_EQ(compress(3, in, 16384, 65001).result, kCxBadLength);
  EXPECT_LT(compress(3, Bytes(65000, 'x')).result, 65000);
}

TEST(CxCompress, BucketDepth) {
  EXPECT_EQ(cxBucketDepth(1, 16384), 4);
  EXPECT_EQ(cxBucketDepth(2, 16384), 18);
  EXPECT_EQ(cxBucketDepth(3, 16384), 16);
  EXPECT_EQ(cxBucketDepth(3, 48000), 63);
  for (int level = 1; level <= 3; ++level) {
    EXPECT_GE(cxBucketDepth(level, kCxMinCompressWork), 1);
    // Models, heads and slots fit the area they are given.
    for (int w : {16384, 20001, 48000, 65500}) {
      const int m = level == 1 ? 0 : (level == 2 ? 2 : 3);
      const int h = cxBucketCount(level);
      EXPECT_LE(1544 * m + 2 * h + 2 * h * cxBucketDepth(level, static_cast<uint16_t>(w)), w);
    }
  }
}

TEST(CxReference, PretrainedModels) {
  using reference::SymbolModel;
  SymbolModel d;
  reference::initModel(d);
  for (int r = 0; r < 4; ++r) reference::updatePosition(d, 1);
  for (int r = 0; r < 3; ++r) reference::updatePosition(d, 2);
  for (int r = 0; r < 2; ++r) reference::updatePosition(d, 3);
  EXPECT_EQ((std::vector<int>{d.symbolAt[0], d.symbolAt[1], d.symbolAt[2], d.symbolAt[3]}),
            (std::vector<int>{2, 1, 0, 3}));
  EXPECT_EQ((std::vector<int>{d.freq[0], d.freq[1], d.freq[2], d.freq[3]}), (std::vector<int>{4, 3, 3, 3}));
  EXPECT_EQ(d.total, 266);
}

// The fast coder writes exactly the literal coder's bytes, and both decoders
// give the input back.
TEST(CxCompress, MatchesLiteralCoderOnManyInputs) {
  std::mt19937 rng(20261218);
  const std::vector<size_t> sizes = {1, 2, 3, 7, 64, 255, 256, 257, 258, 1000, 4097, 16084, 30000, 48000};
  int streams = 0;
  for (size_t n : sizes) {
    for (int kind = 0; kind < 6; ++kind) {
      Bytes in;
      switch (kind) {
        case 0: in = textLike(rng, n); break;
        case 1: in = randomBytes(rng, n); break;
        case 2: in = randomBytes(rng, n, 3); break;
        case 3: in = runs(rng, n); break;
        case 4: in = skewed(rng, n); break;
        default: in = Bytes(n, 0x41); break;
      }
      for (int level = 1; level <= 3; ++level) {
        for (uint16_t work : {uint16_t{16384}, uint16_t{48000}, uint16_t{65500}}) {
          if (n > 20000 && work == 65500 && level != 3) continue;  // keep the literal coder's time down
          SCOPED_TRACE("size " + std::to_string(n) + " kind " + std::to_string(kind) + " level " +
                       std::to_string(level) + " work " + std::to_string(work));
          const Bytes expected = reference::compress(level, in, work);
          const Bytes got = wholeStream(level, in, work);
          ASSERT_EQ(got, expected);
          const Compressed c = compress(level, in, work);
          if (expected.size() < n) {
            ASSERT_EQ(c.result, expected.size());
            ASSERT_EQ(c.stream, expected);
          } else {
            ASSERT_EQ(c.result, n);
          }
          Bytes back;
          ASSERT_EQ(decompress(got, static_cast<uint16_t>(n), back), static_cast<int32_t>(n));
          ASSERT_EQ(back, in);
          ++streams;
        }
      }
    }
  }
  EXPECT_GT(streams, 180);
}

TEST(CxCompress, OutputLimitStopsBeforeATokenAndReportsTheInputLength) {
  std::mt19937 rng(7);
  const Bytes in = textLike(rng, 5000);
  for (int level = 1; level <= 3; ++level) {
    for (int limit : {0, 1, 10, 333}) {
      const Bytes expected = reference::compress(level, in, 16384, limit);
      std::vector<uint16_t> work(8192);
      Bytes out(limit + kCxOutSlack, 0xEE);
      const uint16_t r = cxCompress(static_cast<int16_t>(level), out.data(), static_cast<uint16_t>(limit), in.data(),
                                    static_cast<uint16_t>(in.size()), work.data(), 16384);
      EXPECT_EQ(r, expected.size() < in.size() ? expected.size() : in.size());
      ASSERT_LE(expected.size(), out.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
      EXPECT_EQ(out[expected.size()], 0xEE);  // nothing written past the stream
    }
  }
  // Noise does not shrink: the answer is the input length.
  const Bytes noise = randomBytes(rng, 3000);
  for (int level = 1; level <= 3; ++level) EXPECT_EQ(compress(level, noise).result, noise.size());
}

TEST(CxCompress, ShortMatchesOnlyWithinDistance256) {
  // "xy" once, filler without x or y, "xy" again at distance 256 or 257.
  Bytes filler;
  for (int v = 0; v < 256; ++v)
    if (v != 'x' && v != 'y') filler.push_back(static_cast<uint8_t>(v));
  for (int distance : {256, 257}) {
    Bytes in = {'x', 'y'};
    for (int i = 2; i < distance; ++i) in.push_back(filler[(i - 2) % filler.size()]);
    in.push_back('x');
    in.push_back('y');
    // At level 1 a literal costs 9 bits, a match at distance 256 21 bits
    // (flag, high-part flag, high byte, length, low byte), the end 10.
    const Bytes s = wholeStream(1, in);
    const size_t literalsOnly = (3 + 9 * in.size() + 10 + 7) / 8;
    const size_t withMatch = (3 + 9 * (in.size() - 2) + 21 + 10 + 7) / 8;
    if (distance == 256)
      EXPECT_EQ(s.size(), withMatch) << "distance 256 is coded as a match";
    else
      EXPECT_EQ(s.size(), literalsOnly) << "distance 257 gives two literals";
    ASSERT_NE(withMatch, literalsOnly);
    Bytes back;
    EXPECT_EQ(decompress(s, static_cast<uint16_t>(in.size()), back), static_cast<int32_t>(in.size()));
    EXPECT_EQ(back, in);
  }
}

TEST(CxDecompress, ArgumentAndDamageCodes) {
  std::mt19937 rng(3);
  const Bytes in = textLike(rng, 4000);
  const Bytes s = wholeStream(3, in);
  Bytes out;
  Bytes type5 = s;
  type5[0] = static_cast<uint8_t>((type5[0] & ~7) | 5);
  EXPECT_EQ(decompress(type5, 4000, out), kCxBadType);
  EXPECT_EQ(decompress(s, 4000, out, 5119), kCxSmallWork);
  EXPECT_EQ(decompress(Bytes(65001, 3), 4000, out), kCxBadInLength);
  EXPECT_EQ(decompress(Bytes{}, 4000, out), kCxMalformed);
  EXPECT_EQ(decompress(Bytes(s.begin(), s.begin() + s.size() / 2), 4000, out), kCxMalformed);
  EXPECT_EQ(decompress(Bytes(s.begin(), s.end() - 1), 4000, out), kCxMalformed);
  // A limit below the content: the first bytes, exactly the limit.
  for (uint16_t limit : {uint16_t{0}, uint16_t{1}, uint16_t{1999}, uint16_t{3999}}) {
    ASSERT_EQ(decompress(s, limit, out), limit);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
  }
  // A distance reaching before the start of the output.
  reference::Token lit;
  lit.literal = 'q';
  reference::Token far;
  far.match = true;
  far.hi = 0;
  far.lengthValue = 0;
  far.lo = 2;
  for (int type = 0; type <= 3; ++type)
    EXPECT_EQ(decompress(reference::writeTokens(type, {lit, far}), 100, out), kCxMalformed) << type;
}

TEST(CxDecompress, StreamsNoEncoderWrites) {
  using reference::Token;
  Token x;
  x.literal = 'x';
  Token y;
  y.literal = 'y';
  // Type 2: raw literals, modelled distance and length; a match of 5 at distance 2.
  Token m;
  m.match = true;
  m.hi = 0;
  m.lengthValue = 3;
  m.lo = 2;
  Bytes out;
  const Bytes type2 = reference::writeTokens(2, {x, y, m});
  EXPECT_EQ(type2[0] & 7, 2);
  ASSERT_EQ(decompress(type2, 100, out), 7);
  EXPECT_EQ(out, bytesOf("xyxyxyx"));
  // Length symbol 256: a match of 258 bytes (here overlapping its source).
  Token longest;
  longest.match = true;
  longest.hi = 0;
  longest.lengthValue = 256;
  longest.lo = 1;
  for (int type : {1, 2, 3}) {
    ASSERT_EQ(decompress(reference::writeTokens(type, {x, longest}), 1000, out), 259) << type;
    EXPECT_EQ(out, Bytes(259, 'x'));
  }
  // Distance 0 would hand back the buffer's old bytes: refused.
  Token self = m;
  self.lo = 0;
  EXPECT_EQ(decompress(reference::writeTokens(3, {x, self}), 100, out), kCxMalformed);
}

// Random and mutated streams: the decoder stays inside its buffers (the
// sanitizer build checks that) and agrees with the literal decoder.
TEST(CxDecompress, DamagedStreamsAgreeWithLiteralDecoder) {
  std::mt19937 rng(99);
  std::vector<Bytes> seeds;
  for (int level = 1; level <= 3; ++level) {
    seeds.push_back(wholeStream(level, textLike(rng, 3000)));
    seeds.push_back(wholeStream(level, runs(rng, 2000)));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int tried = 0;
  while (tried < 20000 && std::chrono::steady_clock::now() < deadline) {
    Bytes s;
    const int how = static_cast<int>(rng() % 4);
    if (how == 0) {
      s = randomBytes(rng, 1 + rng() % 200);
      s[0] = static_cast<uint8_t>((s[0] & ~7) | (rng() % 4));
    } else {
      s = seeds[rng() % seeds.size()];
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (how == 2) s.resize(1 + rng() % s.size());
      if (how == 3) s[0] = static_cast<uint8_t>((s[0] & ~7) | (rng() % 4));
    }
    const uint16_t limit = static_cast<uint16_t>(rng() % 2 ? 4000 : rng() % 5000);
    // Exactly-sized buffers, so that any stray access is caught.
    std::vector<uint16_t> work(kCxMinDecompressWork / 2);
    std::unique_ptr<uint8_t[]> out(new uint8_t[limit ? limit : 1]);
    std::unique_ptr<uint8_t[]> in(new uint8_t[s.size()]);
    std::memcpy(in.get(), s.data(), s.size());
    const int32_t r =
        cxDecompress(out.get(), limit, in.get(), static_cast<uint16_t>(s.size()), work.data(), kCxMinDecompressWork);
    int code = 0;
    const Bytes expected = reference::decompress(s, limit, code);
    if (code < 0) {
      ASSERT_EQ(r, code) << "try " << tried;
    } else {
      ASSERT_EQ(r, static_cast<int32_t>(expected.size())) << "try " << tried;
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.get())) << "try " << tried;
    }
    ++tried;
  }
  EXPECT_GT(tried, 500);
}
