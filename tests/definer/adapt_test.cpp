// The entity-level pieces of the definer: the definition scale, the ellipse
// axis repair, command-word checks and keyword adaptation.
#include "codec/codec.h"
#include "definer_fixture.h"
#include "transfer/definer.h"

namespace definer_test {
namespace {

struct ScaleCase {
  const char* what;
  int entityCode;
  const char* recordName;
  Items in;
  Items expected;
};

class ScaleTest : public DefinerTest {};

TEST_F(ScaleTest, ScalesLengthsAndPointsOnlyAsTheTableSays) {
  gShell.definitionScale = 2.0;
  const std::vector<ScaleCase> cases = {
      {"line",
       kEntLine,
       "DOOR",
       {{0, std::string("LINE")}, {10, P{1, 1, 0}}, {11, P{2, 1, 0}}, {210, P{0, 0, 1}}},
       {{0, std::string("LINE")}, {10, P{2, 2, 0}}, {11, P{4, 2, 0}}, {210, P{0, 0, 1}}}},
      {"text keeps width factor and rotation",
       kEntText,
       "DOOR",
       {{0, std::string("TEXT")}, {40, 0.5}, {41, 0.8}, {50, 0.3}, {1, std::string("A")}},
       {{0, std::string("TEXT")}, {40, 1.0}, {41, 0.8}, {50, 0.3}, {1, std::string("A")}}},
      {"extended data is never scaled",
       3,
       "DOOR",
       {{0, std::string("CIRCLE")}, {40, 1.5}, {-3, 0}, {1001, std::string("APP")}, {1040, 3.0}},
       {{0, std::string("CIRCLE")}, {40, 3.0}, {-3, 0}, {1001, std::string("APP")}, {1040, 3.0}}},
      {"insert of a named block: factors added, not scaled",
       kEntInsert,
       "DOOR",
       {{0, std::string("INSERT")}, {2, std::string("KNOB")}, {10, P{1, 2, 3}}},
       {{0, std::string("INSERT")}, {2, std::string("KNOB")}, {41, 1.0}, {42, 1.0}, {43, 1.0}, {10, P{2, 4, 6}}}},
      {"insert of an anonymous block: factors scaled",
       kEntInsert,
       "DOOR",
       {{0, std::string("INSERT")}, {2, std::string("*U3_0A0B0C0D")}, {10, P{1, 0, 0}}},
       {{0, std::string("INSERT")},
        {2, std::string("*U3_0A0B0C0D")},
        {41, 2.0},
        {42, 2.0},
        {43, 2.0},
        {10, P{2, 0, 0}}}},
      {"a block named with _ is not scaled",
       kEntLine,
       "_HIDDEN",
       {{0, std::string("LINE")}, {10, P{1, 1, 0}}},
       {{0, std::string("LINE")}, {10, P{1, 1, 0}}}},
      {"an anonymous block is not scaled",
       kEntLine,
       "*U2_0A0B0C0D",
       {{0, std::string("LINE")}, {10, P{1, 1, 0}}},
       {{0, std::string("LINE")}, {10, P{1, 1, 0}}}},
      {"vertex bulge",
       kEntVertex,
       "DOOR",
       {{0, std::string("VERTEX")}, {10, P{1, 0, 0}}, {42, 0.5}, {40, 0.1}},
       {{0, std::string("VERTEX")}, {10, P{2, 0, 0}}, {42, 0.5}, {40, 0.2}}},
      {"ellipse ratio and parameters are unitless",
       5,
       "DOOR",
       {{0, std::string("ELLIPSE")}, {10, P{1, 1, 0}}, {11, P{3, 0, 0}}, {40, 0.5}, {41, 0.25}, {42, 6.0}},
       {{0, std::string("ELLIPSE")}, {10, P{2, 2, 0}}, {11, P{6, 0, 0}}, {40, 0.5}, {41, 0.25}, {42, 6.0}}},
      {"lwpolyline bulge is unitless, widths scale",
       kEntLwPolyline,
       "DOOR",
       {{0, std::string("LWPOLYLINE")}, {10, P{1, 0, 0}}, {40, 0.1}, {41, 0.2}, {42, 0.5}},
       {{0, std::string("LWPOLYLINE")}, {10, P{2, 0, 0}}, {40, 0.2}, {41, 0.4}, {42, 0.5}}},
      {"mtext line spacing factor",
       kEntMText,
       "DOOR",
       {{0, std::string("MTEXT")}, {40, 0.3}, {41, 10.0}, {44, 1.5}},
       {{0, std::string("MTEXT")}, {40, 0.6}, {41, 20.0}, {44, 1.5}}},
      {"dimension line spacing factor",
       kEntDimension,
       "DOOR",
       {{0, std::string("DIMENSION")}, {2, std::string("*D1")}, {10, P{1, 1, 0}}, {41, 1.0}, {42, 4.0}},
       {{0, std::string("DIMENSION")}, {2, std::string("*D1")}, {10, P{2, 2, 0}}, {41, 1.0}, {42, 8.0}}},
      {"hatch: bulges, ellipse-edge ratios and gradients stay, radii and points scale",
       kEntHatch,
       "DOOR",
       {{0, std::string("HATCH")},
        {10, P{0, 0, 0}},
        {92, 2},
        {72, 1},
        {10, P{1, 0, 0}},
        {42, 0.5},
        {92, 1},
        {72, 2},
        {10, P{1, 1, 0}},
        {40, 3.0},
        {72, 3},
        {11, P{2, 0, 0}},
        {40, 0.5},
        {41, 1.0},
        {460, 0.7},
        {461, 0.2}},
       {{0, std::string("HATCH")},
        {10, P{0, 0, 0}},
        {92, 2},
        {72, 1},
        {10, P{2, 0, 0}},
        {42, 0.5},
        {92, 1},
        {72, 2},
        {10, P{2, 2, 0}},
        {40, 6.0},
        {72, 3},
        {11, P{4, 0, 0}},
        {40, 0.5},
        {41, 2.0},
        {460, 0.7},
        {461, 0.2}}},
  };
  for (const ScaleCase& c : cases) {
    Chain list(c.in);
    scaleForDefinition(list, c.entityCode, c.recordName);
    EXPECT_TRUE(sameEntity(entityOf(list), entityOf(Chain(c.expected)), 0.0)) << c.what;
  }
  gShell.definitionScale = 1.0;
  Chain unchanged(Items{{0, std::string("LINE")}, {10, P{1, 1, 0}}});
  scaleForDefinition(unchanged, kEntLine, "DOOR");
  EXPECT_EQ(unchanged.rb->rbnext->resval.rpoint[0], 1.0);
}

TEST(EllipseRepair, MakesTheAxisPerpendicularAndLeavesAZeroNormal) {
  double a[3] = {5, 0, 0.001};
  const double n[3] = {0, 0, 1};
  repairEllipseAxis(a, n);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 0);

