// The host's entity, table and selection calls on the drawing database.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cad/api/entity_resbuf.h"
#include "cad/drawing/current.h"
#include "cad/drawing/drawing.h"
#include "host/host.h"
#include "test_util.h"

namespace {

struct Chain {
  resbuf* head = nullptr;
  explicit Chain(resbuf* h) : head(h) {}
  ~Chain() { acutRelRb(head); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  const resbuf* find(int code, int nth = 0) const {
    for (resbuf* rb = head; rb; rb = rb->rbnext)
      if (rb->restype == code && nth-- == 0) return rb;
    return nullptr;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (resbuf* rb = head; rb; rb = rb->rbnext) out.push_back(rb->restype);
    return out;
  }
  std::string text(int code) const {
    const resbuf* rb = find(code);
    return rb && rb->resval.rstring ? rb->resval.rstring : "<none>";
  }
};

class HostCalls : public ::testing::Test {
 protected:
  void SetUp() override { cad::setCurrentDrawing(std::make_unique<cad::Drawing>()); }
  static int make(resbuf* list) {
    Chain c(list);
    return acdbEntMake(c.head);
  }
  static std::vector<int> last(ads_name name) {
    EXPECT_EQ(acdbEntLast(name), RTNORM);
    Chain c(acdbEntGet(name));
    return c.codes();
  }
};

const double P0[3] = {0, 0, 0}, P1[3] = {1, 2, 0}, P2[3] = {4, 1, 0}, P3[3] = {4, 4, 0};

TEST_F(HostCalls, EntgetAnswersTheHostFormOfEachEntityType) {
  struct Case {
    const char* type;
    resbuf* list;
    std::vector<const char*> markers;
  };
  std::vector<Case> cases = {
      {"LINE", acutBuildList(RTDXF0, "LINE", 8, "WALLS", 10, P0, 11, P1, 0), {"AcDbEntity", "AcDbLine"}},
      {"POINT", acutBuildList(RTDXF0, "POINT", 10, P1, 0), {"AcDbEntity", "AcDbPoint"}},
      {"CIRCLE", acutBuildList(RTDXF0, "CIRCLE", 10, P1, 40, 2.0, 0), {"AcDbEntity", "AcDbCircle"}},
      {"ARC",
       acutBuildList(RTDXF0, "ARC", 10, P1, 40, 2.0, 50, 0.0, 51, 1.5, 0),
       {"AcDbEntity", "AcDbCircle", "AcDbArc"}},
      {"TEXT", acutBuildList(RTDXF0, "TEXT", 10, P1, 40, 0.5, 1, "Hi", 0), {"AcDbEntity", "AcDbText", "AcDbText"}},
      {"SOLID", acutBuildList(RTDXF0, "SOLID", 10, P0, 11, P1, 12, P2, 13, P3, 0), {"AcDbEntity", "AcDbTrace"}},
      {"TRACE", acutBuildList(RTDXF0, "TRACE", 10, P0, 11, P1, 12, P2, 13, P3, 0), {"AcDbEntity", "AcDbTrace"}},
      {"3DFACE", acutBuildList(RTDXF0, "3DFACE", 10, P0, 11, P1, 12, P2, 13, P3, 0), {"AcDbEntity", "AcDbFace"}},
      {"ELLIPSE",
       acutBuildList(RTDXF0, "ELLIPSE", 100, "AcDbEntity", 100, "AcDbEllipse", 10, P0, 11, P1, 40, 0.5, 0),
       {"AcDbEntity", "AcDbEllipse"}},
      {"LWPOLYLINE", acutBuildList(RTDXF0, "LWPOLYLINE", 10, P0, 10, P1, 10, P2, 0), {"AcDbEntity", "AcDbPolyline"}},
      {"MTEXT", acutBuildList(RTDXF0, "MTEXT", 10, P1, 40, 0.3, 1, "a\\Pb", 0), {"AcDbEntity", "AcDbMText"}},
      {"XLINE", acutBuildList(RTDXF0, "XLINE", 10, P0, 11, P1, 0), {"AcDbEntity", "AcDbXline"}},
      {"RAY", acutBuildList(RTDXF0, "RAY", 10, P0, 11, P1, 0), {"AcDbEntity", "AcDbRay"}},
      {"LINE", acutBuildList(RTDXF0, "3DLINE", 10, P0, 11, P3, 0), {"AcDbEntity", "AcDbLine"}},
      {"SHAPE", acutBuildList(RTDXF0, "SHAPE", 10, P1, 40, 1.0, 2, "BOX", 0), {"AcDbEntity", "AcDbShape"}},
      {"TOLERANCE",
       acutBuildList(RTDXF0, "TOLERANCE", 100, "AcDbEntity", 100, "AcDbFcf", 3, "Standard", 10, P1, 1,
                     "{\\Fgdt;j}%%v0.1", 11, P2, 0),
       {"AcDbEntity", "AcDbFcf"}},
      {"SPLINE",
       acutBuildList(RTDXF0, "SPLINE", 100, "AcDbEntity", 100, "AcDbSpline", 70, 8, 71, 3, 72, 8, 73, 4, 74, 0, 40, 0.0,
                     40, 0.0, 40, 0.0, 40, 0.0, 40, 1.0, 40, 1.0, 40, 1.0, 40, 1.0, 10, P0, 10, P1, 10, P2, 10, P3, 0),
       {"AcDbEntity", "AcDbSpline"}},
  };
  cad::Drawing& d = cad::currentDrawing();
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(make(c.list), RTNORM);
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    Chain g(acdbEntGet(e));
    ASSERT_NE(g.head, nullptr);
    std::vector<int> codes = g.codes();
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[0], -1);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[2], 330);
    EXPECT_EQ(codes[3], 5);
    EXPECT_EQ(g.text(0), c.type);
    for (size_t i = 0; i < c.markers.size(); ++i)
      EXPECT_STREQ(g.find(100, static_cast<int>(i))->resval.rstring, c.markers[i]);
    EXPECT_EQ(g.find(100, static_cast<int>(c.markers.size())), nullptr);
    EXPECT_NE(g.find(8), nullptr);
    // The owner is model space's block record.
    const resbuf* owner = g.find(330);
    EXPECT_EQ(static_cast<cad::ObjectId>(owner->resval.rlname[1]), d.block(d.modelSpace()).record);
  }
  // A new layer named by an entity is made by the host.
  Chain layer(acdbTblSearch("LAYER", "walls", 0));
  ASSERT_NE(layer.head, nullptr);
  EXPECT_EQ(layer.text(2), "WALLS");
  // What was made is written so that another program reads it.
  std::string file = testutil::scratch("made.dxf").string(), log;
  d.writeDxf(file);
  EXPECT_TRUE(testutil::ezdxfAccepts(file, &log)) << log;
}

