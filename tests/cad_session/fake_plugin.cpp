#include "fake_plugin.h"

#include <cctype>

#include "host/host.h"

namespace fake {

namespace {

const char* const kNames[kCount] = {"echo", "failing", "C:greet", "quiet", "first", "upcase", "rterror"};

int entry(int message, void*) {
  log().messages.push_back(message);
  switch (message) {
    case kHostMsgLoadDwg:
      for (int i = 0; i < kCount; ++i) acedDefun(kNames[i], static_cast<short>(i));
      return 0;
    case kHostMsgUnloadDwg:
      for (int i = 0; i < kCount; ++i) acedUndef(kNames[i], static_cast<short>(i));
      return 0;
    case kHostMsgInvoke: break;
    default: return 0;
  }
  resbuf* args = acedGetArgs();
  switch (acedGetFunCode()) {
    case kEcho: acedRetList(args); return RTNORM;
    case kFail: acdbFail("\nSomething went wrong."); return RTERROR;
    case kCommand: acutPrintf("\nHello."); return RTNORM;
    case kVoid: acedRetVoid(); return RTNORM;
    case kFirst:
      if (args) {
        resbuf* next = args->rbnext;
        args->rbnext = nullptr;
        acedRetList(args);
        args->rbnext = next;
      }
      return RTNORM;
    case kUpcase:
      if (!args || args->restype != RTSTR) {
        acdbFail("\nInvalid Arguments: STR expected.");
        return RTERROR;
      }
      for (char* p = args->resval.rstring; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      acedRetStr(args->resval.rstring);
      return RTNORM;
    case kErr: acutPrintf("\nRefused."); return RTERROR;  // the answer the host sees
    default: acdbFail("INTERNAL ERROR: Unknown function call."); return RTERROR;
  }
}

unsigned version() { return 0xF0000u; }
void setPtp() {}

}  // namespace

Log& log() {
  static Log l;
  return l;
}

cad::Plugin make() {
  log().messages.clear();
  return cad::Plugin::fromEntryPoints("fake", entry, version, setPtp);
}

}  // namespace fake
