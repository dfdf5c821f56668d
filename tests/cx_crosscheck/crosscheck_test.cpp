// Compares the product's compressor, decoder and chunk framing with the
// plain second implementation in independent_cx.*, byte for byte. Libraries
// written here must be readable by any other conforming reader and their
// compressed bytes must be what any conforming writer produces, so agreement
// of the decoder alone is not enough: the encoder's streams are compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cad/session.h"
#include "compress/cx.h"
#include "independent_cx.h"
#include "library/cx_transfer.h"
#include "library/open_library.h"
#include "shell/state.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using indep::Bytes;

std::string hex(const Bytes& b, size_t max = 48) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", b[i]);
    s += buf;
  }
  if (b.size() > max) s += "...";
  return s;
}

// Index of the first differing byte, or -1.
long firstDifference(const Bytes& a, const Bytes& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// ---- Inputs --------------------------------------------------------------------

Bytes textOf(size_t n, uint32_t seed) {
  static const char* words[] = {"LINE",   "CIRCLE", "layer", "0",        "BYLAYER", "ARC", "10.0",     "20.5",
                                "insert", "block",  "text",  "STANDARD", "\n",      " ",   "POLYLINE", "-1"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 16];
    for (const char* p = w; *p && b.size() < n; ++p) b.push_back(static_cast<uint8_t>(*p));
    if (b.size() < n) b.push_back(' ');
  }
  return b;
}

