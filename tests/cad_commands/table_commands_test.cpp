// LAYER, LINETYPE, STYLE, LOAD, THICKNESS: words sent and the tables and
// variables afterwards.
#include "commands_fixture.h"

#include "cad/commands/command_flow.h"

namespace cmdtest {
namespace {

using Calls = std::vector<std::vector<W>>;

class TableCommands : public CommandsTest {
 protected:
  // Sends each call in turn; answers the results.
  std::vector<int> run(const Calls& calls) {
    std::vector<int> rc;
    for (const auto& c : calls) rc.push_back(send(c));
    return rc;
  }
};

TEST_F(TableCommands, LayerAsTheDefinerSendsIt) {
  // The block definer's sequence, over four calls.
  ASSERT_EQ(
      acedCommand(RTSTR, "_.LAYER", RTSTR, "_NEW", RTSTR, "WALLS", RTSTR, "_COLOR", RTSHORT, 3, RTSTR, "WALLS", 0),
      RTNORM);
  EXPECT_EQ(shortVar("CMDACTIVE"), 1);
  EXPECT_EQ(entry("LAYER", "WALLS"), nullptr) << "applied when the command ends";
  EXPECT_EQ(acedCommand(RTSTR, "_FREEZE", RTSTR, "WALLS", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "_LOCK", RTSTR, "WALLS", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "_LTYPE", RTSTR, "CONTINUOUS", RTSTR, "WALLS", RTSTR, "", 0), RTNORM);
  EXPECT_EQ(shortVar("CMDACTIVE"), 0);
  const cad::GroupList* l = entry("LAYER", "walls");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(cad::groupText(*l, 2), "WALLS");
  EXPECT_EQ(cad::groupInt(*l, 70), 5);
  EXPECT_EQ(cad::groupInt(*l, 62), 3);
  EXPECT_EQ(cad::groupText(*l, 6), "Continuous");
}

TEST_F(TableCommands, LayerOptionsAndRefusals) {
  struct Case {
    const char* what;
    Calls calls;
    std::vector<int> rc;
    const char* layer;  // expected to exist afterwards (or not, with color 0)
    int color, flags;
    const char* clayer;
  };
  const std::vector<Case> cases = {
      {"comma list, off, abbreviations",
       {{S("LAYER"), S("n"), S("A,B"), S("OFF"), S("A"), S("c"), S("red"), S("B"), kEnter}},
       {RTNORM},
       "A",
       -7,
       0,
       "0"},
      {"second of a list",
       {{S("_.LAYER"), S("_N"), S("A,B"), S("_C"), I(4), S("B"), kEnter}},
       {RTNORM},
       "B",
       4,
       0,
       "0"},
      {"make sets current", {{S("_.LAYER"), S("_MAKE"), S("M1"), kEnter}}, {RTNORM}, "M1", 7, 0, "M1"},
      {"wildcard thaw and unlock",
       {{S("_.LAYER"), S("_N"), S("P1,P2"), S("_F"), S("P*"), S("_LO"), S("P2"), kEnter},
        {S("_.LAYER"), S("_T"), S("P*"), S("_U"), S("*"), kEnter}},
       {RTNORM, RTNORM},
       "P2",
       7,
       0,
       "0"},
      {"cancelled with RTNONE", {{S("_.LAYER"), S("_NEW"), S("GONE")}, {kNone}}, {RTNORM, RTCAN}, "GONE", 0, 0, "0"},
      {"refused keyword cancels", {{S("_.LAYER"), S("_NEW"), S("GONE"), S("_BOGUS")}}, {RTERROR}, "GONE", 0, 0, "0"},
      {"unknown linetype refused",
       {{S("_.LAYER"), S("_NEW"), S("GONE"), S("_LTYPE"), S("NOSUCH")}},
       {RTERROR},
       "GONE",
       0,
       0,
       "0"},
      {"current layer cannot freeze", {{S("_.LAYER"), S("_F"), S("0"), kEnter}}, {RTNORM}, "0", 7, 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session_.newDrawing(".");
    EXPECT_EQ(run(c.calls), c.rc);
    EXPECT_FALSE(active());
    const cad::GroupList* l = entry("LAYER", c.layer);
    if (c.color == 0) {
      EXPECT_EQ(l, nullptr);
    } else {
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(cad::groupInt(*l, 62), c.color);
      EXPECT_EQ(cad::groupInt(*l, 70), c.flags);
    }
    EXPECT_EQ(textVar("CLAYER"), c.clayer);
  }
  out.clear();
  EXPECT_EQ(send({S("_.LAYER"), S("_XYZ")}), RTERROR);
  EXPECT_NE(out.find("Invalid option keyword."), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(send({S("_.NOSUCH")}), RTERROR);
  EXPECT_NE(out.find("Unknown command"), std::string::npos) << out;
}

TEST_F(TableCommands, LinetypeCreateLoadAndSet) {
  const std::string file = path("VEKMAR");
  // Created in one call and its pattern in pieces; loaded in the same command.
  ASSERT_EQ(acedCommand(RTSTR, "_.LINETYPE", RTSTR, "_CREATE", RTSTR, "DASH2", RTSTR, file.c_str(), RTSTR, "DASH2", 0),
            RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "0.5,", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "-0.25,", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "0", 0), RTNORM);
  EXPECT_EQ(read("VEKMAR.lin"), "*DASH2,DASH2\nA,0.5,-0.25,0\n");
  EXPECT_EQ(entry("LTYPE", "DASH2"), nullptr) << "created in the file only";
  EXPECT_EQ(acedCommand(RTSTR, "_LOAD", RTSTR, "DASH2", RTSTR, file.c_str(), RTSTR, "", 0), RTNORM);
  EXPECT_FALSE(active());
  const cad::GroupList* lt = entry("LTYPE", "DASH2");
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(cad::groupInt(*lt, 73), 3);
  EXPECT_DOUBLE_EQ(cad::findGroup(*lt, 40)->number(), 0.75);
  EXPECT_EQ(cad::groupText(*lt, 3), "DASH2");

  struct Case {
    const char* what;
    Calls calls;
    std::vector<int> rc;
    const char* celtype;
    bool solidLoaded;
  };
  const std::vector<Case> cases = {
      {"set a loaded one", {{S("_.LINETYPE"), S("_SET"), S("dash2"), kEnter}}, {RTNORM}, "DASH2", false},
      {"set bylayer with underscore",
       {{S("_.LINETYPE"), S("_SET"), S("_BYLAYER"), kEnter}},
       {RTNORM},
       "BYLAYER",
       false},
      {"unknown refused", {{S("_.LINETYPE"), S("_S"), S("NOSUCH")}}, {RTERROR}, "BYLAYER", false},
      {"single pattern word, cancelled before load",
       {{S("_.LINETYPE"), S("_C"), S("SOLID2"), S(file), S("d"), S("0.5,0.5"), S("_L"), S("SOLID2"), S(file)}, {kNone}},
       {RTNORM, RTCAN},
       "BYLAYER",
       false},
      {"load from a missing file",
       {{S("_.LINETYPE"), S("_L"), S("X"), S(path("nofile"))}},
       {RTERROR},
       "BYLAYER",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.calls), c.rc);
    EXPECT_FALSE(active());
    EXPECT_EQ(textVar("CELTYPE"), c.celtype);
    EXPECT_EQ(entry("LTYPE", "SOLID2") != nullptr, c.solidLoaded);
  }
  EXPECT_NE(read("VEKMAR.lin").find("*SOLID2,d\nA,0.5,0.5\n"), std::string::npos);
}

TEST_F(TableCommands, StyleAsTheDefinerSendsIt) {
  write("ROMANS.SHX", "font");
  write("PS.PFB", "font");
  struct Case {
    const char* what;
    Calls calls;
    std::vector<int> rc;
    const char* style;
    const char* font;  // nullptr: no style afterwards
    int flags, generation;
    double width;
  };
  const std::vector<Case> cases = {
      {"built-in font, four calls",
       {{S("_.STYLE"), S("S1"), S("txt"), R(0.25)}, {R(1.0), R(0.0)}, {S("_N"), S("_Y")}, {S("_N")}},
       {RTNORM, RTNORM, RTNORM, RTNORM},
       "S1",
       "txt",
       0,
       4,
       1.0},
      {"found font, vertical",
       {{S("_.STYLE"), S("S2"), S("ROMANS.SHX"), R(0)}, {R(0.8), R(15)}, {S("_Y"), S("_N")}, {S("_Y")}},
       {RTNORM, RTNORM, RTNORM, RTNORM},
       "S2",
       "ROMANS.SHX",
       4,
       2,
       0.8},
      {"PostScript font offers no vertical",
       {{S("_.STYLE"), S("S3"), S("PS.PFB"), R(0)}, {R(1), R(0)}, {S("_N"), S("_N")}},
       {RTNORM, RTNORM, RTNORM},
       "S3",
       "PS.PFB",
       0,
       0,
       1.0},
      {"missing font refused at once",
       {{S("_.STYLE"), S("S4"), S("NOFONT.SHX"), R(0)}},
       {RTERROR},
       "S4",
       nullptr,
       0,
       0,
       0},
      {"cancelled half way",
       {{S("_.STYLE"), S("S5"), S("txt"), R(0)}, {kNone}},
       {RTNORM, RTCAN},
       "S5",
       nullptr,
       0,
       0,
       0},
      {"bad answer refused",
       {{S("_.STYLE"), S("S6"), S("txt"), R(0), R(1), R(0), S("maybe")}},
       {RTERROR},
       "S6",
       nullptr,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = textVar("TEXTSTYLE");
    EXPECT_EQ(run(c.calls), c.rc);
    EXPECT_FALSE(active());
    const cad::GroupList* s = entry("STYLE", c.style);
    if (!c.font) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(textVar("TEXTSTYLE"), before);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cad::groupText(*s, 3), c.font);
    EXPECT_EQ(cad::groupInt(*s, 70), c.flags);
    EXPECT_EQ(cad::groupInt(*s, 71), c.generation);
    EXPECT_DOUBLE_EQ(cad::findGroup(*s, 41)->number(), c.width);
    EXPECT_EQ(textVar("TEXTSTYLE"), c.style) << "a new style becomes current";
  }
  EXPECT_DOUBLE_EQ(cad::findGroup(*entry("STYLE", "S2"), 50)->number(), 15.0);
}

// A compiled shape file with the given shape numbers and names.
std::string shapeFile(const std::vector<std::pair<int, std::string>>& shapes, int first) {
  std::string s = "shapes 1.0\r\n\x1a";
  auto u16 = [&](int v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  };
  u16(first);
  u16(shapes.empty() ? 0 : shapes.back().first);
  u16(static_cast<int>(shapes.size()));
  for (const auto& [n, name] : shapes) {
    u16(n);
    u16(static_cast<int>(name.size()) + 3);
  }
  for (const auto& sh : shapes) s += sh.second + std::string("\0\x01\0", 3);
  return s;
}

TEST_F(TableCommands, LoadMakesAShapeFileStyle) {
  write("SYMS.SHX", shapeFile({{1, "BOX"}, {7, "TRI"}}, 1));
  write("FONTISH.SHX", shapeFile({{0, "FONT"}, {65, "A"}}, 0));
  const auto table = cad::readShapeTable(path("SYMS.SHX"));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (std::vector<std::pair<int, std::string>>{{1, "BOX"}, {7, "TRI"}}));
  EXPECT_FALSE(cad::readShapeTable(path("FONTISH.SHX")));

