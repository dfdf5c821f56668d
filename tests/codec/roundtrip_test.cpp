// Round trips of whole blocks: every entity type of the table, with extended
// data, under every DXFBUF, REALLEN and fixed-point setting, with and without
// a prototype. What comes back must be the prepared lists exactly.
#include <cfloat>

#include "codec_fixture.h"
#include "library/records.h"

using namespace codec_test;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kPlainTypes[] = {
    "LINE",   "POINT", "CIRCLE",    "SHAPE",      "ELLIPSE",    "SPLINE",    "TEXT",       "ARC",        "TRACE",
    "REGION", "SOLID", "BLOCK",     "ATTDEF",     "3DLINE",     "3DFACE",    "DIMENSION",  "VIEWPORT",   "3DSOLID",
    "RAY",    "XLINE", "MTEXT",     "LEADER",     "TOLERANCE",  "MLINE",     "DICTIONARY", "MLINESTYLE", "CLASS",
    "BODY",   "GROUP", "OB_ZOMBIE", "OB_XRECORD", "LWPOLYLINE", "OLE2FRAME", "HATCH",      "IMAGE",      "SPACE",
    "LAYER",  "LTYPE", "STYLE",     "VIEW",       "VPORT",      "UCS",       "APPID",      "ACME_WIDGET"};

// One entity as the host hands it out, variant v of entity number k.
resbuf* hostEntity(const char* type, int k, int v) {
  const double x = 1.25 * k + (v >= 2 ? 0.5 * v : 0.0);
  resbuf* list = chain({entityName(-1, 100 + k, 7), text(0, type), text(5, "1A"), entityName(330, 1, 2),
                        text(100, "AcDbEntity"), text(8, k % 3 ? "WALLS" : "0"), shortItem(62, v == 4 ? 256 : k % 7),
                        point(10, x, 2.0 * k, k % 2 ? 0.1 : 0.0)});
  resbuf* tail = list;
  while (tail->rbnext) tail = tail->rbnext;
  auto add = [&](resbuf* rb) {
    tail->rbnext = rb;
    tail = rb;
  };
  if (std::strcmp(type, "LWPOLYLINE") == 0) {
    add(point(10, x + 1, 3, 9.0));  // a second vertex; z is always 0 in a LWPOLYLINE
    add(point(10, x + 2, 4.5, 9.0));
  }
  if (std::strcmp(type, "DIMENSION") == 0) add(text(2, "*D3"));
  add(point(11, 123456.789, -0.1, 0.0));
  add(real(40, v == 4 ? 2.5 : 0.1 * k));
  add(real(50, 0.75));
  add(shortItem(70, k % 4));
  add(longItem(90, 70000 + k));
  add(text(1, k % 5 ? "label" : "ÄÖ text"));
  if (k % 4 == 1) add(binary(310, {1, 2, 3, static_cast<uint8_t>(k)}));
  if (k % 6 == 2) add(entityName(369, 5, 6));
  add(point(210, 0, 0, 1));
  add(text(1001, "VEKTEST_RT"));
  add(text(1000, v == 4 ? "changed" : "note"));
  add(real(1040, 1.0 / 3));
  add(point(1010, -7.5, 8, 0));
  add(shortItem(1070, -2));
  add(longItem(1071, -123456));
  add(binary(1004, {0xDE, 0xAD}));
  add(text(1005, "2A"));
  return list;
}