Bytes randomOf(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes runOf(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes periodOf(size_t n, size_t period) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('A' + (i % period) * 7 % 26);
  return b;
}

// Text, runs, random stretches and repeats of earlier stretches far back
// (distances with large high bytes), plus little-endian counters.
Bytes mixedOf(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const size_t len = 1 + rng() % 300;
    switch (rng() % 5) {
      case 0: {
        Bytes t = textOf(len, rng());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      case 1: b.insert(b.end(), len, static_cast<uint8_t>(rng())); break;
      case 2: {
        Bytes r = randomOf(len, rng());
        b.insert(b.end(), r.begin(), r.end());
        break;
      }
      case 3:
        if (b.size() > 4) {
          const size_t from = rng() % b.size();
          const size_t l = std::min(len, b.size() - from);
          Bytes copy(b.begin() + from, b.begin() + from + l);
          b.insert(b.end(), copy.begin(), copy.end());
        }
        break;
      default:
        for (size_t i = 0; i < len / 4; ++i) {
          const uint32_t v = static_cast<uint32_t>(b.size() * 3);
          for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
    }
  }
  b.resize(n);
  return b;
}

struct Input {
  std::string name;
  Bytes bytes;
};

std::vector<Input> corpus(const std::vector<size_t>& sizes) {
  std::vector<Input> v;
  for (size_t n : sizes) {
    const std::string s = std::to_string(n);
    v.push_back({"text" + s, textOf(n, 7 + n)});
    v.push_back({"random" + s, randomOf(n, 11 + n)});
    v.push_back({"run" + s, runOf(n, 0x20)});
    v.push_back({"period5_" + s, periodOf(n, 5)});
    v.push_back({"mixed" + s, mixedOf(n, 13 + n)});
  }
  // Length-2 repeats exactly at distance 256 and 257, and a 3-byte one at 257.
  for (int d : {255, 256, 257, 258}) {
    Bytes b = randomOf(600, 99 + d);
    b[400] = b[400 - d];
    b[401] = b[401 - d];
    v.push_back({"pair_at_" + std::to_string(d), b});
    b[402] = b[402 - d];
    v.push_back({"triple_at_" + std::to_string(d), b});
  }
  // Repeats far back, near the 16-bit distance limit.
  {
    Bytes b = randomOf(65000, 5);
    std::memcpy(&b[64000], &b[10], 900);
    v.push_back({"far_repeat", b});
  }
  return v;
}

const std::vector<size_t> kSizes = {0,    1,     2,     3,     4,     9,     255,   256,  257,
                                    1000, 16084, 16085, 30000, 47700, 48000, 48001, 65000};

// ---- Product calls -----------------------------------------------------------

struct Product {
  std::vector<uint16_t> work;
  Bytes out;
  Product() : work(65536 / 2, 0xA5A5), out(kCxMaxLength + kCxOutSlack + 16) {}
  uint16_t compress(int level, const Bytes& in, uint16_t outLimit, uint16_t workSize, Bytes& stream) {
    std::fill(work.begin(), work.end(), 0xA5A5);
    const uint16_t r = cxCompress(static_cast<int16_t>(level), out.data(), outLimit, in.data(),
                                  static_cast<uint16_t>(in.size()), work.data(), workSize);
    stream.assign(out.begin(), out.begin() + (r <= in.size() ? r : 0));
    return r;
  }
  Bytes whole(int level, const Bytes& in, uint16_t workSize) {
    std::fill(work.begin(), work.end(), 0x5A5A);
    const int32_t n = cxCompressWhole(static_cast<int16_t>(level), out.data(), in.data(),
                                      static_cast<uint16_t>(in.size()), work.data(), workSize);
    if (n < 0) return {};
    return Bytes(out.begin(), out.begin() + n);
  }
  int32_t decompress(const Bytes& stream, uint16_t outLimit, Bytes& plain, uint16_t workSize = 5120) {
    plain.assign(static_cast<size_t>(outLimit) + 16, 0xEE);
    const int32_t r = cxDecompress(plain.data(), outLimit, stream.data(), static_cast<uint16_t>(stream.size()),
                                   work.data(), workSize);
    plain.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return r;
  }
};

int32_t indepDecompress(const Bytes& stream, uint16_t outLimit, Bytes& plain, indep::DecodeNotes* notes = nullptr,
                        uint16_t workSize = 5120) {
  plain.assign(static_cast<size_t>(outLimit) + 16, 0xEE);
  const int32_t r =
      indep::cxDecompress(plain.data(), outLimit, stream.data(), static_cast<uint16_t>(stream.size()), workSize, notes);
  plain.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return r;
}

uint16_t indepCompress(int level, const Bytes& in, uint16_t outLimit, uint16_t workSize, Bytes& stream) {
  Bytes out(static_cast<size_t>(outLimit) + 300);
  const uint16_t r = indep::cxCompress(static_cast<int16_t>(level), out.data(), outLimit, in.data(),
                                       static_cast<uint16_t>(in.size()), workSize);
  stream.assign(out.begin(), out.begin() + (r <= in.size() ? r : 0));
  return r;
}

Bytes fromHex(const char* s) {
  Bytes b;
  unsigned v;
  int n;
  while (std::sscanf(s, "%x%n", &v, &n) == 1) {
    b.push_back(static_cast<uint8_t>(v));
    s += n;
  }
  return b;
}

Bytes repeatText(const char* t, int times) {
  Bytes b;
  for (int i = 0; i < times; ++i) b.insert(b.end(), t, t + std::strlen(t));
  return b;
}

// ---- Known streams of the format ------------------------------------------------

TEST(CxCrosscheck, ExampleStreamsFromBothEncodersAndDecoders) {
  struct Case {
    Bytes input;
    int level;
    const char* stream;  // whole stream, or its beginning when prefixOnly
    bool prefixOnly;
  };
  const Case cases[] = {
      {{}, 1, "18 00", false},
      {{}, 2, "F9 3F", false},
      {{}, 3, "FB 1F", false},
      {repeatText("abc", 8), 1, "10 46 CC 58 19 88 06 5D 81 61 00", false},
      {repeatText("abc", 8), 2, "11 46 CC 58 19 88 06 1D 8A E1 FF", false},
      {repeatText("abc", 8), 3, "63 C8 98 69 80 03 81 30 08 2C 86 FF 01", false},
      {repeatText("a", 32), 1, "10 26 2C 08", true},
      {repeatText("a", 32), 3, "63 08 10 80 40 40 04 81 8E 10 F8 21 FE 07", false},
  };
  Product product;
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.input.size()) + " bytes");
    const Bytes expected = fromHex(c.stream);
    const Bytes mine = indep::compressWhole(c.level, c.input.data(), static_cast<uint16_t>(c.input.size()), 16384);
    const Bytes theirs = product.whole(c.level, c.input, 16384);
    if (c.prefixOnly) {
      EXPECT_EQ(c.level == 1 ? 17u : mine.size(), mine.size());
      ASSERT_GE(mine.size(), expected.size());
      EXPECT_EQ(hex(expected), hex(Bytes(mine.begin(), mine.begin() + expected.size())));
    } else {
      EXPECT_EQ(hex(expected), hex(mine));
    }
    EXPECT_EQ(hex(mine), hex(theirs));
    // cxCompress answers the length (or the input length when not shorter).
    Bytes s;
    const uint16_t r = product.compress(c.level, c.input, static_cast<uint16_t>(c.input.size()), 16384, s);
    EXPECT_EQ(std::min(mine.size(), c.input.size()), r);
    Bytes plainMine, plainTheirs;
    EXPECT_EQ(static_cast<int32_t>(c.input.size()), indepDecompress(theirs, 1000, plainMine));
    EXPECT_EQ(c.input, plainMine);
    EXPECT_EQ(static_cast<int32_t>(c.input.size()), product.decompress(mine, 1000, plainTheirs));
    EXPECT_EQ(c.input, plainTheirs);
  }
}

