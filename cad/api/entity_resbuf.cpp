#include "cad/api/entity_resbuf.h"

#include <cstring>
#include <optional>

#include "cad/api/resbuf_util.h"
#include "cad/api/wcmatch.h"
#include "cad/drawing/subclass.h"

namespace cad {

void objectName(const Drawing& d, ObjectId id, ads_name out) {
  out[0] = id ? static_cast<int32_t>(d.id()) : 0;
  out[1] = static_cast<int32_t>(id);
}

ObjectId namedObject(const Drawing& d, const ads_name name) {
  if (!name || name[0] != static_cast<int32_t>(d.id()) || name[1] <= 0) return 0;
  auto id = static_cast<ObjectId>(name[1]);
  return d.object(id) ? id : 0;
}

resbuf* groupNode(const Drawing& d, const Group& g) {
  resbuf* rb = acutNewRb(g.code);
  if (!rb) return nullptr;
  if (groupType(g.code) == GroupType::Ref && !std::holds_alternative<ObjectRef>(g.value)) {
    // A reference a file wrote as text names no object.
    rb->resval.rlname[0] = rb->resval.rlname[1] = 0;
    return rb;
  }
  bool ok = true;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          rb->resval.rstring = acad__strdup(v.c_str());
          ok = rb->resval.rstring != nullptr;
        } else if constexpr (std::is_same_v<T, int16_t>) {
          rb->resval.rint = v;
        } else if constexpr (std::is_same_v<T, int32_t>) {
          if (groupType(g.code) == GroupType::Short)
            rb->resval.rint = static_cast<short>(v);
          else
            rb->resval.rlong = v;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          rb->resval.rlong = static_cast<int32_t>(v);
        } else if constexpr (std::is_same_v<T, double>) {
          rb->resval.rreal = v;
        } else if constexpr (std::is_same_v<T, GroupPoint>) {
          for (int i = 0; i < 3; ++i) rb->resval.rpoint[i] = v.xyz[static_cast<size_t>(i)];
        } else if constexpr (std::is_same_v<T, ObjectRef>) {
          ObjectId target = v.id && d.isLive(v.id) ? v.id : 0;
          objectName(d, target, rb->resval.rlname);
        } else if constexpr (std::is_same_v<T, BinaryData>) {
          size_t n = v.bytes.size() > 32767 ? 32767 : v.bytes.size();
          rb->resval.rbinary.clen = static_cast<short>(n);
          rb->resval.rbinary.buf = static_cast<char*>(acad_malloc(n ? n : 1));
          ok = rb->resval.rbinary.buf != nullptr;
          if (ok && n) std::memcpy(rb->resval.rbinary.buf, v.bytes.data(), n);
        }
      },
      g.value);
  if (!ok) {
    acutRelRb(rb);
    return nullptr;
  }
  return rb;
}

resbuf* groupsChain(const Drawing& d, const GroupList& groups) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const auto& g : groups) {
    resbuf* rb = groupNode(d, g);
    if (!rb) {
      acutRelRb(head);
      return nullptr;
    }
    *tail = rb;
    tail = &rb->rbnext;
  }
  return head;
}

resbuf* entityChain(const Drawing& d, ObjectId id, const std::vector<std::string>& apps) {
  const DrawingObject* o = d.object(id);
  if (!o) return nullptr;
  resbuf* head = acutNewRb(-1);
  if (!head) return nullptr;
  objectName(d, id, head->resval.rlname);
  resbuf** tail = &head->rbnext;
  auto append = [&](resbuf* rb) {
    if (!rb) return false;
    *tail = rb;
    tail = &rb->rbnext;
    return true;
  };
  GroupList shown;
  if (o->type == "ATTDEF" || o->type == "ATTRIB") {
    shown = o->groups;
    dropSingleLineAttributeType(shown);
  }
  const GroupList& g = shown.empty() ? o->groups : shown;
  size_t i = 0;
  for (; i < g.size() && g[i].code < 1000; ++i)
    if (!append(groupNode(d, g[i]))) {
      acutRelRb(head);
      return nullptr;
    }
  if (apps.empty() || i >= g.size()) return head;
  bool marker = false;
  bool take = false;
  for (; i < g.size(); ++i) {
    if (g[i].code == 1001) {
      take = false;
      if (const std::string* app = g[i].str())
        for (const auto& p : apps)
          if (wildcardMatch(*app, p, true)) take = true;
      if (take && !marker) {
        if (!append(acutNewRb(-3))) {
          acutRelRb(head);
          return nullptr;
        }
        marker = true;
      }
    }
    if (take && !append(groupNode(d, g[i]))) {
      acutRelRb(head);
      return nullptr;
    }
  }
  return head;
}

namespace {

bool pointsToMemory(ValueKind k) { return k == ValueKind::String || k == ValueKind::Binary; }

}  // namespace

std::optional<GroupList> chainGroups(const Drawing& d, const resbuf* chain, ObjectId* named) {
  GroupList out;
  if (named) *named = 0;
  for (const resbuf* rb = chain; rb; rb = rb->rbnext) {
    int code = rb->restype;
    if (code == RTDXF0) code = 0;
    if (code == -1) {
      if (named) *named = namedObject(d, rb->resval.rlname);
      continue;
    }
    if (code == -2 || code == -3 || code >= 5000) continue;
    // A list holds some codes otherwise than the drawing stores them (past
    // the extended data codes, a code holds what its code less a multiple
    // of 1000 holds). Read as the drawing's type, such a value would take a
    // number for a pointer or a pointer for text: the list is refused.
    const ValueKind held = resbufKind(code);
    const ValueKind stored = storedKind(code);
    if (held != ValueKind::None && held != stored && (pointsToMemory(held) || pointsToMemory(stored)))
      return std::nullopt;
    if (isPointCode(code)) {
      out.push_back(Group::point(code, rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]));
      continue;
    }
    switch (groupType(code)) {
      case GroupType::String:
      case GroupType::Handle: out.push_back(Group::text(code, rb->resval.rstring ? rb->resval.rstring : "")); break;
      case GroupType::Short: out.push_back(Group::shortInt(code, rb->resval.rint)); break;
      case GroupType::Long: out.push_back(Group::longInt(code, rb->resval.rlong)); break;
      case GroupType::Int64: out.push_back(Group(code, static_cast<int64_t>(rb->resval.rlong))); break;
      case GroupType::Real: out.push_back(Group::real(code, rb->resval.rreal)); break;
      case GroupType::Ref: {
        // Only live objects of this drawing; a name kept from another
        // drawing must not point at whatever has that number here.
        ObjectId target = namedObject(d, rb->resval.rlname);
        if (target && d.isLive(target)) out.push_back(Group::ref(code, target));
        break;
      }
      case GroupType::Binary: {
        BinaryData b;
        if (rb->resval.rbinary.buf && rb->resval.rbinary.clen > 0)
          b.bytes.assign(rb->resval.rbinary.buf, static_cast<size_t>(rb->resval.rbinary.clen));
        out.push_back({code, std::move(b)});
        break;
      }
      case GroupType::Point: break;
    }
  }
  return out;
}

}  // namespace cad