  // The definer appends "," and the big font to the file name.
  EXPECT_EQ(acedCommand(RTSTR, "_LOAD", RTSTR, "SYMS.SHX,", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "_.LOAD", RTSTR, "syms", 0), RTNORM) << "loaded once";
  EXPECT_EQ(acedCommand(RTSTR, "_.LOAD", RTSTR, "FONTISH", 0), RTERROR);
  EXPECT_EQ(acedCommand(RTSTR, "_.LOAD", RTSTR, "MISSING", 0), RTERROR);
  int shapes = 0;
  for (cad::ObjectId id : d().tableEntries("STYLE")) {
    const cad::DrawingObject* o = d().object(id);
    if (o && !o->erased && (cad::groupInt(o->groups, 70) & 1)) {
      ++shapes;
      EXPECT_EQ(cad::groupText(o->groups, 3), "SYMS.SHX");
      EXPECT_EQ(cad::groupText(o->groups, 2), "");
    }
  }
  EXPECT_EQ(shapes, 1);
}

TEST_F(TableCommands, Thickness) {
  EXPECT_EQ(acedCommand(RTSTR, "_.THICKNESS", RTREAL, 2.5, 0), RTNORM);
  EXPECT_DOUBLE_EQ(realVar("THICKNESS"), 2.5);
  EXPECT_EQ(acedCommand(RTSTR, "_.THICKNESS", RTSTR, "", 0), RTNORM);
  EXPECT_DOUBLE_EQ(realVar("THICKNESS"), 2.5);
  EXPECT_EQ(acedCommand(RTSTR, "_.THICKNESS", RTSTR, "thick", 0), RTERROR);
  EXPECT_DOUBLE_EQ(realVar("THICKNESS"), 2.5);
}

}  // namespace
}  // namespace cmdtest
