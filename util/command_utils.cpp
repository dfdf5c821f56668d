// Answering the prompts of the host's active command.
#include "host/host.h"
#include "shell/services.h"
#include "util/util.h"

int finishCommand(int pause) {
  const char* answer = pause ? "\\" : "\n";
  int rc = RTNORM;
  for (int answers = 0; answers < kFinishCommandLimit; ++answers) {
    rc = acedCommand(RTSTR, answer, 0);
    if (rc != RTNORM || getVarShort("CMDACTIVE") == 0) return rc;
  }
  // A command that keeps asking would keep this call (and the host) busy
  // for ever: give up and cancel it.
  acedCommand(RTNONE, 0);
  return RTCAN;
}