  double b[3] = {1, 2, 3};
  const double m[3] = {0.6, 0.8, 0};  // largest component y
  repairEllipseAxis(b, m);
  EXPECT_NEAR(b[0] * m[0] + b[1] * m[1] + b[2] * m[2], 0.0, 1e-12);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 3);

  double c[3] = {1, 2, 3};
  const double zero[3] = {0, 0, 0};
  repairEllipseAxis(c, zero);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[2], 3);
}

TEST(CommandWords, SymbolNamesThatWouldChangeACommandAreRefused) {
  for (const char* bad :
       {"", "*", "A,B", "A=B", "~X", "A?", "A|B", "A<", "A>", "A/B", "A\\B", "A\"", "A:B", "A;B", "A`B", "A\nB"})
    EXPECT_EQ(validSymbolName(bad), 0) << bad;
  for (const char* good : {"DOOR", "Türen", "A-B_C$1", "0", "X Y"}) EXPECT_EQ(validSymbolName(good), 1) << good;
  EXPECT_EQ(validFileWord("C:\\fonts\\arial.ttf"), 1);
  EXPECT_EQ(validFileWord("/tmp/a b.dxf"), 1);
  for (const char* bad : {"", "a=b.dxf", "a,b", "*.shx", "a;b"}) EXPECT_EQ(validFileWord(bad), 0) << bad;
}

TEST(CommandWords, ByLayerLosesItsUnderscoreOnlyBeforeRelease13) {
  const int16_t saved = gShell.hostRelease;
  gShell.hostRelease = 12;
  EXPECT_STREQ(commandKeyword("_BYLAYER"), "BYLAYER");
  EXPECT_STREQ(commandKeyword("_LAYER"), "_LAYER");
  gShell.hostRelease = 13;
  EXPECT_STREQ(commandKeyword("_BYLAYER"), "_BYLAYER");
  gShell.hostRelease = saved;
}

}  // namespace
}  // namespace definer_test
