// The settings dialog: how libraries created from now on store real numbers,
// their quantisation step and the prototype size.
#include <cstdio>

#include "shell/dialog_support.h"
#include "shell/dialogs.h"
#include "shell/state.h"

namespace {

enum {
  kId8Byte = 113,
  kId4Byte = 110,
  kIdFixed = 112,
  kId32 = 124,
  kId64 = 126,
  kId128 = 127,
  kIdQuantGroup = 120,
  kIdQuantList = 101,
  kIdCoordinates = 108,
  kIdAllNumbers = 118
};

// Each notice is shown once in the life of the plug-in.
struct SettingsNotices {
  bool settings = false;
  bool fixedPoint = false;
  bool allNumbers = false;
} gNotices;

void enableQuantisation(HostDialog* dialog, bool on) {
  for (int id : {kIdQuantList, kIdAllNumbers, kIdCoordinates, kIdQuantGroup}) hostEnable(dialog, id, on ? 1 : 0);
}

void opening(HostDialog* dialog) {
  const NewLibrarySettings& s = gShell.newLibrary;
  centreDialog(dialog);
  for (int i = 0; i <= 8; ++i) {
    char line[64];
    if (i == 0)
      std::snprintf(line, sizeof line, "1\t(integer)");
    else
      std::snprintf(line, sizeof line, "1/%d\t(%0.8f)", 1 << i, 1.0 / (1 << i));
    if (hostListAdd(dialog, kIdQuantList, line) < 0) {
      unexpectedValueBox(dialog);
      hostEndDialog(dialog, 0);
      return;
    }
  }
  hostListSetCurrent(dialog, kIdQuantList, s.quant);
  hostCheckRadio(dialog, s.quantOn != 0 ? kIdFixed : (s.realLen == 8 ? kId8Byte : kId4Byte));
  hostCheckRadio(dialog, s.quantOn < 0 ? kIdAllNumbers : kIdCoordinates);
  if (s.quantOn != 0) enableQuantisation(dialog, true);
  hostCheckRadio(dialog, s.dxfBuf == 1 ? kId128 : (s.dxfBuf == 2 ? kId64 : kId32));
}

void confirm(HostDialog* dialog) {
  NewLibrarySettings& s = gShell.newLibrary;
  if (!gNotices.settings) {
    gNotices.settings = true;
    warningBox(dialog, "New settings will affect only new libraries.\nExisting libraries will not change.",
               "Settings Notice");
  }
  // The dialog has no controls for these two.
  s.realCount = 30;
  s.compType = 0;
  s.quantOn = 0;
  if (hostIsChecked(dialog, kIdFixed)) {
    s.quantOn = 1;
    const int line = hostListCurrent(dialog, kIdQuantList);
    if (line < 0 || line > 8) {
      unexpectedValueBox(dialog);
      hostEndDialog(dialog, 0);
      return;
    }
    s.quant = static_cast<int16_t>(line);
    if (hostIsChecked(dialog, kIdAllNumbers)) s.quantOn = -1;
    s.realLen = 4;
  } else {
    s.realLen = hostIsChecked(dialog, kId4Byte) ? 4 : 8;
  }
  s.dxfBuf = hostIsChecked(dialog, kId32) ? 3 : (hostIsChecked(dialog, kId64) ? 2 : 1);
  hostEndDialog(dialog, 1);
}

void command(HostDialog* dialog, int id, intptr_t detail) {
  switch (id) {
    case kIdFixed:
      if (!gNotices.fixedPoint) {
        gNotices.fixedPoint = true;
        warningBox(dialog, "Numbers will be rounded as determined in the\nFixed Point Quantization listbox.",
                   "Fixed Point Notice");
      }
      [[fallthrough]];
    case kId8Byte:
    case kId4Byte: enableQuantisation(dialog, hostIsChecked(dialog, kIdFixed) != 0); break;
    case kIdAllNumbers:
      if (!gNotices.allNumbers) {
        gNotices.allNumbers = true;
        warningBox(dialog, "Warning: fixed point rotation angles and scale\nfactors can cause significant changes.",
                   "All Numbers Fixed Point Warning");
      }
      break;
    case kIdQuantList:
      if (detail == kNotifyDoubleClick) confirm(dialog);
      break;
    case kIdOk: confirm(dialog); break;
    case kIdCancel: hostEndDialog(dialog, 0); break;
    default: break;
  }
}

intptr_t settingsProcedure(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail) {
  return answerDialogMessage(dialog, message, param, detail, opening, command);
}

}  // namespace

void markSettingsNoticeShown() { gNotices.settings = true; }

int runSettingsDialog(void* owner) {
  runPluginDialog("VEKSET", owner != nullptr ? owner : gShell.mainWindow, settingsProcedure, 0);
  return 1;
}