TEST(CxCrosscheck, ModelPretrainingAndBucketDepths) {
  indep::Model d, l, lit;
  indep::pretrain(1, d, l, lit);
  EXPECT_EQ((std::vector<int>{2, 1, 0, 3}),
            (std::vector<int>{d.symbolAt[0], d.symbolAt[1], d.symbolAt[2], d.symbolAt[3]}));
  EXPECT_EQ((std::vector<int>{4, 3, 3, 3}), (std::vector<int>{d.freq[0], d.freq[1], d.freq[2], d.freq[3]}));
  EXPECT_EQ(266, d.total);
  indep::pretrain(3, d, l, lit);
  EXPECT_EQ(0, d.symbolAt[0]);
  EXPECT_EQ(65, d.freq[0]);
  EXPECT_EQ(321, d.total);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(p, l.symbolAt[p]);
    EXPECT_EQ(5, l.freq[p]);
  }
  EXPECT_EQ(273, l.total);
  EXPECT_EQ(4, indep::bucketDepth(1, 16384));
  EXPECT_EQ(18, indep::bucketDepth(2, 16384));
  EXPECT_EQ(16, indep::bucketDepth(3, 16384));
  EXPECT_EQ(63, indep::bucketDepth(3, 48000));
  for (int level = 1; level <= 3; ++level)
    for (uint16_t w : {16384, 20000, 48000, 65500}) EXPECT_EQ(indep::bucketDepth(level, w), cxBucketDepth(level, w));
}

// ---- Encoders on a corpus -------------------------------------------------------

TEST(CxCrosscheck, EncodersAgreeOnEveryLevelAndWorkSize) {
  Product product;
  int reported = 0;
  for (const Input& in : corpus(kSizes)) {
    const uint16_t n = static_cast<uint16_t>(in.bytes.size());
    // Every work size on the smaller inputs; the large ones at the sizes the
    // framing and the extremes use (the plain matcher is slow there).
    std::vector<uint16_t> works = {16384, 48000, 65500};
    if (n <= 20000) works.insert(works.end(), {16385, 17057, 20000, 33333});
    works.push_back(static_cast<uint16_t>(indep::transferWorkSize(n)));
    for (int level = 1; level <= 3; ++level) {
      for (uint16_t w : works) {
        const std::string where = in.name + " level " + std::to_string(level) + " work " + std::to_string(w);
        SCOPED_TRACE(where);
        const Bytes mine = indep::compressWhole(level, in.bytes.data(), n, w);
        const Bytes theirs = product.whole(level, in.bytes, w);
        // The tool's whole-stream call stops like cxCompress at a 65000-byte
        // limit; past that only the beginning can be compared.
        const long diff =
            mine.size() > kCxMaxLength
                ? firstDifference(Bytes(mine.begin(), mine.begin() + kCxMaxLength),
                                  Bytes(theirs.begin(), theirs.begin() + std::min<size_t>(theirs.size(), kCxMaxLength)))
                : firstDifference(mine, theirs);
        if (diff >= 0 && reported++ < 12)
          ADD_FAILURE() << "whole streams differ at byte " << diff << " (ours " << mine.size() << " bytes, product "
                        << theirs.size() << ")";
        // With the framing's limit (the input length) the limit is never met
        // before a stream shorter than the input is complete, so cxCompress
        // must answer the whole stream or the input length.
        Bytes sTheirs;
        const uint16_t rTheirs = product.compress(level, in.bytes, n, w, sTheirs);
        EXPECT_EQ(std::min<size_t>(mine.size(), n), rTheirs);
        if (mine.size() < n) {
          EXPECT_TRUE(mine == sTheirs);
        }
        // Each decoder on the other's whole stream.
        if (!theirs.empty() && theirs.size() <= kCxMaxLength) {
          Bytes plain;
          EXPECT_EQ(n, indepDecompress(theirs, n, plain));
          EXPECT_TRUE(plain == in.bytes);
        }
        if (!mine.empty() && mine.size() <= kCxMaxLength) {
          Bytes plain;
          EXPECT_EQ(n, product.decompress(mine, n, plain));
          EXPECT_TRUE(plain == in.bytes);
        }
      }
    }
  }
}

