// The host's selection sets: acedSSGet (with filter lists), acedSSLength,
// acedSSName, acedSSAdd, acedSSFree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "cad/api/entity_resbuf.h"
#include "cad/api/wcmatch.h"
#include "cad/drawing/current.h"
#include "host/host.h"

using namespace cad;

namespace {

// Word 0 of every selection-set name; drawing ids are never negative.
constexpr int32_t kSetWord = -0x5353;

struct SelectionSet {
  uint32_t drawing = 0;
  std::vector<ObjectId> members;
};

struct Sets {
  std::map<int32_t, SelectionSet> sets;
  int32_t next = 1;
  std::vector<ObjectId> previous;
};
Sets& sets() {
  static Sets s;
  return s;
}

SelectionSet* findSet(const ads_name name) {
  if (!name || name[0] != kSetWord) return nullptr;
  auto it = sets().sets.find(name[1]);
  if (it == sets().sets.end() || it->second.drawing != currentDrawing().id()) return nullptr;
  return &it->second;
}

void newSet(std::vector<ObjectId> members, ads_name result) {
  auto& s = sets();
  int32_t n = s.next++;
  s.sets[n] = SelectionSet{currentDrawing().id(), std::move(members)};
  result[0] = kSetWord;
  result[1] = n;
}

// ---- Filter lists -------------------------------------------------------------

struct Test {
  int code = 0;
  Group value;
  std::string op = "=";
  std::vector<std::string> apps;  // -3: applications with extended data
};

struct Node {
  enum Kind { Leaf, And, Or, Not, Xor } kind = Leaf;
  Test test;
  std::vector<Node> children;
};

// Value an entity shows for a group it does not hold.
bool defaultValue(int code, Group& g) {
  switch (code) {
    case 67: g = Group::shortInt(67, 0); return true;
    case 62: g = Group::shortInt(62, 256); return true;
    case 6: g = Group::text(6, "BYLAYER"); return true;
    case 39: g = Group::real(39, 0.0); return true;
    case 210: g = Group::point(210, 0, 0, 1); return true;
    case 60: g = Group::shortInt(60, 0); return true;
    case 66: g = Group::shortInt(66, 0); return true;
    default: return false;
  }
}

bool compareNumber(double v, double f, const std::string& op) {
  if (op == "*") return true;
  if (op == "=") return v == f;
  if (op == "!=" || op == "/=" || op == "<>") return v != f;
  if (op == "<") return v < f;
  if (op == "<=") return v <= f;
  if (op == ">") return v > f;
  if (op == ">=") return v >= f;
  auto iv = static_cast<int64_t>(v), ifl = static_cast<int64_t>(f);
  if (op == "&") return (iv & ifl) != 0;
  if (op == "&=") return (iv & ifl) == ifl;
  return false;
}

bool matchValue(const Group& g, const Test& t) {
  if (const std::string* s = t.value.str()) {
    const std::string* v = g.str();
    if (!v) return false;
    bool m = wildcardMatch(*v, *s, true);
    if (t.op == "!=" || t.op == "/=" || t.op == "<>") return !m;
    return m;
  }
  if (const GroupPoint* fp = t.value.pt()) {
    const GroupPoint* p = g.pt();
    if (!p) return false;
    // "op1,op2,op3" compares each coordinate; one operator compares all,
    // "=" for points meaning equal coordinates.
    std::vector<std::string> ops;
    size_t start = 0;
    while (true) {
      size_t comma = t.op.find(',', start);
      ops.push_back(t.op.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    for (size_t i = 0; i < 3; ++i) {
      std::string op = ops.size() == 3 ? ops[i] : ops[0];
      if (!compareNumber(p->xyz[i], fp->xyz[i], op)) return false;
    }
    return true;
  }
  if (const ObjectRef* r = std::get_if<ObjectRef>(&t.value.value)) return g.refId() == r->id;
  return compareNumber(g.number(), t.value.number(), t.op);
}

bool evalTest(const DrawingObject& o, const Test& t) {
  if (t.code == -3) {
    for (const auto& app : t.apps) {
      bool found = false;
      for (const auto& g : o.groups)
        if (g.code == 1001 && g.str() && wildcardMatch(*g.str(), app, true)) found = true;
      if (!found) return false;
    }
    return true;
  }
  bool any = false;
  for (const auto& g : o.groups) {
    if (g.code != t.code) continue;
    any = true;
    if (matchValue(g, t)) return true;
  }
  if (!any) {
    Group def;
    if (defaultValue(t.code, def)) return matchValue(def, t);
  }
  return false;
}

bool eval(const DrawingObject& o, const Node& n) {
  switch (n.kind) {
    case Node::Leaf: return evalTest(o, n.test);
    case Node::And:
      for (const auto& c : n.children)
        if (!eval(o, c)) return false;
      return true;
    case Node::Or:
      for (const auto& c : n.children)
        if (eval(o, c)) return true;
      return false;
    case Node::Not: return n.children.empty() || !eval(o, n.children[0]);
    case Node::Xor: {
      int count = 0;
      for (const auto& c : n.children) count += eval(o, c) ? 1 : 0;
      return count == 1;
    }
  }
  return false;
}

// Parses a filter list into an AND of its items; false for a malformed list.
bool parseFilter(const Drawing& d, const resbuf*& rb, Node& into, const char* closing) {
  std::string pendingOp;
  while (rb) {
    int code = rb->restype == RTDXF0 ? 0 : rb->restype;
    if (code == -4) {
      std::string op = rb->resval.rstring ? upperAscii(rb->resval.rstring) : "";
      rb = rb->rbnext;
      if (op.size() > 1 && op[0] == '<' && (op == "<AND" || op == "<OR" || op == "<NOT" || op == "<XOR")) {
        Node group;
        group.kind = op == "<AND" ? Node::And : op == "<OR" ? Node::Or : op == "<NOT" ? Node::Not : Node::Xor;
        std::string close = op.substr(1) + ">";
        if (!parseFilter(d, rb, group, close.c_str())) return false;
        into.children.push_back(std::move(group));
        continue;
      }
      if (closing && op == closing) return true;
      if (op.find('>') != std::string::npos && op.size() > 2 && op.back() == '>') return false;  // stray close
      pendingOp = op;
      continue;
    }
    Node leaf;
    leaf.test.code = code;
    if (!pendingOp.empty()) leaf.test.op = pendingOp;
    pendingOp.clear();
    if (code == -3) {
      rb = rb->rbnext;
      while (rb && rb->restype == 1001) {
        if (rb->resval.rstring) leaf.test.apps.emplace_back(rb->resval.rstring);
        rb = rb->rbnext;
      }
      into.children.push_back(std::move(leaf));
      continue;
    }
    resbuf one = *rb;
    one.rbnext = nullptr;
    one.restype = static_cast<short>(code);
    const std::optional<GroupList> g = chainGroups(d, &one);
    if (!g || g->empty()) return false;
    leaf.test.value = (*g)[0];
    into.children.push_back(std::move(leaf));
    rb = rb->rbnext;
  }
  return closing == nullptr;
}

}  // namespace

namespace cad {
void releaseSelectionSets() {
  auto& s = sets();
  s.sets.clear();
  s.previous.clear();
}
}  // namespace cad

extern "C" {

int acedSSGet(const char* mode, const void* pt1, const void* pt2, const struct resbuf* filter, ads_name result) {
  (void)pt1;
  (void)pt2;
  if (!result) return RTERROR;
  Drawing& d = currentDrawing();
  std::string m = mode ? upperAscii(mode) : "";
  if (!m.empty() && m[0] == '_') m.erase(0, 1);
  std::vector<ObjectId> picked;
  if (m == "X" || m == "A" || m == "ALL") {
    Node root;
    root.kind = Node::And;
    const resbuf* rb = filter;
    if (!parseFilter(d, rb, root, nullptr)) return RTERROR;
    for (ObjectId id : d.drawingEntities())
      if (eval(*d.object(id), root)) picked.push_back(id);
  } else if (m == "L") {
    if (ObjectId id = d.lastEntity()) picked.push_back(id);
  } else if (m == "P") {
    for (ObjectId id : sets().previous)
      if (d.isLive(id)) picked.push_back(id);
  } else {
    return RTERROR;  // no one to pick entities on screen
  }
  if (picked.empty()) return RTERROR;
  sets().previous = picked;
  newSet(std::move(picked), result);
  return RTNORM;
}

int acedSSLength(const ads_name set, int32_t* length) {
  SelectionSet* s = findSet(set);
  if (!s || !length) return RTERROR;
  *length = static_cast<int32_t>(s->members.size());
  return RTNORM;
}

int acedSSName(const ads_name set, int32_t index, ads_name result) {
  SelectionSet* s = findSet(set);
  if (!s || !result || index < 0 || static_cast<size_t>(index) >= s->members.size()) return RTERROR;
  objectName(currentDrawing(), s->members[static_cast<size_t>(index)], result);
  return RTNORM;
}

int acedSSAdd(const ads_name entity, const ads_name set, ads_name result) {
  if (!result) return RTERROR;
  Drawing& d = currentDrawing();
  ObjectId id = 0;
  if (entity && (entity[0] || entity[1])) {
    id = namedObject(d, entity);
    if (!id || !d.isLive(id)) return RTERROR;
  }
  if (!set || (set[0] == 0 && set[1] == 0)) {
    newSet(id ? std::vector<ObjectId>{id} : std::vector<ObjectId>{}, result);
    return RTNORM;
  }
  SelectionSet* s = findSet(set);
  if (!s) return RTERROR;
  if (id && std::find(s->members.begin(), s->members.end(), id) == s->members.end()) s->members.push_back(id);
  result[0] = set[0];
  result[1] = set[1];
  return RTNORM;
}

int acedSSFree(const ads_name set) {
  if (!findSet(set)) return RTERROR;
  sets().sets.erase(set[1]);
  return RTNORM;
}

}  // extern "C"
