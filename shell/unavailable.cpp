// Handlers whose commands are not part of this build yet. Each one fails
// with the same error text; a handler that gets its real implementation
// elsewhere loses its stub here.
#include "shell/handlers.h"

namespace {

int notAvailable() {
  acdbFail("\nNot available in this build.");
  return RTERROR;
}

}  // namespace

int handleVekout(const resbuf* /*args*/) { return notAvailable(); }

int handleVekins(const resbuf* /*args*/) { return notAvailable(); }
