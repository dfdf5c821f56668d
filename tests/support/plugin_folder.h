// A host session that has loaded the R15 plug-in linked into the test, from
// a fresh plug-in state, in a private folder that is the current folder
// while the test runs.
#ifndef VEKMAR_TESTS_SUPPORT_PLUGIN_FOLDER_H
#define VEKMAR_TESTS_SUPPORT_PLUGIN_FOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/open_library.h"
#include "shell/state.h"
#include "support/plugin_session.h"
#include "support/temp_folder.h"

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
    folder_ = freshTestFolder(prefix);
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
