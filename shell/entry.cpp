// The shell's side of the exported entry point: message handling, start-up,
// clean-up and the dispatch of calls to the handlers.
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <random>

#include "archive/drawing_state.h"
#include "codec/codec.h"
#include "library/open_library.h"
#include "shell/edition.h"
#include "shell/function_table.h"
#include "shell/services.h"
#include "shell/shell.h"
#include "shell/state.h"
#include "util/platform.h"

const char* const kNoticeText = "- symbol libraries loaded.";

namespace {

// The release number from an ACADVER text: the digit after the first "1"
// ("15.0" is 15, "R12" is 12); 13 when the text has no "1" followed by a
// digit.
int16_t releaseFromText(const std::string& text) {
  const std::size_t one = text.find('1');
  if (one == std::string::npos || one + 1 >= text.size()) return 13;
  const char next = text[one + 1];
  if (next < '0' || next > '9') return 13;
  return static_cast<int16_t>(10 + (next - '0'));
}

}  // namespace

void renewInstanceTag() {
  uint32_t value = 0;
  try {
    std::random_device source;
    value = static_cast<uint32_t>(source());
  } catch (...) {
    // No random device: mix the clock with an address, still never the same
    // value twice in a row in practice.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    value = static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32) ^
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&value));
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  gShell.instanceTag = text;
}

int startShell() {
  renewInstanceTag();
  if (gShell.initialised) return 1;
  gShell.initialised = true;

  gShell.lastLibrary.clear();
  gShell.outputFolder.clear();

  gShell.hostRelease = releaseFromText(getVarString("ACADVER").value_or("R12"));

  if (gShell.xdataApps == nullptr) {
    resbuf* all = acutNewRb(RTSTR);
    if (all != nullptr) {
      all->resval.rstring = hostDupString("*");
      gShell.xdataApps = all;
    }
  }

  const int realCount = gLibrary.realCacheSize > 0 ? gLibrary.realCacheSize : 50;
  gShell.realCache.assign(static_cast<std::size_t>(realCount), 0.0);

  resetCodec();
  closeLibrary(1);

  if (!gShell.bannerShown && getVarShort("CMDECHO") != 0) {
    report("\n%s %s", kEdition.versionText, kNoticeText);
  }
  gShell.bannerShown = true;
  return 1;
}

void stopShell() {
  if (gShell.realCache.empty() || gShell.resumePending) return;
  resetCodec();
  closeLibrary(1);
  if (gShell.protoFile != nullptr) {
    std::fclose(gShell.protoFile);
    gShell.protoFile = nullptr;
  }
  // The prototype's stream lived in a private file that went with its
  // close: no file of ours is left to delete.
  releaseDrawingState();
  gShell.realCache.clear();
  gShell.realCache.shrink_to_fit();
  // The application list is host memory: give it back before the module goes.
  acutRelRb(gShell.xdataApps);
  gShell.xdataApps = nullptr;
}

void beginCall() {
  gShell.equalName.clear();
  gShell.tileMode = getVarShort("TILEMODE");
  gShell.cmdEcho = getVarShort("CMDECHO");
  gShell.progressEcho = 0;
  gShell.skipDependencies = 0;
  if (gShell.dwgPrefix != nullptr) {
    hostFree(gShell.dwgPrefix);
    gShell.dwgPrefix = nullptr;
  }
  resbuf prefix{};
  if (acedGetVar("DWGPREFIX", &prefix) == RTNORM) {
    if (prefix.restype == RTSTR) {
      gShell.dwgPrefix = prefix.resval.rstring;
    }
  }
}

void endCall() {
  hostFree(gShell.dwgPrefix);
  gShell.dwgPrefix = nullptr;
  // A library left open would stay locked against every other session until
  // this one's next library call; what a call did not commit is taken back.
  if (gLibrary.libraryFile != nullptr || gLibrary.workFile != nullptr) {
    const int errorCode = gShell.errorCode;
    closeLibrary(1);
    gShell.errorCode = errorCode;
  }
}

int dispatchCall() {
  const int code = acedGetFunCode();
  const Handler handler = handlerFor(code);
  if (handler == nullptr) {
    acdbFail("INTERNAL ERROR: Unknown function call.");
    return RTERROR;
  }
  const resbuf* args = acedGetArgs();
  beginCall();
  int result = RTERROR;
  try {
    result = handler(args);
  } catch (const std::bad_alloc&) {
    acdbFail("\nOut of memory.");
    result = RTERROR;
  } catch (const std::exception& e) {
    report("\nINTERNAL ERROR: %s", e.what());
    acdbFail("INTERNAL ERROR.");
    result = RTERROR;
  }
  endCall();
  return result;
}

int shellEntryPoint(int message, void* appPacket) {
  // Nothing may escape into the host.
  try {
    switch (message) {
      case kHostMsgInitApp:
        acrxUnlockApplication(appPacket);
        if (!kEdition.reader) acrxRegisterAppMDIAware(appPacket);
        gShell.mainWindow = adsw_acadMainWnd();
        return 0;
      case kHostMsgUnloadApp: stopShell(); return 0;
      case kHostMsgLoadDwg:
        if (startShell()) return defineFunctions();
        return RTERROR;
      case kHostMsgUnloadDwg: return undefineFunctions();
      case kHostMsgInvoke: return dispatchCall();
      default: return 0;
    }
  } catch (...) {
    return RTERROR;
  }
}
