// vekmar on a terminal, as a person meets it: keys typed into a pseudo
// terminal, the screen read back. Ctrl-C, Tab, F1 and the questions asked
// before unsaved changes go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// One vekmar on its own pseudo terminal. Every wait is bounded.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);
      if (fd < 0) ::_exit(126);
      ::ioctl(fd, TIOCSCTTY, 0);
      struct winsize size {};
      size.ws_row = 50;
      size.ws_col = 200;
      ::ioctl(fd, TIOCSWINSZ, &size);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (fd > 2) ::close(fd);
      if (::chdir(home_.path().c_str()) != 0) ::_exit(126);
      // No history of the user's.
      ::setenv("HOME", home_.path().c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      // The bare environment a service or container gives: no locale.
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::unsetenv("LANG");
      execProgram(VEK_VEKMAR, args);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return master_ >= 0 && pid_ > 0; }

  void type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE();
  }

  // Reads the screen until `text` has appeared after what was waited for
  // last; false after 10 s without it. The line editor shows its prompt a
  // moment before it takes keys as keys (a Ctrl-C or Ctrl-D typed ahead of
  // it is the terminal's, as for a person typing ahead): a short pause
  // after each wait stands for the person reading the screen.
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        ::usleep(50000);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // the program has gone
      screen_.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit status, waiting at most 10 s; -1 when it did not end.
  int exitStatus() {
    for (int i = 0; i < 1000; ++i) {
      char buf[4096];
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (::poll(&p, 1, 0) > 0 && ::read(master_, buf, sizeof buf) > 0) continue;  // keep it flowing
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }
  const fs::path& folder() const { return home_.path(); }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  TempFolder home_{"vekmar-tty-"};
  std::string screen_;
  size_t seen_ = 0;
};

const std::string kExample = VEK_SOURCE_DIR "/examples/symbols.dxf";
const std::string kCountInserts = "(sslength (ssget \"X\" '((0 . \"INSERT\"))))\r";
const char kCtrlC[] = "\x03";
const char kCtrlD[] = "\x04";

TEST(Terminal, CtrlCCancelsTheCommandThatWaits) {
  Terminal t({kExample});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type(kCountInserts);
  ASSERT_TRUE(t.waitFor("\n8\r\n")) << t.screen();

  // At the point prompt: the command goes, the point after it inserts nothing.
  t.type("INSERT\r");
  ASSERT_TRUE(t.waitFor("Enter block name")) << t.screen();
  t.type("LIGHT-POINT\r");
  ASSERT_TRUE(t.waitFor("Specify insertion point: ")) << t.screen();
  t.type(kCtrlC);
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.screen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("0,0\r");
  ASSERT_TRUE(t.waitFor("Unknown command \"0,0\"")) << t.screen();

  // Half a typed line, and an expression begun on an earlier line.
  t.type("(setq gone 1");
  t.type(kCtrlC);
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.screen();
  t.type("(setq gone\r");
  ASSERT_TRUE(t.waitFor("(_> ")) << t.screen();
  t.type(kCtrlC);
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.screen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("(list gone 2)\r");
  ASSERT_TRUE(t.waitFor("(nil 2)")) << t.screen();

  t.type(kCountInserts);
  ASSERT_TRUE(t.waitFor("\n8\r\n")) << "no block was inserted\n" << t.screen();
  t.type("QUIT\r");
  EXPECT_EQ(t.exitStatus(), 0) << t.screen();
}

TEST(Terminal, TabCompletesAndF1AsksForHelp) {
  Terminal t({});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("(vekdw\t");
  ASSERT_TRUE(t.waitFor("gdef ")) << t.screen();  // the editor writes only what it adds
  t.type("\x15");                                 // Ctrl-U: the line goes
  t.type("sav\t\t");
  ASSERT_TRUE(t.waitFor("saveas")) << "both save and saveas are offered, in the case typed\n" << t.screen();
  t.type("\x15");
  // F1 while a command waits: the help, and the command still waits.
  t.type("INSERT\r");
  ASSERT_TRUE(t.waitFor("Enter block name")) << t.screen();
  t.type("\x1bOP");
  ASSERT_TRUE(t.waitFor("Commands of the host")) << t.screen();
  ASSERT_TRUE(t.waitFor("Enter block name")) << t.screen();
  t.type(kCtrlC);
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type(kCtrlD);
  EXPECT_EQ(t.exitStatus(), 0) << "nothing to save, nothing asked\n" << t.screen();
}

TEST(Terminal, CharactersPastAsciiArriveWhole) {
  // Typed as a terminal sends them, as UTF-8; the line editor must take
  // them even where no locale is set.
  Terminal t({});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("(strcat \"T\xC3\xBC\" \"r \xE2\x9C\x93\")\r");
  EXPECT_TRUE(t.waitFor("\"T\xC3\xBCr \xE2\x9C\x93\"")) << t.screen();
  t.type(kCtrlD);
  EXPECT_EQ(t.exitStatus(), 0) << t.screen();
}

TEST(Terminal, QuitAndTheEndOfInputAskBeforeChangesGo) {
  Terminal t({});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)))\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("QUIT\r");
  ASSERT_TRUE(t.waitFor("Really want to discard all changes to drawing? <N>: ")) << t.screen();
  t.type("\r");  // No: back to the command line
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type(kCtrlD);
  ASSERT_TRUE(t.waitFor("Really want to discard all changes to drawing? <N>: ")) << t.screen();
  t.type("n\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("SAVEAS kept\r");
  ASSERT_TRUE(t.waitFor("Drawing saved as kept.dxf.")) << t.screen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  EXPECT_TRUE(fs::exists(t.folder() / "kept.dxf"));
  t.type("(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 2.0 1.0 0.0)))\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("(exit 4)\r");
  ASSERT_TRUE(t.waitFor("<N>: ")) << t.screen();
  t.type("N\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.screen();
  t.type("EXIT\r");
  ASSERT_TRUE(t.waitFor("<N>: ")) << t.screen();
  t.type("Y\r");
  EXPECT_EQ(t.exitStatus(), 0) << t.screen();
  EXPECT_EQ(t.screen().find("were not saved"), std::string::npos) << "the user was asked\n" << t.screen();
}

}  // namespace
