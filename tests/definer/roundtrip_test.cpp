// A block written from drawing A (vekwblock) and defined into a new drawing
// B (vekdef) comes out as A had it: entities and their groups, nested and
// anonymous blocks, layers, linetypes, text styles, attributes and extended
// data, under several library settings and at definition scale 2.0.
#include <fstream>

#include "cad/drawing/current.h"
#include "definer_fixture.h"
#include "transfer/definer.h"

namespace definer_test {
namespace {

using cad::Group;

// One library configuration per parameterised run. The tolerance applies to block entities alone;
// table entries are compared with 0.0 under every configuration.
struct Settings {
  const char* name;
  int realLen;
  int quantOn;
  double tolerance;
  bool hostCommands = false;
};

class RoundTrip : public DefinerTest, public ::testing::WithParamInterface<Settings> {
 protected:
  // The scaling test is a TEST_F and has no parameter, so value_param() is null there. Testing it
  // first keeps GetParam(), which must not be called without a parameter, out of that run.
  bool realCommands() const override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info->value_param() && GetParam().hostCommands;
  }
  void touch(const char* file) { std::ofstream(folder_ / file) << "font\n"; }

  // Drawing A: tables made directly, blocks made entity by entity.
  void buildDrawingA() {
    touch("romans.shx");
    touch("arial.ttf");
    cad::Drawing& d = cad::currentDrawing();
    // Dashes are positive and gaps negative, so group 40, the pattern length, sums absolute
    // values: DASHED gives 0.5 + 0.25 + 0 = 0.75. Group 73 has to equal the number of 49 groups
    // that follow.
    auto ltype = [&](const char* name, std::vector<double> dashes) {
      cad::GroupList g{Group::text(0, "LTYPE"), Group::text(2, name),
                       Group::shortInt(70, 0),  Group::text(3, "lines"),
                       Group::shortInt(72, 65), Group::shortInt(73, static_cast<int>(dashes.size()))};
      double total = 0;
      for (double v : dashes) total += std::fabs(v);
      g.push_back(Group::real(40, total));
      for (double v : dashes) {
        g.push_back(Group::real(49, v));
        g.push_back(Group::shortInt(74, 0));
      }
      d.setTableEntry("LTYPE", std::move(g));
    };
    ltype("DASHED", {0.5, -0.25, 0.0});
    // Table entries are compared with tolerance 0.0 even when realLen is 4, so all fifteen digits
    // of this gap have to survive the trip.
    ltype("DOTS", {0.1, -0.123456789012345});
    auto layer = [&](const char* name, int colour, int flags, const char* lt) {
      d.setTableEntry("LAYER", {Group::text(0, "LAYER"), Group::text(2, name), Group::shortInt(70, flags),
                                Group::shortInt(62, colour), Group::text(6, lt)});
    };
    layer("WALLS", 3, 0, "DASHED");
    layer("COLD", 5, 1, "Continuous");
    layer("FIXED", 1, 4, "Continuous");
    // A negative colour number means the layer is off while keeping its colour, here 6.
    layer("HIDDEN", -6, 0, "DOTS");
    auto style = [&](const char* name, const char* font, double width, double oblique, int gen) {
      d.setTableEntry("STYLE",
                      {Group::text(0, "STYLE"), Group::text(2, name), Group::shortInt(70, 0), Group::real(40, 0.0),
                       Group::real(41, width), Group::real(50, oblique), Group::shortInt(71, gen), Group::real(42, 0.2),
                       Group::text(3, font), Group::text(4, "")});
    };
    style("ROMANS", "ROMANS.SHX", 0.8, 0.2, 2);
    style("WIDE", "ARIAL.TTF", 1.5, 0.0, 4);
    // The application name must be registered before an entity can carry extended data under it,
    // as the LINE in DOOR does.
    acdbRegApp("VEKTEST");

    // KNOB and the anonymous block come before DOOR because DOOR's inserts refer to them by name.
    ASSERT_EQ(make({{0, std::string("BLOCK")}, {2, std::string("KNOB")}, {70, 0}, {10, P{0, 0, 0}}}), RTNORM);
    make({{0, std::string("CIRCLE")}, {8, std::string("WALLS")}, {10, P{0.125, 0.3, 0}}, {40, 0.7}});
    make({{0, std::string("ENDBLK")}});

    // The drawing replaces *U with a name of its own choosing. That is why ENDBLK answers RTKWORD
    // instead of RTNORM, and why the name is fetched right afterwards.
    ASSERT_EQ(make({{0, std::string("BLOCK")}, {2, std::string("*U")}, {70, 1}, {10, P{0, 0, 0}}}), RTNORM);
    make({{0, std::string("LINE")}, {8, std::string("0")}, {10, P{0, 0, 0}}, {11, P{1.1, 2.2, 0}}});
    ASSERT_EQ(make({{0, std::string("ENDBLK")}}), RTKWORD);
    anonymous_ = cad::lastAnonymousBlockName();

    ASSERT_EQ(make({{0, std::string("BLOCK")}, {2, std::string("DOOR")}, {70, 2}, {10, P{1, 2, 0}}}), RTNORM);
    // Group -3 opens the extended data, and 1001 names the application that owns the values after
    // it. The scaling test relies on 3.75, 1.3333333333 and the 1040 value 2.5.
    make({{0, std::string("LINE")},
          {8, std::string("WALLS")},
          {10, P{0, 0, 0}},
          {11, P{3.75, 1.3333333333, 0}},
          {-3, 0},
          {1001, std::string("VEKTEST")},
          {1000, std::string("hello")},
          {1040, 2.5},
          {1070, 7},
          {1010, P{1, 2, 3}}});
    make({{0, std::string("CIRCLE")}, {8, std::string("COLD")}, {62, 2}, {10, P{5, 5, 0}}, {40, 2.25}});
    // The text has characters outside ASCII, and the rotation is pi/6, or 30 degrees.
    make({{0, std::string("TEXT")},
          {8, std::string("FIXED")},
          {7, std::string("ROMANS")},
          {10, P{2, 2, 0}},
          {40, 0.5},
          {1, std::string("Größe")},
          {50, 0.5235987755982988},
          {41, 0.8}});
    make({{0, std::string("ATTDEF")},
          {8, std::string("0")},
          {10, P{0, 0, 0}},
          {40, 0.25},
          {1, std::string("")},
          {3, std::string("Value?")},
          {2, std::string("TAG1")},
          {70, 0}});
    // This insert must stay ahead of the anonymous one: the scaling test picks them by position, 0
    // for KNOB and 1 for the anonymous block.
    make({{0, std::string("INSERT")},
          {8, std::string("0")},
          {2, std::string("KNOB")},
          {10, P{4, 4, 0}},
          {41, 2.0},
          {42, 2.0},
          {43, 1.0},
          {50, 0.7853981633974483}});
    make({{0, std::string("INSERT")}, {8, std::string("0")}, {2, anonymous_}, {10, P{-1, 0, 0}}});
    // Group 66 announces that vertices follow, so the header, its VERTEX records and the SEQEND
    // have to be made in this order with nothing in between.
    make({{0, std::string("POLYLINE")},
          {8, std::string("HIDDEN")},
          {62, 3},
          {6, std::string("DOTS")},
          {66, 1},
          {10, P{0, 0, 0}},
          {70, 1}});
    // Vertices carry their polyline's colour and linetype, as the host makes them.
    make({{0, std::string("VERTEX")},
          {8, std::string("HIDDEN")},
          {62, 3},
          {6, std::string("DOTS")},
          {10, P{0, 0, 0}},
          {42, 0.5}});
    make({{0, std::string("VERTEX")},
          {8, std::string("HIDDEN")},
          {62, 3},
          {6, std::string("DOTS")},
          {10, P{4, 0.1, 0}}});
    make({{0, std::string("SEQEND")}, {8, std::string("HIDDEN")}});
    // Group 11 is the end of the major axis relative to the centre, a length that scales. Group 40
    // is the axis ratio, and 41 to 42 run from 0 to 2 pi for a full ellipse; none of these three
    // scale.
    make({{0, std::string("ELLIPSE")},
          {8, std::string("0")},
          {10, P{1, 1, 0}},
          {11, P{3, 1, 0}},
          {210, P{0, 0, 1}},
          {40, 0.5},
          {41, 0.0},
          {42, 6.283185307179586}});
    // Group 10 repeats once for each of the two vertices counted in 90, and the bulge in 42
    // belongs to the vertex before it, so group order carries meaning.
    make({{0, std::string("LWPOLYLINE")},
          {8, std::string("HIDDEN")},
          {90, 2},
          {70, 0},
          {10, P{0, 0, 0}},
          {42, 0.25},
          {10, P{2, 0, 0}}});
    make({{0, std::string("MTEXT")},
          {8, std::string("0")},
          {7, std::string("WIDE")},
          {10, P{0, 5, 0}},
          {40, 0.3},
          {41, 10.0},
          {1, std::string("Line one\\PLine two")},
          {44, 1.5}});
    ASSERT_EQ(make({{0, std::string("ENDBLK")}}), RTNORM);
  }