TEST_F(HostCalls, EntmakeRefusesWhatTheHostCannotMake) {
  EXPECT_EQ(make(acutBuildList(RTDXF0, "LINE", 10, P0, 0)), RTREJ);                 // no end point
  EXPECT_EQ(make(acutBuildList(RTDXF0, "INSERT", 2, "NOSUCH", 10, P0, 0)), RTREJ);  // unknown block
  EXPECT_EQ(make(acutBuildList(RTDXF0, "LINE", 6, "NOSUCHLT", 10, P0, 11, P1, 0)), RTREJ);
  EXPECT_EQ(make(acutBuildList(RTDXF0, "TEXT", 7, "NOSTYLE", 10, P0, 40, 1.0, 1, "x", 0)), RTREJ);
  EXPECT_EQ(make(acutBuildList(RTDXF0, "VERTEX", 10, P0, 0)), RTREJ);  // no polyline open
  EXPECT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTREJ);          // no block open
  EXPECT_EQ(make(acutBuildList(RTDXF0, "LINE", 8, "A<B", 10, P0, 11, P1, 0)), RTREJ);
  // A list holds group 3328 as an entity name (what 328 holds), the drawing
  // keeps it as text: read as text, the name would be taken for a pointer.
  resbuf* odd = acutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 0);
  resbuf* last = odd;
  while (last->rbnext) last = last->rbnext;
  last->rbnext = acutNewRb(3328);
  last->rbnext->resval.rlname[0] = 0x1234;
  last->rbnext->resval.rlname[1] = 0x5678;
  EXPECT_EQ(make(odd), RTREJ);
  ads_name e;
  EXPECT_NE(acdbEntLast(e), RTNORM);
}

