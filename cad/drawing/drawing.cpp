#include "cad/drawing/drawing.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <random>

#include "cad/drawing/subclass.h"

namespace cad {

// A block definition or complex entity that acdbEntMake is still building.
struct Drawing::Pending {
  bool blockOpen = false;
  bool anonymous = false;
  char anonymousLetter = 'U';
  GroupList blockHeader;
  std::vector<std::pair<GroupList, bool>> blockEntities;  // list, is sub-entity
  std::vector<GroupList> complex;                         // owner first
};

namespace {

// Drawing ids start at a random value, so that the raw entity names a
// library kept from another session are unlikely to look like ours.
std::atomic<uint32_t>& idCounter() {
  static std::atomic<uint32_t> counter{[] {
    std::random_device rd;
    uint32_t v = rd() & 0x7fff0000u;
    return v ? v : 0x10000u;
  }()};
  return counter;
}

std::string hexHandle(uint64_t h) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  return buf;
}

// End of the identity part at the front of a list: 5, 105, 330 and 102 {...}.
size_t identityEnd(const GroupList& g) {
  size_t i = 1;
  while (i < g.size()) {
    int c = g[i].code;
    if (c == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
      while (++i < g.size() && g[i].code != 102) {}
      ++i;
      continue;
    }
    if (c == 5 || c == 105 || c == 330 || c == 360) {
      ++i;
      continue;
    }
    break;
  }
  return std::min(i, g.size());
}

// The owner group (330 outside any {...} block in the identity part), or null.
const Group* ownerGroup(const GroupList& g) {
  size_t end = identityEnd(g);
  for (size_t i = 1; i < end; ++i) {
    if (g[i].code == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
      while (++i < end && g[i].code != 102) {}
      continue;
    }
    if (g[i].code == 330) return &g[i];
  }
  return nullptr;
}

void setOwnerGroup(GroupList& g, ObjectId owner) {
  // The owner is the 330 outside any {...} block in the identity part.
  size_t end = identityEnd(g);
  for (size_t i = 1; i < end; ++i) {
    if (g[i].code == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
      while (++i < end && g[i].code != 102) {}
      continue;
    }
    if (g[i].code == 330) {
      g[i].value = ObjectRef{owner, 0};
      return;
    }
  }
  g.insert(g.begin() + 1, Group::ref(330, owner));
}

void setHandleGroup(GroupList& g, uint64_t handle, int code) {
  size_t end = identityEnd(g);
  for (size_t i = 1; i < end; ++i)
    if (g[i].code == code) {
      g[i].value = hexHandle(handle);
      return;
    }
  // After the owner when the owner leads, as entget answers.
  size_t at = (g.size() > 1 && g[1].code == 330) ? 2 : 1;
  g.insert(g.begin() + static_cast<long>(std::min(at, g.size())), Group::text(code, hexHandle(handle)));
}

size_t xdataStart(const GroupList& g) {
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i].code >= 1000) return i;
  return g.size();
}

void addDefault(GroupList& g, Group def) {
  if (findGroup(g, def.code)) return;
  g.insert(g.begin() + static_cast<long>(xdataStart(g)), std::move(def));
}

struct Required {
  const char* type;
  std::initializer_list<int> codes;
};
const Required kRequired[] = {
    {"LINE", {10, 11}},         {"POINT", {10}},
    {"CIRCLE", {10, 40}},       {"ARC", {10, 40, 50, 51}},
    {"TEXT", {10, 40, 1}},      {"ATTDEF", {10, 40, 1, 2}},
    {"ATTRIB", {10, 40, 1, 2}}, {"SHAPE", {10, 40, 2}},
    {"SOLID", {10, 11, 12}},    {"TRACE", {10, 11, 12}},
    {"3DFACE", {10, 11, 12}},   {"INSERT", {2, 10}},
    {"VERTEX", {10}},           {"ELLIPSE", {10, 11, 40}},
    {"LWPOLYLINE", {10}},       {"MTEXT", {10}},
    {"XLINE", {10, 11}},        {"RAY", {10, 11}},
    {"VIEWPORT", {10, 40, 41}}, {"LEADER", {10}},
    {"TOLERANCE", {10}},
};

bool planarType(const std::string& t) {
  static const char* const kPlanar[] = {"LINE",       "POINT",   "CIRCLE", "ARC",       "TEXT",   "ATTDEF",
                                        "ATTRIB",     "SHAPE",   "SOLID",  "TRACE",     "INSERT", "POLYLINE",
                                        "LWPOLYLINE", "ELLIPSE", "MTEXT",  "DIMENSION", "HATCH"};
  for (const char* p : kPlanar)
    if (t == p) return true;
  return false;
}

}  // namespace

bool isLayoutBlockName(const std::string& name) {
  std::string u = upperAscii(name);
  return u.rfind("*MODEL_SPACE", 0) == 0 || u.rfind("*PAPER_SPACE", 0) == 0;
}

// Characters the host refuses in symbol names.
bool validSymbolName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c < 32 || std::string_view("<>/\\\":;?*|,=`").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

std::string repairedSymbolName(const std::string& name) {
  std::string out = name.substr(0, 255);
  if (name.size() > 255) {
    // Not in the middle of a character.
    size_t lead = out.size();
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0 && static_cast<unsigned char>(out[lead - 1]) >= 0xC0) {
      const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (out.size() - (lead - 1) < length) out.resize(lead - 1);
    }
  }
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos)
      c = '_';
  return out.empty() ? "_" : out;
}

// ---------------------------------------------------------------------------

Drawing::Drawing(Bare) : id_(idCounter().fetch_add(1)), pending_(std::make_unique<Pending>()) {
  objects_.emplace_back();  // id 0 names nothing
  objects_[0].erased = true;
}

Drawing::Drawing() : Drawing(Bare{}) {
  variables_["ACADVER"] = std::string("AC1015");
  variables_["DWGCODEPAGE"] = std::string("ANSI_1252");
  variables_["INSBASE"] = Point3{0, 0, 0};
  variables_["EXTMIN"] = Point3{0, 0, 0};
  variables_["EXTMAX"] = Point3{0, 0, 0};
  variables_["LIMMIN"] = Point3{0, 0, 0};
  variables_["LIMMAX"] = Point3{12, 9, 0};
  variables_["CLAYER"] = std::string("0");
  variables_["CELTYPE"] = std::string("ByLayer");
  variables_["TEXTSTYLE"] = std::string("Standard");
  variables_["DIMSTYLE"] = std::string("Standard");
  variableCodes_["CLAYER"] = 8;
  variableCodes_["CELTYPE"] = 6;
  variableCodes_["TEXTSTYLE"] = 7;
  variableCodes_["DIMSTYLE"] = 2;
  variableCodes_["DWGCODEPAGE"] = 3;
  variableCodes_["LIMMIN"] = -10;  // 2D point
  variableCodes_["LIMMAX"] = -10;
  completeStructure();
  modified_ = false;
}

