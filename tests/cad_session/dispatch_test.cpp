// Loading and driving plug-ins: messages, per-drawing definitions, calls,
// results and errors, through the fake plug-in and the real R15 code.
#include <gtest/gtest.h>

#include <string>

#include "cad/console/console.h"
#include "cad/session.h"
#include "fake_plugin.h"
#include "shell/state.h"

extern "C" int acrxEntryPoint(int message, void* appPacket);
extern "C" unsigned acrxGetApiVersion(void);
extern "C" void _SetacrxPtp(void);

namespace {

struct ConsoleFixture : ::testing::Test {
  cad::Session session;
  cad::Console console{session};
  std::string out;

  ConsoleFixture() {
    console.setOutput([this](std::string_view t) { out.append(t); });
  }
  // Runs one console line and answers what it printed.
  std::string run(const std::string& line, bool expectOk = true) {
    console.freshLine();
    out.clear();
    EXPECT_EQ(console.runInput(line), expectOk) << line << "\n" << out;
    return out;
  }
};

using FakeDispatch = ConsoleFixture;

TEST_F(FakeDispatch, MessagesFollowLoadDrawingsAndUnload) {
  session.loadPlugin(fake::make());
  session.newDrawing("/tmp");
  session.unloadPlugin();
  EXPECT_EQ(fake::log().messages, (std::vector<int>{kHostMsgInitApp, kHostMsgLoadDwg, kHostMsgUnloadDwg,
                                                    kHostMsgLoadDwg, kHostMsgUnloadDwg, kHostMsgUnloadApp}));
  EXPECT_TRUE(session.definedNames().empty());
}

TEST_F(FakeDispatch, DefinitionsLivePerDrawing) {
  session.loadPlugin(fake::make());
  ASSERT_EQ(session.definedNames().size(), size_t(fake::kCount));
  EXPECT_EQ(session.functionCode("ECHO"), fake::kEcho);  // names ignore case
  session.newDrawing("/tmp");
  EXPECT_EQ(session.definedNames().size(), size_t(fake::kCount));
  // Only this drawing's definition goes.
  EXPECT_EQ(acedUndef("echo", fake::kEcho), RTNORM);
  EXPECT_FALSE(session.functionCode("echo"));
  EXPECT_EQ(acedUndef("echo", fake::kEcho), RTERROR);
  // A name with a blank cannot be a LISP name.
  EXPECT_EQ(acedDefun("two words", 9), 0);
  EXPECT_EQ(acedDefun("fresh", 9), 1);
  EXPECT_EQ(session.functionCode("FRESH"), 9);
}

TEST_F(FakeDispatch, ResultsPrintAsTheHostPrintsThem) {
  session.loadPlugin(fake::make());
  struct Case {
    const char* line;
    const char* printed;
  } cases[] = {
      {"(echo 1 40000 \"a\\\"b\" 2.5)", "(1 40000 \"a\\\"b\" 2.5)\n"},
      {"(echo '(1 2) '(1 2 3))", "((1.0 2.0) (1.0 2.0 3.0))\n"},
      {"(echo nil T)", "(nil T)\n"},
      {"(echo '(1 . \"x\") '(\"a\" (1 2) 3 4 5))", "((1 . \"x\") (\"a\" (1.0 2.0) 3 4 5))\n"},
      {"(echo)", "nil\n"},
      {"(first \"only\" 2)", "(\"only\")\n"},
      {"(quiet)", ""},
      {"(upcase \"abc\")", "\"ABC\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.printed) << c.line;
}

TEST_F(FakeDispatch, PluginMayChangeItsArgumentsWithoutTouchingTheCaller) {
  session.loadPlugin(fake::make());
  EXPECT_EQ(run("(progn (setq s \"abc\") (upcase s) s)"), "\"abc\"\n");
}

TEST_F(FakeDispatch, ErrorsPrintAndTheConsoleGoesOn) {
  session.loadPlugin(fake::make());
  EXPECT_EQ(run("(failing)", false), "; error: Something went wrong.\n");
  // An error ends the expression: the rest is not evaluated.
  EXPECT_EQ(run("(progn (failing) (setq after 1))", false), "; error: Something went wrong.\n");
  EXPECT_EQ(run("!after"), "nil\n");
  EXPECT_EQ(run("(rterror)", false), "\nRefused.\n; error: error in external function\n");
  EXPECT_EQ(run("(upcase 1)", false), "; error: Invalid Arguments: STR expected.\n");
  EXPECT_EQ(run("(nosuch 1)", false), "; error: no function definition: NOSUCH\n");
  EXPECT_EQ(run("(echo 7)"), "(7)\n");
}

TEST_F(FakeDispatch, CommandWordsRunCFunctionsAndHostCommands) {
  session.loadPlugin(fake::make());
  EXPECT_EQ(run("greet"), "\nHello.\n");
  EXPECT_EQ(run("GREET"), "\nHello.\n");
  EXPECT_EQ(run("(c:greet)"), "\nHello.\nnil\n");
  EXPECT_EQ(run("nosuchcommand", false), "\nUnknown command \"NOSUCHCOMMAND\".  Type HELP for a list of commands.\n");
  EXPECT_FALSE(console.quitRequested());
  run("quit");
  EXPECT_TRUE(console.quitRequested());
}

TEST_F(FakeDispatch, UnknownFunctionCodeIsAnErrorOfThePlugin) {
  session.loadPlugin(fake::make());
  const cad::CallOutcome o = session.callCode(99, nullptr);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "INTERNAL ERROR: Unknown function call.");
  // Outside a call there is no function code and no argument list.
  EXPECT_EQ(acedGetFunCode(), -1);
  EXPECT_EQ(acedGetArgs(), nullptr);
}

TEST_F(FakeDispatch, UndefinedFunctionsLeaveTheInterpreter) {
  session.loadPlugin(fake::make());
  EXPECT_EQ(run("(echo 1)"), "(1)\n");
  session.unloadPlugin();
  EXPECT_EQ(run("(echo 1)", false), "; error: no function definition: ECHO\n");
}

// The real plug-in code of the R15 edition, linked into this test, each
// test starting from the state of a freshly loaded module.
struct RealPlugin : ConsoleFixture {
  RealPlugin() { freshState(); }
  ~RealPlugin() override {
    session.unloadPlugin();
    freshState();
  }
  static void freshState() {
    acutRelRb(gShell.xdataApps);
    gShell = ShellState{};
  }
  void load() {
    session.loadPlugin(cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  }
};

TEST_F(RealPlugin, Defines28NamesInEveryDrawingAndShowsOneBanner) {
  load();
  const auto names = session.definedNames();
  ASSERT_EQ(names.size(), 28u);
  EXPECT_EQ(names.front(), "vekver");
  EXPECT_EQ(names.back(), "C:vekset");
  const std::string firstOutput = out;
  EXPECT_NE(firstOutput.find("VEKMAR 2.09 Apr  6 2009"), std::string::npos) << firstOutput;

  out.clear();
  session.newDrawing("/tmp");
  EXPECT_EQ(session.definedNames(), names);
  EXPECT_EQ(out, "") << "no second banner";
  EXPECT_EQ(run("(vekver)"), "\"VEKMAR 2.09 Apr  6 2009\"\n");
}

TEST_F(RealPlugin, UnknownFunctionCodes) {
  load();
  for (int code : {28, -1, 1000}) {
    const cad::CallOutcome o = session.callCode(code, nullptr);
    EXPECT_FALSE(o.ok) << code;
    EXPECT_EQ(o.error, "INTERNAL ERROR: Unknown function call.") << code;
  }
}

}  // namespace

namespace {

TEST(PluginLoader, RefusesWhatIsNotAPlugin) {
  EXPECT_THROW(cad::Plugin::load("/nonexistent/VEK20R15.so"), cad::PluginError);
  // A shared library of the system: it loads, but exports no entry point.
  try {
    cad::Plugin::load("libm.so.6");
    ADD_FAILURE() << "libm was taken for a plug-in";
  } catch (const cad::PluginError& e) {
    EXPECT_NE(std::string(e.what()).find("missing acrxEntryPoint acrxGetApiVersion _SetacrxPtp"), std::string::npos)
        << e.what();
  }
}

TEST(PluginLoader, ChoicesNameTheBuiltPlugins) {
  EXPECT_EQ(cad::pluginPath("R15", "/p"), "/p/VEK20R15.so");
  EXPECT_EQ(cad::pluginPath("r14", "/p"), "/p/VEK20R14.so");
  EXPECT_EQ(cad::pluginPath("R16", "/p"), "/p/VEK20R16.so");
  EXPECT_EQ(cad::pluginPath("R17", "/p"), "./R17");
  EXPECT_EQ(cad::pluginPath("mine.so", "/p"), "./mine.so");
  EXPECT_EQ(cad::pluginPath("/abs/mine.so", "/p"), "/abs/mine.so");
}

TEST(PluginLoader, ReleaseComesFromTheApiVersion) {
  static unsigned version;
  auto plugin = [](unsigned v) {
    version = v;
    return cad::Plugin::fromEntryPoints(
        "v", [](int, void*) { return 0; }, [] { return version; }, [] {});
  };
  EXPECT_EQ(plugin(0xE0000u).release(), 14);
  EXPECT_EQ(plugin(0xF0000u).release(), 15);
  EXPECT_EQ(plugin(0x100000u).release(), 16);
  EXPECT_EQ(plugin(0xF0001u).release(), 0);
  EXPECT_EQ(plugin(0u).release(), 0);
}

}  // namespace
