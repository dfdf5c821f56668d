// The handlers of vekver, vekset, vekdefs, vekpswd, vekxed and the commands
// vekhelp, hatch and vekhatch, called through the host.
#include <limits>
#include <string>

#include "library/file_layout.h"
#include "shell/services.h"
#include "shell_fixture.h"

namespace {

class HandlersTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    startSession();
    takeOutput();
  }
};

TEST_F(HandlersTest, VersionText) { EXPECT_EQ(call("vekver"), "\"VEKMAR 2.09 Apr  6 2009\""); }

TEST_F(HandlersTest, SettingsAreNormalised) {
  const struct {
    const char* what;
    resbuf* args;
    const char* answer;
  } cases[] = {
      {"defaults", nullptr, "(1 -1 3 4 225)"},
      {"out of range", acutBuildList(RTSHORT, 0, RTSHORT, -1, RTSHORT, 7, RTSHORT, 5, RTSHORT, 300, 0),
       "(0 -1 3 4 225)"},
      {"valid values", acutBuildList(RTSHORT, 9, RTSHORT, 8, RTSHORT, 1, RTSHORT, 8, RTSHORT, 10, 0), "(1 8 1 8 10)"},
      // A real leaves COMPTYPE and the later positions are still read.
      {"real first", acutBuildList(RTREAL, 0.0, RTSHORT, 0, RTSHORT, 2, 0), "(1 0 2 8 10)"},
      {"extra arguments are not read",
       acutBuildList(RTSHORT, 0, RTSHORT, 9, RTSHORT, 0, RTSHORT, 3, RTSHORT, 226, RTSTR, "x", 0), "(0 -1 3 4 225)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Args args(c.args);
    EXPECT_EQ(call("vekset", args), c.answer);
  }
  // QUANT out of range turns quantisation off and keeps 5 as the exponent.
  EXPECT_EQ(gShell.newLibrary.quantOn, 0);
  EXPECT_EQ(gShell.newLibrary.quant, 5);
}

TEST_F(HandlersTest, SettingsLineFollowsCommandEcho) {
  Args args(acutBuildList(RTSHORT, 0, RTSHORT, -1, RTSHORT, 7, RTSHORT, 5, RTSHORT, 300, 0));
  EXPECT_EQ(call("vekset", args), "(0 -1 3 4 225)");
  EXPECT_EQ(takeOutput(), "\nCOMPTYPE: 0, QUANT: -1, DXFBUF: 3, REALLEN: 4, REALCOUNT: 225");

  EXPECT_EQ(call("vekset", Args(acutBuildList(RTSHORT, 1, RTSHORT, 6, 0))), "(1 6 3 4 225)");
  EXPECT_EQ(gShell.newLibrary.quantOn, 1);
  takeOutput();

  // Without arguments the settings dialog runs first (cancelled here, where
  // no dialog can be shown) and the settings are reported as before: the
  // command form answers nothing of its own but prints the same line.
  call("C:vekset");
  const std::string shown = takeOutput();
  const std::string line = "\nCOMPTYPE: 1, QUANT: 6, DXFBUF: 3, REALLEN: 4, REALCOUNT: 225";
  EXPECT_NE(shown.find("VEKSET dialog"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), line.size())), line);

  setVarShort("CMDECHO", 0);
  EXPECT_EQ(call("vekset"), "(1 6 3 4 225)");
  EXPECT_EQ(takeOutput().find("COMPTYPE"), std::string::npos);
}

TEST_F(HandlersTest, DefinitionScaleAnswersThePreviousOne) {
  Args two(acutBuildList(RTREAL, 2.0, 0));
  EXPECT_EQ(call("vekdefs", two), "1.0");
  EXPECT_EQ(call("vekdefs", two), "2.0");
  EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTSHORT, 3, 0))), "2.0");
  EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTSTR, "4", 0))), "3.0");
  EXPECT_EQ(gShell.definitionScale, 3.0) << "a string leaves the scale";
  EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTREAL, -0.5, 0))), "3.0");
  EXPECT_EQ(call("vekdefs"), "-0.5");
  EXPECT_EQ(gShell.definitionScale, 1.0) << "no argument resets the scale";
  EXPECT_EQ(takeOutput(), "");
}