TEST_F(HostCalls, ComplexEntitiesAreMadeAtTheirSeqend) {
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "TAG", 70, 2, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ATTDEF", 10, P0, 40, 1.0, 1, "", 2, "NO", 3, "Number?", 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTNORM);

  ASSERT_EQ(make(acutBuildList(RTDXF0, "INSERT", 66, 1, 2, "TAG", 10, P1, 0)), RTNORM);
  ads_name e;
  EXPECT_NE(acdbEntLast(e), RTNORM);  // not in the drawing before SEQEND
  EXPECT_EQ(make(acutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 0)), RTREJ);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ATTRIB", 10, P1, 40, 1.0, 1, "12", 2, "NO", 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "SEQEND", 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "POLYLINE", 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "VERTEX", 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "VERTEX", 10, P2, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "SEQEND", 0)), RTNORM);

  // entnext walks owners and their sub-entities in order.
  std::vector<std::string> walk;
  ads_name cur;
  ASSERT_EQ(acdbEntNext(nullptr, cur), RTNORM);
  do {
    Chain g(acdbEntGet(cur));
    walk.push_back(g.text(0));
  } while (acdbEntNext(cur, cur) == RTNORM);
  EXPECT_EQ(walk, (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));
  // entlast is the last main entity; sub-entities name their owner.
  ASSERT_EQ(acdbEntLast(e), RTNORM);
  Chain pl(acdbEntGet(e));
  EXPECT_EQ(pl.text(0), "POLYLINE");
  EXPECT_STREQ(pl.find(100, 1)->resval.rstring, "AcDb2dPolyline");
  ads_name v;
  ASSERT_EQ(acdbEntNext(e, v), RTNORM);
  Chain vx(acdbEntGet(v));
  EXPECT_EQ(vx.find(330)->resval.rlname[1], e[1]);
  EXPECT_STREQ(vx.find(100, 2)->resval.rstring, "AcDb2dVertex");

  // Block definition: tblsearch form, its entity chain.
  Chain blk(acdbTblSearch("BLOCK", "tag", 0));
  ASSERT_NE(blk.head, nullptr);
  EXPECT_EQ(blk.codes(), (std::vector<int>{0, 2, 70, 10, -2}));
  ads_name first;
  std::memcpy(first, blk.find(-2)->resval.rlname, sizeof first);
  Chain att(acdbEntGet(first));
  EXPECT_EQ(att.text(0), "ATTDEF");
  EXPECT_STREQ(att.find(100, 2)->resval.rstring, "AcDbAttributeDefinition");
  EXPECT_NE(acdbEntNext(first, v), RTNORM);  // the block's last entity
}

