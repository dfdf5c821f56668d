// The archive dialogs (save, open with its item list, add) played in-process
// from scripts: what each leaves in the plug-in's state for its command.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cad/dialogs/script_driver.h"
#include "dialogs/library_shell_test.h"
#include "shell/dialogs.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class ArchiveDialogTest : public LibraryShellTest {
 protected:
  void SetUp() override {
    LibraryShellTest::SetUp();
    startSession();
    ASSERT_TRUE(temp_.made());
    dir = temp_.str() + "/";
    takeOutput();
  }
  void TearDown() override {
    cad::setDialogDriver(nullptr);
    closeLibrary(1);
    LibraryShellTest::TearDown();
  }
  // Plays the script; the log lines go to `log`.
  void script(const std::string& text) {
    std::vector<std::string> lines;
    size_t b = 0;
    while (b < text.size()) {
      const size_t e = text.find('\n', b);
      lines.push_back(text.substr(b, e - b));
      b = e == std::string::npos ? text.size() : e + 1;
    }
    log.clear();
    cad::setDialogDriver(std::make_shared<cad::ScriptDriver>(lines, [this](const std::string& l) { log += l + "\n"; }));
  }
  // An archive (kind 2) takes one item a commit.
  void archive(const std::string& name, const std::vector<std::string>& items) { makeLibrary(name, 2, items, 1); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TempFolder temp_{"vekarchdlg"};
  std::string dir;
  std::string log;
};

TEST_F(ArchiveDialogTest, SaveDialogModesAndOptions) {
  gShell.lastLibrary = dir + "PLAN";
  gShell.saveMode = 0;
  gShell.savePaperSpace = 0;
  gShell.saveSystemVariables = 1;
  script("show\nclick \"Purge (no &Handles)\"\nshow 102\ntick 138 on\ntick 140 off\nclick OK\n");
  EXPECT_EQ(runSaveDialog(), 1) << log;
  EXPECT_TRUE(has(log, "control 118 radio \"&All\" on")) << log;
  EXPECT_TRUE(has(log, "control 102 static \"Medium Compression\"\n")) << log;
  EXPECT_TRUE(has(log, "control 121 button \"&Settings...\" disabled")) << log;
  EXPECT_TRUE(has(log, "control 138 check \"Include Paperspace Entities\" disabled\n")) << log;
  EXPECT_TRUE(has(log, "text 102 \"Maximum Compression\"")) << log;
  EXPECT_EQ(gShell.saveMode, 2);
  EXPECT_EQ(gShell.savePaperSpace, 1);
  EXPECT_EQ(gShell.saveSystemVariables, 0);
  EXPECT_EQ(gShell.lastLibrary, dir + "PLAN");

  // Mode 3 reopens with Maximum Compression and its options on; Settings
  // runs without the settings notice.
  gShell.saveMode = 3;
  script("show\nclick Settings...\nclick OK\nclick \"&Purge\"\nshow 121\nclick Cancel\n");
  EXPECT_EQ(runSaveDialog(), 0) << log;
  EXPECT_TRUE(has(log, "control 139 radio \"&Entities only (no Handles)\" on")) << log;
  EXPECT_TRUE(has(log, "control 102 static \"Maximum Compression\"")) << log;
  EXPECT_TRUE(has(log, "control 140 check \"Include System Variables\"\n")) << log;
  EXPECT_TRUE(has(log, "dialog VEKSET")) << log;
  EXPECT_FALSE(has(log, "Settings Notice")) << log;
  EXPECT_TRUE(has(log, "control 121 button \"&Settings...\" disabled")) << log;
  EXPECT_EQ(gShell.saveMode, 3) << "cancelled, yet changed";
}

