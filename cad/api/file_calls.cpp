// Files: acedFindFile.
#include <cstring>

#include "cad/api/guard.h"
#include "cad/session.h"

extern "C" int acedFindFile(const char* name, char* result) {
  if (!name || !result) return RTERROR;
  result[0] = '\0';
  return cad::guarded(RTERROR, [&] {
    auto path = cad::Session::active().findFile(name);
    // A path that does not fit is not found rather than cut.
    if (!path || path->size() >= kHostMaxPath) return RTERROR;
    std::memcpy(result, path->c_str(), path->size() + 1);
    return RTNORM;
  });
}
