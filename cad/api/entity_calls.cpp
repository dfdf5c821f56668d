// The host's entity calls: acdbEntNext, acdbEntLast, acdbEntGet(X),
// acdbEntMake, acdbEntMod, acdbEntDel, acdbHandEnt.
#include "cad/api/entity_resbuf.h"
#include "cad/drawing/current.h"
#include "cad/dxf/dxf_text.h"
#include "host/host.h"

using namespace cad;

extern "C" {

int acdbEntNext(const ads_name entity, ads_name result) {
  if (!result) return RTERROR;
  Drawing& d = currentDrawing();
  ObjectId next = 0;
  if (!entity || (entity[0] == 0 && entity[1] == 0)) {
    next = d.firstEntity();
  } else {
    ObjectId id = namedObject(d, entity);
    if (!id) return RTERROR;
    next = d.nextEntity(id);
  }
  if (!next) return RTERROR;
  objectName(d, next, result);
  return RTNORM;
}

int acdbEntLast(ads_name result) {
  if (!result) return RTERROR;
  Drawing& d = currentDrawing();
  ObjectId id = d.lastEntity();
  if (!id) return RTERROR;
  objectName(d, id, result);
  return RTNORM;
}

struct resbuf* acdbEntGet(const ads_name entity) {
  Drawing& d = currentDrawing();
  ObjectId id = namedObject(d, entity);
  if (!id || !d.isLive(id)) return nullptr;
  return entityChain(d, id, {});
}

struct resbuf* acdbEntGetX(const ads_name entity, const struct resbuf* apps) {
  Drawing& d = currentDrawing();
  ObjectId id = namedObject(d, entity);
  if (!id || !d.isLive(id)) return nullptr;
  std::vector<std::string> names;
  for (const resbuf* rb = apps; rb; rb = rb->rbnext)
    if (rb->restype == RTSTR && rb->resval.rstring) names.emplace_back(rb->resval.rstring);
  return entityChain(d, id, names);
}

int acdbEntMake(const struct resbuf* list) {
  Drawing& d = currentDrawing();
  if (!list) {
    d.abandonMake();
    return RTNORM;
  }
  std::optional<GroupList> groups = chainGroups(d, list);
  if (!groups) return RTREJ;
  switch (d.make(std::move(*groups))) {
    case MakeResult::Made:
    case MakeResult::BlockDone: return RTNORM;
    case MakeResult::AnonymousDone: return RTKWORD;
    case MakeResult::Rejected: break;
  }
  return RTREJ;
}

int acdbEntMod(const struct resbuf* list) {
  if (!list) return RTERROR;
  Drawing& d = currentDrawing();
  ObjectId id = 0;
  std::optional<GroupList> g = chainGroups(d, list, &id);
  if (!g || !id) return RTERROR;
  return d.modify(id, std::move(*g)) ? RTNORM : RTERROR;
}

int acdbEntDel(const ads_name entity) {
  Drawing& d = currentDrawing();
  ObjectId id = namedObject(d, entity);
  if (!id) return RTERROR;
  // A second call brings the entity back, as on the host.
  return d.erase(id, d.isLive(id)) ? RTNORM : RTERROR;
}

int acdbHandEnt(const char* handle, ads_name result) {
  if (!handle || !result) return RTERROR;
  uint64_t h = 0;
  if (!dxf::parseHex(handle, h) || h == 0) return RTERROR;
  Drawing& d = currentDrawing();
  ObjectId id = d.byHandle(h);
  if (!id) return RTERROR;
  objectName(d, id, result);
  return RTNORM;
}

}  // extern "C"