Drawing::~Drawing() = default;

const DrawingObject* Drawing::object(ObjectId id) const {
  return id > 0 && id < objects_.size() ? &objects_[id] : nullptr;
}
DrawingObject* Drawing::object(ObjectId id) { return id > 0 && id < objects_.size() ? &objects_[id] : nullptr; }
bool Drawing::isLive(ObjectId id) const {
  const auto* o = object(id);
  return o && !o->erased;
}
ObjectId Drawing::byHandle(uint64_t handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? 0 : it->second;
}

void Drawing::registerHandle(ObjectId id) {
  auto& o = objects_[id];
  if (o.handle == 0 || handles_.count(o.handle)) o.handle = handseed_++;
  handles_[o.handle] = id;
  if (o.handle >= handseed_) handseed_ = o.handle + 1;
}

ObjectId Drawing::newObject(DrawingObject obj, bool assignHandle) {
  objects_.push_back(std::move(obj));
  auto id = static_cast<ObjectId>(objects_.size() - 1);
  if (!assignHandle) {
    auto& o = objects_[id];
    if (o.handle && !handles_.count(o.handle))
      handles_[o.handle] = id;
    else
      o.handle = 0;
    return id;
  }
  registerHandle(id);
  auto& o = objects_[id];
  int code = (o.kind == ObjectKind::TableEntry && o.type == "DIMSTYLE") ? 105 : 5;
  if (o.kind == ObjectKind::TableHeader && o.groups.size() > 1 && o.groups[1].code == 2) {
    if (!findGroup(o.groups, 5)) o.groups.insert(o.groups.begin() + 2, Group::text(5, hexHandle(o.handle)));
  } else if (!o.groups.empty()) {
    setHandleGroup(o.groups, o.handle, code);
  }
  return id;
}

void Drawing::assignMissingHandles() {
  for (const auto& [h, id] : handles_)
    if (h >= handseed_) handseed_ = h + 1;
  for (size_t id = 1; id < objects_.size(); ++id) {
    auto& o = objects_[id];
    if (o.handle) continue;
    registerHandle(static_cast<ObjectId>(id));
    int code = (o.kind == ObjectKind::TableEntry && o.type == "DIMSTYLE") ? 105 : 5;
    if (o.groups.empty()) continue;
    if (o.kind == ObjectKind::TableHeader) {
      // TABLE, its name, then its handle.
      size_t at = o.groups.size() > 1 && o.groups[1].code == 2 ? 2 : 1;
      o.groups.insert(o.groups.begin() + static_cast<long>(at), Group::text(5, hexHandle(o.handle)));
    } else {
      setHandleGroup(o.groups, o.handle, code);
    }
  }
}

// ---- Tables ------------------------------------------------------------------

Drawing::TableData* Drawing::table(std::string_view name) {
  std::string u = upperAscii(std::string(name));
  auto it = tables_.find(u);
  return it == tables_.end() ? nullptr : &it->second;
}
const Drawing::TableData* Drawing::table(std::string_view name) const {
  std::string u = upperAscii(std::string(name));
  auto it = tables_.find(u);
  return it == tables_.end() ? nullptr : &it->second;
}

ObjectId Drawing::tableEntry(std::string_view tableName, const std::string& name) const {
  if (equalNoCase(std::string(tableName), "BLOCK")) {
    int b = findBlock(name);
    return b < 0 ? 0 : blocks_[static_cast<size_t>(b)].begin;
  }
  const TableData* t = table(tableName);
  if (!t) return 0;
  auto it = t->byName.find(name);
  return it == t->byName.end() ? 0 : it->second;
}

const std::vector<ObjectId>& Drawing::tableEntries(std::string_view tableName) const {
  static const std::vector<ObjectId> none;
  if (equalNoCase(std::string(tableName), "BLOCK")) {
    // Blocks are only ever added, so the list is rebuilt when one was.
    if (blockBeginsFor_ != blocks_.size()) {
      blockBegins_.clear();
      for (const auto& b : blocks_)
        if (!b.erased) blockBegins_.push_back(b.begin);
      blockBeginsFor_ = blocks_.size();
    }
    return blockBegins_;
  }
  const TableData* t = table(tableName);
  return t ? t->entries : none;
}

ObjectId Drawing::tableHeader(std::string_view tableName) const {
  const TableData* t = table(tableName);
  return t ? t->header : 0;
}

void Drawing::addToTable(std::string_view tableName, ObjectId entry) {
  auto& t = tables_[upperAscii(std::string(tableName))];
  t.entries.push_back(entry);
  std::string name = groupText(objects_[entry].groups, 2);
  if (!name.empty() && !t.byName.count(name)) t.byName[name] = entry;
}

void Drawing::setTableHeader(std::string_view tableName, ObjectId header) {
  tables_[upperAscii(std::string(tableName))].header = header;
}

void Drawing::reindexTables() {
  for (auto& [name, t] : tables_) {
    t.byName.clear();
    for (ObjectId e : t.entries) {
      if (objects_[e].erased) continue;
      std::string n = groupText(objects_[e].groups, 2);
      if (!n.empty() && !t.byName.count(n)) t.byName[n] = e;
    }
  }
}

bool isTextEntity(std::string_view type) {
  return type == "TEXT" || type == "ATTDEF" || type == "ATTRIB" || type == "MTEXT";
}

GroupList missingLayerEntry(const std::string& name) {
  return {Group::text(0, "LAYER"), Group::text(2, name), Group::shortInt(70, 0), Group::shortInt(62, 7),
          Group::text(6, "Continuous")};
}

GroupList missingLinetypeEntry(const std::string& name) {
  return {Group::text(0, "LTYPE"), Group::text(2, name),   Group::shortInt(70, 0), Group::text(3, ""),
          Group::shortInt(72, 65), Group::shortInt(73, 0), Group::real(40, 0.0)};
}