std::vector<resbuf*> complexEntities(int k, int v) {
  const double x = 0.5 * k + v;
  return {
      chain({text(0, "POLYLINE"), text(8, "0"), shortItem(66, 1), point(10, 0, 0, 0), real(40, 0.25), real(41, 0.25),
             shortItem(70, v % 2)}),
      chain({text(0, "VERTEX"), text(8, "0"), point(10, x, 1, 0), real(40, 0.25), real(41, 0.25), real(42, 0.0)}),
      chain({text(0, "VERTEX"), text(8, "0"), point(10, x + 1, 2, 0), real(40, 0.5), real(41, 0.25), real(42, 0.5)}),
      chain({text(0, "SEQEND"), text(8, "0")}),
      chain({text(0, "INSERT"), text(8, "0"), shortItem(66, 1), text(2, "*U5"), point(10, x, 3, 0), real(41, 1.0),
             real(42, 2.0), real(43, 1.0), real(50, 0.0)}),
      chain({text(0, "ATTRIB"), text(8, "0"), point(10, x, 3, 0), real(40, 0.2), text(1, "A-1"), text(2, "TAG"),
             shortItem(70, 0), text(7, "STANDARD")}),
      chain({text(0, "ATTRIB"), text(8, "0"), point(10, x, 4, 0), real(40, 0.2), text(1, "A-2"), text(2, "TAG2"),
             shortItem(70, 0), text(7, "ROMANS")}),
      chain({text(0, "SEQEND"), text(8, "0")}),
  };
}

// The block's entities: every type in five variants (base, exact repeat, two
// successive changes of group 10, three changes), complex entities between.
std::vector<resbuf*> blockEntities(int from = 0, int to = 1000) {
  std::vector<resbuf*> out;
  int k = 0;
  for (const char* type : kPlainTypes) {
    ++k;
    if (k < from || k >= to) continue;
    for (int v = 0; v < 5; ++v) out.push_back(hostEntity(type, k, v));
    if (k % 10 == 0)
      for (resbuf* e : complexEntities(k, k % 3)) out.push_back(e);
  }
  for (resbuf* e : complexEntities(1, 0)) out.push_back(e);
  return out;
}

double single(double v) {
  volatile float f = static_cast<float>(v);  // not to be folded away
  return f;
}

// What the decoder reconstructs from a prepared list: 4-byte reals are read
// back as floats, except coordinates coded in fixed point.
void modelStorage(resbuf* list, const Settings& s) {
  if (s.realLen == 8) return;
  for (resbuf* p = list; p; p = p->rbnext) {
    const int kind = p->restype == 0 ? kKindString : valueKind(p->restype);
    if (kind == kKindReal || kind == kKindAngle) {
      p->resval.rreal = single(p->resval.rreal);
    } else if ((kind == kKind3DPoint || kind == kKind2DPoint) && !s.fixed) {
      for (double& c : p->resval.rpoint) c = single(c);
    }
  }
}

class RoundTripTest : public CodecTest {
 protected:
  // Codes the entities as one block stream; answers the prepared lists.
  std::vector<resbuf*> writeBlock(const std::vector<resbuf*>& entities, int flags, const double base[3],
                                  const std::string& path) {
    EXPECT_EQ(writeBlockHeader(kDjBlock, flags, base, path), 1);
    std::vector<resbuf*> prepared;
    for (resbuf* e : entities) {
      int32_t n = 0;
      resbuf* expected = prepareEntity(copyChain(e), &n, true);
      EXPECT_NE(expected, nullptr) << show(e);
      prepared.push_back(expected);
      EXPECT_EQ(encodeEntity(nullptr, e), 1) << show(expected) << "\n" << output_;
    }
    resbuf* end = chain({text(0, "ENDBLK"), text(8, "0"), text(5, "FF")});
    prepared.push_back(prepareEntity(copyChain(end), nullptr, true));
    EXPECT_EQ(encodeEntity(nullptr, end), 1);
    return prepared;
  }