TEST_F(HostCalls, AnonymousBlocksGetANameFromTheHost) {
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "*U", 70, 1, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 1.0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTKWORD);
  std::string first = cad::lastAnonymousBlockName();
  EXPECT_EQ(first.substr(0, 2), "*U");
  // A second one gets another name; an open definition can be abandoned.
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "*U", 70, 1, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "OTHER", 70, 0, 10, P0, 0)), RTREJ);
  ASSERT_EQ(acdbEntMake(nullptr), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTREJ);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "*U", 70, 1, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTKWORD);
  std::string second = cad::lastAnonymousBlockName();
  EXPECT_NE(first, second);
  Chain b(acdbTblSearch("BLOCK", second.c_str(), 0));
  ASSERT_NE(b.head, nullptr);
  EXPECT_EQ(b.find(70)->resval.rint & 1, 1);
  // It can be inserted; a named block can be redefined.
  EXPECT_EQ(make(acutBuildList(RTDXF0, "INSERT", 2, second.c_str(), 10, P1, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, P1, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "POINT", 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTNORM);
  Chain b2(acdbTblSearch("BLOCK", "B", 0));
  EXPECT_DOUBLE_EQ(b2.find(10)->resval.rpoint[1], 2.0);
  EXPECT_NE(b2.find(-2), nullptr);
  // Blocks made by entmake are written as other programs expect them.
  std::string file = testutil::scratch("blocks.dxf").string(), log;
  cad::currentDrawing().writeDxf(file);
  EXPECT_TRUE(testutil::ezdxfAccepts(file, &log)) << log;
  auto back = cad::Drawing::readDxf(file);
  EXPECT_GE(back->findBlock(second), 0);
  EXPECT_EQ(back->block(back->findBlock("B")).entities.size(), 1u);
}

TEST_F(HostCalls, NamesOfOtherDrawingsAreDropped) {
  cad::Drawing& d = cad::currentDrawing();
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 0)), RTNORM);
  ads_name line;
  ASSERT_EQ(acdbEntLast(line), RTNORM);
  // Same object number, another drawing's word 0; and a number of nothing.
  ads_name foreign = {line[0] + 1, line[1]};
  ads_name dead = {line[0], 999999};
  ASSERT_EQ(make(acutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 1.0, 340, foreign, 341, dead, 342, line, 0)), RTNORM);
  ads_name c;
  ASSERT_EQ(acdbEntLast(c), RTNORM);
  Chain g(acdbEntGet(c));
  EXPECT_EQ(g.find(340), nullptr);
  EXPECT_EQ(g.find(341), nullptr);
  ASSERT_NE(g.find(342), nullptr);
  EXPECT_EQ(g.find(342)->resval.rlname[1], line[1]);
  EXPECT_EQ(g.find(342)->resval.rlname[0], static_cast<int32_t>(d.id()));
  // Calls given a foreign name answer as for no entity.
  EXPECT_EQ(acdbEntGet(foreign), nullptr);
  EXPECT_NE(acdbEntDel(foreign), RTNORM);
}

TEST_F(HostCalls, ExtendedDataByApplication) {
  ASSERT_EQ(acdbRegApp("VEKMAR"), RTNORM);
  ASSERT_EQ(acdbRegApp("OTHER"), RTNORM);
  EXPECT_NE(acdbRegApp("vekmar"), RTNORM);  // already there
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, -3, 1001, "VEKMAR", 1000, "a", 1070, 5, 1001, "OTHER",
                               1040, 2.5, 0)),
            RTNORM);
  ads_name e;
  ASSERT_EQ(acdbEntLast(e), RTNORM);
  Chain plain(acdbEntGet(e));
  EXPECT_EQ(plain.find(-3), nullptr);
  auto count = [&](const char* pattern) {
    Chain apps(acutBuildList(RTSTR, pattern, 0));
    Chain x(acdbEntGetX(e, apps.head));
    int n = 0;
    for (const resbuf* rb = x.head; rb; rb = rb->rbnext) n += rb->restype == 1001;
    return n;
  };
  EXPECT_EQ(count("*"), 2);
  EXPECT_EQ(count("vek*"), 1);
  EXPECT_EQ(count("NONE"), 0);
  Chain apps(acutBuildList(RTSTR, "OTHER", 0));
  Chain x(acdbEntGetX(e, apps.head));
  ASSERT_NE(x.find(-3), nullptr);
  EXPECT_DOUBLE_EQ(x.find(1040)->resval.rreal, 2.5);
  // entmod replaces the extended data of the applications its list names.
  ASSERT_EQ(acdbEntMod(plain.head), RTNORM);
  EXPECT_EQ(count("*"), 2);
  const_cast<resbuf*>(x.find(1040))->resval.rreal = 4.0;
  ASSERT_EQ(acdbEntMod(x.head), RTNORM);
  Chain all(acutBuildList(RTSTR, "*", 0));
  Chain y(acdbEntGetX(e, all.head));
  EXPECT_DOUBLE_EQ(y.find(1040)->resval.rreal, 4.0);
  EXPECT_STREQ(y.find(1000)->resval.rstring, "a");
}

