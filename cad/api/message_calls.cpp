// Messages and user input: acdbFail, acutPrintf, acedPrompt, acedInitGet,
// acedGetString, acedGetInput, acedUsrBrk.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cad/api/guard.h"
#include "cad/dialogs/dialog.h"
#include "cad/drawing/current.h"
#include "cad/session.h"

using cad::Session;

namespace {

// Keywords and flags of the last acedInitGet; they apply to the next request.
struct InitGet {
  int flags = 0;
  std::string keywords;
} gInitGet;

std::string formatText(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Copies a reply into a caller's buffer of kHostMaxInput bytes; a reply that
// does not fit is cut and says so.
int copyReply(const std::string& text, char* result) {
  const size_t room = kHostMaxInput - 1;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(result, text.data(), n);
  result[n] = '\0';
  return text.size() > room ? RTINPUTTRUNCATED : RTNORM;
}

int getString(int allowSpaces, const char* prompt, char* result) {
  gInitGet = InitGet();
  auto reply = Session::active().readInput(prompt ? prompt : "");
  if (!reply || Session::takeBreak()) return RTCAN;
  std::string text = *reply;
  // Without spaces allowed, a blank ends the reply as Enter would.
  if (!allowSpaces) {
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) text.resize(blank);
  }
  return copyReply(text, result);
}

int getInput(char* result) {
  Session& s = Session::active();
  if (auto pending = s.takePendingInput()) return copyReply(*pending, result);
  // After an anonymous block definition the host's answer is the name it
  // gave the block; each name is answered once.
  static std::string answeredBlock;
  const std::string block = cad::lastAnonymousBlockName();
  if (!block.empty() && block != answeredBlock) {
    answeredBlock = block;
    return copyReply(block, result);
  }
  auto reply = s.readInput("");
  if (!reply || Session::takeBreak()) return RTCAN;
  return copyReply(*reply, result);
}

}  // namespace

extern "C" {

int acdbFail(const char* text) {
  return cad::guarded(RTERROR, [&] {
    Session::active().setFailText(text ? text : "");
    return RTNORM;
  });
}

int acutPrintf(const char* format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  const int n = cad::guarded(0, [&] {
    const std::string s = formatText(format, ap);
    Session::active().print(s);
    return static_cast<int>(s.size());
  });
  va_end(ap);
  return n;
}

int acedPrompt(const char* text) {
  return cad::guarded(RTERROR, [&] {
    if (text) Session::active().print(text);
    return RTNORM;
  });
}

int acedInitGet(int flags, const char* keywords) {
  return cad::guarded(RTERROR, [&] {
    gInitGet.flags = flags;
    gInitGet.keywords = keywords ? keywords : "";
    return RTNORM;
  });
}

int acedGetString(int allowSpaces, const char* prompt, char* result) {
  if (!result) return RTERROR;
  result[0] = '\0';
  return cad::guarded(RTERROR, [&] { return getString(allowSpaces, prompt, result); });
}

int acedGetInput(char* result) {
  if (!result) return RTERROR;
  result[0] = '\0';
  return cad::guarded(RTERROR, [&] { return getInput(result); });
}

int acedUsrBrk(void) {
  // A dialog whose command is running hears of its Cancel here.
  cad::guarded(0, [] {
    cad::pollDialogs();
    return 0;
  });
  return Session::takeBreak() ? 1 : 0;
}

}  // extern "C"
