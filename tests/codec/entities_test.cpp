// Entity records and block streams: full records, history references,
// change patterns, type escapes, the default rules, refusals and damaged
// streams.
#include "codec_fixture.h"
#include "library/records.h"

using namespace codec_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A LINE as the host hands it out: entity name, handle, owner and subclass
// markers that the coder leaves out, and the default extrusion.
resbuf* hostLine(double x2, const char* layer = "0") {
  return chain({entityName(-1, 11, 22), text(0, "LINE"), text(5, "2F"), entityName(330, 1, 2), text(100, "AcDbEntity"),
                text(8, layer), text(100, "AcDbLine"), point(10, 1, 2, 0), point(11, x2, 4, 0), point(210, 0, 0, 1)});
}

class EntitiesTest : public CodecTest {
 protected:
  // Writes a block header; answers 1 or 0.
  int header(int flags = 0, const std::string& xref = "") {
    const double base[3] = {0, 0, 0};
    return writeBlockHeader(kDjBlock, flags, base, xref);
  }
  std::vector<resbuf*> decodeAll(size_t count) {
    std::vector<resbuf*> out;
    for (size_t i = 0; i < count; ++i) {
      resbuf* list = decodeEntity(true);
      if (!list) break;
      out.push_back(list);
    }
    return out;
  }
};

TEST_F(EntitiesTest, FullRecordThenExactRepeat) {
  ASSERT_EQ(header(), 1);
  const size_t at = mark();
  ASSERT_EQ(encodeEntity(nullptr, hostLine(3)), 1);
  // Header 0, type LINE, layer "0", then the points: (1 2 0) repeats only z
  // of the base point (flags 0x60, no pattern, types 2 2); (3 4 0) repeats z
  // again and reuses the learnt types (pattern 1): data bytes only.
  EXPECT_EQ(writtenSince(at), (Bytes{0, 1, 8, 1, '0', 10, 0xFF, 2, 1, 2, 2, 11, 0xE1, 3, 4, 0}));
  const size_t second = mark();
  ASSERT_EQ(encodeEntity(nullptr, hostLine(3)), 1);
  EXPECT_EQ(writtenSince(second), (Bytes{0xFF}));  // 256 - history code 1

  rewindForReading();
  int flags;
  double base[3];
  ASSERT_EQ(readBlockHeader(kDjBlock, &flags, base, nullptr, 0), 1);
  auto lists = decodeAll(2);
  ASSERT_EQ(lists.size(), 2u);
  resbuf* expected = chain({text(0, "LINE"), text(8, "0"), point(10, 1, 2, 0), point(11, 3, 4, 0)});
  for (resbuf* l : lists) {
    EXPECT_TRUE(sameList(l, expected)) << show(l);
    acutRelRb(l);
  }
  acutRelRb(expected);
}

TEST_F(EntitiesTest, HistoryReferenceThenLearntChangePattern) {
  for (int dxfBuf : {1, 2, 3}) {
    SCOPED_TRACE(dxfBuf);
    Settings s;
    s.dxfBuf = dxfBuf;
    configure(s);
    ASSERT_EQ(header(), 1);
    encodeEntity(nullptr, hostLine(3));
    size_t at = mark();
    encodeEntity(nullptr, hostLine(5));  // differs from the first in group 11 only
    Bytes b = writtenSince(at);
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b.front(), 0x01);  // plain reference to history code 1
    EXPECT_EQ(b[1], 11);
    EXPECT_EQ(b.back(), 0);  // end marker
    at = mark();
    encodeEntity(nullptr, hostLine(7));
    b = writtenSince(at);
    if (dxfBuf == 1) {
      EXPECT_EQ(b.front(), 0x01);  // no change patterns with DXFBUF 1
      EXPECT_EQ(b[1], 11);
    } else {
      EXPECT_EQ(b.front(), (1 << (8 - dxfBuf)) | 0x01);  // pattern 0, history code 1
      EXPECT_NE(b[1], 11);                               // no code field,
      EXPECT_NE(b.back(), 0);                            // no end marker
    }
    rewindForReading();
    ASSERT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 0), 1);
    auto lists = decodeAll(3);
    ASSERT_EQ(lists.size(), 3u);
    const double x2[3] = {3, 5, 7};
    for (size_t i = 0; i < 3; ++i) {
      resbuf* expected = chain({text(0, "LINE"), text(8, "0"), point(10, 1, 2, 0), point(11, x2[i], 4, 0)});
      EXPECT_TRUE(sameList(lists[i], expected)) << show(lists[i]);
      acutRelRb(expected);
      acutRelRb(lists[i]);
    }
  }
}

