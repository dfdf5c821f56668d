// veksave, vekadd and vekopen without arguments: their dialogs played
// through vekmar --dialogs, and what the commands then do.
#include <filesystem>
#include <fstream>
#include <regex>

#include "dialogs/vekmar_run.h"

namespace fs = std::filesystem;

namespace {

class ArchiveCommandsTest : public DialogScriptTest {
 protected:
  void SetUp() override {
    DialogScriptTest::SetUp();
    const RunOutcome r = play("", {"DOOR1", "DOOR2"}, {"(command \"_.SAVEAS\" \"" + path("plan.dxf") + "\")"});
    ASSERT_TRUE(fs::exists(path("plan.dxf"))) << r.out << r.err;
  }
  RunOutcome withDrawing(const std::string& script, const std::vector<std::string>& expressions) {
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args{"--dialogs", path("script.txt"), path("plan.dxf")};
    for (const std::string& e : expressions) {
      args.push_back("-e");
      args.push_back(e);
    }
    return runVekmar(args, dir);
  }
};

TEST_F(ArchiveCommandsTest, SaveDialogSavesOrNot) {
  RunOutcome r = withDrawing("click Cancel\n", {"(veksave)"});
  EXPECT_TRUE(contains(r.out, "end VEKSAVE 0\nnil")) << r.out;
  EXPECT_FALSE(fs::exists(path("PLAN.VEK"))) << r.out;

  // The file edit starts as the drawing's own name; the mode chosen stays
  // for the next save and its dialog.
  r = withDrawing("show 128\nclick \"&Entities only (no Handles)\"\nclick OK\nshow 139\nclick Cancel\n",
                  {"(veksave)", "(veksave)"});
  EXPECT_TRUE(contains(r.out, "control 128 edit \"" + path("plan") + "\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "end VEKSAVE 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "control 139 radio \"&Entities only (no Handles)\" on")) << r.out;
  EXPECT_TRUE(fs::exists(path("PLAN.VEK"))) << r.out;

  // After a save, the open dialog starts from the archive just written (it
  // is built under a private name, which must not show).
  r = withDrawing("click OK\nshow 128\nclick Cancel\n", {"(veksave)", "(vekopen)"});
  EXPECT_TRUE(contains(r.out, "end VEKSAVE 1\n")) << r.out;
  EXPECT_FALSE(contains(r.out, ".vekmar-")) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("control 128 edit \"[^\"]*PLAN\""))) << r.out;
}

TEST_F(ArchiveCommandsTest, AddThenOpenThroughTheirDialogs) {
  withDrawing("click OK\n", {"(veksave)"});
  ASSERT_TRUE(fs::exists(path("PLAN.VEK")));
  std::ofstream(path("menu.mnu")) << "menu text\n";
  // vekadd: the archive starts as the drawing's name; the dialog's form
  // answers nothing of its own.
  RunOutcome r = withDrawing("type 141 " + path("menu.mnu") + "\nclick OK\n", {"(vekadd)"});
  EXPECT_TRUE(contains(r.out, "end VEKSO 1\nnil")) << r.out;

  fs::create_directory(dir / "out");
  r = withDrawing("click 142\nshow 101\nselect 101 MENU.MNU\nclick OK\ntype 146 " + path("out") + "\nclick OK\n",
                  {"(vekopen)"});
  EXPECT_TRUE(contains(r.out, "control 101 list \"\"\n    \"MENU.MNU\"\n    \"PLAN.DWG\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "end VEKOPEN 1\n")) << r.out;
  std::ifstream back(dir / "out" / "MENU.MNU");
  std::string text;
  std::getline(back, text);
  EXPECT_EQ(text, "menu text") << r.out;

  // Cancelled: nothing is opened.
  r = withDrawing("click Cancel\n", {"(vekopen)", "(princ \"next\")"});
  EXPECT_TRUE(contains(r.out, "end VEKOPEN 0\nnil\nnext")) << r.out;
}

}  // namespace
