// vekver and vekdefs: the version text and the definition scale.
#include <charconv>
#include <cmath>
#include <string>

#include "shell/edition.h"
#include "shell/handlers.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

// A number as text, independent of the locale.
std::string numberText(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace

int handleVekver(const resbuf* /*args: not read*/) {
  acedRetStr(kEdition.versionText);
  return RTNORM;
}

int handleVekdefs(const resbuf* args) {
  // The previous scale is the answer, whatever the argument does.
  acedRetReal(gShell.definitionScale);
  double scale = gShell.definitionScale;
  if (args == nullptr) {
    scale = 1.0;
  } else if (args->restype == RTREAL) {
    scale = args->resval.rreal;
  } else if (args->restype == RTSHORT) {
    scale = args->resval.rint;
  } else {
    return RTNORM;  // any other type leaves the scale as it is
  }
  // Every defined length would be multiplied by it: 0 collapses blocks to a
  // point, infinity and NaN destroy the coordinates.
  if (scale == 0.0 || !std::isfinite(scale)) {
    report("\nDefinition scale %s refused: it must be a finite number other than 0.", numberText(scale).c_str());
    return RTNORM;
  }
  gShell.definitionScale = scale;
  return RTNORM;
}