TEST_F(HostCalls, TablesAnswerTheirShortForm) {
  Chain layer(acdbTblSearch("layer", "0", 0));
  ASSERT_NE(layer.head, nullptr);
  EXPECT_EQ(layer.codes(), (std::vector<int>{0, 2, 70, 62, 6}));
  EXPECT_EQ(layer.find(62)->resval.rint, 7);
  EXPECT_EQ(acdbTblSearch("LAYER", "NOSUCH", 0), nullptr);
  EXPECT_EQ(acdbTblSearch("NOTABLE", "0", 0), nullptr);
  // tblnext walks the table; tblsearch with setNext moves the walk.
  std::vector<std::string> names;
  for (resbuf* rb = acdbTblNext("LTYPE", 1); rb; rb = acdbTblNext("LTYPE", 0)) {
    Chain c(rb);
    names.push_back(c.text(2));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ByBlock", "ByLayer", "Continuous"}));
  Chain s(acdbTblSearch("LTYPE", "BYLAYER", 1));
  Chain n(acdbTblNext("LTYPE", 0));
  EXPECT_EQ(n.text(2), "Continuous");
  // Model and paper space are not blocks of the block table.
  EXPECT_EQ(acdbTblNext("BLOCK", 1), nullptr);
  EXPECT_EQ(acdbTblSearch("BLOCK", "*Model_Space", 0), nullptr);
}

TEST_F(HostCalls, EntmakeMakesALinetypeTableRecordOfPlainDashes) {
  // No dashes: a solid line under its own name.
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LTYPE", 2, "SOLID_ARCH", 70, 0, 3, "solid", 72, 65, 73, 0, 40, 0.0, 0)),
            RTNORM);
  Chain solid(acdbTblSearch("LTYPE", "SOLID_ARCH", 0));
  ASSERT_NE(solid.head, nullptr);
  EXPECT_EQ(solid.codes(), (std::vector<int>{0, 2, 70, 3, 72, 73, 40}));
  EXPECT_EQ(solid.find(73)->resval.rint, 0);
  EXPECT_EQ(solid.text(3), "solid");
  // Dashes: the total length is the host's.
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LTYPE", 2, "DASH2", 73, 2, 49, 0.5, 74, 0, 49, -0.25, 74, 0, 0)), RTNORM);
  Chain dash(acdbTblSearch("LTYPE", "DASH2", 0));
  ASSERT_NE(dash.head, nullptr);
  EXPECT_DOUBLE_EQ(dash.find(40)->resval.rreal, 0.75);
  EXPECT_DOUBLE_EQ(dash.find(49, 1)->resval.rreal, -0.25);
  EXPECT_EQ(dash.find(72)->resval.rint, 65);

  const std::vector<std::pair<const char*, resbuf*>> refused = {
      {"a name the table has", acutBuildList(RTDXF0, "LTYPE", 2, "dash2", 73, 0, 0)},
      {"no name", acutBuildList(RTDXF0, "LTYPE", 73, 0, 0)},
      {"a name that is a pattern", acutBuildList(RTDXF0, "LTYPE", 2, "A*", 73, 0, 0)},
      {"a count that is not the dashes'", acutBuildList(RTDXF0, "LTYPE", 2, "C1", 73, 2, 49, 1.0, 74, 0, 0)},
      {"a shape or text element", acutBuildList(RTDXF0, "LTYPE", 2, "C2", 73, 1, 49, 1.0, 74, 2, 0)},
  };
  for (const auto& [what, list] : refused) EXPECT_EQ(make(list), RTREJ) << what;
  // Not while a block definition is being made.
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "OPEN", 70, 0, 10, P0, 0)), RTNORM);
  EXPECT_EQ(make(acutBuildList(RTDXF0, "LTYPE", 2, "C3", 73, 0, 0)), RTREJ);
  ASSERT_EQ(acdbEntMake(nullptr), RTNORM);
  EXPECT_EQ(acdbTblSearch("LTYPE", "C3", 0), nullptr);
  EXPECT_EQ(acdbTblSearch("LTYPE", "C1", 0), nullptr);
  std::string file = testutil::scratch("linetypes.dxf").string(), log;
  cad::currentDrawing().writeDxf(file);
  EXPECT_TRUE(testutil::ezdxfAccepts(file, &log)) << log;
}

