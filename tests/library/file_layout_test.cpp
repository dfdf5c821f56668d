#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "library/file_layout.h"
#include "library/open_library.h"

namespace {

std::vector<uint8_t> contents(FILE* f) {
  std::vector<uint8_t> out;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  return out;
}

TEST(NameHash, KnownValues) {
  struct Case {
    const char* text;
    uint16_t hash;
  } cases[] = {
      {"", 0xACAD},         {"A", 0x59D9},     // 0xACAD ^ 0x41 = 0xACEC, bit 15 wraps to bit 0
      {"AB", 0xB336},       {"\xE9", 0xA688},  // folded in as 0xFFE9; as 0x00E9 it would be 0x5889
      {"\x80\xFF", 0xB34A},
  };
  for (const Case& c : cases) EXPECT_EQ(nameHash(c.text), c.hash) << "text length " << std::strlen(c.text);
}

TEST(NameHash, NullIsEmpty) { EXPECT_EQ(nameHash(nullptr), 0xACAD); }

TEST(Primitives, LittleEndianOnDisk) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const uint8_t b[2] = {0x01, 0xFE};
  const uint16_t w[2] = {0x1234, 0xFFFE};
  const uint32_t d[1] = {0x89ABCDEF};
  const double r[1] = {1.0};
  EXPECT_EQ(putU8(b, 2, f), 2u);
  EXPECT_EQ(putU16(w, 2, f), 2u);
  EXPECT_EQ(putU32(d, 1, f), 1u);
  EXPECT_EQ(putF64(r, 1, f), 1u);
  const std::vector<uint8_t> expected = {0x01, 0xFE, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB,
                                         0x89, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
  EXPECT_EQ(contents(f), expected);

  std::rewind(f);
  uint8_t b2[2];
  uint16_t w2[2];
  uint32_t d2;
  double r2;
  EXPECT_EQ(getU8(b2, 2, f), 2u);
  EXPECT_EQ(getU16(w2, 2, f), 2u);
  EXPECT_EQ(getU32(&d2, 1, f), 1u);
  EXPECT_EQ(getF64(&r2, 1, f), 1u);
  EXPECT_EQ(b2[1], 0xFE);
  EXPECT_EQ(w2[0], 0x1234);
  EXPECT_EQ(w2[1], 0xFFFE);
  EXPECT_EQ(d2, 0x89ABCDEFu);
  EXPECT_EQ(r2, 1.0);
  std::fclose(f);
}

TEST(Primitives, ShortReadCountsWholeItemsOnly) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const uint8_t raw[7] = {1, 0, 0, 0, 2, 0, 0};
  putU8(raw, 7, f);
  std::rewind(f);
  uint32_t v[2] = {0, 0};
  EXPECT_EQ(getU32(v, 2, f), 1u);
  EXPECT_EQ(v[0], 1u);
  std::fclose(f);
}

TEST(Primitives, LargeCountsCrossTheInternalBuffer) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> in(1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>(i * 2654435761u);
  EXPECT_EQ(putU32(in.data(), in.size(), f), in.size());
  std::rewind(f);
  std::vector<uint32_t> out(in.size());
  EXPECT_EQ(getU32(out.data(), out.size(), f), out.size());
  EXPECT_EQ(in, out);
  std::fclose(f);
}

TEST(FormatVersion, Rules) {
  struct Case {
    const char* digits;
    int version;
    bool readable, writable, attributes;
    int escape;
  } cases[] = {
      {"19", 19, false, false, false, 25}, {"20", 20, true, false, false, 25},  {"29", 29, true, false, false, 25},
      {"30", 30, true, false, true, 25},   {"35", 35, true, false, true, 25},   {"40", 40, true, true, true, 254},
      {"49", 49, true, true, true, 254},   {"50", 50, false, false, true, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    int v = formatVersionOf(c.digits);
    EXPECT_EQ(v, c.version);
    EXPECT_EQ(formatReadable(v), c.readable);
    EXPECT_EQ(formatWritable(v), c.writable);
    EXPECT_EQ(blockHasAttributes(v), c.attributes);
    EXPECT_EQ(entityEscapeCode(v), c.escape);
  }
  EXPECT_EQ(formatVersionOf("4x"), -1);
}

TEST(Records, CountedNameLimits) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writeCountedName(f, std::string(127, 'N')), 1);
  EXPECT_EQ(writeCountedName(f, std::string(128, 'N')), 0);
  const uint8_t bad = 128;
  putU8(&bad, 1, f);
  std::rewind(f);
  std::string name;
  EXPECT_EQ(readCountedName(f, name), 1);
  EXPECT_EQ(name.size(), 127u);
  EXPECT_EQ(readCountedName(f, name), -1);
  std::fclose(f);
}

TEST(Records, BlockRecordFieldsPerVersionAndKind) {
  BlockRecord r;
  r.name = "DOOR";
  r.attributes = kAttrPassword;
  r.higherLink = 100;
  r.lowerLink = 200;
  r.sameHashLink = 300;
  r.indexLink = 400;
  r.dependencyOffset = 500;
  r.passwordHash = 0xBEEF;
  r.prototypeOffset = 600;
  r.entryDate = 1;
  r.originalSize = 2;
  r.storedSize = 3;
  struct Case {
    int version, kind;
    size_t size;
  } cases[] = {
      {40, 0, 1 + 5 + 1 + 20 + 2 + 4},   // attributes, password, prototype
      {40, 2, 1 + 5 + 1 + 20 + 2 + 12},  // archive entry fields
      {25, 0, 1 + 5 + 20 + 4},           // no attributes byte, so no password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 10 + c.kind);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeBlockRecord(f, r, c.version, c.kind), 1);
    EXPECT_EQ(contents(f).size(), c.size);
    std::rewind(f);
    BlockRecord back;
    ASSERT_EQ(readBlockRecord(f, back, c.version, c.kind), 1);
    EXPECT_EQ(back.name, "DOOR");
    EXPECT_EQ(back.dependencyOffset, 500u);
    EXPECT_EQ(back.passwordHash, c.version >= 30 ? 0xBEEF : 0);
    EXPECT_EQ(back.prototypeOffset, c.kind == 2 ? 0u : 600u);
    EXPECT_EQ(back.storedSize, c.kind == 2 ? 3u : 0u);
    if (c.kind == 2) {
      EXPECT_EQ(blockStoredSizePos(back, c.version), static_cast<long>(c.size - 4));
    }
    std::fclose(f);
  }
}

}  // namespace
