// The host's symbol-table calls: acdbTblSearch, acdbTblNext, acdbRegApp.
#include "cad/api/entity_resbuf.h"
#include "cad/drawing/current.h"
#include "host/host.h"

using namespace cad;

namespace {

bool isLayoutBlock(const std::string& name) {
  std::string u = upperAscii(name);
  return u.rfind("*MODEL_SPACE", 0) == 0 || u.rfind("*PAPER_SPACE", 0) == 0;
}

bool knownTable(const std::string& t) {
  static const char* const kNames[] = {"LAYER", "LTYPE", "VIEW", "STYLE", "BLOCK", "UCS", "VPORT", "APPID", "DIMSTYLE"};
  for (const char* n : kNames)
    if (t == n) return true;
  return false;
}

// The short form of a table entry that tblsearch and tblnext answer: the
// entry's own values, without handles, owners, markers and references.
resbuf* entryChain(const Drawing& d, const std::string& table, ObjectId id) {
  const DrawingObject* o = d.object(id);
  if (!o) return nullptr;
  GroupList out;
  if (table == "BLOCK") {
    const GroupList& g = o->groups;
    out.push_back(Group::text(0, "BLOCK"));
    out.push_back(Group::text(2, groupText(g, 2)));
    out.push_back(Group::shortInt(70, static_cast<int>(groupInt(g, 70, 0))));
    const Group* base = findGroup(g, 10);
    out.push_back(base ? *base : Group::point(10, 0, 0, 0));
    std::string path = groupText(g, 1);
    if (!path.empty()) out.push_back(Group::text(1, path));
    if (ObjectId first = d.nextEntity(id)) out.push_back(Group::ref(-2, first));
  } else {
    const GroupList& g = o->groups;
    for (size_t i = 0; i < g.size(); ++i) {
      int c = g[i].code;
      if (c == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
        while (++i < g.size() && g[i].code != 102) {}
        continue;
      }
      if (c == 5 || c == 105 || c == 100 || c >= 1000) continue;
      if (groupType(c) == GroupType::Ref) continue;
      bool keep =
          c < 100 || (c >= 110 && c < 180) || (c >= 210 && c < 240) || (table == "DIMSTYLE" && c >= 270 && c < 290);
      if (keep) out.push_back(g[i]);
    }
  }
  return groupsChain(d, out);
}

bool listed(const Drawing& d, const std::string& table, ObjectId id) {
  const DrawingObject* o = d.object(id);
  if (!o || o->erased) return false;
  return !(table == "BLOCK" && isLayoutBlock(groupText(o->groups, 2)));
}

}  // namespace

extern "C" {

struct resbuf* acdbTblSearch(const char* table, const char* name, int setNext) {
  if (!table || !name) return nullptr;
  std::string t = upperAscii(table);
  if (!knownTable(t)) return nullptr;
  Drawing& d = currentDrawing();
  ObjectId id = d.tableEntry(t, name);
  if (!id || !listed(d, t, id)) return nullptr;
  if (setNext) {
    const auto& entries = d.tableEntries(t);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == id) d.tableCursors()[t] = i + 1;
  }
  return entryChain(d, t, id);
}

struct resbuf* acdbTblNext(const char* table, int rewind) {
  if (!table) return nullptr;
  std::string t = upperAscii(table);
  if (!knownTable(t)) return nullptr;
  Drawing& d = currentDrawing();
  size_t& cursor = d.tableCursors()[t];
  if (rewind) cursor = 0;
  const auto& entries = d.tableEntries(t);
  while (cursor < entries.size()) {
    ObjectId id = entries[cursor++];
    if (listed(d, t, id)) return entryChain(d, t, id);
  }
  return nullptr;
}

int acdbRegApp(const char* application) {
  if (!application || !*application) return RTERROR;
  Drawing& d = currentDrawing();
  if (d.tableEntry("APPID", application)) return RTERROR;  // already registered
  GroupList g{Group::text(0, "APPID"), Group::text(2, upperAscii(application)), Group::shortInt(70, 0)};
  return d.setTableEntry("APPID", std::move(g)) ? RTNORM : RTERROR;
}

}  // extern "C"