TEST_F(EntitiesTest, EntityTypeBytesAndTheirEscapes) {
  struct Case {
    int version;
    const char* type;
    Bytes bytes;  // header byte 0, then the entity type
  };
  const std::vector<Case> cases = {
      {40, "LINE", {0, 1}},
      {40, "lwpolyline", {0, 253}},
      {40, "ELLIPSE", {0, 5}},
      {40, "MYOBJECT", {0, 254, 8, 'M', 'Y', 'O', 'B', 'J', 'E', 'C', 'T'}},
      {40, "LAYER", {0, 0xFF, 0xFB, 0xFF}},
      {40, "APPID", {0, 0xFF, 0xEC, 0xFF}},
      {30, "ELLIPSE", {0, 25, 7, 'E', 'L', 'L', 'I', 'P', 'S', 'E'}},
      {30, "3DSOLID", {0, 25, 7, '3', 'D', 'S', 'O', 'L', 'I', 'D'}},
      {30, "VIEWPORT", {0, 24}},
      {30, "MYOBJECT", {0, 25, 8, 'M', 'Y', 'O', 'B', 'J', 'E', 'C', 'T'}},
      {30, "UCS", {0, 0xFF, 0xF8, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " version " << c.version);
    Settings s;
    s.version = c.version;
    configure(s);
    ASSERT_EQ(header(), 1);
    const size_t at = mark();
    ASSERT_EQ(encodeEntity(nullptr, chain({text(0, c.type), shortItem(62, 5)})), 1);
    Bytes b = writtenSince(at);
    Bytes expected = c.bytes;
    expected.insert(expected.end(), {62, 5, 0});
    EXPECT_EQ(b, expected);

    rewindForReading();
    ASSERT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 0), 1);
    resbuf* back = decodeEntity(true);
    ASSERT_NE(back, nullptr);
    // A name the table holds comes back in its spelling there.
    std::string name = c.type;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(std::string(back->resval.rstring), name);
    acutRelRb(back);
  }
}

TEST_F(EntitiesTest, UnknownTypesPairOnlyWithTheSameName) {
  ASSERT_EQ(header(), 1);
  encodeEntity(nullptr, chain({text(0, "OBJ_A"), shortItem(62, 5)}));
  size_t at = mark();
  encodeEntity(nullptr, chain({text(0, "OBJ_B"), shortItem(62, 5)}));
  EXPECT_EQ(writtenSince(at)[0], 0);  // a full record, not a repeat of OBJ_A
  at = mark();
  encodeEntity(nullptr, chain({text(0, "OBJ_A"), shortItem(62, 5)}));
  EXPECT_EQ(writtenSince(at), (Bytes{0xFF}));
}

