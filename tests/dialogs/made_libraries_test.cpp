// Dialogs over libraries made in-process: a drawing archive (kind 1) and a
// library of more blocks than a 16-bit count holds.
#include <algorithm>
#include <cstdio>

#include "dialogs/library_shell_test.h"
#include "dialogs/vekmar_run.h"

namespace {

class MadeLibraryTest : public LibraryShellTest {
 protected:
  void SetUp() override {
    LibraryShellTest::SetUp();
    startSession();
    scripts.SetUp();
  }
  void TearDown() override {
    closeLibrary(1);
    LibraryShellTest::TearDown();
  }

  // A library of that kind holding blocks with these names, committed a few
  // hundred at a time: the in-place changes a commit queues are searched one
  // by one until the library is closed.
  void make(const std::string& name, int kind, const std::vector<std::string>& blocks) {
    makeLibrary(name, kind, blocks, 200);
  }

  struct Scripts : DialogScriptTest {
    void TestBody() override {}
    using DialogScriptTest::dir;
    using DialogScriptTest::path;
    using DialogScriptTest::play;
    using DialogScriptTest::SetUp;
  } scripts;
};

TEST_F(MadeLibraryTest, ADrawingArchiveLeavesThePrototypeControlsDisabled) {
  make(scripts.path("ARCHIVE.VEK"), 1, {"DOOR1"});
  const RunOutcome r =
      scripts.play("click Open...\nfile " + scripts.path("ARCHIVE.VEK") + "\nshow\n", {"DOOR1", "DOOR2"}, {"(vekout)"});
  for (const char* shown : {"control 114 edit \"\" disabled", "control 117 button \"S&elect\" disabled",
                            "control 115 button \"&Assign\" disabled", "control 103 button \"Au&to...\" disabled",
                            "control 104 button \"&Clear\" disabled", "control 105 button \"&Write\"\n",
                            "  \"DOOR1\\t\\t*\"", "  \"DOOR2\\t\\t \""})
    EXPECT_TRUE(contains(r.out, shown)) << shown << "\n" << r.out;
}

TEST_F(MadeLibraryTest, PickerListsMoreBlocksThanA16BitCount) {
  std::vector<std::string> blocks;
  for (int i = 0; i < 33000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%05d", i);
    blocks.push_back(name);
  }
  make(scripts.path("MANY.VEK"), 0, blocks);
  const RunOutcome r =
      scripts.play("select 101 #32999\nclick OK\n", {}, {"(vekins nil \"" + scripts.path("MANY") + "\")"});
  // The last line is the last block: nothing wrapped or was cut.
  EXPECT_TRUE(contains(r.out, "end VEKINS 1\n")) << r.out.substr(0, 2000);
  EXPECT_FALSE(contains(r.out, "not done")) << r.out.substr(0, 2000);
}

}  // namespace
