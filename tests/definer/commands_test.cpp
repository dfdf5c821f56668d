// vekdef and vekdwgdef as a user calls them: argument forms, answers, what
// a damaged library does, and the drawing files a specification matches.
#include <fstream>

#include "cad/drawing/current.h"
#include "definer_fixture.h"
#include "transfer/definer.h"

namespace definer_test {
namespace {

class Commands : public DefinerTest {
 protected:
  // A library SYMBOLS holding DOOR (a line on layer WALLS, an insert of KNOB).
  void writeLibrary() {
    cad::Drawing& d = cad::currentDrawing();
    d.setTableEntry("LAYER", {cad::Group::text(0, "LAYER"), cad::Group::text(2, "WALLS"), cad::Group::shortInt(70, 0),
                              cad::Group::shortInt(62, 3), cad::Group::text(6, "CONTINUOUS")});
    make({{0, std::string("BLOCK")}, {2, std::string("KNOB")}, {70, 0}, {10, P{0, 0, 0}}});
    make({{0, std::string("CIRCLE")}, {8, std::string("WALLS")}, {10, P{0, 0, 0}}, {40, 0.5}});
    make({{0, std::string("ENDBLK")}});
    make({{0, std::string("BLOCK")}, {2, std::string("DOOR")}, {70, 0}, {10, P{0, 0, 0}}});
    for (int i = 0; i < 60; ++i)
      make({{0, std::string("LINE")}, {8, std::string("WALLS")}, {10, P{0, 0.5 * i, 0}}, {11, P{1, 0.25 * i, 0}}});
    make({{0, std::string("INSERT")}, {2, std::string("KNOB")}, {10, P{1, 1, 0}}});
    make({{0, std::string("ENDBLK")}});
    ASSERT_EQ(call("veknewlib", {"SYMBOLS"}), "\"SYMBOLS\"");
    ASSERT_EQ(call("vekwblock", {"SYMBOLS", "DOOR"}), "\"DOOR\"") << takeOutput();
    newDrawing();
    takeOutput();
  }
};

TEST_F(Commands, VekdefArgumentsAndAnswers) {
  writeLibrary();
  if (HasFatalFailure()) return;
  const std::string argumentError = "Invalid Arguments: libname blockname [equalname] expected.";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"SYMBOLS"}, {"SYMBOLS", "DOOR", "X", "Y"}, {"SYMBOLS", ""}, {"SYMBOLS", "dir\\.dwg"}})
    EXPECT_NE(call("vekdef", args).find(argumentError), std::string::npos) << args.size();
  Chain number(chain({{RTSTR, std::string("SYMBOLS")}, {RTSHORT, 3}}));
  EXPECT_NE(callWith("vekdef", number).find(argumentError), std::string::npos);

  EXPECT_EQ(call("vekdef", {"nosuchlib", "DOOR"}), "nil");
  EXPECT_EQ(call("vekdef", {"symbols", "NOSUCH"}), "nil");
  EXPECT_NE(takeOutput().find("Block NOSUCH not found in library."), std::string::npos);
  EXPECT_EQ(call("vekdef", {"symbols", "door.dwg"}), "\"door.dwg\"") << takeOutput();
  EXPECT_EQ(blockEntities("DOOR").size(), 61u);
  EXPECT_EQ(blockEntities("KNOB").size(), 1u);
  EXPECT_TRUE(tableEntry("LAYER", "WALLS"));
  // Present already: answered at once, without the library.
  EXPECT_EQ(call("vekdef", {"nosuchlib", "door"}), "\"DOOR\"");
  // Defined under another name from a library item.
  EXPECT_EQ(call("vekdef", {"symbols", "front", "door"}), "\"front\"");
  EXPECT_EQ(blockEntities("FRONT").size(), 61u);
  // A define-as name that would change the host's commands is refused.
  EXPECT_EQ(call("vekdef", {"symbols", "A=B", "door"}), "nil");
}

TEST_F(Commands, ADamagedLibraryGivesNilAndLeavesTheDrawingUsable) {
  writeLibrary();
  if (HasFatalFailure()) return;
  const fs::path library = folder_ / "SYMBOLS.VEK";
  std::vector<char> original;
  {
    std::ifstream in(library, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(original.size(), 200u);
  setShort("CMDECHO", 1);
  int defined = 0;
  for (size_t at = 69; at < original.size(); at += 7) {
    std::vector<char> damaged = original;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    std::ofstream(library, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    newDrawing();
    const std::string answer = call("vekdef", {"SYMBOLS", "DOOR"});
    EXPECT_TRUE(answer == "nil" || answer == "\"DOOR\"") << at << ": " << answer;
    if (answer == "\"DOOR\"") ++defined;
    EXPECT_EQ(getShort("CMDECHO"), 1) << at;
    EXPECT_EQ(getShort("EXPERT"), 0) << at;
    // The drawing still takes a new block definition.
    EXPECT_EQ(make({{0, std::string("BLOCK")}, {2, std::string("AFTER")}, {70, 0}, {10, P{0, 0, 0}}}), RTNORM) << at;
    EXPECT_EQ(make({{0, std::string("ENDBLK")}}), RTNORM) << at;
  }
  takeOutput();
  EXPECT_LT(defined, static_cast<int>((original.size() - 69) / 7));
}

TEST_F(Commands, VekdwgdefDefinesOneBlockPerMatchingDrawing) {
  fs::create_directories("symbols");
  std::ofstream("symbols/door.dxf") << "door\n";
  std::ofstream("symbols/Window.DXF") << "window\n";
  std::ofstream("symbols/plan.dwg") << "plan\n";
  EXPECT_EQ(call("vekdwgdef", {"symbols/*.dxf"}), "2") << takeOutput();
  EXPECT_TRUE(tableEntry("BLOCK", "DOOR"));
  EXPECT_TRUE(tableEntry("BLOCK", "WINDOW"));
  EXPECT_FALSE(tableEntry("BLOCK", "PLAN"));
  EXPECT_EQ(getShort("ERRNO"), 0);
  EXPECT_EQ(call("vekdwgdef", {"symbols/*"}), "1");  // "DWG" by default
  EXPECT_TRUE(tableEntry("BLOCK", "PLAN"));

  takeOutput();
  EXPECT_EQ(call("vekdwgdef", {"symbols/*.nothing"}), "nil");
  EXPECT_EQ(takeOutput(), "");
  EXPECT_NE(call("vekdwgdef", {}).find("Invalid Arguments: FILENAME expected."), std::string::npos);
  EXPECT_NE(call("vekdwgdef", {"a", "b"}).find("Invalid Arguments: FILENAME expected."), std::string::npos);

  // A file whose name would change what INSERT does is not defined, and
  // the count is not answered; the others are still defined.
  std::ofstream("symbols/a=b.dxf") << "bad\n";
  const int16_t echo = getShort("CMDECHO");
  EXPECT_EQ(call("vekdwgdef", {"symbols/*.dxf"}), "nil");
  EXPECT_NE(takeOutput().find("\nDefining 1 of 3:  "), std::string::npos);
  EXPECT_EQ(getShort("CMDECHO"), echo);
}

}  // namespace
}  // namespace definer_test