// Many short buffers over small alphabets: equal-length candidates in one
// bucket (the newest must win), full rings, 257-byte stops, at random work
// sizes.
TEST(CxCrosscheck, EncodersAgreeOnRandomSmallAlphabetBuffers) {
  Product product;
  std::mt19937 rng(77);
  int reported = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const size_t n = rng() % 3000;
    const unsigned alphabet = 1 + rng() % (trial % 3 == 0 ? 3 : 12);
    Bytes in(n);
    for (size_t i = 0; i < n; ++i) {
      // Mostly small symbols, now and then a copy from far back.
      in[i] = (i > 300 && rng() % 4 == 0) ? in[i - 1 - rng() % 300] : static_cast<uint8_t>('a' + rng() % alphabet);
    }
    const int level = 1 + static_cast<int>(rng() % 3);
    const uint16_t w = static_cast<uint16_t>(16384 + rng() % (65500 - 16384 + 1));
    const Bytes mine = indep::compressWhole(level, in.data(), static_cast<uint16_t>(n), w);
    const Bytes theirs = product.whole(level, in, w);
    if (mine != theirs && reported++ < 5)
      ADD_FAILURE() << "trial " << trial << " level " << level << " work " << w << " size " << n
                    << ": streams differ at byte " << firstDifference(mine, theirs);
  }
}

// The output limit is looked at before each token only; a limit below the
// input length leaves a shorter stream that ends with its end marker.
TEST(CxCrosscheck, EncodersAgreeUnderOutputLimits) {
  Product product;
  const std::vector<Input> inputs = corpus({3000});
  for (const Input& in : inputs) {
    const uint16_t n = static_cast<uint16_t>(in.bytes.size());
    for (uint16_t limit : {0, 1, 2, 3, 7, 100, 1000, 1499, 2999, 3000, 3001, 65000}) {
      for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(in.name + " level " + std::to_string(level) + " limit " + std::to_string(limit));
        Bytes sMine, sTheirs;
        const uint16_t rMine = indepCompress(level, in.bytes, limit, 16384, sMine);
        const uint16_t rTheirs = product.compress(level, in.bytes, limit, 16384, sTheirs);
        EXPECT_EQ(rMine, rTheirs);
        if (rMine < n) {
          EXPECT_EQ(hex(sMine), hex(sTheirs));
          // The cut stream decodes to a prefix of the input.
          Bytes plain;
          const int32_t got = product.decompress(sMine, n, plain);
          ASSERT_GE(got, 0);
          EXPECT_TRUE(Bytes(in.bytes.begin(), in.bytes.begin() + got) == plain);
        }
      }
    }
  }
}

