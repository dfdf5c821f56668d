// A stand-in host session that loads the R15 plug-in linked into the test,
// and the helpers every in-process plug-in test calls: the printed outcome of
// a call, what the session printed, short variables.
#ifndef VEKMAR_TESTS_SUPPORT_PLUGIN_SESSION_H
#define VEKMAR_TESTS_SUPPORT_PLUGIN_SESSION_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cad/api/lisp_resbuf.h"
#include "cad/lisp/interpreter.h"
#include "cad/session.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

class PluginSessionTest : public ::testing::Test {
 protected:
  // A new session (the old one gone) printing into out_.
  void openSession() {
    session_.reset();
    session_ = std::make_unique<cad::Session>();
    session_->setOutput([this](std::string_view text) { out_ += text; });
  }
  void loadPlugin() {
    session_->loadPlugin(cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  }

  // A call's outcome as the console shows it: the printed value, or
  // "error: " and the error text.
  static std::string shown(const cad::CallOutcome& o) {
    if (!o.ok) return "error: " + o.error;
    if (!o.result) return "nil";
    return cad::lisp::Interpreter::printValue(cad::resbufToValue(o.result.get()));
  }
  // What was printed since the last call of this function.
  std::string takeOutput() {
    std::string t;
    t.swap(out_);
    return t;
  }
  void setShort(const char* name, int v) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.rint = static_cast<short>(v);
    session_->setVar(name, rb);
  }
  // A short variable's value; -1 when there is no such short.
  int16_t getShort(const char* name) {
    resbuf rb{};
    return session_->getVar(name, &rb) == RTNORM && rb.restype == RTSHORT ? rb.resval.rint : -1;
  }

  std::unique_ptr<cad::Session> session_;
  std::string out_;
};

#endif  // VEKMAR_TESTS_SUPPORT_PLUGIN_SESSION_H