  // Decodes a block stream from the work file and compares it with the lists.
  void readBlock(std::vector<resbuf*>& expected, uint32_t prototype, int flags, const double base[3],
                 const std::string& path) {
    int gotFlags = -1;
    double gotBase[3];
    std::string gotPath;
    ASSERT_EQ(readBlockHeader(kDjBlock, &gotFlags, gotBase, &gotPath, prototype), 1) << output_;
    EXPECT_EQ(gotFlags, flags);
    for (int d = 0; d < 3; ++d)
      EXPECT_EQ(gotBase[d], settings_.realLen == 8 || settings_.fixed ? base[d] : single(base[d]));
    EXPECT_EQ(gotPath, path);
    size_t i = 0;
    for (resbuf* want : expected) {
      modelStorage(want, settings_);
      resbuf* got = decodeEntity(true);
      ASSERT_NE(got, nullptr) << "entity " << i << ": " << show(want) << "\n" << output_;
      EXPECT_TRUE(sameList(got, want)) << "entity " << i << "\n got " << show(got) << "\nwant " << show(want);
      acutRelRb(got);
      acutRelRb(want);
      ++i;
    }
    expected.clear();
    EXPECT_EQ(gCodec.currentEntityCode, kEntEndBlk);
  }
};

TEST_F(RoundTripTest, EveryTypeUnderEverySetting) {
  const double base[3] = {2.5, -1.0, 0.0};
  for (int dxfBuf = 1; dxfBuf <= 3; ++dxfBuf)
    for (int realLen : {4, 8})
      for (bool fixed : {false, true})
        for (bool withPrototype : {false, true}) {
          Settings s;
          s.dxfBuf = dxfBuf;
          s.realLen = realLen;
          s.fixed = fixed;
          SCOPED_TRACE(describe(s) + (withPrototype ? ", prototype" : ""));
          configure(s);
          output_.clear();

          Bytes prototypeStream;
          if (withPrototype) {
            // The prototype: the first dozen types, coded on their own.
            const double origin[3] = {0, 0, 0};
            std::vector<resbuf*> prepared = writeBlock(blockEntities(0, 12), 0, origin, "");
            for (resbuf* p : prepared) acutRelRb(p);
            prototypeStream = written();
            gShell.protoFile = std::tmpfile();
            const uint32_t length = static_cast<uint32_t>(prototypeStream.size());
            std::fwrite(&length, 4, 1, gShell.protoFile);
            std::fwrite(prototypeStream.data(), 1, prototypeStream.size(), gShell.protoFile);
            configure(s);
            gShell.protoOffset = 777;
          }

          std::vector<resbuf*> expected = writeBlock(blockEntities(), 2, base, "X\\REF.DWG");
          Bytes stream = written();
          gShell.protoOffset = 0;
          if (withPrototype) {
            EXPECT_LT(stream.size(), 200000u);
            // The reader finds the prototype's stream in the work file
            // through the record list.
            stream.insert(stream.end(), prototypeStream.begin(), prototypeStream.end());
            LibRecord* r = addRecord(&gShell.itemList, kDjPrototype, "777", nullptr);
            r->offset = static_cast<int32_t>(stream.size() - prototypeStream.size());
          }
          streamFrom(stream);
          readBlock(expected, withPrototype ? 777 : 0, 2, base, "X\\REF.DWG");
          EXPECT_EQ(gShell.errorCode, 0) << output_;
          if (gShell.itemList) freeRecords(&gShell.itemList);
          if (gShell.protoFile) std::fclose(gShell.protoFile);
          gShell.protoFile = nullptr;
          if (HasFailure()) return;
        }
}

TEST_F(RoundTripTest, HistoryMakesRepeatsCheap) {
  // A drawing of many similar entities codes far smaller than in full.
  const double origin[3] = {0, 0, 0};
  std::vector<resbuf*> many;
  for (int i = 0; i < 200; ++i) many.push_back(hostEntity("CIRCLE", 3, i % 2));
  std::vector<resbuf*> prepared = writeBlock(many, 0, origin, "");
  const size_t size = written().size();
  EXPECT_LT(size, 400u);
  rewindForReading();
  readBlock(prepared, 0, 0, origin, "");
}