  // Copies of the entities and table entries, so what was read from drawing A can still be
  // compared after newDrawing() has put drawing B in its place.
  struct Snapshot {
    std::vector<Entity> door, knob, anonymous;
    std::map<std::string, Entity> tables;
  };
  // Reads the current drawing. The anonymous block's name is passed in because each drawing
  // assigns its own.
  Snapshot snapshot(const std::string& anonymousName) {
    Snapshot s;
    s.door = blockEntities("DOOR");
    s.knob = blockEntities("KNOB");
    s.anonymous = blockEntities(anonymousName);
    // DOOR's insert contains that drawing-specific name, which would otherwise make two equal
    // doors differ.
    blurAnonymous(s.door);
    const std::pair<const char*, const char*> entries[] = {{"LAYER", "WALLS"},  {"LAYER", "COLD"},   {"LAYER", "FIXED"},
                                                           {"LAYER", "HIDDEN"}, {"LTYPE", "DASHED"}, {"LTYPE", "DOTS"},
                                                           {"STYLE", "ROMANS"}, {"STYLE", "WIDE"}};
    for (const auto& [t, n] : entries) {
      auto e = tableEntry(t, n);
      // Only what the library carries: the description and the host's own
      // bookkeeping of an entry are not part of it.
      Entity kept;
      if (e)
        for (const Item& it : *e)
          if (!(std::string(t) == "LTYPE" && (it.code == 3 || it.code == 74)) &&
              !(std::string(t) == "STYLE" && (it.code == 42 || it.code == 4)))
            kept.push_back(it);
      // An entry that was not found is stored under its key as an empty entity, so a loss in
      // drawing B shows up as a difference from A's filled one.
      s.tables[std::string(t) + " " + n] = kept;
    }
    return s;
  }