TEST_F(HandlersTest, DefinitionScaleRefusesZeroInfinityAndNan) {
  call("vekdefs", Args(acutBuildList(RTREAL, 2.5, 0)));
  const double bad[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (double value : bad) {
    SCOPED_TRACE(value);
    EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTREAL, value, 0))), "2.5");
    EXPECT_EQ(gShell.definitionScale, 2.5);
    EXPECT_NE(takeOutput().find("\nDefinition scale "), std::string::npos);
  }
  EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTSHORT, 0, 0))), "2.5");
  EXPECT_EQ(gShell.definitionScale, 2.5);
  EXPECT_EQ(takeOutput(), "\nDefinition scale 0 refused: it must be a finite number other than 0.");
}

TEST_F(HandlersTest, PasswordKeepsOnlyItsHash) {
  EXPECT_EQ(call("vekpswd", Args(acutBuildList(RTSTR, "Secret\xE9", 0))), "\"Secret\xE9\"");
  EXPECT_EQ(gShell.passwordHash, nameHash("Secret\xE9"));
  EXPECT_NE(gShell.passwordHash, 0);

  // A text whose hash is 0 would mean "no password": refused, the old one stays.
  ASSERT_EQ(nameHash("000aaa0889"), 0);
  const std::string refused = call("vekpswd", Args(acutBuildList(RTSTR, "000aaa0889", 0)));
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;
  EXPECT_EQ(refused.find("000aaa0889"), std::string::npos);
  EXPECT_EQ(gShell.passwordHash, nameHash("Secret\xE9"));

  for (const char* clear : {"empty", "none", "number"}) {
    SCOPED_TRACE(clear);
    call("vekpswd", Args(acutBuildList(RTSTR, "abc", 0)));
    resbuf* args = std::string(clear) == "empty"  ? acutBuildList(RTSTR, "", 0)
                   : std::string(clear) == "none" ? nullptr
                                                  : acutBuildList(RTSHORT, 5, 0);
    EXPECT_EQ(call("vekpswd", Args(args)), "nil");
    EXPECT_EQ(gShell.passwordHash, 0);
  }
  const std::string printed = takeOutput();
  EXPECT_EQ(printed.find("Secret"), std::string::npos);
  EXPECT_EQ(printed.find("abc"), std::string::npos);
}

TEST_F(HandlersTest, ExtendedDataApplications) {
  EXPECT_EQ(call("vekxed"), "(\"VEKMAR\")");
  EXPECT_EQ(call("vekxed", Args(acutBuildList(RTSTR, "APP1", RTSTR, "", 0))), "(\"APP1\" \"\" \"VEKMAR\")");
  ASSERT_NE(gShell.xdataApps, nullptr);
  EXPECT_STREQ(gShell.xdataApps->resval.rstring, "APP1");
  EXPECT_EQ(takeOutput(), "");

  const std::string failed = call("vekxed", Args(acutBuildList(RTSTR, "APP1", RTSHORT, 1, 0)));
  EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
  EXPECT_EQ(takeOutput(), "\nAll arguments must be strings.");
  EXPECT_EQ(gShell.xdataApps, nullptr) << "no application is requested after a failed call";

  EXPECT_EQ(call("vekxed", Args(acutBuildList(RTSHORT, 1, 0))).rfind("error: ", 0), 0u);
  EXPECT_EQ(takeOutput(), "\nAll arguments must be strings.");
  EXPECT_EQ(call("vekxed"), "(\"VEKMAR\")");
}

TEST_F(HandlersTest, HelpAndDiscontinuedHatch) {
  EXPECT_EQ(call("C:vekhelp"), "nil");
  EXPECT_EQ(takeOutput(), "");
  for (const char* name : {"C:hatch", "C:vekhatch"}) {
    EXPECT_EQ(call(name), "nil");
    EXPECT_EQ(takeOutput(), "\nCommand discontinued.");
  }
}

}  // namespace