TEST_F(EntitiesTest, DefaultGroupsAreLeftOut) {
  gLibrary.libraryKind = 0;
  int32_t n = 0;
  // POLYLINE widths go to its VERTEX records only when they differ.
  resbuf* poly = prepareEntity(chain({text(0, "POLYLINE"), shortItem(66, 1), point(10, 0, 0, 0), real(40, 0.5),
                                      real(41, 0.25), shortItem(70, 0)}),
                               &n, true);
  EXPECT_EQ(show(poly), "(0 . \"POLYLINE\")(66 . 1)(40 . 0.5)(41 . 0.25)");
  EXPECT_EQ(n, 4);
  resbuf* v1 = prepareEntity(chain({text(0, "VERTEX"), point(10, 1, 1, 0), real(40, 0.5), real(41, 0.25), real(42, 0),
                                    shortItem(62, 3), text(6, "DASHED")}),
                             &n, true);
  EXPECT_EQ(show(v1), "(0 . \"VERTEX\")(10 . 1 1 0)");
  resbuf* v2 = prepareEntity(chain({text(0, "VERTEX"), point(10, 2, 1, 0), real(40, 0.75), real(41, 0.25)}), &n, true);
  EXPECT_EQ(show(v2), "(0 . \"VERTEX\")(10 . 2 1 0)(40 . 0.75)");
  resbuf* end = prepareEntity(chain({text(0, "SEQEND"), text(8, "L1")}), &n, true);
  EXPECT_EQ(show(end), "(0 . \"SEQEND\")");
  EXPECT_FALSE(gCodec.subEntityFlag);

  // Text defaults, an anonymous block reference, handles in extended data.
  resbuf* t = prepareEntity(chain({text(0, "TEXT"), text(7, "STANDARD"), real(41, 1.0), real(50, 0.0), shortItem(72, 0),
                                   point(11, 5, 5, 0), shortItem(73, 0), text(102, "{R"), shortItem(67, 0),
                                   real(39, 0.0), real(38, 0.0), text(1001, "APP"), text(1005, "1F")}),
                            &n, true);
  EXPECT_EQ(show(t), "(0 . \"TEXT\")(1001 . \"APP\")(1000 . \"1F\")");
  EXPECT_EQ(gLibrary.conversions, 1);
  resbuf* ins = prepareEntity(
      chain({text(0, "INSERT"), text(2, "*U2"), real(41, 1), real(42, 1), real(43, 1), real(44, 0), real(45, 0),
             shortItem(70, 1), shortItem(71, 0), shortItem(66, 0), text(100, "AcDbBlockReference")}),
      &n, true);
  EXPECT_EQ(show(ins), "(0 . \"INSERT\")(2 . \"*U2_1A2B\")");
  resbuf* dim = prepareEntity(
      chain({text(0, "DIMENSION"), text(2, "*D7"), text(3, "STANDARD"), text(100, "AcDbDimension")}), &n, true);
  EXPECT_EQ(show(dim), "(0 . \"DIMENSION\")(2 . \"*D7_1A2B\")(100 . \"AcDbDimension\")");
  // Attribute text position is kept when it is justified.
  resbuf* att = prepareEntity(
      chain({text(0, "ATTRIB"), point(11, 5, 5, 0), shortItem(72, 1), shortItem(74, 0), shortItem(280, 0)}), &n, true);
  EXPECT_EQ(show(att), "(0 . \"ATTRIB\")(11 . 5 5 0)(72 . 1)");
  for (resbuf* l : {poly, v1, v2, end, t, ins, dim, att}) acutRelRb(l);
}

TEST_F(EntitiesTest, StrayEntityInsideAComplexEntityIsRefused) {
  ASSERT_EQ(header(), 1);
  ASSERT_EQ(encodeEntity(nullptr, chain({text(0, "INSERT"), text(2, "B"), shortItem(66, 1)})), 1);
  ASSERT_EQ(encodeEntity(nullptr, chain({text(0, "ATTRIB"), text(1, "V")})), 1);
  const size_t at = mark();
  output_.clear();
  EXPECT_EQ(encodeEntity(nullptr, hostLine(3)), 0);
  EXPECT_EQ(output_, "\nUnexpected entity.");
  EXPECT_NE(gShell.errorCode, 0);
  EXPECT_FALSE(gCodec.subEntityFlag);
  EXPECT_EQ(writtenSince(at), Bytes{});
}