GroupList missingTextStyleEntry(const std::string& name) {
  return {Group::text(0, "STYLE"), Group::text(2, name), Group::shortInt(70, 0), Group::real(40, 0.0),
          Group::real(41, 1.0),    Group::real(50, 0.0), Group::shortInt(71, 0), Group::real(42, 0.2),
          Group::text(3, name),    Group::text(4, "")};
}

ObjectId Drawing::ensureEntry(std::string_view table, const std::string& name) {
  if (ObjectId id = tableEntry(table, name)) return id;
  if (!validSymbolName(name)) return 0;
  if (table == "LAYER") return setTableEntry(table, missingLayerEntry(name));
  if (table == "LTYPE") return setTableEntry(table, missingLinetypeEntry(name));
  if (table == "STYLE") return setTableEntry(table, missingTextStyleEntry(name));
  return 0;
}

ObjectId Drawing::setTableEntry(std::string_view tableName, GroupList groups) {
  std::string tname = upperAscii(std::string(tableName));
  if (tname == "BLOCK" || !tableRecordClass(tname)) return 0;
  std::string name = groupText(groups, 2);
  bool starred = (tname == "VPORT" || tname == "BLOCK_RECORD") && !name.empty() && name[0] == '*';
  if (!validSymbolName(name) && !(starred && validSymbolName(name.substr(1)))) return 0;
  std::erase_if(groups, [](const Group& g) { return g.code == -1 || g.code == 5 || g.code == 105; });
  if (groups.empty() || groups[0].code != 0) groups.insert(groups.begin(), Group::text(0, tname));
  groups[0].value = tname;
  // The owner and handle are the drawing's.
  for (size_t i = 1; i < groups.size(); ++i)
    if (groups[i].code == 330) {
      groups.erase(groups.begin() + static_cast<long>(i));
      break;
    }
  addSubclassMarkers(groups, ObjectKind::TableEntry);
  if (!table(tname)) {
    DrawingObject h;
    h.type = "TABLE";
    h.kind = ObjectKind::TableHeader;
    h.groups = {Group::text(0, "TABLE"), Group::text(2, tname), Group::ref(330, 0), Group::text(100, "AcDbSymbolTable"),
                Group::shortInt(70, 0)};
    setTableHeader(tname, newObject(std::move(h)));
  }
  TableData* t = table(tname);
  auto it = t->byName.find(name);
  if (it != t->byName.end()) {
    auto& o = objects_[it->second];
    setOwnerGroup(groups, t->header);
    setHandleGroup(groups, o.handle, tname == "DIMSTYLE" ? 105 : 5);
    o.groups = std::move(groups);
    modified_ = true;
    return it->second;
  }
  DrawingObject o;
  o.type = tname;
  o.kind = ObjectKind::TableEntry;
  setOwnerGroup(groups, t->header);
  o.groups = std::move(groups);
  ObjectId id = newObject(std::move(o));
  addToTable(tname, id);
  modified_ = true;
  return id;
}

// ---- Blocks -------------------------------------------------------------------

int Drawing::findBlock(const std::string& name) const {
  auto it = blockIndex_.find(name);
  return it == blockIndex_.end() ? -1 : it->second;
}

int Drawing::addBlock(BlockDef def) {
  int index = static_cast<int>(blocks_.size());
  if (!blockIndex_.count(def.name)) blockIndex_[def.name] = index;
  blocks_.push_back(std::move(def));
  return index;
}

void Drawing::rebuildBlockIndex() {
  blockIndex_.clear();
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (!blocks_[i].erased && !blockIndex_.count(blocks_[i].name)) blockIndex_[blocks_[i].name] = static_cast<int>(i);
}

int Drawing::defineBlock(GroupList header) {
  std::string name = groupText(header, 2);
  if (name.empty()) return -1;
  std::erase_if(header, [](const Group& g) { return g.code == -1 || g.code == -2 || g.code == 5; });
  header[0].value = std::string("BLOCK");
  if (!findGroup(header, 70)) header.push_back(Group::shortInt(70, 0));
  if (!findGroup(header, 10)) header.push_back(Group::point(10, 0, 0, 0));
  if (!findGroup(header, 3)) header.push_back(Group::text(3, name));
  if (!findGroup(header, 1)) header.push_back(Group::text(1, ""));
  addSubclassMarkers(header, ObjectKind::BlockBegin);
  int existing = findBlock(name);
  if (existing >= 0) {
    BlockDef& b = blocks_[static_cast<size_t>(existing)];
    for (ObjectId e : b.entities) objects_[e].erased = true;
    b.entities.clear();
    auto& begin = objects_[b.begin];
    setOwnerGroup(header, b.record);
    setHandleGroup(header, begin.handle, 5);
    begin.groups = std::move(header);
    modified_ = true;
    return existing;
  }
  BlockDef def;
  def.name = name;
  // Block record (the release 2000 side of the block table).
  GroupList rec{Group::text(0, "BLOCK_RECORD"), Group::text(2, name)};
  def.record = setTableEntry("BLOCK_RECORD", rec);
  DrawingObject begin;
  begin.type = "BLOCK";
  begin.kind = ObjectKind::BlockBegin;
  setOwnerGroup(header, def.record);
  begin.groups = std::move(header);
  DrawingObject end;
  end.type = "ENDBLK";
  end.kind = ObjectKind::BlockEnd;
  end.groups = {Group::text(0, "ENDBLK"), Group::ref(330, def.record)};
  const Group* layer = findGroup(begin.groups, 8);
  end.groups.push_back(Group::text(8, layer && layer->str() ? *layer->str() : "0"));
  addSubclassMarkers(end.groups, ObjectKind::BlockEnd);
  def.begin = newObject(std::move(begin));
  def.end = newObject(std::move(end));
  int index = addBlock(std::move(def));
  objects_[blocks_[static_cast<size_t>(index)].begin].block = index;
  objects_[blocks_[static_cast<size_t>(index)].end].block = index;
  modified_ = true;
  return index;
}

// ---- Entities --------------------------------------------------------------------

ObjectId Drawing::appendEntity(int blockIndex, GroupList groups) {
  BlockDef& b = blocks_.at(static_cast<size_t>(blockIndex));
  DrawingObject o;
  o.type = groups.empty() || !groups[0].str() ? "" : *groups[0].str();
  o.kind = ObjectKind::Entity;
  o.block = blockIndex;
  o.position = static_cast<uint32_t>(b.entities.size());
  addSubclassMarkers(groups, ObjectKind::Entity);
  setOwnerGroup(groups, b.record);
  o.groups = std::move(groups);
  ObjectId id = newObject(std::move(o));
  blocks_[static_cast<size_t>(blockIndex)].entities.push_back(id);
  modified_ = true;
  return id;
}