TEST_F(RoundTripTest, PrototypePrimingEndsAnyComplexEntity) {
  // In the prototype the second POLYLINE is a history reference (its decoder
  // copy starts a complex entity) while its SEQEND, carrying extended data,
  // is a full record. The block's first entity must still be accepted, on
  // both sides.
  const double origin[3] = {0, 0, 0};
  auto line = [] { return chain({text(0, "LINE"), text(8, "0"), point(10, 1, 1, 0), point(11, 2, 2, 0)}); };
  auto poly = [](double w) {
    return chain({text(0, "POLYLINE"), text(8, "0"), shortItem(66, 1), real(40, w), point(10, 0, 0, 1)});
  };
  auto vertex = [] { return chain({text(0, "VERTEX"), text(8, "0"), point(10, 5, 5, 0)}); };
  std::vector<resbuf*> proto = {line(),
                                poly(0.5),
                                vertex(),
                                chain({text(0, "SEQEND")}),
                                poly(0.75),
                                vertex(),
                                chain({text(0, "SEQEND"), text(1001, "VEKTEST_RT"), text(1000, "x")})};
  std::vector<resbuf*> prepared = writeBlock(proto, 0, origin, "");
  for (resbuf* p : prepared) acutRelRb(p);
  const Bytes prototypeStream = written();
  gShell.protoFile = std::tmpfile();
  const uint32_t length = static_cast<uint32_t>(prototypeStream.size());
  std::fwrite(&length, 4, 1, gShell.protoFile);
  std::fwrite(prototypeStream.data(), 1, prototypeStream.size(), gShell.protoFile);

  configure(settings_);
  gShell.protoOffset = 1;
  gCodec.subEntityFlag = true;     // left over from whatever was written before
  gCodec.paperSpaceEntity = true;  // the writer's batch of paper-space entities
  ASSERT_EQ(writeBlockHeader(kDjBlock, 0, origin, ""), 1);
  EXPECT_FALSE(gCodec.subEntityFlag);
  EXPECT_TRUE(gCodec.paperSpaceEntity);  // not changed by the prototype's entities
  const size_t at = mark();
  ASSERT_EQ(encodeEntity(nullptr, line()), 1) << output_;
  EXPECT_EQ(writtenSince(at).size(), 1u);  // an exact repeat of the prototype's LINE
  ASSERT_EQ(encodeEntity(nullptr, chain({text(0, "ENDBLK")})), 1);
  gShell.protoOffset = 0;

  Bytes stream = written();
  const int32_t offset = static_cast<int32_t>(stream.size());
  stream.insert(stream.end(), prototypeStream.begin(), prototypeStream.end());
  LibRecord* r = addRecord(&gShell.itemList, kDjPrototype, "9", nullptr);
  r->offset = offset;
  streamFrom(stream);
  ASSERT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 9), 1) << output_;
  EXPECT_FALSE(gCodec.subEntityFlag);
  resbuf* back = decodeEntity(true);
  ASSERT_NE(back, nullptr) << output_;
  resbuf* expected = line();
  EXPECT_TRUE(sameList(back, expected)) << show(back);
  acutRelRb(expected);
  acutRelRb(back);
  EXPECT_EQ(output_.find("Unexpected"), std::string::npos) << output_;
  freeRecords(&gShell.itemList);

  // Without the prototype record the block cannot be read.
  output_.clear();
  rewindForReading();
  EXPECT_EQ(readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 9), 0);
  EXPECT_EQ(output_, "\nCannot locate defjam prototype.");
}

TEST_F(RoundTripTest, MissingPrototypeFileIsReported) {
  const double origin[3] = {0, 0, 0};
  gShell.protoOffset = 5;
  gShell.protoFile = nullptr;
  EXPECT_EQ(writeBlockHeader(kDjBlock, 0, origin, ""), 0);
  EXPECT_NE(gShell.errorCode, 0);
  gShell.protoOffset = 0;
}

}  // namespace