TEST_F(EntitiesTest, ValuesTheStreamCannotCarryAreRefusedBeforeWriting) {
  struct Case {
    resbuf* list;
    const char* message;
  };
  const std::vector<Case> cases = {
      {chain({text(0, "TEXT"), text(1, std::string(32768, 'x'))}),
       "\nText of 32768 bytes in group 1 is too long to be stored (at most 32767)."},
      {chain({text(0, "LINE"), binary(310, {})}),
       "\nBinary data of 0 bytes in group 310 cannot be stored (1 to 128 bytes)."},
      {chain({text(0, "LINE"), binary(1004, std::vector<uint8_t>(129, 1))}),
       "\nBinary data of 129 bytes in group 1004 cannot be stored (1 to 128 bytes)."},
      {chain({text(0, "LINE"), item(500)}),
       "\nBlock (unnamed) cannot be stored: a LINE entity carries group 500, whose values a library cannot hold."},
      {chain({text(0, "LINE"), real(40, NAN)}), "\nNumber (NAN) in group 40 cannot be stored.\n"},
      {chain({text(0, "LINE"), point(10, 1, INFINITY, 0)}), "\nNumber (INF) in group 10 cannot be stored.\n"},
      {chain({text(8, "0"), text(0, "LINE")}), "\nEntity list does not begin with its entity type."},
  };
  ASSERT_EQ(header(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    output_.clear();
    gShell.errorCode = 0;
    const size_t at = mark();
    EXPECT_EQ(encodeEntity(nullptr, c.list), 0);
    EXPECT_EQ(output_.substr(0, std::strlen(c.message)), c.message);
    EXPECT_NE(gShell.errorCode, 0);
    EXPECT_EQ(writtenSince(at), Bytes{});
  }
  // The largest values that fit are stored.
  const std::string longest(32767, 'y');
  ASSERT_EQ(
      encodeEntity(nullptr, chain({text(0, "TEXT"), text(1, longest), binary(310, std::vector<uint8_t>(128, 7))})), 1);
  rewindForReading();
  ASSERT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 0), 1);
  resbuf* back = decodeEntity(true);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::strlen(back->rbnext->resval.rstring), 32767u);
  EXPECT_EQ(back->rbnext->rbnext->resval.rbinary.clen, 128);
  acutRelRb(back);
}