ObjectId Drawing::firstEntity() const {
  for (int space : {modelSpace_, paperSpace_}) {
    if (space < 0) continue;
    for (ObjectId e : blocks_[static_cast<size_t>(space)].entities)
      if (!objects_[e].erased) return e;
  }
  return 0;
}

ObjectId Drawing::nextEntity(ObjectId id) const {
  const DrawingObject* o = object(id);
  if (!o || o->block < 0) return 0;
  if (o->kind == ObjectKind::BlockBegin) {
    for (ObjectId e : blocks_[static_cast<size_t>(o->block)].entities)
      if (!objects_[e].erased) return e;
    return 0;
  }
  if (o->kind != ObjectKind::Entity) return 0;
  const BlockDef& b = blocks_[static_cast<size_t>(o->block)];
  if (o->position >= b.entities.size() || b.entities[o->position] != id) return 0;
  for (size_t i = o->position + 1; i < b.entities.size(); ++i)
    if (!objects_[b.entities[i]].erased) return b.entities[i];
  if (o->block == modelSpace_ && paperSpace_ >= 0)
    for (ObjectId e : blocks_[static_cast<size_t>(paperSpace_)].entities)
      if (!objects_[e].erased) return e;
  return 0;
}

ObjectId Drawing::lastEntity() const {
  ObjectId best = 0;
  for (int space : {modelSpace_, paperSpace_}) {
    if (space < 0) continue;
    const auto& chain = blocks_[static_cast<size_t>(space)].entities;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto& e = objects_[*it];
      if (!e.erased && !e.subEntity) {
        best = std::max(best, *it);
        break;
      }
    }
  }
  return best;
}

std::vector<ObjectId> Drawing::drawingEntities() const {
  std::vector<ObjectId> out;
  for (int space : {modelSpace_, paperSpace_}) {
    if (space < 0) continue;
    for (ObjectId e : blocks_[static_cast<size_t>(space)].entities)
      if (!objects_[e].erased && !objects_[e].subEntity) out.push_back(e);
  }
  return out;
}

bool Drawing::erase(ObjectId id, bool erased) {
  DrawingObject* o = object(id);
  if (!o || o->kind != ObjectKind::Entity || o->subEntity || o->block < 0) return false;
  if (o->erased == erased) return false;
  const BlockDef& b = blocks_[static_cast<size_t>(o->block)];
  if (o->position >= b.entities.size() || b.entities[o->position] != id) return false;
  o->erased = erased;
  for (size_t i = o->position + 1; i < b.entities.size(); ++i) {
    auto& s = objects_[b.entities[i]];
    if (!s.subEntity) break;
    s.erased = erased;
  }
  modified_ = true;
  return true;
}

bool Drawing::definitionOpen() const { return pending_->blockOpen; }

void Drawing::abandonMake() { *pending_ = Pending{}; }

