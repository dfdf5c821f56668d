// Application: acrxUnlockApplication, acrxRegisterAppMDIAware,
// adsw_acadMainWnd. The stand-in host has no window and keeps every
// application unlocked; it answers as the host does when these succeed.
#include "host/host.h"

namespace {
int gMainWindow;  // a stand-in window handle: distinct and never null
}

extern "C" {

int acrxUnlockApplication(void* appPacket) { return appPacket ? 1 : 0; }

int acrxRegisterAppMDIAware(void* appPacket) { return appPacket ? 1 : 0; }

void* adsw_acadMainWnd(void) { return &gMainWindow; }

}  // extern "C"