TEST_F(EntitiesTest, EntitiesNoLibraryCanHoldAreRefusedOnALineOfTheirOwn) {
  // The message names the block, the entity type and why, and ends its line.
  LibRecord block;
  block.type = kDjBlock;
  block.name = "VALVE-3";
  struct Case {
    resbuf* list;
    const char* message;
  };
  const std::vector<Case> cases = {
      {chain({text(0, "MULTILEADER"), text(8, "0"), point(110, 1, 2, 0)}),
       "\nBlock VALVE-3 cannot be stored: a MULTILEADER entity carries group 110, whose values a library cannot "
       "hold."},
      {chain({text(0, "ACAD_TABLE"), item(160)}),
       "\nBlock VALVE-3 cannot be stored: an ACAD_TABLE entity carries group 160, whose values a library cannot "
       "hold."},
  };
  ASSERT_EQ(header(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    output_.clear();
    gShell.errorCode = 0;
    const size_t at = mark();
    EXPECT_EQ(encodeEntity(&block, c.list), 0);
    EXPECT_EQ(output_, c.message);
    EXPECT_NE(gShell.errorCode, 0);
    EXPECT_EQ(writtenSince(at), Bytes{});
  }
  // An image is nothing without its definition, which no library stores; a
  // wipeout keeps its boundary in its own groups and is kept.
  output_.clear();
  resbuf* image =
      chain({entityName(-1, 3, 9), text(0, "IMAGE"), text(8, "0"), point(10, 0, 0, 0), entityName(340, 17, 4)});
  resbuf* wipeout = chain({text(0, "WIPEOUT"), text(8, "0"), point(10, 0, 0, 0), point(14, 1, 1, 0)});
  EXPECT_EQ(entityKeptByLibrary(&block, image), 0);
  EXPECT_EQ(output_,
            "\nBlock VALVE-3 cannot be stored: an IMAGE entity refers to an image definition, which a library cannot "
            "hold.");
  output_.clear();
  EXPECT_EQ(entityKeptByLibrary(&block, wipeout), 1);
  EXPECT_EQ(output_, "");
  acutRelRb(image);
  acutRelRb(wipeout);
}

TEST_F(EntitiesTest, BlockHeaderCarriesFlagsBasePointAndPath) {
  const double base[3] = {10.5, -2, 0.1};
  ASSERT_EQ(writeBlockHeader(kDjBlock, 0x24, base, "C:\\REFS\\PLAN.DWG"), 1);
  EXPECT_EQ(gCodec.flagsPosition, 0);
  ASSERT_EQ(encodeEntity(nullptr, chain({text(0, "ENDBLK")})), 1);
  EXPECT_EQ(writeEndMarker(2), 0);
  EXPECT_EQ(output_, "Unrecognized type 2.");
  rewindForReading();
  int flags = 0;
  double back[3];
  std::string path = "old";
  ASSERT_EQ(readBlockHeader(kDjBlock, &flags, back, &path, 0), 1);
  EXPECT_EQ(flags, 0x24);
  EXPECT_EQ(back[0], 10.5);
  EXPECT_EQ(back[1], -2);
  EXPECT_EQ(back[2], 0.1);
  EXPECT_EQ(path, "C:\\REFS\\PLAN.DWG");
  resbuf* end = decodeEntity(false);  // belongs to the history
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(gCodec.currentEntityCode, kEntEndBlk);

  output_.clear();
  EXPECT_EQ(writeBlockHeader(5, 0, base, ""), 1);
  EXPECT_EQ(output_, "Undefined type 5.");
  output_.clear();
  EXPECT_EQ(writeBlockHeader(kDjBlock, 0, base, std::string(256, 'p')), 0);
  EXPECT_NE(output_.find("too long"), std::string::npos);
}

TEST_F(EntitiesTest, DamagedEntityStreamsAreReported) {
  struct Case {
    Bytes records;  // after a block header with base point (0,0,0)
    std::vector<std::string> messages;
  };
  const Bytes lineRecord = {0, 1, 8, 1, '0', 0};
  auto after = [&](Bytes tail) {
    Bytes b = lineRecord;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const std::vector<Case> cases = {
      {{}, {"\nERROR reading file."}},
      {{0x05}, {"\nUnrecognized ent buffer type: 5"}},
      {{0x21}, {"\nUnrecognized ent buffer type: 33"}},  // no pattern learnt
      {{0, 99, 0}, {"\nUnrecognized entity from library file.", "\nCannot read 0 chunk."}},
      {{0, 0}, {"\nUnrecognized entity from library file.", "\nCannot read 0 chunk."}},
      {after({0x01, 40, 2, 5, 0}), {"\nERROR, unmatched entities 40"}},
      {after({0x01, 8, 0xFF}), {"\nUnable to allocate string."}},
      {after({0xFE}), {"\nUnrecognized ent buffer type: 254"}},  // history code 2 is empty
      {{0, 1, 8, 1}, {"\nERROR reading file."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.front());
    Bytes stream = {0, 0, 1, 1, 1, 0};  // flags, point (0,0,0), empty path
    stream.insert(stream.end(), c.records.begin(), c.records.end());
    streamFrom(stream);
    ASSERT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 0), 1);
    output_.clear();
    gShell.errorCode = 0;
    resbuf* got = nullptr;
    for (int i = 0; i < 4; ++i) {
      got = decodeEntity(true);
      if (!got) break;
      acutRelRb(got);
    }
    EXPECT_EQ(got, nullptr);
    std::string all;
    for (const std::string& m : c.messages) all += m;
    EXPECT_EQ(output_, all);
    EXPECT_NE(gShell.errorCode, 0);
  }
}

TEST_F(EntitiesTest, ResetCodecEndsAnyComplexEntity) {
  gCodec.subEntityFlag = true;
  resetCodec();
  EXPECT_FALSE(gCodec.subEntityFlag);
}

}  // namespace