// Checks and completes an entity list as entmake does; false when the host
// cannot make it.
bool Drawing::prepareEntity(GroupList& g, bool forModify) {
  auto refuse = [this](std::string why) {
    makeProblem_ = std::move(why);
    return false;
  };
  if (g.empty() || g[0].code != 0 || !g[0].str() || g[0].str()->empty()) return refuse("the list names no type");
  std::string type = upperAscii(*g[0].str());
  if (type == "3DLINE") type = "LINE";  // the old name of a line in space
  g[0].value = type;
  // The host sets identity and owner; reactor and dictionary blocks are not
  // copied from a list.
  {
    GroupList out;
    out.reserve(g.size() + 8);
    for (size_t i = 0; i < g.size(); ++i) {
      int c = g[i].code;
      if (c == -1 || c == -2 || c == -3 || c == 5 || c == 330 || c == -4) continue;
      if (c == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
        while (++i < g.size() && g[i].code != 102) {}
        continue;
      }
      out.push_back(std::move(g[i]));
    }
    g = std::move(out);
  }
  for (const auto& r : kRequired)
    if (type == r.type)
      for (int c : r.codes)
        if (!findGroup(g, c)) return refuse("it has no group " + std::to_string(c));
  // Layer: a new name makes a new layer.
  Group* layer = findGroup(g, 8);
  if (!layer) {
    std::string cl = "0";
    auto it = variables_.find("CLAYER");
    if (it != variables_.end())
      if (auto* s = std::get_if<std::string>(&it->second)) cl = *s;
    if (!tableEntry("LAYER", cl)) cl = "0";
    g.insert(g.begin() + 1, Group::text(8, cl));
    layer = &g[1];
  }
  if (!layer->str()) return refuse("its layer is not a name");
  std::string layerName = *layer->str();
  if (!tableEntry("LAYER", layerName)) {
    if (!validSymbolName(layerName)) return refuse("\"" + layerName + "\" cannot name a layer");
    if (!ensureEntry("LAYER", layerName)) return refuse("layer \"" + layerName + "\" cannot be made");
  }
  if (const Group* lt = findGroup(g, 6)) {
    if (!lt->str() || !tableEntry("LTYPE", *lt->str()))
      return refuse("linetype \"" + groupText(g, 6) + "\" is not loaded");
  }
  if (isTextEntity(type)) {
    if (const Group* st = findGroup(g, 7)) {
      if (!st->str() || !tableEntry("STYLE", *st->str()))
        return refuse("text style \"" + groupText(g, 7) + "\" does not exist");
    }
  }
  if (type == "INSERT" || (type == "DIMENSION" && findGroup(g, 2))) {
    const Group* bn = findGroup(g, 2);
    if (!bn || !bn->str()) return refuse("it names no block");
    int b = findBlock(*bn->str());
    if (b < 0 || isLayoutBlockName(*bn->str())) return refuse("block \"" + *bn->str() + "\" does not exist");
    if (pending_->blockOpen && equalNoCase(groupText(pending_->blockHeader, 2), *bn->str()))
      return refuse("block \"" + *bn->str() + "\" would insert itself");
  }
  // Model space is the default; only paper space is marked.
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i].code == 67) {
      if (g[i].integer() == 0) g.erase(g.begin() + static_cast<long>(i));
      break;
    }
  if (type == "LWPOLYLINE") {
    int32_t n = 0;
    for (auto& x : g)
      if (x.code == 10)
        if (auto* p = std::get_if<GroupPoint>(&x.value)) {
          p->flat = true;
          ++n;
        }
    if (!forModify || !findGroup(g, 90)) {
      if (Group* cnt = findGroup(g, 90))
        cnt->value = n;
      else {
        // The vertex count and flags come before the first vertex.
        size_t at = g.size();
        for (size_t i = 0; i < g.size(); ++i)
          if (g[i].code == 10) {
            at = i;
            break;
          }
        g.insert(g.begin() + static_cast<long>(at), Group::longInt(90, n));
        if (!findGroup(g, 70)) g.insert(g.begin() + static_cast<long>(at + 1), Group::shortInt(70, 0));
      }
    }
  }
  // What the host fills in for a new entity.
  if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB") {
    std::string style = "Standard";
    auto it = variables_.find("TEXTSTYLE");
    if (it != variables_.end())
      if (auto* s = std::get_if<std::string>(&it->second))
        if (tableEntry("STYLE", *s)) style = *s;
    if (ObjectId sid = tableEntry("STYLE", style)) style = groupText(objects_[sid].groups, 2, style);
    addDefault(g, Group::real(50, 0.0));
    addDefault(g, Group::real(41, 1.0));
    addDefault(g, Group::real(51, 0.0));
    addDefault(g, Group::text(7, style));
    addDefault(g, Group::shortInt(71, 0));
    addDefault(g, Group::shortInt(72, 0));
    addDefault(g, Group::point(11, 0, 0, 0));
    if (type != "TEXT") addDefault(g, Group::shortInt(70, 0));
    addDefault(g, Group::shortInt(73, 0));
    if (type != "TEXT") addDefault(g, Group::shortInt(74, 0));
  } else if (type == "INSERT") {
    addDefault(g, Group::real(41, 1.0));
    addDefault(g, Group::real(42, 1.0));
    addDefault(g, Group::real(43, 1.0));
    addDefault(g, Group::real(50, 0.0));
    // One column and one row: a single insertion. A count of 0 says the
    // same in an entity list, but a DXF file states the counts, and readers
    // take 0 columns for an insertion of nothing.
    for (int code : {70, 71})
      if (Group* n = findGroup(g, code); n && n->integer() < 1) n->value = int16_t{1};
    addDefault(g, Group::shortInt(70, 1));
    addDefault(g, Group::shortInt(71, 1));
    addDefault(g, Group::real(44, 0.0));
    addDefault(g, Group::real(45, 0.0));
  } else if (type == "POINT") {
    addDefault(g, Group::real(50, 0.0));
  } else if (type == "POLYLINE") {
    if (!findGroup(g, 66)) g.insert(g.begin() + 2, Group::shortInt(66, 1));
    addDefault(g, Group::point(10, 0, 0, 0));
    addDefault(g, Group::shortInt(70, 0));
    addDefault(g, Group::real(40, 0.0));
    addDefault(g, Group::real(41, 0.0));
  } else if (type == "VERTEX") {
    addDefault(g, Group::real(40, 0.0));
    addDefault(g, Group::real(41, 0.0));
    addDefault(g, Group::real(42, 0.0));
    addDefault(g, Group::shortInt(70, 0));
    addDefault(g, Group::real(50, 0.0));
  } else if (type == "ELLIPSE") {
    addDefault(g, Group::real(41, 0.0));
    addDefault(g, Group::real(42, 2.0 * std::numbers::pi));
  } else if (type == "3DFACE") {
    addDefault(g, Group::shortInt(70, 0));
  }
  if (planarType(type) && !findGroup(g, 210)) addDefault(g, Group::point(210, 0, 0, 1));
  addSubclassMarkers(g, ObjectKind::Entity);
  return true;
}

namespace {

// A linetype table record as entmake takes it: a new name, plain dashes only
// (group 74 of 0), group 73 counting them; the flags, description,
// alignment and total length default as the LINETYPE command makes them.
// This is how a linetype of no dashes (a solid line under its own name) is
// made: the command's pattern prompt cannot express one.
std::optional<GroupList> linetypeRecord(const Drawing& d, const GroupList& groups) {
  const std::string name = groupText(groups, 2);
  if (!validSymbolName(name) || d.tableEntry("LTYPE", name)) return std::nullopt;
  std::vector<double> dashes;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.code == 74 && g.integer() != 0) return std::nullopt;
    if (g.code != 49) continue;
    if (!std::holds_alternative<double>(g.value) || !std::isfinite(g.number())) return std::nullopt;
    dashes.push_back(g.number());
  }
  if (const Group* count = findGroup(groups, 73); count && count->integer() != static_cast<int64_t>(dashes.size()))
    return std::nullopt;
  const Group* description = findGroup(groups, 3);
  if (description && !description->str()) return std::nullopt;
  double total = 0.0;
  for (double v : dashes) total += std::fabs(v);
  GroupList out{Group::text(0, "LTYPE"),
                Group::text(2, name),
                Group::shortInt(70, static_cast<int>(groupInt(groups, 70, 0))),
                Group::text(3, description ? *description->str() : std::string()),
                Group::shortInt(72, static_cast<int>(groupInt(groups, 72, 65))),
                Group::shortInt(73, static_cast<int>(dashes.size())),
                Group::real(40, total)};
  for (double v : dashes) {
    out.push_back(Group::real(49, v));
    out.push_back(Group::shortInt(74, 0));
  }
  return out;
}

}  // namespace

