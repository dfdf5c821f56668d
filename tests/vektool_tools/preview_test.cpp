// vektool preview: the pictures of the bundled example and of a drawing
// with every kind of entity cover what ezdxf sees of the same blocks, parse
// as XML and say what they could not draw.
#include <sstream>

#include "tools_fixture.h"

namespace {

class PreviewTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  }
  std::string script() { return std::string(VEK_SOURCE_DIR) + "/tests/vektool_tools/preview_drawings.py"; }

  // shapes.dxf and the names of its blocks, all written into SHAPES.VEK.
  std::vector<std::string> shapesLibrary() {
    ToolRun made = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(script()) + " make " + shellQuote(dir_));
    EXPECT_EQ(made.status, 0) << made.out;
    std::vector<std::string> names;
    std::istringstream in(made.out);
    for (std::string n; in >> n;) names.push_back(n);
    std::vector<std::string> exprs{"(veknewlib \"SHAPES\")"};
    for (const std::string& n : names) exprs.push_back("(vekwblock \"SHAPES\" \"" + n + "\")");
    vekmar(dir_ + "/shapes.dxf", exprs);
    return names;
  }

  // Previews every block, then compares them with ezdxf's extents.
  void expectMatchesEzdxf(const std::string& lib, const std::string& dxf, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) {
      ToolRun r =
          vektool("preview " + shellQuote(lib) + " " + shellQuote(n) + " -o " + shellQuote(dir_ + "/" + n + ".svg"));
      EXPECT_EQ(r.status, 0) << n << ": " << r.out;
      list += ' ' + shellQuote(n);
    }
    ToolRun cmp = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(script()) + " compare " + shellQuote(dxf) +
                             " " + shellQuote(dir_) + list);
    EXPECT_EQ(cmp.status, 0) << cmp.out;
  }
};

TEST_F(PreviewTest, TheBundledExampleMatchesEzdxf) {
  const std::string lib = exampleLibrary();
  expectMatchesEzdxf(lib, std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf",
                     {"LIGHT-POINT", "LAMP", "SWITCH", "SOCKET", "TERMINAL", "VALVE"});
}

TEST_F(PreviewTest, EveryEntityTypeMatchesEzdxf) {
  std::vector<std::string> names = shapesLibrary();
  ASSERT_GE(names.size(), 13u);
  names.erase(std::find(names.begin(), names.end(), "ENDLESS"));
  expectMatchesEzdxf(dir_ + "/SHAPES.VEK", dir_ + "/shapes.dxf", names);
  // What each kind turned into: fills for solids, wide polylines and solid
  // hatches, texts, dots, dashes from the layer's linetype.
  auto svg = [&](const std::string& n) {
    std::vector<uint8_t> b = fileBytes(dir_ + "/" + n + ".svg");
    return std::string(b.begin(), b.end());
  };
  EXPECT_NE(svg("FILLS").find("fill-rule=\"evenodd\""), std::string::npos);
  EXPECT_NE(svg("LWPOLY").find("fill-rule=\"evenodd\""), std::string::npos) << "the wide polyline";
  EXPECT_NE(svg("HATCHES").find("fill=\"#ffff00\""), std::string::npos) << "the solid hatch in colour 2";
  const std::string hatches = svg("HATCHES");
  size_t pieces = 0;
  for (size_t at = hatches.find(" M"); at != std::string::npos; at = hatches.find(" M", at + 1)) ++pieces;
  EXPECT_GT(pieces, 6u) << "the pattern's lines inside the half disc";
  EXPECT_NE(svg("POINTS").find("<circle"), std::string::npos);
  EXPECT_NE(svg("LINES").find("stroke-dasharray"), std::string::npos) << "DASHED through the layer";
  EXPECT_NE(svg("LINES").find("stroke=\"#ff0000\""), std::string::npos) << "BYLAYER colour 1";
  const std::string texts = svg("TEXTS");
  for (const char* t : {">PLAIN<", ">TURNED<", ">CENTRE<", ">LINE ONE<", ">LINE TWO<", ">TAG<"})
    EXPECT_NE(texts.find(t), std::string::npos) << t;
  const std::string nested = svg("NESTED");
  EXPECT_NE(nested.find(">VALUE<"), std::string::npos) << "the attribute's value";
  EXPECT_EQ(nested.find(">TAG<"), std::string::npos) << "an inserted block shows no attribute tags";
  EXPECT_NE(nested.find("stroke=\"#00ff00\""), std::string::npos) << "layer 0 takes the insert's green layer";
  EXPECT_NE(nested.find("stroke=\"#0000ff\" stroke-dasharray"), std::string::npos)
      << "BYBLOCK colour and linetype from the insert";
}

TEST_F(PreviewTest, WhatCannotBeDrawnIsListed) {
  shapesLibrary();
  ToolRun r = vektool("preview " + shellQuote(dir_ + "/SHAPES.VEK") + " ENDLESS -o " + shellQuote(dir_ + "/E.svg"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("not drawn: RAY:1 XLINE:1"), std::string::npos) << r.out;
  std::vector<uint8_t> b = fileBytes(dir_ + "/E.svg");
  const std::string svg(b.begin(), b.end());
  EXPECT_NE(svg.find("data-undrawn=\"RAY:1 XLINE:1\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<vek:undrawn type=\"XLINE\" count=\"1\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("data-drawn=\"1\""), std::string::npos) << svg;
}

TEST_F(PreviewTest, OptionsPasswordsAndErrors) {
  const std::string lib = historyLibrary();
  ToolRun dark = vektool("preview " + shellQuote(lib) + " INNER --size 200 --background dark", true);
  EXPECT_EQ(dark.status, 0);
  EXPECT_NE(dark.out.find("width=\"200\" height=\"200\""), std::string::npos) << dark.out.substr(0, 300);
  EXPECT_NE(dark.out.find("fill=\"#1e1e1e\""), std::string::npos);
  EXPECT_EQ(dark.out.find("stroke=\"#000000\""), std::string::npos) << "colour 7 turns white on dark";

  ToolRun locked = vektool("preview " + shellQuote(lib) + " TWIN1");
  EXPECT_EQ(locked.status, 1) << locked.out;
  EXPECT_NE(locked.out.find("protected"), std::string::npos) << locked.out;
  EXPECT_EQ(runCommand("VEKTOOL_PASSWORD=secret " + std::string(VEK_VEKTOOL) + " preview " + shellQuote(lib) +
                       " TWIN1 >/dev/null")
                .status,
            0);

  // Wrong usage answers 2, a failure 1; both say why on stderr.
  for (const std::string& usage : {std::string("preview"), "preview " + lib, "preview " + lib + " INNER --size 3",
                                   "preview " + lib + " INNER --background blue", "preview " + lib + " INNER --frob",
                                   "preview " + lib + " INNER -o"}) {
    ToolRun r = vektool(usage);
    EXPECT_EQ(r.status, 2) << usage << ": " << r.out;
    EXPECT_NE(r.out.find("usage: vektool preview"), std::string::npos) << usage;
  }
  for (const std::string& bad : {"preview " + lib + " NOSUCH", "preview " + dir_ + "/NONE.VEK INNER",
                                 "preview " + lib + " INNER -o " + dir_ + "/no/such/folder.svg"}) {
    ToolRun r = vektool(bad);
    EXPECT_EQ(r.status, 1) << bad << ": " << r.out;
    EXPECT_NE(r.out.find("vektool: "), std::string::npos) << bad;
  }
  EXPECT_EQ(vektool("preview --help", true).status, 0);
}

}  // namespace
