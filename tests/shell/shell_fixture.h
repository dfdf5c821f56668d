// A stand-in host session with the R15 plug-in linked into the test, loaded
// from a fresh plug-in state as if the process had just started.
#ifndef VEKMAR_TESTS_SHELL_SHELL_FIXTURE_H
#define VEKMAR_TESTS_SHELL_SHELL_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cad/api/lisp_resbuf.h"
#include "cad/lisp/interpreter.h"
#include "cad/session.h"
#include "shell/state.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

class ShellTest : public ::testing::Test {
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
    session_.reset();
    session_ = std::make_unique<cad::Session>();
    session_->setOutput([this](std::string_view text) { out_ += text; });
    if (!release.empty()) session_->setReleaseOverride(release);
    if (load) loadPlugin();
    return *session_;
  }
  void loadPlugin() {
    session_->loadPlugin(
        cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  }

  // Calls a defined function; the outcome as the console shows it: the
  // printed value, or "error: " and the error text.
  std::string call(const char* name, const resbuf* args = nullptr) {
    return shown(session_->call(name, args));
  }
  static std::string shown(const cad::CallOutcome& o) {
    if (!o.ok) return "error: " + o.error;
    if (!o.result) return "nil";
    return cad::lisp::Interpreter::printValue(cad::resbufToValue(o.result.get()));
  }

  // What the plug-in printed since the last call of this function.
  std::string takeOutput() {
    std::string text;
    text.swap(out_);
    return text;
  }

  std::unique_ptr<cad::Session> session_;
  std::string out_;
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