TEST_F(HostCalls, EntmodEntdelHandent) {
  ASSERT_EQ(make(acutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 1.0, 0)), RTNORM);
  ads_name e;
  ASSERT_EQ(acdbEntLast(e), RTNORM);
  Chain g(acdbEntGet(e));
  const_cast<resbuf*>(g.find(40))->resval.rreal = 3.0;
  ASSERT_EQ(acdbEntMod(g.head), RTNORM);
  Chain g2(acdbEntGet(e));
  EXPECT_DOUBLE_EQ(g2.find(40)->resval.rreal, 3.0);
  EXPECT_EQ(g2.text(5), g.text(5));
  ads_name h;
  ASSERT_EQ(acdbHandEnt(g.text(5).c_str(), h), RTNORM);
  EXPECT_EQ(h[1], e[1]);
  ASSERT_EQ(acdbEntDel(e), RTNORM);
  EXPECT_EQ(acdbEntGet(e), nullptr);
  EXPECT_NE(acdbEntLast(h), RTNORM);
  ASSERT_EQ(acdbEntDel(e), RTNORM);  // undelete
  EXPECT_EQ(acdbEntLast(h), RTNORM);
}

TEST_F(HostCalls, SelectionFilters) {
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LINE", 8, "WALLS", 10, P0, 11, P1, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "LINE", 8, "DOORS", 62, 1, 10, P0, 11, P2, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "CIRCLE", 8, "WALLS", 10, P3, 40, 2.0, 0)), RTNORM);
  ASSERT_EQ(make(acutBuildList(RTDXF0, "TEXT", 67, 1, 10, P0, 40, 1.0, 1, "paper", 0)), RTNORM);
  struct Case {
    const char* what;
    resbuf* filter;
    int count;
  };
  std::vector<Case> cases = {
      {"all", nullptr, 4},
      {"model space", acutBuildList(67, 0, 0), 3},
      {"paper space", acutBuildList(67, 1, 0), 1},
      {"type", acutBuildList(RTDXF0, "LINE", 0), 2},
      {"type case", acutBuildList(RTDXF0, "line", 0), 2},
      {"layer", acutBuildList(8, "WALLS", 0), 2},
      {"type and layer", acutBuildList(RTDXF0, "LINE", 8, "WALLS", 0), 1},
      {"wildcard", acutBuildList(8, "W*,D?ORS", 0), 3},
      {"negated wildcard", acutBuildList(8, "~W*", 0), 2},
      {"colour bylayer default", acutBuildList(62, 256, 0), 3},
      {"or", acutBuildList(-4, "<OR", RTDXF0, "CIRCLE", 62, 1, -4, "OR>", 0), 2},
      {"not", acutBuildList(-4, "<NOT", RTDXF0, "LINE", -4, "NOT>", 0), 2},
      {"relational", acutBuildList(-4, ">", 40, 1.5, 0), 1},
      {"nothing", acutBuildList(8, "NONE", 0), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chain f(c.filter);
    ads_name ss;
    int rc = acedSSGet("X", nullptr, nullptr, f.head, ss);
    if (c.count == 0) {
      EXPECT_NE(rc, RTNORM);
      continue;
    }
    ASSERT_EQ(rc, RTNORM);
    int32_t n = -1;
    ASSERT_EQ(acedSSLength(ss, &n), RTNORM);
    EXPECT_EQ(n, c.count);
    ads_name member;
    EXPECT_EQ(acedSSName(ss, n - 1, member), RTNORM);
    EXPECT_NE(acedSSName(ss, n, member), RTNORM);
    EXPECT_EQ(acedSSFree(ss), RTNORM);
    EXPECT_NE(acedSSLength(ss, &n), RTNORM);
  }
  // A malformed filter is refused.
  Chain bad(acutBuildList(-4, "<OR", RTDXF0, "LINE", 0));
  ads_name ss;
  EXPECT_NE(acedSSGet("X", nullptr, nullptr, bad.head, ss), RTNORM);
  // acedSSAdd builds sets by hand.
  ads_name e, set;
  ASSERT_EQ(acdbEntLast(e), RTNORM);
  ASSERT_EQ(acedSSAdd(nullptr, nullptr, set), RTNORM);
  ASSERT_EQ(acedSSAdd(e, set, set), RTNORM);
  int32_t n = 0;
  ASSERT_EQ(acedSSLength(set, &n), RTNORM);
  EXPECT_EQ(n, 1);
  acedSSFree(set);
}

TEST_F(HostCalls, CoordinateTransformation) {
  auto& vars = cad::currentDrawing().variables();
  vars["UCSORG"] = cad::Point3{10, 0, 0};
  vars["UCSXDIR"] = cad::Point3{0, 1, 0};
  vars["UCSYDIR"] = cad::Point3{-1, 0, 0};
  resbuf world{nullptr, RTSHORT, {}};
  world.resval.rint = 0;
  resbuf user{nullptr, RTSHORT, {}};
  user.resval.rint = 1;
  const double p[3] = {1, 2, 3};
  ads_point r;
  ASSERT_EQ(acedTrans(p, &user, &world, 0, r), RTNORM);
  EXPECT_NEAR(r[0], 8, 1e-12);
  EXPECT_NEAR(r[1], 1, 1e-12);
  EXPECT_NEAR(r[2], 3, 1e-12);
  ASSERT_EQ(acedTrans(r, &world, &user, 0, r), RTNORM);
  EXPECT_NEAR(r[0], 1, 1e-12);
  EXPECT_NEAR(r[1], 2, 1e-12);
  ASSERT_EQ(acedTrans(p, &user, &world, 1, r), RTNORM);  // a displacement ignores the origin
  EXPECT_NEAR(r[0], -2, 1e-12);
  EXPECT_NEAR(r[1], 1, 1e-12);
  // Entity coordinates of a circle whose normal is -Z: x is mirrored.
  const double n[3] = {0, 0, -1};
  ASSERT_EQ(make(acutBuildList(RTDXF0, "CIRCLE", 10, P1, 40, 1.0, 210, n, 0)), RTNORM);
  resbuf ent{nullptr, RTENAME, {}};
  ASSERT_EQ(acdbEntLast(ent.resval.rlname), RTNORM);
  ASSERT_EQ(acedTrans(p, &ent, &world, 0, r), RTNORM);
  EXPECT_NEAR(r[0], -1, 1e-12);
  EXPECT_NEAR(r[1], 2, 1e-12);
  EXPECT_NEAR(r[2], -3, 1e-12);
  resbuf normal{nullptr, RT3DPOINT, {}};
  normal.resval.rpoint[0] = 0, normal.resval.rpoint[1] = 0, normal.resval.rpoint[2] = -1;
  ASSERT_EQ(acedTrans(r, &world, &normal, 0, r), RTNORM);
  EXPECT_NEAR(r[0], 1, 1e-12);
  resbuf bogus{nullptr, RTSHORT, {}};
  bogus.resval.rint = 9;
  EXPECT_NE(acedTrans(p, &bogus, &world, 0, r), RTNORM);
}

}  // namespace

