// Reals and points: the bytes of each real type, fixed point, the caches.
#include <array>
#include <cfloat>

#include "codec_fixture.h"

using namespace codec_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes f64Bytes(uint8_t type, double v) {
  Bytes b{type};
  uint64_t w;
  std::memcpy(&w, &v, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

Bytes f32Bytes(double v) {
  Bytes b{8};
  const float f = static_cast<float>(v);
  uint32_t w;
  std::memcpy(&w, &f, 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

class NumbersTest : public CodecTest {};

TEST_F(NumbersTest, RealTypesGiveTheirBytesAndDecodeBack) {
  struct Case {
    double value;
    int realLen;
    Bytes bytes;
    double decoded;
  };
  const std::vector<Case> cases = {
      {127.0, 8, {2, 0x7F}, 127.0},
      {-128.0, 8, {2, 0x80}, -128.0},
      {128.0, 8, {3, 0x80, 0x00}, 128.0},
      {-32768.0, 8, {3, 0x00, 0x80}, -32768.0},
      {1.5, 8, {4, 0x80, 0x01}, 1.5},  // 384
      {-1.5, 8, {4, 0x80, 0xFE}, -1.5},
      {1000.25, 8, {5, 0x40, 0xE8, 0x03}, 1000.25},  // 256064
      {-1000.25, 8, {5, 0xC0, 0x17, 0xFC}, -1000.25},
      {-40000.0, 8, f64Bytes(0, -40000.0), -40000.0},
      {-40000.0, 4, f32Bytes(-40000.0), -40000.0},
      {0.1, 8, f64Bytes(0, 0.1), 0.1},
      {0.1, 4, f32Bytes(0.1), static_cast<float>(0.1)},
      {0.0, 8, {1}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " REALLEN " << c.realLen);
    Settings s;
    s.realLen = c.realLen;
    configure(s);
    EXPECT_EQ(encodeReal(c.value, false, nullptr), 0);
    EXPECT_EQ(written(), c.bytes);
    // The cache holds what the decoder will hold.
    EXPECT_EQ(gShell.realCache[0], c.decoded);

    rewindForReading();
    resetNumbers();
    EXPECT_EQ(decodeReal(kReadRealType), c.decoded);
    EXPECT_EQ(gCodec.lastRealSlot, 0);
    EXPECT_EQ(gShell.errorCode, 0);
  }
}

TEST_F(NumbersTest, RepeatedValueIsACacheReference) {
  encodeReal(0.0, false, nullptr);
  encodeReal(7.0, false, nullptr);
  EXPECT_EQ(encodeReal(0.0, false, nullptr), 0);
  EXPECT_EQ(encodeReal(7.0, false, nullptr), 1);
  EXPECT_EQ(written(), (Bytes{1, 2, 7, 25, 26}));

  rewindForReading();
  resetNumbers();
  EXPECT_EQ(decodeReal(kReadRealType), 0.0);
  EXPECT_EQ(decodeReal(kReadRealType), 7.0);
  EXPECT_EQ(decodeReal(kReadRealType), 0.0);
  EXPECT_EQ(gCodec.lastRealSlot, 0);
  EXPECT_EQ(decodeReal(kReadRealType), 7.0);
}

TEST_F(NumbersTest, RealCacheWrapsAroundItsSize) {
  Settings s;
  s.realCount = 10;
  configure(s);
  for (int i = 0; i < 11; ++i) encodeReal(i + 1, false, nullptr);  // 11 overwrites entry 0
  EXPECT_EQ(gShell.realCache[0], 11.0);
  const size_t before = mark();
  encodeReal(1.0, false, nullptr);  // no longer cached
  EXPECT_EQ(writtenSince(before), (Bytes{2, 1}));
}

// The coder takes the first entry holding a value, and finds none past an
// entry holding the empty marker, whichever side wrote the entries.
TEST_F(NumbersTest, RealCacheIsSearchedFromItsFirstEntry) {
  RealHold hold;
  encodeReal(0.0, false, nullptr);
  EXPECT_EQ(encodeReal(-0.0, false, &hold), 0);
  EXPECT_EQ(hold.realType, 25);
  const double nan = std::nan("");
  EXPECT_EQ(encodeReal(nan, false, nullptr), 1);  // a NaN is never found
  EXPECT_EQ(encodeReal(nan, false, nullptr), 2);

  // Entries the decoder wrote: 7.0 twice, the marker, 9.0.
  Bytes stream;
  for (double v : {7.0, 7.0, kEmptyMarker, 9.0}) {
    const Bytes b = f64Bytes(0, v);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  streamFrom(stream);
  resetNumbers();
  for (int i = 0; i < 4; ++i) decodeReal(kReadRealType);
  EXPECT_EQ(encodeReal(7.0, false, &hold), 0);
  EXPECT_EQ(hold.realType, 25);
  EXPECT_EQ(encodeReal(9.0, false, &hold), 4);  // behind the marker: coded anew
  EXPECT_EQ(hold.realType, kRealInt8);
  EXPECT_EQ(encodeReal(9.0, false, &hold), 5);
  EXPECT_EQ(encodeReal(kEmptyMarker, false, &hold), 6);

  // A point the decoder cached is a point cache reference for the coder.
  const double p[3] = {1.5, 2.5, 7.0};
  configure(settings_);
  encodePoint(p, 3);
  rewindForReading();
  resetNumbers();
  double c[3];
  ASSERT_EQ(decodePoint(c, 3), 1);
  const size_t at = mark();
  encodePoint(p, 3);
  EXPECT_EQ(writtenSince(at), (Bytes{1}));
}

TEST_F(NumbersTest, FixedPointQuantisesCoordinatesOnly) {
  Settings s;
  s.fixed = true;
  s.quant = 3;
  configure(s);
  int32_t n;
  int bits;
  ASSERT_EQ(quantise(5.3, n, bits), 1);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(bits, 6);
  EXPECT_EQ(dequantise(n, bits), 5.25);

  RealHold hold;
  encodeReal(5.3, true, &hold);
  EXPECT_EQ(hold.realType, 12);
  ASSERT_EQ(hold.count, 1);
  EXPECT_EQ(hold.data[0], 42);
  EXPECT_EQ(written(), Bytes{});  // held, not written

  // As a plain real the value stays exact.
  encodeReal(5.3, false, nullptr);
  EXPECT_EQ(written(), f64Bytes(0, 5.3));
}

TEST_F(NumbersTest, FixedPointIntegersCarryNoSignBit) {
  Settings s;
  s.fixed = true;
  s.quant = 0;
  configure(s);
  struct Case {
    double v;
    int32_t n;
    int bits;
    double back;
  };
  const std::vector<Case> cases = {
      {-0.7, -1, 0, 0.0}, {-1.6, -2, 1, -2.0}, {1.0, 1, 1, 1.0}, {-3.0, -3, 2, -3.0},
      {6.0, 6, 3, 6.0},   {-5.0, -5, 3, -5.0}, {0.4, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    int32_t n;
    int bits;
    ASSERT_EQ(quantise(c.v, n, bits), 1);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(dequantise(n, bits), c.back);
  }
  // -0.7 becomes 0.0 and is coded as a zero.
  RealHold hold;
  encodeReal(-0.7, true, &hold);
  EXPECT_EQ(hold.realType, 1);
  int32_t n;
  int bits;
  EXPECT_EQ(quantise(8388608.0, n, bits), 0);  // too large for fixed point
  EXPECT_EQ(quantise(NAN, n, bits), 0);
}

TEST_F(NumbersTest, BitBufferPacksFromTheLowestBit) {
  uint8_t buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t a[] = {0x05};        // 101, 3 bits
  const uint8_t b[] = {0x34, 0x02};  // 10 0011 0100, 10 bits
  int at = appendBits(buffer, 0, a, 3);
  at = appendBits(buffer, at, b, 10);
  EXPECT_EQ(at, 13);
  EXPECT_EQ(buffer[0], 0xA5);  // 0x34 << 3 | 5, low byte
  EXPECT_EQ(buffer[1] & 0x1F, 0x11);
  uint8_t out[2];
  EXPECT_EQ(extractBits(out, 3, buffer, 0), 3);
  EXPECT_EQ(out[0], 0x05);
  EXPECT_EQ(extractBits(out, 10, buffer, 3), 13);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x02);  // spare high bits cleared
}

TEST_F(NumbersTest, PointCacheRepeatFlagsAndPatterns) {
  const double p1[3] = {1, 2, 3};
  const double p2[3] = {1, 5, 3};  // x and z of the previous point
  const double p3[3] = {9, 8, 7};  // same types as p1: a pattern
  encodePoint(p1, 3);
  EXPECT_EQ(written(), (Bytes{0, 2, 1, 2, 2, 2, 3}));
  size_t at = mark();
  encodePoint(p1, 3);  // exact repeat: one byte
  EXPECT_EQ(writtenSince(at), (Bytes{1}));
  at = mark();
  encodePoint(p2, 3);
  EXPECT_EQ(writtenSince(at), (Bytes{0x80 + 0x20 + 31, 2, 5}));
  at = mark();
  encodePoint(p3, 3);
  EXPECT_EQ(writtenSince(at), (Bytes{0x80 + 0, 9, 8, 7}));

  rewindForReading();
  resetNumbers();
  for (const double* p : {p1, p1, p2, p3}) {
    double c[3];
    ASSERT_EQ(decodePoint(c, 3), 1);
    EXPECT_EQ(c[0], p[0]);
    EXPECT_EQ(c[1], p[1]);
    EXPECT_EQ(c[2], p[2]);
  }
  EXPECT_EQ(gShell.errorCode, 0);
}

TEST_F(NumbersTest, ThirtySecondTypeTripleReplacesTheFirstPattern) {
  // 32 points of distinct type triples out of the types 2, 3, 4 and 5, every
  // coordinate a value not seen before.
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 3>> types;
  int counter = 0;
  auto valueOf = [&](int type) {
    ++counter;
    switch (type) {
      case 2: return static_cast<double>(counter);
      case 3: return 1000.0 + counter;
      case 4: return counter + 0.5;
      default: return 1000.25 + counter;
    }
  };
  for (int i = 0; i < 32; ++i) {
    const std::array<int, 3> t = {2 + i % 4, 2 + (i / 4) % 4, 2 + (i / 16) % 4};
    types.push_back(t);
    points.push_back({valueOf(t[0]), valueOf(t[1]), valueOf(t[2])});
  }
  for (const auto& p : points) encodePoint(p.data(), 3);
  EXPECT_EQ(gCodec.nextTypePattern, 1);
  for (int d = 0; d < 3; ++d) EXPECT_EQ(gCodec.typePatterns[0][d], types[31][d]);

  rewindForReading();
  resetNumbers();
  for (const auto& p : points) {
    double c[3];
    ASSERT_EQ(decodePoint(c, 3), 1);
    EXPECT_EQ(c[0], p[0]);
    EXPECT_EQ(c[1], p[1]);
    EXPECT_EQ(c[2], p[2]);
  }
  for (int d = 0; d < 3; ++d) EXPECT_EQ(gCodec.typePatterns[0][d], types[31][d]);
}

TEST_F(NumbersTest, FixedPointCoordinatesShareOneBitBuffer) {
  Settings s;
  s.fixed = true;
  s.quant = 3;
  configure(s);
  const double p1[3] = {5.3, 2.5, 0.75};       // 5.25 (42, 6 bits), 2.5 (20, 5), 0.75 (6, 3)
  const double p2[3] = {5.125, 2.625, 0.875};  // 41, 21, 7: same types, a pattern
  encodePoint(p1, 3);
  EXPECT_EQ(written(), (Bytes{0, 12, 42, 11, 20, 9, 6}));
  const size_t at = mark();
  encodePoint(p2, 3);
  // Pattern 0, then 6 + 5 + 3 bits: 41 | 21 << 6 | 7 << 11 = 0x3D69.
  EXPECT_EQ(writtenSince(at), (Bytes{0x80, 0x69, 0x3D}));

  rewindForReading();
  resetNumbers();
  double c[3];
  ASSERT_EQ(decodePoint(c, 3), 1);
  EXPECT_EQ(c[0], 5.25);
  ASSERT_EQ(decodePoint(c, 3), 1);
  EXPECT_EQ(c[0], 5.125);
  EXPECT_EQ(c[1], 2.625);
  EXPECT_EQ(c[2], 0.875);
}

TEST_F(NumbersTest, PaperSpaceCoordinatesAreNeverFixedPoint) {
  Settings s;
  s.fixed = true;
  s.quant = 3;
  configure(s);
  gCodec.paperSpaceEntity = true;
  const double p[3] = {5.3, 0.0, 0.0};
  encodePoint(p, 3);
  const Bytes b = written();
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[1], 0);  // x as an 8-byte real
  gCodec.paperSpaceEntity = false;
}

TEST_F(NumbersTest, FixedPointValueTooFineForAFloatKeepsEightBytes) {
  // QUANT 8 with REALLEN 4: 70000 + 1/256 needs 25 significant bits. Written
  // as a float it would be cached differently by coder and decoder.
  Settings s;
  s.fixed = true;
  s.quant = 8;
  s.realLen = 4;
  configure(s);
  const double v = 70000.0 + 1.0 / 256;
  const double p[3] = {v, v, v};
  encodePoint(p, 3);
  encodePoint(p, 3);
  rewindForReading();
  resetNumbers();
  double c[3];
  ASSERT_EQ(decodePoint(c, 3), 1);
  EXPECT_EQ(c[0], v);
  ASSERT_EQ(decodePoint(c, 3), 1);
  EXPECT_EQ(c[2], v);
}

TEST_F(NumbersTest, DamagedNumbersAreReported) {
  struct Case {
    Bytes bytes;
    bool point;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{6}, false, "\nUnrecognized real type: 6"},
      {{12, 1}, false, "\nUnrecognized real type: 12"},  // no fixed point
      {{25}, false, "\nUnrecognized real type: 25"},     // empty cache entry
      {{0, 1, 2}, false, "\nERROR reading file."},       // cut short
      {{}, false, "\nERROR reading file."},
      {{1}, true, "\nPoint record error reading library file."},           // empty entry
      {{0x7F}, true, "\nPoint record error reading library file."},        // beyond the cache
      {{0x85, 1}, true, "\nPoint record error reading library file."},     // empty pattern
      {{0xBF, 2, 5}, true, "\nPoint record error reading library file."},  // no previous point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    output_.clear();
    gShell.errorCode = 0;
    streamFrom(c.bytes);
    resetNumbers();
    if (c.point) {
      double p[3];
      EXPECT_EQ(decodePoint(p, 3), 0);
    } else {
      EXPECT_EQ(decodeReal(kReadRealType), 0.0);
    }
    EXPECT_EQ(output_, c.message);
    EXPECT_NE(gShell.errorCode, 0);
  }
}

TEST_F(NumbersTest, PrepareRealBoundsKeepingTheSignAndRefusesNonNumbers) {
  Settings s;
  s.realLen = 4;
  configure(s);
  resbuf* list = chain({text(0, "CIRCLE"), real(40, -1e31), real(50, -0.0), point(10, 1e31, -2e31, 1.0)});
  resbuf* r = list->rbnext;
  EXPECT_EQ(prepareReal(r, list), 1);
  EXPECT_EQ(r->resval.rreal, -1e30);
  EXPECT_NE(output_.find("\nLarge number (-1E+31) may require 8 byte reals.\n"), std::string::npos);
  EXPECT_EQ(prepareReal(r->rbnext, list), 1);
  EXPECT_FALSE(std::signbit(r->rbnext->resval.rreal));
  resbuf* p = r->rbnext->rbnext;
  EXPECT_EQ(prepareReal(p, list), 1);
  EXPECT_EQ(p->resval.rpoint[0], 1e30);
  EXPECT_EQ(p->resval.rpoint[1], -1e30);
  EXPECT_EQ(p->resval.rpoint[2], 1.0);

  for (double bad : {NAN, INFINITY, -INFINITY}) {
    output_.clear();
    gShell.errorCode = 0;
    r->resval.rreal = bad;
    EXPECT_EQ(prepareReal(r, list), 0);
    EXPECT_NE(output_.find("in group 40 cannot be stored"), std::string::npos);
    EXPECT_NE(gShell.errorCode, 0);
  }
  acutRelRb(list);
}

}  // namespace