TEST(CxCrosscheck, ArgumentChecksAgree) {
  Product product;
  const Bytes small = textOf(100, 1);
  Bytes big = textOf(65001, 2);
  struct C {
    int level;
    uint16_t outLimit;
    uint16_t inLength;
    uint16_t work;
  };
  const C cases[] = {
      {0, 100, 100, 16384},   {4, 100, 100, 16384},   {-1, 100, 100, 16384},    {3, 100, 100, 16383},
      {3, 100, 100, 65501},   {1, 100, 100, 65500},   {3, 65001, 100, 16384},   {3, 100, 65001, 16384},
      {0, 65001, 65001, 100}, {2, 65001, 65001, 100}, {2, 65001, 65001, 16384}, {3, 65000, 65000, 16384},
  };
  for (const C& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " outLimit " + std::to_string(c.outLimit) + " inLength " +
                 std::to_string(c.inLength) + " work " + std::to_string(c.work));
    const Bytes& in = c.inLength <= 100 ? small : big;
    Bytes outMine(70000), outTheirs(70000);
    const uint16_t rMine =
        indep::cxCompress(static_cast<int16_t>(c.level), outMine.data(), c.outLimit, in.data(), c.inLength, c.work);
    const uint16_t rTheirs = cxCompress(static_cast<int16_t>(c.level), outTheirs.data(), c.outLimit, in.data(),
                                        c.inLength, product.work.data(), c.work);
    EXPECT_EQ(rMine, rTheirs);
  }
  // Decoder: bad coder type, small work area, long input, empty input, in that order.
  struct D {
    uint8_t first;
    uint16_t inLength;
    uint16_t work;
  };
  const D dcases[] = {{0x05, 10, 5120},    {0x05, 10, 5119},    {0x07, 65001, 100},  {0x03, 10, 5119},
                      {0x03, 65001, 5119}, {0x03, 65001, 5120}, {0x04, 65001, 5120}, {0x00, 0, 5120},
                      {0x05, 0, 5120},     {0x05, 0, 5119}};
  for (const D& d : dcases) {
    SCOPED_TRACE("first byte " + std::to_string(d.first) + " inLength " + std::to_string(d.inLength) + " work " +
                 std::to_string(d.work));
    Bytes in(65001, 0x00);
    in[0] = d.first;
    Bytes o1(100), o2(100);
    const int32_t rMine = indep::cxDecompress(o1.data(), 50, in.data(), d.inLength, d.work);
    const int32_t rTheirs = cxDecompress(o2.data(), 50, in.data(), d.inLength, product.work.data(), d.work);
    EXPECT_EQ(rMine, rTheirs);
  }
}

// ---- Decoders on streams the encoders do not write -----------------------------------

TEST(CxCrosscheck, DecodersAgreeOnEveryCoderTypeAndLimit) {
  Product product;
  const std::vector<Input> inputs = corpus({1, 300, 5000});
  for (const Input& in : inputs) {
    const uint32_t n = static_cast<uint32_t>(in.bytes.size());
    for (int type = 0; type <= 3; ++type) {
      const Bytes stream = indep::encode(type, type == 0 ? 1511 : 337, 16, in.bytes.data(), n, UINT32_MAX);
      if (stream.size() > kCxMaxLength) continue;
      for (uint32_t limit : {0u, 1u, n / 2, n - 1, n, n + 1}) {
        SCOPED_TRACE(in.name + " type " + std::to_string(type) + " limit " + std::to_string(limit));
        Bytes a, b;
        const int32_t rMine = indepDecompress(stream, static_cast<uint16_t>(limit), a);
        const int32_t rTheirs = product.decompress(stream, static_cast<uint16_t>(limit), b);
        EXPECT_EQ(static_cast<int32_t>(std::min(limit, n)), rMine);
        EXPECT_EQ(rMine, rTheirs);
        EXPECT_TRUE(a == b);
      }
    }
  }
}

