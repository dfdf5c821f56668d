// NEW and SCRIPT: the drawing replaced (with the plug-in's messages) and a
// script's lines run after the LISP call that started it.
#include "commands_fixture.h"

#include "cad/console/console.h"
#include "cad/lisp/interpreter.h"

namespace cmdtest {
namespace {

std::vector<int> gMessages;
int onMessage(int message, void*) {
  gMessages.push_back(message);
  return RTNORM;
}
unsigned version() { return 0; }
void setPtp() {}

class FileCommands : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    session_.loadPlugin(cad::Plugin::fromEntryPoints("messages", onMessage, version, setPtp));
    gMessages.clear();
  }
};

TEST_F(FileCommands, NewReplacesTheDrawing) {
  drawingFile("$EKMAR.DWG");
  write("binary.dwg", std::string("AC1018\0\0", 8));
  d().setModified(true);
  struct Case {
    const char* what;
    std::vector<W> words;
    int rc;
    bool replaced;
    size_t lines;
  };
  const std::vector<Case> cases = {
      {"changes kept", {S("_.NEW"), S("_N")}, RTNORM, false, 0},
      {"binary template refused", {S("_.NEW"), S("_Y"), S("binary.dwg")}, RTERROR, false, 0},
      {"from a template", {S("_.NEW"), S("_Y"), S("$EKMAR.DWG")}, RTNORM, true, 1},
      {"without a template", {S("_.NEW"), S(".")}, RTNORM, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = d().id();
    gMessages.clear();
    EXPECT_EQ(send(c.words), c.rc);
    EXPECT_FALSE(active());
    EXPECT_EQ(d().id() != before, c.replaced);
    const std::vector<int> cycle = {kHostMsgUnloadDwg, kHostMsgLoadDwg};
    EXPECT_EQ(gMessages, c.replaced ? cycle : std::vector<int>());
    EXPECT_EQ(entities("LINE").size(), c.lines);
  }
  EXPECT_EQ(shortVar("DWGTITLED"), 0);
}

TEST_F(FileCommands, NewNamesTheDrawingInTheOlderForm) {
  drawingFile("$EKMAR.DWG");
  write("PLAN.DWG", "an older drawing\n");
  struct Case {
    const char* what;
    std::vector<W> words;
    bool replaced;
    std::string name;
    size_t lines;
  };
  const std::vector<Case> cases = {
      {"named, from a template", {S("_.NEW"), S("NEWPLAN=$EKMAR.DWG")}, true, "NEWPLAN.dwg", 1},
      {"named, no template", {S("_.NEW"), S("EMPTY.DWG=")}, true, "EMPTY.DWG", 0},
      {"an existing name kept", {S("_.NEW"), S("PLAN.DWG=$EKMAR.DWG"), S("_N")}, false, "EMPTY.DWG", 0},
      {"an existing name replaced", {S("_.NEW"), S("PLAN.DWG=$EKMAR.DWG"), S("_Y")}, true, "PLAN.DWG", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = d().id();
    EXPECT_EQ(send(c.words), RTNORM);
    EXPECT_FALSE(active());
    EXPECT_EQ(d().id() != before, c.replaced);
    EXPECT_EQ(session_.drawingName(), c.name);
    EXPECT_EQ(entities("LINE").size(), c.lines);
  }
  EXPECT_EQ(shortVar("DWGTITLED"), 1);
  // Naming the drawing writes nothing.
  std::ifstream in("PLAN.DWG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an older drawing\n");
}

TEST_F(FileCommands, ScriptRunsAfterTheCallThatStartedIt) {
  cad::Console console(session_);
  std::string shown;
  console.setOutput([&](std::string_view t) { shown.append(t); });
  drawingFile("$EKMAR.DWG");
  write("$EKMAR.SCR", "_.NEW $EKMAR.DWG\n(setq ran (getvar \"DWGTITLED\"))\n");
  // The console runs the script once the input line has returned: the LISP
  // call saw none of it.
  ASSERT_TRUE(console.runInput("(progn (command \"_.SCRIPT\" \"$EKMAR\") (setq during ran))"));
  EXPECT_TRUE(cad::pendingScriptLines().empty());
  EXPECT_EQ(entities("LINE").size(), 1u) << shown;
  EXPECT_EQ(cad::lisp::Interpreter::printValue(console.interpreter().getVariable("DURING")), "nil");
  EXPECT_EQ(cad::lisp::Interpreter::printValue(console.interpreter().getVariable("RAN")), "0");
  EXPECT_EQ(send({S("_.SCRIPT"), S("none.scr")}), RTERROR);
}

TEST_F(FileCommands, TypedLinesFeedTheSameCommands) {
  cad::Console console(session_);
  std::string shown;
  console.setOutput([&](std::string_view t) { shown.append(t); });
  cad::setTypedCommandInput(true);
  EXPECT_TRUE(console.runInput("layer n TYPED c 2 TYPED"));
  EXPECT_EQ(console.prompt(), "Enter an option [?/Make/Set/New/ON/OFF/Color/Ltype/Freeze/Thaw/LOck/Unlock]: ");
  EXPECT_TRUE(console.runInput(""));
  cad::setTypedCommandInput(false);
  ASSERT_NE(entry("LAYER", "TYPED"), nullptr);
  EXPECT_EQ(cad::groupInt(*entry("LAYER", "TYPED"), 62), 2);
  EXPECT_EQ(shown.find("Enter an option"), std::string::npos) << "the console shows prompts itself";
}

}  // namespace
}  // namespace cmdtest
