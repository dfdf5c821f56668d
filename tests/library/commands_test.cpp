// veknewlib, vekinfo and vekfind called through the host.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/shell_fixture.h"
#include "support/temp_folder.h"

namespace {

class LibraryCommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    startSession();
    ASSERT_TRUE(temp_.made());
    dir = temp_.str() + "/";
    takeOutput();
  }
  void TearDown() override {
    closeLibrary(1);
    ShellTest::TearDown();
  }
  std::string str(const std::string& s) { return "\"" + s + "\""; }
  static std::string upper(std::string s) {
    upperCaseName(s);
    return s;
  }

  // Appends blocks with the given names to the library, then marks `deleted`.
  void addBlocks(const std::string& lib, std::initializer_list<const char*> blocks, const char* deleted = nullptr) {
    ASSERT_EQ(openLibrary(lib.c_str(), 0), 1) << takeOutput();
    LibRecord* list = nullptr;
    for (const char* b : blocks) {
      freeRecords(&list);
      std::fseek(gLibrary.workFile, 0, SEEK_END);
      LibRecord* r = addRecord(&list, kTypeBlock, b, nullptr);
      r->offset = static_cast<int32_t>(std::ftell(gLibrary.workFile));
      r->length = 1;
      std::fputc('x', gLibrary.workFile);
      ASSERT_EQ(commitRecords(&list, 0), 1) << takeOutput();
    }
    freeRecords(&list);
    if (deleted != nullptr) {
      ASSERT_GE(markBlock(kTypeBlock, deleted, kAttrDeleted, kAttrDeleted, 0), 0);
    }
    ASSERT_EQ(closeLibrary(0), 1);
  }

  TempFolder temp_{"vekcmd"};
  std::string dir;
};

TEST_F(LibraryCommandsTest, NewLibrary) {
  const std::string name = dir + "symbols";
  EXPECT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, name.c_str(), 0))), str(name));
  // Upper-cased in place, then ".VEK": the new file carries the upper-case name.
  EXPECT_TRUE(std::filesystem::exists(dir + "SYMBOLS.VEK"));
  EXPECT_EQ(std::filesystem::file_size(dir + "SYMBOLS.VEK"), 108u);

  // (The host shows error texts without their leading line feed.)
  EXPECT_EQ(call("veknewlib"), "error: Invalid Arguments: STR expected.");
  EXPECT_EQ(call("veknewlib", Args(acutBuildList(RTSHORT, 1, 0))), "error: Invalid Arguments: STR expected.");
  EXPECT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, name.c_str(), RTSTR, "x", 0))),
            "error: Invalid Arguments: STR expected.");
  takeOutput();
  EXPECT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, (dir + "no/such/lib").c_str(), 0))), "nil");
  EXPECT_NE(takeOutput().find("\nCannot create library file: \""), std::string::npos);
}

TEST_F(LibraryCommandsTest, InfoAnswersTheSettings) {
  const std::string name = dir + "INFO";
  EXPECT_EQ(call("vekset", Args(acutBuildList(RTSHORT, 1, RTSHORT, 6, RTSHORT, 2, RTSHORT, 4, RTSHORT, 90, 0))),
            "(1 6 2 4 90)");
  ASSERT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, name.c_str(), 0))), str(name));
  takeOutput();
  EXPECT_EQ(call("vekinfo", Args(acutBuildList(RTSTR, name.c_str(), 0))), "(6 2 90)");
  EXPECT_EQ(takeOutput(), "\nQUANT: 6, DXFBUF: 2, REALCOUNT: 90");
  // Closed when the call ends: a library left open would stay locked.
  EXPECT_EQ(gLibrary.libraryFile, nullptr);

  EXPECT_EQ(call("vekinfo", Args(acutBuildList(RTSHORT, 1, 0))).rfind("error", 0), 0u);
  EXPECT_EQ(gLibrary.libraryFile, nullptr);
  EXPECT_EQ(call("vekinfo", Args(acutBuildList(RTSTR, (dir + "missing").c_str(), 0))), "nil");
}

TEST_F(LibraryCommandsTest, FindLibraryAndItems) {
  const std::string name = dir + "find";
  ASSERT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, name.c_str(), 0))), str(name));
  // The answer is the argument upper-cased, not the path that was opened.
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), 0))), str(upper(name)));
  EXPECT_EQ(gLibrary.libraryFile, nullptr);
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, (dir + "none").c_str(), 0))), "nil");

  addBlocks(dir + "FIND", {"DOOR", "PLAN_DWG", "OLD", "OLD_DWG"}, "OLD");
  auto find = [&](const char* item) {
    return call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), RTSTR, item, 0)));
  };
  EXPECT_EQ(find("door"), "\"DOOR\"");
  EXPECT_EQ(find("plan"), "\"PLAN\"");  // a stored drawing answers its plain name
  EXPECT_EQ(find("old"), "nil");        // deleted, although OLD_DWG exists
  EXPECT_EQ(find("window"), "nil");

  const std::string bad = "error: Invalid Arguments: LIB BLOCK expected.";
  EXPECT_EQ(call("vekfind"), bad);
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), RTSHORT, 1, 0))), bad);
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), RTSTR, "A", RTSTR, "B", 0))), bad);
}

TEST_F(LibraryCommandsTest, FindHonoursPasswords) {
  const std::string name = dir + "SAFE";
  ASSERT_EQ(call("veknewlib", Args(acutBuildList(RTSTR, name.c_str(), 0))), str(name));
  gShell.passwordHash = nameHash("KEY");
  addBlocks(name, {"VAULT"});
  gShell.passwordHash = 0;
  takeOutput();
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), RTSTR, "VAULT", 0))), "nil");
  EXPECT_NE(takeOutput().find("\nPassword invalid for VAULT."), std::string::npos);
  call("vekpswd", Args(acutBuildList(RTSTR, "KEY", 0)));
  EXPECT_EQ(call("vekfind", Args(acutBuildList(RTSTR, name.c_str(), RTSTR, "VAULT", 0))), "\"VAULT\"");
}

}  // namespace