TEST(CxCrosscheck, DecodersAgreeOnHandBuiltTokens) {
  using T = indep::Token;
  auto lit = [](int b) {
    T t;
    t.kind = T::Literal;
    t.byte = b;
    return t;
  };
  auto match = [](int hi, int code, int lo, bool viaModel = false) {
    T t;
    t.kind = T::Match;
    t.hi = hi;
    t.lengthCode = code;
    t.lo = lo;
    t.hiThroughModel = viaModel;
    return t;
  };
  T end;
  end.kind = T::End;
  struct Case {
    std::string name;
    std::vector<int> types;
    std::vector<T> tokens;
  };
  std::vector<T> longPrefix;
  for (int i = 0; i < 300; ++i) longPrefix.push_back(lit(i * 37 & 0xFF));
  auto with = [&](std::vector<T> tail) {
    std::vector<T> v = longPrefix;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"length 258 (length symbol 256)", {1, 2, 3}, with({match(1, 256, 0), end})},
      {"length 257", {0, 1, 2, 3}, with({match(1, 255, 0), end})},
      {"overlapping copy d < L", {0, 1, 2, 3}, {lit('x'), lit('y'), match(0, 10, 2), end}},
      {"distance beyond output", {0, 1, 2, 3}, {lit('x'), match(0, 0, 2), end}},
      {"distance equal to output", {0, 1, 2, 3}, {lit('x'), lit('y'), match(0, 0, 2), end}},
      {"distance 256 length 2", {0, 1, 2, 3}, with({match(1, 0, 0), end})},
      {"modelled zero high part", {1}, {lit('x'), lit('y'), lit('z'), match(0, 1, 3, true), end}},
      {"raw 3-bit length 7 escape small", {0, 1}, {lit('a'), lit('b'), match(0, 0, 2), match(0, 2, 4), end}},
      {"end at once", {0, 1, 2, 3}, {end}},
      {"no end marker", {0, 1, 2, 3}, {lit('a'), lit('b'), match(0, 0, 2)}},
      {"type 0 high byte 255", {0}, with({match(255, 3, 255), end})},
  };
  Product product;
  for (const Case& c : cases) {
    for (int type : c.types) {
      const Bytes stream = indep::encodeTokens(type, c.tokens);
      for (uint16_t limit : {0, 1, 3, 5, 299, 300, 301, 559, 560, 1000}) {
        SCOPED_TRACE(c.name + " type " + std::to_string(type) + " limit " + std::to_string(limit) + " stream " +
                     hex(stream, 16));
        Bytes a, b;
        indep::DecodeNotes notes;
        const int32_t rMine = indepDecompress(stream, limit, a, &notes);
        const int32_t rTheirs = product.decompress(stream, limit, b);
        if (notes.readPastEnd) {
          // Left open: bits beyond the input read as 0 or the token refused.
          EXPECT_TRUE(rTheirs == -1 || rTheirs == rMine);
          continue;
        }
        EXPECT_EQ(rMine, rTheirs);
        EXPECT_TRUE(a == b);
      }
    }
  }
}

// Damaged streams: truncated, bits flipped, noise. Where the outcome does not
// hinge on what lies past the input, both decoders must agree exactly.
TEST(CxCrosscheck, DecodersAgreeOnDamagedStreams) {
  Product product;
  std::mt19937 rng(2024);
  const std::vector<Input> inputs = corpus({64, 700});
  int reported = 0;
  for (const Input& in : inputs) {
    for (int type = 0; type <= 3; ++type) {
      const Bytes good = indep::encode(type, type == 0 ? 1511 : 337, 16, in.bytes.data(),
                                       static_cast<uint32_t>(in.bytes.size()), UINT32_MAX);
      for (int trial = 0; trial < 60; ++trial) {
        Bytes s = good;
        switch (trial % 4) {
          case 0: s.resize(rng() % (s.size() + 1)); break;
          case 1: s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 2:
            for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<uint8_t>(rng());
            break;
          default: s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); s.resize(s.size() - s.size() / 3);
        }
        const uint16_t limit = static_cast<uint16_t>(trial % 3 == 0 ? in.bytes.size() : 2000);
        Bytes a, b;
        indep::DecodeNotes notes;
        const int32_t rMine = indepDecompress(s, limit, a, &notes);
        const int32_t rTheirs = product.decompress(s, limit, b);
        const bool defined = !notes.readPastEnd && !notes.zeroDistance;
        const bool agree = rMine == rTheirs && a == b;
        if (defined && !agree && reported++ < 8)
          ADD_FAILURE() << in.name << " type " << type << " limit " << limit << ": ours " << rMine << ", product "
                        << rTheirs << "; stream " << hex(s, 80);
        if (!defined && !(rTheirs == -1 || rTheirs <= limit)) ADD_FAILURE() << "result beyond the limit";
      }
    }
  }
}

// The stream rules refuse only a distance beyond the bytes produced so far,
// so a plain reading accepts a match at distance 0, whose copy would hand
// back whatever the output buffer held before. No encoder writes one, and the
// product refuses it as damage on purpose: both readings are held here.
TEST(CxCrosscheck, ZeroDistanceMatchIsRefused) {
  using T = indep::Token;
  std::vector<T> tokens(3);
  tokens[0].byte = 'q';
  tokens[1].kind = T::Match;
  tokens[1].lengthCode = 2;
  tokens[2].kind = T::End;
  Product product;
  for (int type = 0; type <= 3; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    const Bytes stream = indep::encodeTokens(type, tokens);
    Bytes a, b;
    EXPECT_EQ(indepDecompress(stream, 100, a), 5) << "the plain reading";
    EXPECT_EQ(product.decompress(stream, 100, b), -1);
  }
}

// ---- Framing --------------------------------------------------------------------

Bytes readAll(FILE* f) {
  Bytes b;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  return b;
}