MakeResult Drawing::make(GroupList groups) {
  makeProblem_ = "the list cannot be made";
  if (groups.empty() || groups[0].code != 0 || !groups[0].str()) return MakeResult::Rejected;
  std::string type = upperAscii(*groups[0].str());
  Pending& p = *pending_;
  if (type == "LTYPE") {
    if (p.blockOpen || !p.complex.empty()) return MakeResult::Rejected;
    std::optional<GroupList> record = linetypeRecord(*this, groups);
    return record && setTableEntry("LTYPE", std::move(*record)) ? MakeResult::Made : MakeResult::Rejected;
  }
  if (type == "BLOCK") {
    if (p.blockOpen || !p.complex.empty()) return MakeResult::Rejected;
    std::string name = groupText(groups, 2);
    if (name.empty() || isLayoutBlockName(name)) return MakeResult::Rejected;
    bool anonymous = name[0] == '*';
    if (anonymous) {
      char letter = name.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[1]))) : 'U';
      if (!std::isalpha(static_cast<unsigned char>(letter))) return MakeResult::Rejected;
      p.anonymousLetter = letter;
    } else if (!validSymbolName(name)) {
      return MakeResult::Rejected;
    }
    GroupList header;
    for (auto& g : groups) {
      int c = g.code;
      if (c == -1 || c == -2 || c == 5 || c == 330 || c == 100 || c == 102) continue;
      if (c == 1 && !g.str()) return MakeResult::Rejected;
      header.push_back(std::move(g));
    }
    header[0].value = std::string("BLOCK");
    if (anonymous) {
      if (Group* f = findGroup(header, 70))
        f->value = static_cast<int16_t>(f->integer() | 1);
      else
        header.push_back(Group::shortInt(70, 1));
    }
    p.blockOpen = true;
    p.anonymous = anonymous;
    p.blockHeader = std::move(header);
    p.blockEntities.clear();
    return MakeResult::Made;
  }
  if (type == "ENDBLK") {
    if (!p.blockOpen || !p.complex.empty()) return MakeResult::Rejected;
    std::string name = groupText(p.blockHeader, 2);
    if (p.anonymous) {
      // Numbered across the process, so that no two definitions of a session
      // are ever answered with the same name (acedGetInput answers each once).
      static std::atomic<int> counter{0};
      do {
        name = std::string("*") + p.anonymousLetter + std::to_string(++counter);
      } while (findBlock(name) >= 0);
      findGroup(p.blockHeader, 2)->value = name;
      if (Group* d = findGroup(p.blockHeader, 3)) d->value = name;
    }
    int b = defineBlock(std::move(p.blockHeader));
    if (b < 0) {
      abandonMake();
      return MakeResult::Rejected;
    }
    ObjectId owner = 0;
    for (auto& [list, sub] : p.blockEntities) {
      bool isSub = sub;
      ObjectId id = appendEntity(b, std::move(list));
      if (isSub) {
        objects_[id].subEntity = true;
        setOwnerGroup(objects_[id].groups, owner);
      } else {
        owner = id;
      }
    }
    bool anonymous = p.anonymous;
    abandonMake();
    modified_ = true;
    if (anonymous) {
      lastAnonymous_ = name;
      return MakeResult::AnonymousDone;
    }
    return MakeResult::BlockDone;
  }
  return makeEntity(std::move(groups));
}

MakeResult Drawing::makeEntity(GroupList groups) {
  Pending& p = *pending_;
  std::string type = upperAscii(*groups[0].str());
  bool partOfComplex = type == "ATTRIB" || type == "VERTEX" || type == "SEQEND";
  if (partOfComplex) {
    makeProblem_ = "it does not follow an entity it can belong to";
    if (p.complex.empty()) return MakeResult::Rejected;
    std::string owner = *p.complex[0][0].str();
    if (type != "SEQEND" && !((type == "ATTRIB" && owner == "INSERT") || (type == "VERTEX" && owner == "POLYLINE")))
      return MakeResult::Rejected;
    // Sub-entities live where their owner lives.
    std::erase_if(groups, [](const Group& g) { return g.code == 67; });
    // A vertex that states no width has the polyline's default widths (a
    // DXF file leaves them out when they are the same).
    if (type == "VERTEX")
      for (int code : {40, 41})
        if (!findGroup(groups, code))
          if (const Group* w = findGroup(p.complex[0], code)) addDefault(groups, *w);
    if (!prepareEntity(groups, false)) return MakeResult::Rejected;
    p.complex.push_back(std::move(groups));
    if (type != "SEQEND") return MakeResult::Made;
    std::vector<GroupList> parts = std::move(p.complex);
    p.complex.clear();
    if (p.blockOpen) {
      for (size_t i = 0; i < parts.size(); ++i) p.blockEntities.emplace_back(std::move(parts[i]), i > 0);
      return MakeResult::Made;
    }
    bool paper = groupInt(parts[0], 67, 0) == 1;
    int space = paper ? paperSpace_ : modelSpace_;
    ObjectId ownerId = appendEntity(space, std::move(parts[0]));
    for (size_t i = 1; i < parts.size(); ++i) {
      ObjectId id = appendEntity(space, std::move(parts[i]));
      objects_[id].subEntity = true;
      setOwnerGroup(objects_[id].groups, ownerId);
    }
    return MakeResult::Made;
  }
  if (!p.complex.empty()) {
    makeProblem_ = "the " + *p.complex[0][0].str() + " before it was not ended";
    return MakeResult::Rejected;
  }
  if (type == "TABLE" || type == "SECTION" || type == "ENDSEC" || type == "EOF" || tableRecordClass(type) ||
      type == "DICTIONARY")
    return MakeResult::Rejected;
  if (!prepareEntity(groups, false)) return MakeResult::Rejected;
  if (type == "POLYLINE" || (type == "INSERT" && groupInt(groups, 66, 0) != 0)) {
    p.complex.push_back(std::move(groups));
    return MakeResult::Made;
  }
  if (p.blockOpen) {
    p.blockEntities.emplace_back(std::move(groups), false);
    return MakeResult::Made;
  }
  bool paper = groupInt(groups, 67, 0) == 1;
  appendEntity(paper ? paperSpace_ : modelSpace_, std::move(groups));
  return MakeResult::Made;
}