  // The name of the anonymous block that DOOR inserts in the current drawing.
  std::string anonymousInDoor() {
    // The asterisk is what separates the anonymous insert from KNOB's insert and from the
    // attribute tag TAG1, which also use code 2.
    for (const Entity& e : blockEntities("DOOR"))
      for (const Item& it : e)
        if (it.code == 2 && !it.text.empty() && it.text[0] == '*') return it.text;
    return "";
  }

  // The library options have to be set before veknewlib creates the library. The failure messages
  // are evaluated only when a check fails, so on success the output of both calls is still there
  // for the final takeOutput().
  std::string writeLibrary(const Settings& s) {
    gShell.newLibrary.realLen = static_cast<int16_t>(s.realLen);
    gShell.newLibrary.quantOn = static_cast<int16_t>(s.quantOn);
    gShell.newLibrary.quant = 5;
    EXPECT_EQ(call("veknewlib", {"SYMBOLS"}), "\"SYMBOLS\"") << takeOutput();
    EXPECT_EQ(call("vekwblock", {"SYMBOLS", "DOOR"}), "\"DOOR\"") << takeOutput();
    return takeOutput();
  }

  std::string anonymous_;
};

TEST_P(RoundTrip, BlockComesBackAsItWasWritten) {
  const Settings s = GetParam();
  // Has to exist before vekdef runs and last until the folder is searched below, so that temporary
  // files from the linetype steps land where the test looks.
  const PrivateTemp temp(folder_ / "tmp");
  buildDrawingA();
  // A fatal assertion inside buildDrawingA() leaves only that function, so the test has to stop
  // itself here.
  if (HasFatalFailure()) return;
  writeLibrary(s);
  // Taken before newDrawing(), since the snapshot reads whichever drawing is current.
  const Snapshot a = snapshot(anonymous_);
  // Guards against comparing two nearly empty lists and passing. DOOR is made from 13 records,
  // counting the vertices and the SEQEND.
  ASSERT_GT(a.door.size(), 10u);

  newDrawing();
  setShort("CMDECHO", 1);
  const std::string cecolor = textVar("CECOLOR");
  const std::string textstyle = textVar("TEXTSTYLE");
  ASSERT_EQ(call("vekdef", {"SYMBOLS", "DOOR"}), "\"DOOR\"") << takeOutput();
  const std::string printed = takeOutput();
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  const Snapshot b = snapshot(anonymousInDoor());

  // The sizes are asserted before each loop because the loop indexes both lists by A's count.
  ASSERT_EQ(a.door.size(), b.door.size());
  for (size_t i = 0; i < a.door.size(); ++i) EXPECT_TRUE(sameEntity(a.door[i], b.door[i], s.tolerance)) << i;
  ASSERT_EQ(a.knob.size(), b.knob.size());
  for (size_t i = 0; i < a.knob.size(); ++i) EXPECT_TRUE(sameEntity(a.knob[i], b.knob[i], s.tolerance));
  ASSERT_EQ(a.anonymous.size(), b.anonymous.size());
  for (size_t i = 0; i < a.anonymous.size(); ++i) EXPECT_TRUE(sameEntity(a.anonymous[i], b.anonymous[i], s.tolerance));
  for (const auto& [key, entry] : a.tables) {
    ASSERT_TRUE(b.tables.count(key)) << key;
    EXPECT_TRUE(sameEntity(entry, b.tables.at(key), 0.0)) << key;
  }
  // The frame put back what it changed.
  EXPECT_EQ(getShort("CMDECHO"), 1);
  EXPECT_EQ(getShort("EXPERT"), 0);
  EXPECT_EQ(textVar("CECOLOR"), cecolor);
  EXPECT_EQ(textVar("TEXTSTYLE"), textstyle);
  // Nothing was left behind in the temporary folder by the linetype steps
  // (the test's own: tests running beside it share the system's).
  for (const auto& f : fs::directory_iterator(temp.dir()))
    EXPECT_EQ(f.path().filename().string().rfind("vekmarlt", 0), std::string::npos) << f.path();

  // The drawing's own nested block stays; the requested one is redefined.
  EXPECT_EQ(call("vekdef", {"SYMBOLS", "DOOR"}), "\"DOOR\"");  // present: answered at once
  // With three words the second is the name to define and the third the block to take from the
  // library, so DOOR's content arrives as OTHER.
  EXPECT_EQ(call("vekdef", {"SYMBOLS", "OTHER", "DOOR"}), "\"OTHER\"");
  EXPECT_EQ(blockEntities("OTHER").size(), a.door.size());
}

// The 1e-6 for reals4 leaves room for rounding: a 4-byte float between 4 and 8 is off by at most
// about 2.4e-7. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip,
                         ::testing::Values(Settings{"reals8", 8, 0, 0.0}, Settings{"reals4", 4, 0, 1e-6},
                                           Settings{"fixed", 8, 1, 1.0 / 32},
                                           Settings{"hostCommands", 8, 0, 0.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, DefinitionScaleDoublesLengthsButNotRatiosOrFactorsOfNamedBlocks) {
  buildDrawingA();
  if (HasFatalFailure()) return;
  writeLibrary(Settings{"reals8", 8, 0, 0.0});
  const std::vector<Entity> door = blockEntities("DOOR");
  const std::vector<Entity> knob = blockEntities("KNOB");

  newDrawing();
  // Must be set before vekdef, which is the call that applies it.
  gShell.definitionScale = 2.0;
  ASSERT_EQ(call("vekdef", {"SYMBOLS", "DOOR"}), "\"DOOR\"") << takeOutput();
  const std::vector<Entity> scaled = blockEntities("DOOR");
  ASSERT_EQ(scaled.size(), door.size());
  // Returns the first group with the code, or an empty vector, which then fails the comparison
  // with the expected numbers.
  auto value = [](const Entity& e, int code) -> std::vector<double> {
    for (const Item& it : e)
      if (it.code == code) return it.num;
    return {};
  };
  // The count drops only on a matching type because && stops earlier otherwise. With nth 1, the
  // first INSERT sees 1 and lowers it to 0, and the second is returned. The reference points into
  // the block passed in, so that block must outlive it.
  auto find = [&](const std::vector<Entity>& block, const char* type, size_t nth = 0) -> const Entity& {
    for (const Entity& e : block)
      if (!e.empty() && e[0].text == type && nth-- == 0) return e;
    static Entity none;
    return none;
  };
  // Doubling a binary floating-point number is exact, so plain equality works: 3.75 becomes 7.5
  // and 1.3333333333 becomes 2.6666666666.
  EXPECT_EQ(value(find(scaled, "LINE"), 11), (std::vector<double>{7.5, 2.6666666666, 0}));
  EXPECT_EQ(value(find(scaled, "LINE"), 1040), (std::vector<double>{2.5}));  // extended data stays
  EXPECT_EQ(value(find(scaled, "CIRCLE"), 40), (std::vector<double>{4.5}));
  EXPECT_EQ(value(find(scaled, "TEXT"), 40), (std::vector<double>{1.0}));
  EXPECT_EQ(value(find(scaled, "TEXT"), 41), (std::vector<double>{0.8}));
  EXPECT_EQ(value(find(scaled, "ELLIPSE"), 40), (std::vector<double>{0.5}));
  EXPECT_EQ(value(find(scaled, "ELLIPSE"), 11), (std::vector<double>{6, 2, 0}));
  EXPECT_EQ(value(find(scaled, "ELLIPSE"), 42), (std::vector<double>{6.283185307179586}));
  EXPECT_EQ(value(find(scaled, "LWPOLYLINE"), 42), (std::vector<double>{0.25}));
  EXPECT_EQ(value(find(scaled, "MTEXT"), 44), (std::vector<double>{1.5}));
  EXPECT_EQ(value(find(scaled, "VERTEX"), 42), (std::vector<double>{0.5}));
  // The named block is defined at the scale itself; its insert keeps its factors.
  const Entity& knobInsert = find(scaled, "INSERT", 0);
  // KNOB's radius grows from 0.7 to 1.4, so with the factor still 2 it is drawn at 2.8, twice the
  // former 1.4. Doubling the factor as well would scale it twice.
  EXPECT_EQ(value(knobInsert, 10), (std::vector<double>{8, 8, 0}));
  EXPECT_EQ(value(knobInsert, 41), (std::vector<double>{2.0}));
  EXPECT_EQ(value(blockEntities("KNOB")[0], 40), (std::vector<double>{1.4}));
  // The anonymous block is defined as stored; its insert takes the scale.
  const Entity& anonymousInsert = find(scaled, "INSERT", 1);
  // The insert was made without factors, so the default 1 becomes 2. The line inside still ends at
  // 1.1, 2.2 and is drawn to 2.2, 4.4.
  EXPECT_EQ(value(anonymousInsert, 41), (std::vector<double>{2.0}));
  EXPECT_EQ(value(anonymousInsert, 43), (std::vector<double>{2.0}));
  EXPECT_EQ(value(blockEntities(anonymousInDoor())[0], 11), (std::vector<double>{1.1, 2.2, 0}));
}

}  // namespace
}  // namespace definer_test