TEST_F(ArchiveDialogTest, TheCloseBoxEndsEachDialogAsCancelDoes) {
  archive(dir + "ARCH.VEK", {"DOOR1"});
  struct Case {
    const char* what;
    const char* script;
    int (*run)();
    const char* shown;
  } cases[] = {
      {"save", "type 128 OTHER\nclose\n", runSaveDialog, "end VEKSAVE 0"},
      {"open", "type 128 OTHER\nclose\n", runOpenDialog, "end VEKOPEN 0"},
      {"add", "type 128 OTHER\nclose\n", runAddDialog, "end VEKSO 0"},
      {"item list", "click 142\nclose\nshow 141\nclick Cancel\n", runOpenDialog,
       "end VEKBROW 0\ncontrol 141 edit \"\""},
      {"settings", "click Settings...\nclose\nshow 128\nclick Cancel\n", runSaveDialog,
       "end VEKSET 0\ncontrol 128 edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gShell.lastLibrary = dir + "ARCH";
    gShell.blockArg.clear();
    gShell.saveMode = 3;
    script(c.script);
    EXPECT_EQ(c.run(), 0) << log;
    EXPECT_TRUE(has(log, c.shown)) << log;
    EXPECT_EQ(gShell.lastLibrary, dir + "ARCH");
    EXPECT_EQ(gShell.blockArg, "");
  }
}

TEST_F(ArchiveDialogTest, SaveDialogFileChecks) {
  gShell.lastLibrary = dir + "PLAN";
  script(
      "type 128 \"\"\nclick OK\n"
      "click Browse...\nfile " +
      dir +
      "OTHER.TXT\nshow 128\n"
      "click Browse...\nfile " +
      dir + "NEW\nshow 128\nclick OK\n");
  EXPECT_EQ(runSaveDialog(), 1) << log;
  EXPECT_TRUE(has(log, "message \"Vekmar\" \"Please select an VEK file.\" (ok warning)")) << log;
  EXPECT_TRUE(has(log, "file dialog save \"New .VEK compressed drawing file\"")) << log;
  EXPECT_TRUE(has(log, "\"VEK is the only valid extension.\" (ok warning)\ncontrol 128 edit \"\"")) << log;
  EXPECT_TRUE(has(log, "control 128 edit \"" + dir + "NEW\"")) << log;
  EXPECT_EQ(gShell.lastLibrary, dir + "NEW");
}

TEST_F(ArchiveDialogTest, OpenDialogItemListAndOptions) {
  archive(dir + "ARCH.VEK", {"PLAN_DWG", "PLAN_DWE", "MENU.MNU", "DOOR1"});
  gShell.lastLibrary = dir + "ARCH";
  gShell.openMode = 2;
  gShell.blockArg.clear();
  script(
      "click 142\nshow 101\nselect 101 MENU.MNU\nclick OK\nshow\n"
      "type 141 plan.dwg\nshow 131\nclick OK\n");
  EXPECT_EQ(runOpenDialog(), 1) << log;
  // A stored drawing shows once as NAME.DWG.
  EXPECT_TRUE(has(log, "control 101 list \"\"\n    \"DOOR1\"\n    \"MENU.MNU\"\n    \"PLAN.DWG\"\n")) << log;
  EXPECT_TRUE(has(log, "control 141 edit \"MENU.MNU\"")) << log;
  EXPECT_TRUE(has(log, "control 147 group \"Drawing Options\" disabled")) << log;
  EXPECT_TRUE(has(log, "control 135 radio \"&Add Item to Current DWG\" disabled on")) << log;
  EXPECT_TRUE(has(log, "control 131 radio \"&Save Current DWG before loading\"\n")) << log;
  EXPECT_EQ(gShell.blockArg, "PLAN.DWG");
  EXPECT_EQ(gShell.openMode, 2);
  EXPECT_EQ(gShell.lastLibrary, dir + "ARCH.VEK");
}

TEST_F(ArchiveDialogTest, OpenDialogRefusals) {
  archive(dir + "ARCH.VEK", {"MENU.MNU"});
  std::ofstream(dir + "NOTES.TXT") << "x";
  gShell.openMode = 3;
  gShell.lastLibrary = dir + "NOTES.TXT";
  script("click 142\ntype 128 " + dir + "MISSING\nclick OK\n" + "type 128 " + dir +
         "ARCH\ntype 141 \"\\\\\"\nclick OK\nclick Cancel\n");
  EXPECT_EQ(runOpenDialog(), 0) << log;
  EXPECT_TRUE(has(log, "\"Please select an existing VEK or ZIP file first.\"")) << log;
  EXPECT_TRUE(has(log, "\"Please select an VEK file.\"")) << log;
  EXPECT_TRUE(has(log, "\"Please select a valid item.\"")) << log;

  // Quitting a modified drawing is asked first; no keeps the dialog.
  session_->drawing()->setModified(true);
  gShell.lastLibrary = dir + "ARCH";
  gShell.blockArg.clear();
  script("tick 134 on\nclick OK\nanswer no\nshow 134\nclick OK\nanswer yes\n");
  EXPECT_EQ(runOpenDialog(), 1) << log;
  EXPECT_TRUE(has(log,
                  "message \"Vekmar\" \"The Current drawing has been modified.\\n\\nWould you like to Quit "
                  "anyway?\" (yes/no warning) -> no\ncontrol 134"))
      << log;
  EXPECT_EQ(gShell.openMode, 1);
  session_->drawing()->setModified(false);

  // An output file newer than the archive is replaced only when the user
  // says so.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(dir + "MENU.MNU") << "newer";
  gShell.lastLibrary = dir + "ARCH";
  gShell.outputFolder = dir;
  for (const char* answer : {"no", "yes"}) {
    script("type 141 MENU.MNU\nclick OK\nanswer " + std::string(answer) + "\nclick Cancel\n");
    EXPECT_EQ(runOpenDialog(), std::string(answer) == "yes" ? 1 : 0) << log;
    EXPECT_TRUE(has(log,
                    "message \"Vekmar - MENU\" \"File exists.\\nThe file has a LATER date.\\n\\nWould you like "
                    "to overwrite anyway?\" (yes/no warning) -> " +
                        std::string(answer)))
        << log;
  }
}

TEST_F(ArchiveDialogTest, AddDialog) {
  archive(dir + "ARCH.VEK", {"DOOR1"});
  std::ofstream(dir + "menu.mnu") << "menu";
  std::ofstream(dir + "NOEXT") << "x";
  gShell.lastLibrary = dir + "ARCH";
  gShell.blockArg.clear();
  script(
      "click OK\n"
      "click B&rowse...\nfile " +
      dir +
      "NOEXT\nshow 141\n"
      "type 141 " +
      dir +
      "menu.mnu\ntype 128 \"\"\nclick OK\n"
      "type 128 " +
      dir + "ARCH\nclick OK\n");
  EXPECT_EQ(runAddDialog(), 1) << log;
  EXPECT_TRUE(has(log, "\"Please select an item to compress.\"")) << log;
  EXPECT_TRUE(has(log, "file dialog open \"Add to VEK file\"")) << log;
  EXPECT_TRUE(has(log, "control 141 edit \"" + dir + "NOEXT.\"")) << log;
  EXPECT_TRUE(has(log, "\"Please select an VEK file.\"")) << log;
  // The file as the search found it.
  EXPECT_EQ(fs::path(gShell.blockArg), fs::path(dir + "menu.mnu")) << log;
  EXPECT_EQ(gShell.lastLibrary, dir + "ARCH");
}

}  // namespace