bool Drawing::modify(ObjectId id, GroupList groups) {
  DrawingObject* o = object(id);
  if (!o || o->erased) return false;
  if (o->kind == ObjectKind::Entity) {
    if (groups.empty() || groups[0].code != 0 || !groups[0].str() || !equalNoCase(*groups[0].str(), o->type))
      return false;
    GroupList old = o->groups;
    if (!prepareEntity(groups, true)) return false;
    // Identity and owner stay; a move between spaces is not an entmod.
    const Group* owner = nullptr;
    size_t end = identityEnd(old);
    for (size_t i = 1; i < end; ++i)
      if (old[i].code == 330) owner = &old[i];
    setOwnerGroup(groups, owner ? owner->refId() : 0);
    setHandleGroup(groups, o->handle, 5);
    // Reactors and the extension dictionary are the host's, not the list's.
    {
      GroupList braces;
      for (size_t i = 1; i < end; ++i)
        if (old[i].code == 102 && old[i].str() && !old[i].str()->empty() && (*old[i].str())[0] == '{') {
          braces.push_back(old[i]);
          while (++i < end) {
            braces.push_back(old[i]);
            if (old[i].code == 102) break;
          }
        }
      size_t at = groups.size() > 2 && groups[2].code == 5 ? 3 : 2;
      groups.insert(groups.begin() + static_cast<long>(std::min(at, groups.size())), braces.begin(), braces.end());
    }
    // Extended data of applications the list does not name stays.
    {
      auto sections = [](const GroupList& g) {
        std::vector<std::pair<std::string, GroupList>> out;
        for (size_t i = xdataStart(g); i < g.size(); ++i) {
          if (g[i].code == 1001) out.emplace_back(g[i].str() ? *g[i].str() : "", GroupList{});
          if (!out.empty()) out.back().second.push_back(g[i]);
        }
        return out;
      };
      auto given = sections(groups);
      for (auto& [app, data] : sections(old)) {
        bool named = false;
        for (const auto& s : given)
          if (equalNoCase(s.first, app)) named = true;
        if (!named) groups.insert(groups.end(), data.begin(), data.end());
      }
    }
    if (o->block == paperSpace_ && !o->subEntity && !findGroup(groups, 67)) {
      size_t at = 1;
      for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i].code == 100) {
          at = i + 1;
          break;
        }
      groups.insert(groups.begin() + static_cast<long>(at), Group::shortInt(67, 1));
    }
    if (o->block != paperSpace_) std::erase_if(groups, [](const Group& g) { return g.code == 67; });
    o = object(id);
    o->groups = std::move(groups);
    modified_ = true;
    return true;
  }
  if (o->kind == ObjectKind::TableEntry) {
    std::string oldName = groupText(o->groups, 2);
    if (!equalNoCase(groupText(groups, 2), oldName)) return false;
    return setTableEntry(o->type, std::move(groups)) == id;
  }
  return false;
}

// ---- Structure of a release 2000 drawing --------------------------------------------

