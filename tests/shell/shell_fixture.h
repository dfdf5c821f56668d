// A stand-in host session with the R15 plug-in linked into the test, loaded
// from a fresh plug-in state as if the process had just started.
#ifndef VEKMAR_TESTS_SHELL_SHELL_FIXTURE_H
#define VEKMAR_TESTS_SHELL_SHELL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "shell/state.h"
#include "support/plugin_session.h"

class ShellTest : public PluginSessionTest {
 protected:
  void SetUp() override { freshPlugin(); }
  void TearDown() override {
    session_.reset();
    freshPlugin();
  }

  // The plug-in's state as a newly loaded module has it.
  static void freshPlugin() {
    acutRelRb(gShell.xdataApps);
    gShell = ShellState{};
  }

  // A new session (its own console output) that has loaded the plug-in,
  // unless load is false.
  cad::Session& startSession(bool load = true, const std::string& release = "") {
    openSession();
    if (!release.empty()) session_->setReleaseOverride(release);
    if (load) loadPlugin();
    return *session_;
  }

  // Calls a defined function; the outcome as the console shows it.
  std::string call(const char* name, const resbuf* args = nullptr) { return shown(session_->call(name, args)); }
};

// Owns an argument chain built with acutBuildList.
struct Args {
  explicit Args(resbuf* chain) : chain_(chain) {}
  ~Args() { acutRelRb(chain_); }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  operator const resbuf*() const { return chain_; }
  resbuf* chain_;
};

#endif  // VEKMAR_TESTS_SHELL_SHELL_FIXTURE_H
