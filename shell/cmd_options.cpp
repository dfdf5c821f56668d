// The options later commands use: settings for new libraries (vekset), the
// password (vekpswd), the extended-data applications (vekxed); and the help
// and discontinued hatch commands.
#include <cstring>

#include "library/file_layout.h"
#include "shell/dialogs.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

// Brings the settings into their valid ranges.
void normaliseSettings(NewLibrarySettings& s) {
  if (s.compType != 0) s.compType = 1;
  if (s.quant < 0 || s.quant > 8) s.quant = -1;
  if (s.quant == -1) {
    s.quantOn = 0;
    s.quant = 5;
  }
  if (s.dxfBuf < 1 || s.dxfBuf > 3) s.dxfBuf = 3;
  if (s.realLen != 8) s.realLen = 4;
  if (s.realCount < 10 || s.realCount > 225) s.realCount = 225;
}

// The settings as vekset shows them (QUANT is -1 while quantisation is off).
int reportSettings() {
  const NewLibrarySettings& s = gShell.newLibrary;
  const int quant = s.quantOn == 0 ? -1 : s.quant;
  if (gShell.cmdEcho != 0) {
    report("\nCOMPTYPE: %d, QUANT: %d, DXFBUF: %d, REALLEN: %d, REALCOUNT: %d", s.compType, quant, s.dxfBuf, s.realLen,
           s.realCount);
  }
  resbuf* list =
      acutBuildList(RTSHORT, static_cast<int>(s.compType), RTSHORT, quant, RTSHORT, static_cast<int>(s.dxfBuf), RTSHORT,
                    static_cast<int>(s.realLen), RTSHORT, static_cast<int>(s.realCount), 0);
  if (list == nullptr) {
    acdbFail("\nOut of memory.");
    return RTERROR;
  }
  acedRetList(list);
  acutRelRb(list);
  return RTNORM;
}

resbuf* newStringNode(const char* text) {
  resbuf* node = acutNewRb(RTSTR);
  if (node == nullptr) return nullptr;
  node->resval.rstring = hostDupString(text);
  if (node->resval.rstring == nullptr) {
    acutRelRb(node);
    return nullptr;
  }
  return node;
}

}  // namespace

int handleVekset(const resbuf* args) {
  // Without arguments (and as C:vekset) the settings dialog edits them;
  // either way the settings are reported.
  if (args == nullptr) runSettingsDialog(nullptr);
  NewLibrarySettings& s = gShell.newLibrary;
  int16_t* const fields[] = {&s.compType, &s.quant, &s.dxfBuf, &s.realLen, &s.realCount};
  const resbuf* arg = args;
  for (int16_t* field : fields) {
    if (arg == nullptr) break;
    if (arg->restype == RTSHORT) {
      *field = arg->resval.rint;
      if (field == &s.quant) s.quantOn = 1;
    }
    arg = arg->rbnext;
  }
  normaliseSettings(s);
  return reportSettings();
}

int handleVekpswd(const resbuf* args) {
  // Only the hash is kept; the text is never printed, logged or stored.
  if (args == nullptr || args->restype != RTSTR || args->resval.rstring == nullptr || args->resval.rstring[0] == '\0') {
    gShell.passwordHash = 0;
    return RTNORM;  // nil: no password
  }
  const uint16_t hash = nameHash(args->resval.rstring);
  if (hash == 0) {
    // A hash of 0 means "no password": the blocks would stay unprotected
    // while the user believes otherwise.
    acdbFail("\nThis password cannot protect blocks: choose another one.");
    return RTERROR;
  }
  gShell.passwordHash = hash;
  acedRetStr(args->resval.rstring);
  return RTNORM;
}

int handleVekxed(const resbuf* args) {
  acutRelRb(gShell.xdataApps);
  gShell.xdataApps = nullptr;
  for (const resbuf* arg = args; arg != nullptr; arg = arg->rbnext) {
    if (arg->restype != RTSTR || arg->resval.rstring == nullptr) {
      report("\nAll arguments must be strings.");
      return RTERROR;  // no application is requested until vekxed succeeds
    }
  }
  resbuf* list = nullptr;
  for (const resbuf* arg = args; arg != nullptr; arg = arg->rbnext) {
    resbuf* node = newStringNode(arg->resval.rstring);
    if (node == nullptr) {
      acutRelRb(list);
      acdbFail("\nOut of memory.");
      return RTERROR;
    }
    listAppend(&list, &node);
  }
  resbuf* own = newStringNode("VEKMAR");
  if (own == nullptr) {
    acutRelRb(list);
    acdbFail("\nOut of memory.");
    return RTERROR;
  }
  listAppend(&list, &own);
  gShell.xdataApps = list;
  acedRetList(gShell.xdataApps);
  return RTNORM;
}

int handleVekhelp(const resbuf* /*args*/) { return RTNORM; }

int handleHatch(const resbuf* /*args*/) {
  report("\nCommand discontinued.");
  return RTNORM;
}
