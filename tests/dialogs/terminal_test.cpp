// The terminal driver under tmux: keys sent with send-keys, the screen read
// with capture-pane. Skipped where tmux is missing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "dialogs/vekmar_run.h"
#include "support/run_command.h"

namespace {

// What a shell command prints on its standard output.
std::string shell(const std::string& command) { return runCommand(command, true).out; }

class TerminalTest : public DialogScriptTest {
 protected:
  void SetUp() override {
    DialogScriptTest::SetUp();
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    socket_ = "vekdlg" + std::to_string(::getpid());
    const RunOutcome r = runVekmar({"-s", path("mk.lsp"), "-e", "(mkblk \"DOOR1\")", "-e", "(mkblk \"DOOR2\")", "-e",
                                    "(mkblk \"DOOR10\")", "-e", "(mkblk \"WINDOW\")", "--save", path("doors.dxf")},
                                   dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void TearDown() override {
    if (!socket_.empty()) shell("tmux -L " + socket_ + " kill-server");
    DialogScriptTest::TearDown();
  }

  void start(int width, int height, const std::string& term = "xterm") {
    const std::string command = "cd " + dir.string() + " && HOME=" + dir.string() + " TERM=" + term +
                                " ASAN_OPTIONS=detect_leaks=0 exec " + VEK_VEKMAR + " doors.dxf";
    shell("tmux -L " + socket_ + " new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) +
          " '" + command + "'");
  }
  void keys(const std::string& keys) { shell("tmux -L " + socket_ + " send-keys -t t " + keys); }
  std::string screen() { return shell("tmux -L " + socket_ + " capture-pane -t t -p"); }
  // With the terminal's attributes as escape sequences.
  std::string styledScreen() { return shell("tmux -L " + socket_ + " capture-pane -e -t t -p"); }
  // Waits (10 s at most) until the screen matches.
  bool waitFor(const std::string& pattern) {
    const std::regex re(pattern);
    for (int i = 0; i < 200; ++i) {
      if (std::regex_search(screen(), re)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string socket_;
};

TEST_F(TerminalTest, WriteBlocksWithTheKeyboard) {
  start(100, 30);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(vekout)' Enter");
  ASSERT_TRUE(waitFor("Use Ctrl- and Shift- to select multiple blocks")) << screen();
  // Disabled controls do nothing: Write before a library is chosen.
  keys("M-w");
  keys("M-n");
  ASSERT_TRUE(waitFor("Vekmar - Create New Library")) << screen();
  keys("L I B Enter");
  ASSERT_TRUE(waitFor("Vekmar - .*LIB\\.VEK <0k>")) << screen();
  // The list has the focus: Space takes DOOR1, Shift+Down twice adds
  // DOOR10 and DOOR2; Alt+T is Auto.
  keys("Space S-Down S-Down M-t");
  ASSERT_TRUE(waitFor("DOOR10 +DOOR1 ")) << screen();
  EXPECT_TRUE(waitFor("DOOR2 +DOOR1 ")) << screen();
  EXPECT_FALSE(std::regex_search(screen(), std::regex("WINDOW +DOOR"))) << screen();
  keys("M-w");
  ASSERT_TRUE(waitFor("DOOR2 +DOOR1 +\\*")) << screen();
  EXPECT_TRUE(std::regex_search(screen(), std::regex("DOOR1 +\\*"))) << screen();
  EXPECT_FALSE(std::regex_search(screen(), std::regex("WINDOW +\\*"))) << screen();
  keys("Escape");
  ASSERT_TRUE(waitFor("\\(vekout\\)\nnil\nCommand:")) << screen();
  // The command line edits as before: a character put in with the cursor
  // moved back.
  keys("'(veklisx \"LIB\")' Left Left Left Left Left Left Left BSpace t Enter");
  EXPECT_TRUE(waitFor("\\(\"DOOR1\" \"DOOR10\" \"DOOR2\"\\)")) << screen();
}

TEST_F(TerminalTest, EscWhileWritingAsksAndStopsTheWrite) {
  std::ofstream(path("more.lsp")) << "(setq i 0) (while (< i 60) (mkblk (strcat \"B\" (itoa i))) (setq i (1+ i)))\n";
  start(100, 30);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(load \"mk.lsp\")' Enter '(load \"more.lsp\")' Enter '(vekout)' Enter");
  ASSERT_TRUE(waitFor("Use Ctrl- and Shift- to select multiple blocks")) << screen();
  keys("M-n");
  ASSERT_TRUE(waitFor("Vekmar - Create New Library")) << screen();
  keys("L I B Enter");
  ASSERT_TRUE(waitFor("Vekmar - .*LIB\\.VEK <0k>")) << screen();
  // Every line (Space, Shift+End), Write, and Esc at once: the Esc waits in
  // the input and reaches the dialog at the write's first cancel test.
  keys("Space S-End M-w Escape");
  ASSERT_TRUE(waitFor("Vekmar is currently processing\\.")) << screen();
  EXPECT_TRUE(waitFor("Would you like to quit anyway\\?")) << screen();
  keys("y");
  ASSERT_TRUE(waitFor("\\(vekout\\)\nnil\nCommand:")) << screen();
  // Stopped before the first block; the drawing keeps everything.
  keys("'(length (veklist \"LIB\"))' Enter '(if (tblsearch \"BLOCK\" \"B59\") \"kept\" \"lost\")' Enter");
  EXPECT_TRUE(waitFor("\\)\\)\n0\nCommand:")) << screen();
  EXPECT_TRUE(waitFor("\n\"kept\"\nCommand:")) << screen();
}

TEST_F(TerminalTest, PickBlockWithTheKeyboard) {
  const RunOutcome made = runVekmar({"doors.dxf", "-e", "(veknewlib \"LIB\")", "-e",
                                     "(foreach b (list \"DOOR1\" \"DOOR2\" \"WINDOW\") (vekwblock \"LIB\" b))"},
                                    dir);
  ASSERT_TRUE(contains(made.out, "WINDOW added")) << made.out;
  start(100, 30);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("vekins Enter");
  ASSERT_TRUE(waitFor("Open\\.\\.\\.")) << screen();
  // The mnemonic is underlined, the focused button reversed, and OK and the
  // list are dimmed until a library is loaded.
  const std::string styled = styledScreen();
  EXPECT_TRUE(contains(styled, "\x1b[4mO")) << styled;
  EXPECT_TRUE(contains(styled, "\x1b[7m")) << styled;
  EXPECT_TRUE(std::regex_search(styled, std::regex("\x1b\\[[0-9;]*2m< OK >"))) << styled;
  // Alt+O opens the file dialog; Shift+Tab goes to its folder list, where
  // Down walks to LIB.VEK (after "..", the folder has only LIB.VEK) and
  // Enter takes it.
  keys("M-o");
  ASSERT_TRUE(waitFor("Folder: ")) << screen();
  keys("BTab Down Enter");
  ASSERT_TRUE(waitFor("Vekmar - .*LIB\\.VEK <")) << screen();
  // Back to the block list, the second line, Enter for OK: INSERT waits.
  keys("BTab Down Down Enter");
  ASSERT_TRUE(waitFor("Specify insertion point:")) << screen();
  keys("2,3 Enter Enter Enter Enter");
  keys("'(cdr (assoc 2 (entget (entlast))))' Enter");
  EXPECT_TRUE(waitFor("\n\"DOOR2\"\nCommand:")) << screen();
}

TEST_F(TerminalTest, NamesPastAsciiAreShownAsTheirCharacters) {
  const std::string door = "T\xC3\x9CR";  // TÜR
  const RunOutcome made =
      runVekmar({"doors.dxf", "-s", path("mk.lsp"), "-e", "(mkblk \"" + door + "\")", "-e", "(veknewlib \"LIB\")", "-e",
                 "(foreach b (list \"WINDOW\" \"" + door + "\") (vekwblock \"LIB\" b))"},
                dir);
  ASSERT_TRUE(contains(made.out, door + " added")) << made.out;
  start(100, 30);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(vekins T \"LIB\")' Enter");
  ASSERT_TRUE(waitFor("Vekmar - LIB <")) << screen();
  // Each name takes the cells of its characters, so the list's right edge
  // stands in one column on both lines.
  const std::string s = screen();
  auto edge = [&s](const std::string& name) -> long {
    const size_t at = s.find(name);
    if (at == std::string::npos) return -1;
    const size_t line = at == 0 ? 0 : s.rfind('\n', at - 1) + 1;
    const size_t edgeAt = s.find_first_not_of(' ', at + name.size());  // the frame's line
    if (edgeAt == std::string::npos) return -1;
    long cells = 0;
    for (size_t i = line; i < edgeAt; ++i) cells += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return cells;
  };
  EXPECT_GT(edge(door), 0) << s;
  EXPECT_EQ(edge(door), edge("WINDOW")) << s;
  keys("Escape");
  EXPECT_TRUE(waitFor("nil\nCommand:")) << screen();
}

TEST_F(TerminalTest, DialogTooLargeForTheTerminalSaysSo) {
  start(60, 16);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(vekout)' Enter");
  ASSERT_TRUE(waitFor("The VEKWB dialog needs 78 by 22 characters;\nthis terminal has 60 by 16\\.")) << screen();
  keys("Escape");
  EXPECT_TRUE(waitFor("nil\nCommand:")) << screen();
}

TEST_F(TerminalTest, ATerminalWithoutCursorAddressingCancelsTheDialog) {
  start(100, 30, "dumb");
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(vekset)' Enter");
  EXPECT_TRUE(waitFor("This terminal cannot show the VEKSET dialog: cancelled\\.\n")) << screen();
  EXPECT_TRUE(waitFor("\\(1 -1 3 4 225\\)\nCommand:")) << screen();
}

TEST_F(TerminalTest, SettingsAndQuestionsWithTheKeyboard) {
  start(100, 30);
  ASSERT_TRUE(waitFor("Command:")) << screen();
  keys("'(vekset)' Enter");
  ASSERT_TRUE(waitFor("Vekmar Compression Settings")) << screen();
  // Alt+F: fixed point, with its notice; Enter closes the notice; Alt+6
  // picks 64 entities; Enter is OK, which shows the settings notice.
  keys("M-f");
  ASSERT_TRUE(waitFor("Fixed Point Notice")) << screen();
  keys("Enter");
  ASSERT_TRUE(waitFor("\\(\\*\\) Fixed point")) << screen();
  keys("M-6 Enter");
  ASSERT_TRUE(waitFor("Settings Notice")) << screen();
  keys("Enter");
  EXPECT_TRUE(waitFor("\\(0 5 2 4 30\\)\nCommand:")) << screen();
}

}  // namespace