FILE* fileWith(const Bytes& b) {
  FILE* f = std::tmpfile();
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::rewind(f);
  return f;
}

struct Transfer {
  int32_t result;
  Bytes dst;
  uint32_t stored;
};

Transfer productTransfer(const Bytes& src, int mode, int32_t length, int withLength) {
  gShell.errorCode = 0;
  gLibrary.lastStoredSize = 0xDEADBEEF;
  FILE* s = fileWith(src);
  FILE* d = std::tmpfile();
  Transfer t;
  t.result = cxTransfer(d, s, mode, length, withLength);
  t.stored = gLibrary.lastStoredSize;
  t.dst = readAll(d);
  std::fclose(s);
  std::fclose(d);
  return t;
}

TEST(CxCrosscheck, FramingAgreesInBothDirections) {
  cad::Session session;
  session.setOutput([](std::string_view) {});
  const std::vector<Input> inputs =
      corpus({0, 1, 2, 3, 255, 256, 257, 16083, 16084, 16085, 47699, 47700, 48000, 48001, 65535, 96001});
  for (const Input& in : inputs) {
    const uint32_t n = static_cast<uint32_t>(in.bytes.size());
    for (int withLength : {1, 0}) {
      SCOPED_TRACE(in.name + (withLength ? " with length" : " without length"));
      const Bytes mine = indep::framePayload(in.bytes.data(), n, withLength != 0);
      const Transfer theirs = productTransfer(in.bytes, kCxModeCompress, static_cast<int32_t>(n), withLength);
      EXPECT_EQ(static_cast<int32_t>(n), theirs.result);
      const long diff = firstDifference(mine, theirs.dst);
      EXPECT_EQ(-1, diff) << "payloads differ at byte " << diff << " (ours " << mine.size() << ", product "
                          << theirs.dst.size() << ")";
      EXPECT_EQ(mine.size() - (withLength ? 4 : 0), theirs.stored);
      // Each side expands the other's payload.
      if (withLength) {
        Bytes plainMine;
        EXPECT_EQ(static_cast<int64_t>(mine.size() - 4),
                  indep::expandPayload(theirs.dst.data(), theirs.dst.size(), -1, false, plainMine));
        EXPECT_TRUE(plainMine == in.bytes);
        const Transfer back = productTransfer(mine, kCxModeExpand, kCxLengthFromSource, 1);
        EXPECT_EQ(static_cast<int32_t>(mine.size() - 4), back.result);
        Bytes expectedDst;
        EXPECT_EQ(static_cast<int64_t>(mine.size() - 4),
                  indep::expandPayload(mine.data(), mine.size(), -1, true, expectedDst));
        EXPECT_TRUE(expectedDst == back.dst);
        EXPECT_EQ(n, back.stored);
      }
    }
  }
  // The length read from the source first.
  const Bytes plain = mixedOf(50000, 3);
  Bytes src = {0x50, 0xC3, 0x00, 0x00};
  src.insert(src.end(), plain.begin(), plain.end());
  const Transfer t = productTransfer(src, kCxModeCompress, kCxLengthFromSource, 1);
  EXPECT_EQ(50000, t.result);
  EXPECT_TRUE(t.dst == indep::framePayload(plain.data(), 50000, true));
}