namespace {

// The attribute part of a release 2018 ATTDEF repeats codes of the text part
// (71, 72, 11) and may hold two 280s (version, then position lock). Its
// entity list, stripped of markers as a program may store it, must make the
// same attribute again.
TEST_F(HostCalls, AttributeListsOfRelease2018SurviveLosingTheirMarkers) {
  const auto dxf = testutil::scratch("att2018.dxf");
  std::string log;
  ASSERT_EQ(testutil::runPython("import ezdxf\nd = ezdxf.new('R2018')\n"
                                "d.blocks.new('B').add_attdef('T', (1, 1), dxfattribs={'lock_position': 1, "
                                "'text_generation_flag': 2}).set_placement((1, 1), "
                                "align=ezdxf.enums.TextEntityAlignment.MIDDLE_CENTER)\n"
                                "d.saveas(r'" +
                                    dxf.string() + "')\n",
                                &log),
            0)
      << log;
  cad::setCurrentDrawing(cad::Drawing::readDxf(dxf.string()));
  cad::Drawing& d = cad::currentDrawing();
  const int block = d.findBlock("B");
  ASSERT_GE(block, 0);
  ASSERT_EQ(d.block(block).entities.size(), 1u);
  Chain got(cad::entityChain(d, d.block(block).entities[0], {}));
  // The attribute part: version, prompt, tag, flags, alignment, lock; the
  // single-line attribute type and its companions are not answered.
  std::vector<int> attributePart;
  bool in = false;
  for (resbuf* rb = got.head; rb; rb = rb->rbnext) {
    if (rb->restype == 100)
      in = std::strcmp(rb->resval.rstring, "AcDbAttributeDefinition") == 0;
    else if (in)
      attributePart.push_back(rb->restype);
  }
  EXPECT_EQ(attributePart, (std::vector<int>{280, 3, 2, 70, 74, 280}));
  EXPECT_EQ(got.find(71)->resval.rint, 2);

  // Made again without markers and without the version (it is 0).
  resbuf* list = nullptr;
  resbuf** tail = &list;
  for (resbuf* rb = got.head; rb; rb = rb->rbnext) {
    if (rb->restype == -1 || rb->restype == 5 || rb->restype == 100 || rb->restype == 330 ||
        (rb->restype == 280 && rb->resval.rint == 0))
      continue;
    *tail = acutNewRb(rb->restype);
    if (rb->restype == 0 || rb->restype == 1 || rb->restype == 2 || rb->restype == 3 || rb->restype == 8 ||
        rb->restype == 7) {
      (*tail)->resval.rstring = static_cast<char*>(std::malloc(std::strlen(rb->resval.rstring) + 1));
      std::strcpy((*tail)->resval.rstring, rb->resval.rstring);
    } else {
      (*tail)->resval = rb->resval;
    }
    tail = &(*tail)->rbnext;
  }
  ASSERT_EQ(make(acutBuildList(RTDXF0, "BLOCK", 2, "C", 70, 0, 10, P0, 0)), RTNORM);
  ASSERT_EQ(make(list), RTNORM);
  ASSERT_NE(make(acutBuildList(RTDXF0, "ENDBLK", 0)), RTREJ);
  const cad::DrawingObject* made = d.object(d.block(d.findBlock("C")).entities[0]);
  std::vector<std::pair<int, int64_t>> lateGroups;
  bool after = false;
  for (const cad::Group& g : made->groups) {
    if (g.code == 100)
      after = g.str() && *g.str() == "AcDbAttributeDefinition";
    else if (after && (g.code == 280 || g.code == 71))
      lateGroups.emplace_back(g.code, g.integer());
  }
  EXPECT_EQ(lateGroups, (std::vector<std::pair<int, int64_t>>{{280, 0}, {280, 1}}));
  EXPECT_EQ(cad::groupInt(made->groups, 71), 2);
}

}  // namespace
