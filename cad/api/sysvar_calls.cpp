// System variables: acedGetVar, acedSetVar.
#include "cad/api/guard.h"
#include "cad/session.h"

extern "C" {

int acedGetVar(const char* name, resbuf* result) {
  if (!name || !result) return RTERROR;
  return cad::guarded(RTERROR, [&] { return cad::Session::active().getVar(name, result); });
}

int acedSetVar(const char* name, const resbuf* value) {
  if (!name || !value) return RTERROR;
  return cad::guarded(RTERROR, [&] { return cad::Session::active().setVar(name, *value); });
}

}  // extern "C"