// Damaged payloads: both sides succeed or fail together, and agree on what
// a success delivers.
TEST(CxCrosscheck, FramingAgreesOnDamagedPayloads) {
  cad::Session session;
  session.setOutput([](std::string_view) {});
  const Bytes plain = mixedOf(60000, 8);
  const Bytes good = indep::framePayload(plain.data(), 60000, true);
  std::vector<std::pair<std::string, Bytes>> cases;
  {
    Bytes b = good;  // first chunk claims fewer plain than coded bytes
    b[4] = static_cast<uint8_t>(b[6] - 1);
    b[5] = b[7];
    cases.push_back({"plain below coded", b});
  }
  {
    Bytes b = good;  // stream decodes to one byte more than the chunk says it holds
    const uint16_t p = static_cast<uint16_t>(b[4] | b[5] << 8);
    b[4] = static_cast<uint8_t>(p - 1);
    b[5] = static_cast<uint8_t>((p - 1) >> 8);
    cases.push_back({"plain one short", b});
  }
  {
    Bytes b = good;
    b.resize(b.size() - 10);
    cases.push_back({"cut", b});
  }
  {
    Bytes b = good;
    b[200] ^= 0x10;
    cases.push_back({"flipped", b});
  }
  {
    Bytes b = {10, 0, 0, 0, 3, 0, 3, 0, 'a', 'b', 'c', 0, 0, 0};
    cases.push_back({"stored chunk then empty chunk", b});
  }
  {
    Bytes b = {8, 0, 0, 0, 3, 0, 3, 0, 'a', 'b', 'c'};
    cases.push_back({"header cut short", b});
  }
  {
    // A later chunk larger than the buffers the first one sized.
    Bytes b = {0, 0, 0, 0, 3, 0, 3, 0, 'a', 'b', 'c', 0x90, 0x01, 0x90, 0x01};
    b.insert(b.end(), 400, 'z');
    b[0] = static_cast<uint8_t>(b.size() - 4);
    b[1] = static_cast<uint8_t>((b.size() - 4) >> 8);
    cases.push_back({"later chunk beyond the buffers", b});
  }
  {
    // A later chunk whose stream is longer than the bytes it stands for: only
    // the first chunk is held to plainLength >= codedLength.
    const Bytes ab = {'a', 'b'};
    const Bytes s = indep::compressWhole(3, ab.data(), 2, 16384);
    Bytes b = {0, 0, 0, 0, 3, 0, 3, 0, 'x', 'y', 'z', 2, 0, static_cast<uint8_t>(s.size()), 0};
    b.insert(b.end(), s.begin(), s.end());
    b[0] = static_cast<uint8_t>(b.size() - 4);
    cases.push_back({"later chunk coded longer than plain", b});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Bytes mine;
    const int64_t rMine = indep::expandPayload(bytes.data(), bytes.size(), -1, false, mine);
    const Transfer theirs = productTransfer(bytes, kCxModeExpand, kCxLengthFromSource, 0);
    EXPECT_EQ(rMine, theirs.result);
    if (rMine >= 0) {
      EXPECT_TRUE(mine == theirs.dst);
    }
    if (theirs.result < 0) {
      EXPECT_EQ(1, gShell.errorCode);
    }
  }
}

#ifdef VEK_VEKTOOL
// The command-line tool hands out the same streams and payloads.
TEST(CxCrosscheck, ToolStreamsAgree) {
  const TempFolder temp("vek_cx_xcheck_");
  ASSERT_TRUE(temp.made());
  const std::filesystem::path& dir = temp.path();
  auto write = [&](const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  auto read = [&](const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  };
  auto run = [&](const std::string& args, const std::string& from, const std::string& to) {
    return runCommand(shellQuote(VEK_VEKTOOL) + " cx " + args + " < " + shellQuote((dir / from).string()) + " > " +
                          shellQuote((dir / to).string()),
                      true)
        .status;
  };
  const std::vector<Input> inputs = {
      {"text", textOf(20000, 1)}, {"mixed", mixedOf(60000, 2)}, {"abc", repeatText("abc", 8)}, {"empty", {}}};
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const uint16_t n = static_cast<uint16_t>(in.bytes.size());
    write("in", in.bytes);
    for (int level = 1; level <= 3; ++level) {
      ASSERT_EQ(0, run("compress --level " + std::to_string(level), "in", "out"));
      const Bytes mine =
          indep::compressWhole(level, in.bytes.data(), n, static_cast<uint16_t>(indep::transferWorkSize(n)));
      EXPECT_TRUE(mine == read("out")) << "level " << level;
      ASSERT_EQ(0, run("compress --level " + std::to_string(level) + " --work 65500", "in", "out"));
      EXPECT_TRUE(indep::compressWhole(level, in.bytes.data(), n, 65500) == read("out")) << "level " << level;
      write("stream", mine);
      ASSERT_EQ(0, run("decompress --size " + std::to_string(n), "stream", "back"));
      EXPECT_TRUE(in.bytes == read("back"));
    }
    ASSERT_EQ(0, run("frame", "in", "payload"));
    const Bytes payload = indep::framePayload(in.bytes.data(), n, true);
    EXPECT_TRUE(payload == read("payload"));
    write("payload", payload);
    ASSERT_EQ(0, run("unframe", "payload", "plain"));
    EXPECT_TRUE(in.bytes == read("plain"));
  }
}
#endif

}  // namespace
