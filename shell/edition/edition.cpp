// Edition constants and the three exported entry points of a plug-in.
#include "shell/edition.h"

#include "host/host.h"

#if defined(VEK_EDITION_R14)
const Edition kEdition = {"VEK20R14", 0xE0000u, true, "VEKMAR 2.09 Apr  6 2009 (READ)"};
#elif defined(VEK_EDITION_R16)
const Edition kEdition = {"VEK20R16", 0x100000u, false, "VEKMAR 2.09 Apr  6 2009"};
#elif defined(VEK_EDITION_R15)
const Edition kEdition = {"VEK20R15", 0xF0000u, false, "VEKMAR 2.09 Apr  6 2009"};
#else
#error "compile with one of VEK_EDITION_R14, VEK_EDITION_R15, VEK_EDITION_R16"
#endif

#define VEK_EXPORT extern "C" __attribute__((visibility("default")))

VEK_EXPORT int acrxEntryPoint(int message, void* appPacket) {
  const int answer = shellEntryPoint(message, appPacket);
  // The host's success code for every message, except that a function call
  // whose handler failed says so: that is how the host learns of an error
  // the handler only printed.
  if (message == kHostMsgInvoke && answer == RTERROR) return RTERROR;
  return 0;
}

VEK_EXPORT unsigned acrxGetApiVersion(void) { return kEdition.apiVersion; }

VEK_EXPORT void _SetacrxPtp(void) {}
