// A host session that has loaded the R15 plug-in linked into the test, from
// a fresh plug-in state, in a private folder that is the current folder
// while the test runs.
#ifndef VEKMAR_TESTS_SUPPORT_PLUGIN_FOLDER_H
#define VEKMAR_TESTS_SUPPORT_PLUGIN_FOLDER_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "library/open_library.h"
#include "shell/state.h"
#include "support/plugin_session.h"

// Points TMPDIR at a folder of the test's own while it lives, so that a test
// can look for what it leaves in the temporary folder without seeing the
// files of tests running beside it.
class PrivateTemp {
 public:
  explicit PrivateTemp(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~PrivateTemp() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

class PluginFolderTest : public PluginSessionTest {
 protected:
  // The plug-in's state as a newly loaded module has it, no library open.
  static void freshPlugin() {
    closeLibrary(1);
    gLibrary = OpenLibrary{};
    acutRelRb(gShell.xdataApps);
    gShell = ShellState{};
  }

  // Makes the folder PREFIX-PID-TEST below the temporary folder afresh and
  // works in it.
  void enterFolder(const std::string& prefix) {
    freshPlugin();
    folder_ = std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  // A session printing into out_, answering prompts from `input` when there
  // is one, with a new drawing in the folder and the plug-in loaded.
  void startSession(cad::Session::InputSource input = nullptr) {
    openSession();
    if (input) session_->setInput(std::move(input));
    session_->newDrawing(folder_.string() + "/");
    loadPlugin();
  }
  // Ends the session, leaves the plug-in fresh for the next test and the
  // folder, removing it unless `keep`.
  void leaveFolder(bool keep = false) {
    session_.reset();
    freshPlugin();
    std::filesystem::current_path(previous_);
    if (!keep) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

#endif  // VEKMAR_TESTS_SUPPORT_PLUGIN_FOLDER_H
