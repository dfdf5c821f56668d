// Loading the plug-in into the stand-in host, defining its functions per
// drawing and dispatching calls to them.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/function_table.h"
#include "shell/services.h"
#include "shell_fixture.h"

namespace {

const std::vector<std::string> kNames = {"vekver",    "vekfind",    "vekproto",  "vekwblock", "vekdef",    "vekxed",
                                         "veknewlib", "veklist",    "vekdwgdef", "vekout",    "vekins",    "vekset",
                                         "C:hatch",   "C:vekhatch", "C:veksave", "veksave",   "C:vekopen", "vekopen",
                                         "C:vekhelp", "C:vekadd",   "vekadd",    "vekpswd",   "C:vekins",  "vekdel",
                                         "C:vekout",  "vekdefs",    "vekinfo",   "C:vekset"};

const char* const kBanner = "\nVEKMAR 2.09 Apr  6 2009 ";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using DispatchTest = ShellTest;

TEST_F(DispatchTest, DefinesEveryNameInEveryDrawingAndStartsOnce) {
  cad::Session& session = startSession();
  EXPECT_EQ(session.definedNames(), kNames);
  for (int i = 0; i < kFunctionCount; ++i) EXPECT_EQ(session.functionCode(kNames[i]), i);
  const std::string first = takeOutput();
  EXPECT_EQ(count(first, kBanner), 1) << first;

  // Settings, password and definition scale of the first drawing...
  EXPECT_EQ(call("vekset", Args(acutBuildList(RTSHORT, 0, RTSHORT, 2, 0))), "(0 2 3 4 225)");
  call("vekpswd", Args(acutBuildList(RTSTR, "secret", 0)));
  call("vekdefs", Args(acutBuildList(RTREAL, 0.5, 0)));
  const uint16_t hash = gShell.passwordHash;

  session.newDrawing(std::filesystem::temp_directory_path().string());
  // ...all 28 names again in the new drawing, no second start-up line...
  EXPECT_EQ(session.definedNames(), kNames);
  EXPECT_EQ(count(takeOutput(), kBanner), 0);
  // ...and what the user set is still there.
  EXPECT_EQ(call("vekset"), "(0 2 3 4 225)");
  EXPECT_EQ(gShell.passwordHash, hash);
  EXPECT_EQ(call("vekdefs", Args(acutBuildList(RTREAL, 0.5, 0))), "0.5");
}

TEST_F(DispatchTest, NoStartUpLineWhenCommandEchoWasOffAtFirstLoad) {
  cad::Session& session = startSession(false);
  resbuf off{};
  off.restype = RTSHORT;
  off.resval.rint = 0;
  ASSERT_EQ(session.setVar("CMDECHO", off), RTNORM);
  loadPlugin();
  EXPECT_EQ(takeOutput(), "");
  EXPECT_EQ(setVarShort("CMDECHO", 1), 0);
  session.newDrawing(std::filesystem::temp_directory_path().string());
  EXPECT_EQ(count(takeOutput(), kBanner), 0) << "the line is offered on the first load only";
}

TEST_F(DispatchTest, UnknownFunctionCodeRunsNoHandler) {
  cad::Session& session = startSession();
  takeOutput();
  for (int code : {kFunctionCount, kFunctionCount + 100, -1, -32768}) {
    SCOPED_TRACE(code);
    const cad::CallOutcome o = session.callCode(code, nullptr);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "INTERNAL ERROR: Unknown function call.");
    EXPECT_EQ(takeOutput(), "");
  }
  EXPECT_EQ(gShell.dwgPrefix, nullptr);
}

TEST_F(DispatchTest, CallPrologueAndEpilogue) {
  startSession();
  gShell.equalName = "LEFT OVER";
  gShell.progressEcho = 1;
  gShell.skipDependencies = 1;
  // Extra arguments of vekver are not read.
  EXPECT_EQ(call("vekver", Args(acutBuildList(RTSHORT, 1, RTSTR, "x", 0))), "\"VEKMAR 2.09 Apr  6 2009\"");
  EXPECT_EQ(gShell.equalName, "");
  EXPECT_EQ(gShell.progressEcho, 0);
  EXPECT_EQ(gShell.skipDependencies, 0);
  EXPECT_EQ(gShell.cmdEcho, 1);
  EXPECT_EQ(gShell.tileMode, 1);
  EXPECT_EQ(gShell.dwgPrefix, nullptr) << "the drawing prefix is released after the call";
}

TEST_F(DispatchTest, ReleaseFromHostVersionText) {
  const struct {
    const char* release;
    int expected;
  } cases[] = {{"", 15}, {"16.0", 16}, {"14.01", 14}, {"R12", 12}, {"9.0", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    freshPlugin();
    startSession(true, c.release);
    EXPECT_EQ(gShell.hostRelease, c.expected);
  }
}

TEST_F(DispatchTest, InstanceTagIsRenewedForEveryDrawing) {
  cad::Session& session = startSession();
  std::set<std::string> tags;
  for (int i = 0; i < 4; ++i) {
    const std::string tag = gShell.instanceTag;
    ASSERT_EQ(tag.size(), 8u) << tag;
    EXPECT_EQ(tag.find_first_not_of("0123456789ABCDEF"), std::string::npos) << tag;
    tags.insert(tag);
    session.newDrawing(std::filesystem::temp_directory_path().string());
  }
  EXPECT_EQ(tags.size(), 4u);
}

TEST_F(DispatchTest, StartUpStateAndCleanUp) {
  startSession();
  ASSERT_NE(gShell.xdataApps, nullptr);
  EXPECT_EQ(gShell.xdataApps->restype, RTSTR);
  EXPECT_STREQ(gShell.xdataApps->resval.rstring, "*");
  EXPECT_EQ(gShell.xdataApps->rbnext, nullptr);
  EXPECT_EQ(gShell.realCache.size(), 50u);

  // Unloading frees what the shell holds, and leaves a file of the user's
  // that happens to bear the prototype file's name alone.
  const std::filesystem::path userFile =
      std::filesystem::temp_directory_path() / ("vekshell-" + gShell.instanceTag + ".sp$");
  std::FILE* f = std::fopen(userFile.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("the user's", f);
  std::fclose(f);
  session_->unloadPlugin();
  EXPECT_EQ(std::filesystem::file_size(userFile), 10u);
  std::filesystem::remove(userFile);
  EXPECT_TRUE(gShell.realCache.empty());
  EXPECT_EQ(gShell.xdataApps, nullptr);
}

TEST_F(DispatchTest, SystemVariableServices) {
  startSession();
  EXPECT_EQ(setVarShort("CMDECHO", 0), 1);
  EXPECT_EQ(getVarShort("CMDECHO"), 0);
  EXPECT_EQ(setVarShort("CMDECHO", 0), 0) << "answers the previous value also when nothing changes";
  EXPECT_EQ(getVarShort("NOSUCHVARIABLE"), 0);
  EXPECT_EQ(getVarShort("ACADVER"), 0) << "a text is not a number";
  EXPECT_EQ(getVarString("ACADVER"), std::optional<std::string>("15.0"));
  EXPECT_EQ(getVarString("CMDECHO"), std::nullopt);
  EXPECT_EQ(getVarString("NOSUCHVARIABLE"), std::nullopt);
}

}  // namespace