void Drawing::completeStructure() {
  bool wasModified = modified_;
  for (const char* t : kTableNames) {
    if (table(t) && table(t)->header) continue;
    DrawingObject h;
    h.type = "TABLE";
    h.kind = ObjectKind::TableHeader;
    h.groups = {Group::text(0, "TABLE"), Group::text(2, t), Group::ref(330, 0), Group::text(100, "AcDbSymbolTable"),
                Group::shortInt(70, 0)};
    if (std::string_view(t) == "DIMSTYLE") h.groups.push_back(Group::text(100, "AcDbDimStyleTable"));
    setTableHeader(t, newObject(std::move(h)));
  }
  auto ensure = [&](const char* t, GroupList g) {
    if (!tableEntry(t, groupText(g, 2))) setTableEntry(t, std::move(g));
  };
  ensure("VPORT", {Group::text(0, "VPORT"),
                   Group::text(2, "*Active"),
                   Group::shortInt(70, 0),
                   Group::point(10, 0, 0, 0, true),
                   Group::point(11, 1, 1, 0, true),
                   Group::point(12, 0, 0, 0, true),
                   Group::point(13, 0, 0, 0, true),
                   Group::point(14, 0.5, 0.5, 0, true),
                   Group::point(15, 0.5, 0.5, 0, true),
                   Group::point(16, 0, 0, 1),
                   Group::point(17, 0, 0, 0),
                   Group::real(40, 10.0),
                   Group::real(41, 1.34),
                   Group::real(42, 50.0),
                   Group::real(43, 0.0),
                   Group::real(44, 0.0),
                   Group::real(50, 0.0),
                   Group::real(51, 0.0),
                   Group::shortInt(71, 0),
                   Group::shortInt(72, 100),
                   Group::shortInt(73, 1),
                   Group::shortInt(74, 3),
                   Group::shortInt(75, 0),
                   Group::shortInt(76, 0),
                   Group::shortInt(77, 0),
                   Group::shortInt(78, 0)});
  for (const char* lt : {"ByBlock", "ByLayer", "Continuous"})
    ensure("LTYPE", {Group::text(0, "LTYPE"), Group::text(2, lt), Group::shortInt(70, 0),
                     Group::text(3, std::string_view(lt) == "Continuous" ? "Solid line" : ""), Group::shortInt(72, 65),
                     Group::shortInt(73, 0), Group::real(40, 0.0)});
  ensure("LAYER", {Group::text(0, "LAYER"), Group::text(2, "0"), Group::shortInt(70, 0), Group::shortInt(62, 7),
                   Group::text(6, "Continuous")});
  ensure("STYLE", {Group::text(0, "STYLE"), Group::text(2, "Standard"), Group::shortInt(70, 0), Group::real(40, 0.0),
                   Group::real(41, 1.0), Group::real(50, 0.0), Group::shortInt(71, 0), Group::real(42, 0.2),
                   Group::text(3, "txt"), Group::text(4, "")});
  ensure("APPID", {Group::text(0, "APPID"), Group::text(2, "ACAD"), Group::shortInt(70, 0)});
  ensure("DIMSTYLE", {Group::text(0, "DIMSTYLE"), Group::text(2, "Standard"), Group::shortInt(70, 0)});

  // Model space and paper space blocks.
  auto ensureBlock = [&](const char* name, bool paper) {
    int b = findBlock(name);
    if (b < 0) {
      GroupList h{Group::text(0, "BLOCK"),   Group::text(8, "0"),  Group::text(2, name), Group::shortInt(70, 0),
                  Group::point(10, 0, 0, 0), Group::text(3, name), Group::text(1, "")};
      if (paper) h.insert(h.begin() + 1, Group::shortInt(67, 1));
      b = defineBlock(std::move(h));
    }
    return b;
  };
  modelSpace_ = ensureBlock("*Model_Space", false);
  paperSpace_ = ensureBlock("*Paper_Space", true);

  // Every block has its block record; BLOCK, ENDBLK and entities name it.
  for (size_t bi = 0; bi < blocks_.size(); ++bi) {
    BlockDef& b = blocks_[bi];
    if (b.erased) continue;
    if (!b.record || !isLive(b.record)) {
      // The record the BLOCK names, else the record of the same name.
      ObjectId rec = 0;
      if (b.begin)
        if (const Group* o = ownerGroup(objects_[b.begin].groups)) {
          const DrawingObject* r = object(o->refId());
          if (r && !r->erased && r->type == "BLOCK_RECORD") rec = o->refId();
        }
      if (!rec) rec = tableEntry("BLOCK_RECORD", b.name);
      if (!rec) rec = setTableEntry("BLOCK_RECORD", {Group::text(0, "BLOCK_RECORD"), Group::text(2, b.name)});
      blocks_[bi].record = rec;
    }
    BlockDef& bb = blocks_[bi];
    // Owners a file gave are kept as they were.
    for (ObjectId e : {bb.begin, bb.end})
      if (e) {
        objects_[e].block = static_cast<int>(bi);
        if (!ownerGroup(objects_[e].groups)) setOwnerGroup(objects_[e].groups, bb.record);
      }
  }

  // The objects every release 2000 drawing has.
  if (objectsSection_.empty()) {
    auto add = [&](std::string type, GroupList g) {
      DrawingObject o;
      o.type = type;
      o.kind = ObjectKind::Object;
      g.insert(g.begin(), Group::text(0, type));
      o.groups = std::move(g);
      ObjectId id = newObject(std::move(o));
      objectsSection_.push_back(id);
      return id;
    };
    auto dict = [](ObjectId owner) {
      return GroupList{Group::ref(330, owner), Group::text(100, "AcDbDictionary"), Group::shortInt(281, 1)};
    };
    ObjectId root = add("DICTIONARY", dict(0));
    ObjectId groups = add("DICTIONARY", dict(root));
    ObjectId layouts = add("DICTIONARY", dict(root));
    ObjectId mlstyles = add("DICTIONARY", dict(root));
    ObjectId plotsettings = add("DICTIONARY", dict(root));
    GroupList wd = dict(root);
    ObjectId plotstyles = add("ACDBDICTIONARYWDFLT", wd);
    ObjectId normal = add("ACDBPLACEHOLDER", {Group::ref(330, plotstyles)});
    auto& ps = objects_[plotstyles].groups;
    ps.push_back(Group::text(3, "Normal"));
    ps.push_back(Group::ref(350, normal));
    ps.push_back(Group::text(100, "AcDbDictionaryWithDefault"));
    ps.push_back(Group::ref(340, normal));
    ObjectId standard =
        add("MLINESTYLE",
            {Group::ref(330, mlstyles), Group::text(100, "AcDbMlineStyle"), Group::text(2, "Standard"),
             Group::shortInt(70, 0), Group::text(3, ""), Group::shortInt(62, 256), Group::real(51, 90.0),
             Group::real(52, 90.0), Group::shortInt(71, 2), Group::real(49, 0.5), Group::shortInt(62, 256),
             Group::text(6, "BYLAYER"), Group::real(49, -0.5), Group::shortInt(62, 256), Group::text(6, "BYLAYER")});
    objects_[mlstyles].groups.push_back(Group::text(3, "Standard"));
    objects_[mlstyles].groups.push_back(Group::ref(350, standard));
    auto layout = [&](const char* name, int tab, ObjectId record) {
      GroupList g{Group::ref(330, layouts),
                  Group::text(100, "AcDbPlotSettings"),
                  Group::text(1, ""),
                  Group::text(2, "none_device"),
                  Group::text(4, ""),
                  Group::text(6, ""),
                  Group::real(40, 0.0),
                  Group::real(41, 0.0),
                  Group::real(42, 0.0),
                  Group::real(43, 0.0),
                  Group::real(44, 0.0),
                  Group::real(45, 0.0),
                  Group::real(46, 0.0),
                  Group::real(47, 0.0),
                  Group::real(48, 0.0),
                  Group::real(49, 0.0),
                  Group::real(140, 0.0),
                  Group::real(141, 0.0),
                  Group::real(142, 1.0),
                  Group::real(143, 1.0),
                  Group::shortInt(70, 688),
                  Group::shortInt(72, 0),
                  Group::shortInt(73, 0),
                  Group::shortInt(74, 5),
                  Group::text(7, ""),
                  Group::shortInt(75, 16),
                  Group::real(147, 1.0),
                  Group::point(148, 0, 0),
                  Group::text(100, "AcDbLayout"),
                  Group::text(1, name),
                  Group::shortInt(70, 1),
                  Group::shortInt(71, tab),
                  Group::point(10, 0, 0, 0, true),
                  Group::point(11, 12, 9, 0, true),
                  Group::point(12, 0, 0, 0),
                  Group::point(14, 0, 0, 0),
                  Group::point(15, 0, 0, 0),
                  Group::real(146, 0.0),
                  Group::point(13, 0, 0, 0),
                  Group::point(16, 1, 0, 0),
                  Group::point(17, 0, 1, 0),
                  Group::shortInt(76, 0),
                  Group::ref(330, record)};
      // 148/149 are two reals, not a point.
      g.erase(std::find_if(g.begin(), g.end(), [](const Group& x) { return x.code == 148; }));
      auto at = std::find_if(g.begin(), g.end(), [](const Group& x) { return x.code == 147; });
      g.insert(at + 1, {Group::real(148, 0.0), Group::real(149, 0.0)});
      ObjectId id = add("LAYOUT", g);
      objects_[layouts].groups.push_back(Group::text(3, name));
      objects_[layouts].groups.push_back(Group::ref(350, id));
      return id;
    };
    ObjectId modelLayout = layout("Model", 0, blocks_[static_cast<size_t>(modelSpace_)].record);
    ObjectId paperLayout = layout("Layout1", 1, blocks_[static_cast<size_t>(paperSpace_)].record);
    auto& rg = objects_[root].groups;
    for (auto [name, id] : {std::pair{"ACAD_GROUP", groups},
                            {"ACAD_LAYOUT", layouts},
                            {"ACAD_MLINESTYLE", mlstyles},
                            {"ACAD_PLOTSETTINGS", plotsettings},
                            {"ACAD_PLOTSTYLENAME", plotstyles}}) {
      rg.push_back(Group::text(3, name));
      rg.push_back(Group::ref(350, id));
    }
    auto linkLayout = [&](int b, ObjectId lay) {
      auto& rec = objects_[blocks_[static_cast<size_t>(b)].record].groups;
      if (!findGroup(rec, 340)) rec.push_back(Group::ref(340, lay));
    };
    linkLayout(modelSpace_, modelLayout);
    linkLayout(paperSpace_, paperLayout);
  }
  modified_ = wasModified;
}

}  // namespace cad
