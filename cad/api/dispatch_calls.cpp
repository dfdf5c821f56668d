// Definition, dispatch and results: acedDefun, acedUndef, acedGetFunCode,
// acedGetArgs and the acedRet* calls.
#include <new>

#include "cad/api/guard.h"
#include "cad/session.h"

using cad::ResbufChain;
using cad::Session;

namespace {

int answer(resbuf* node, bool isVoid = false) {
  if (!node) return RTERROR;
  Session::active().setResult(ResbufChain(node), isVoid);
  return RTNORM;
}

}  // namespace

extern "C" {

int acedDefun(const char* name, short funcCode) {
  if (!name) return 0;
  return cad::guarded(0, [&] { return Session::active().defineFunction(name, funcCode) ? 1 : 0; });
}

int acedUndef(const char* name, short funcCode) {
  if (!name) return RTERROR;
  return cad::guarded(RTERROR, [&] { return Session::active().undefineFunction(name, funcCode) ? RTNORM : RTERROR; });
}

int acedGetFunCode(void) { return Session::active().currentFunctionCode(); }

resbuf* acedGetArgs(void) { return Session::active().currentArgs(); }

int acedRetStr(const char* text) {
  resbuf* rb = acutNewRb(RTSTR);
  if (rb && !(rb->resval.rstring = acad__strdup(text ? text : ""))) {
    acutRelRb(rb);
    rb = nullptr;
  }
  return answer(rb);
}

int acedRetInt(int value) {
  // The host's integers are 32 bits wide; a small one stays a short.
  resbuf* rb;
  if (value >= -32768 && value <= 32767) {
    rb = acutNewRb(RTSHORT);
    if (rb) rb->resval.rint = static_cast<short>(value);
  } else {
    rb = acutNewRb(RTLONG);
    if (rb) rb->resval.rlong = value;
  }
  return answer(rb);
}

int acedRetReal(ads_real value) {
  resbuf* rb = acutNewRb(RTREAL);
  if (rb) rb->resval.rreal = value;
  return answer(rb);
}

int acedRetPoint(const ads_point point) {
  if (!point) return RTERROR;
  resbuf* rb = acutNewRb(RT3DPOINT);
  if (rb)
    for (int i = 0; i < 3; ++i) rb->resval.rpoint[i] = point[i];
  return answer(rb);
}

int acedRetName(const ads_name name, int type) {
  if (!name || (type != RTENAME && type != RTPICKS)) return RTERROR;
  resbuf* rb = acutNewRb(type);
  if (rb) {
    rb->resval.rlname[0] = name[0];
    rb->resval.rlname[1] = name[1];
  }
  return answer(rb);
}

int acedRetList(const resbuf* list) {
  if (!list) return acedRetNil();
  // The items of the chain become one list: it is kept between RTLB and RTLE.
  try {
    ResbufChain whole = cad::newNode(RTLB);
    whole->rbnext = cad::copyChain(list).release();
    resbuf* last = whole.get();
    while (last->rbnext) last = last->rbnext;
    last->rbnext = cad::newNode(RTLE).release();
    Session::active().setResult(std::move(whole), false);
  } catch (const std::bad_alloc&) {
    return RTERROR;
  }
  return RTNORM;
}

int acedRetNil(void) { return answer(acutNewRb(RTNIL)); }

int acedRetT(void) { return answer(acutNewRb(RTT)); }

int acedRetVoid(void) { return answer(acutNewRb(RTVOID), true); }

}  // extern "C"
