// ASCII DXF reading: releases 12 and 2000 to 2018.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cad/drawing/drawing.h"
#include "cad/drawing/subclass.h"
#include "cad/dxf/dxf_text.h"

namespace cad {

namespace {

struct Tag {
  int code = 0;
  std::string_view value;
  size_t line = 0;  // line of the group code
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A number that is the whole text, nothing before or after it.
template <typename T>
std::optional<T> wholeNumber(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The digits of a value: blanks around them and a leading '+' are allowed.
std::string_view numberText(std::string_view value) {
  std::string_view s = trim(value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

// The owner (330) in the identity part at the front of a list.
bool hasOwnerGroup(const GroupList& g) {
  for (size_t i = 1; i < g.size(); ++i) {
    int c = g[i].code;
    if (c == 330) return true;
    if (c == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
      while (++i < g.size() && g[i].code != 102) {}
      continue;
    }
    if (c != 5 && c != 105 && c != 360) return false;
  }
  return false;
}

class Reader {
 public:
  Reader(std::string_view text, const std::string& name, Drawing& d) : text_(text), name_(name), d_(d) {}

  void run();

 private:
  [[noreturn]] void fail(size_t line, const std::string& what) const {
    // The text quoted from the file may hold any byte: a terminal must never
    // receive them raw.
    throw DrawingFileError(name_ + ": line " + std::to_string(line) + ": " + dxf::escapeControls(what));
  }

  bool line(std::string_view& out) {
    if (pos_ >= text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    size_t end = nl == std::string_view::npos ? text_.size() : nl;
    out = text_.substr(pos_, end - pos_);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    ++lineNo_;
    return true;
  }

  // The next tag; false at the end of the text.
  bool next(Tag& t) {
    if (havePushed_) {
      t = pushed_;
      havePushed_ = false;
      return true;
    }
    std::string_view code;
    do {
      if (!line(code)) return false;
    } while (pos_ >= text_.size() && trim(code).empty());
    t.line = lineNo_;
    std::string_view c = trim(code);
    // Group codes are 16-bit numbers (binary DXF stores them in two bytes).
    const auto v = wholeNumber<int16_t>(c);
    if (!v) fail(lineNo_, "invalid group code \"" + std::string(c.substr(0, 40)) + "\"");
    t.code = *v;
    if (!line(t.value)) fail(lineNo_, "group " + std::to_string(*v) + " has no value");
    return true;
  }
  // Whether the first line that is not blank holds a group code: anything
  // else (a picture, an archive, a text) is not a drawing at all, and saying
  // "invalid group code" about it would only puzzle.
  bool startsWithGroupCode() const {
    size_t at = pos_;
    while (at < text_.size()) {
      size_t nl = text_.find('\n', at);
      if (nl == std::string_view::npos) nl = text_.size();
      const std::string_view c = trim(text_.substr(at, nl - at));
      if (!c.empty()) return wholeNumber<int>(c).has_value();
      at = nl + 1;
    }
    return true;  // an empty file: the reader says what it lacks
  }
  void push(const Tag& t) {
    pushed_ = t;
    havePushed_ = true;
  }
  // Whether the next tag names a header variable (group 9); reads nothing.
  bool nextIsVariable() {
    const size_t pos = pos_, lineNo = lineNo_;
    Tag t;
    const bool variable = next(t) && t.code == 9;
    pos_ = pos;
    lineNo_ = lineNo;
    return variable;
  }

  Tag need() {
    Tag t;
    if (!next(t)) fail(lineNo_, "unexpected end of file");
    return t;
  }

  double real(const Tag& t) {
    const std::string_view s = numberText(t.value);
    const auto v = wholeNumber<double>(s);
    if (!v)
      fail(t.line + 1, "group " + std::to_string(t.code) + ": invalid number \"" + std::string(s.substr(0, 40)) + "\"");
    return *v;
  }
  int64_t integer(const Tag& t) {
    if (const auto v = wholeNumber<int64_t>(numberText(t.value))) return *v;
    // Some writers put reals into integer groups; a real that no integer
    // holds is as invalid as any other text.
    const double d = real(t);
    if (!(d > -9.2e18 && d < 9.2e18))
      fail(t.line + 1, "group " + std::to_string(t.code) + ": number out of range \"" +
                           std::string(numberText(t.value).substr(0, 40)) + "\"");
    return static_cast<int64_t>(d);
  }
  std::string text(std::string_view raw) const { return legacy_ ? dxf::decodeLegacy(raw) : dxf::decodeUtf8(raw); }

  // The value of a tag (points take their y and z tags).
  Group group(const Tag& t) {
    int c = t.code;
    if (isPointCode(c)) {
      Tag y;
      if (next(y)) {
        if (y.code == c + 10) {
          GroupPoint p;
          p.xyz[0] = real(t);
          p.xyz[1] = real(y);
          Tag z;
          if (next(z)) {
            if (z.code == c + 20)
              p.xyz[2] = real(z);
            else {
              push(z);
              p.flat = true;
            }
          } else {
            p.flat = true;
          }
          return {c, p};
        }
        push(y);
      }
      return {c, real(t)};
    }
    switch (groupType(c)) {
      case GroupType::String: return {c, text(t.value)};
      case GroupType::Handle: return {c, std::string(trim(t.value))};  // written as read
      case GroupType::Short: {
        int64_t v = integer(t);
        if (v >= -32768 && v <= 32767) return {c, static_cast<int16_t>(v)};
        return {c, static_cast<int32_t>(v)};
      }
      case GroupType::Long: {
        int64_t v = integer(t);
        if (v >= INT32_MIN && v <= INT32_MAX) return {c, static_cast<int32_t>(v)};
        if (v > INT32_MAX && v <= static_cast<int64_t>(UINT32_MAX))
          return {c, static_cast<int32_t>(static_cast<uint32_t>(v))};
        return {c, v};
      }
      case GroupType::Int64: return {c, integer(t)};
      case GroupType::Real: return {c, real(t)};
      case GroupType::Ref: {
        uint64_t h = 0;
        if (dxf::parseHex(t.value, h)) return {c, ObjectRef{0, h}};
        // Some writers put a name or nothing where a handle belongs: nothing
        // is no reference, a name is kept as it was written.
        if (trim(t.value).empty()) return {c, ObjectRef{0, 0}};
        return {c, text(t.value)};
      }
      case GroupType::Binary: {
        std::string_view s = trim(t.value);
        if (s.size() % 2) fail(t.line + 1, "group " + std::to_string(c) + ": invalid binary data");
        BinaryData b;
        b.bytes.reserve(s.size() / 2);
        for (size_t i = 0; i < s.size(); i += 2) {
          uint64_t byte = 0;
          if (!dxf::parseHex(s.substr(i, 2), byte))
            fail(t.line + 1, "group " + std::to_string(c) + ": invalid binary data");
          b.bytes += static_cast<char>(byte);
        }
        return {c, std::move(b)};
      }
      case GroupType::Point: break;
    }
    return {c, text(t.value)};
  }

  // Groups of one object: from its (0 . type) tag up to the next code 0.
  GroupList object(const Tag& first, uint64_t& handle) {
    GroupList g;
    g.reserve(16);
    g.push_back(Group::text(0, upperType(first.value)));
    handle = 0;
    Tag t;
    while (next(t)) {
      if (t.code == 0) {
        push(t);
        break;
      }
      if (t.code == 999) continue;  // comment
      g.push_back(group(t));
      if ((t.code == 5 || t.code == 105) && handle == 0) {
        uint64_t h = 0;
        if (dxf::parseHex(t.value, h)) handle = h;
      }
    }
    // entget shows the owner before the handle.
    if (g.size() > 2 && (g[1].code == 5 || g[1].code == 105) && g[2].code == 330) std::swap(g[1], g[2]);
    return g;
  }

  // Decoded as any text is: the writer encodes a type as it does a text.
  std::string upperType(std::string_view v) const { return upperAscii(text(trim(v))); }
  // The next object of a section or table, and its type: each one starts
  // with its group 0.
  std::string nextType(Tag& t, const std::string& where) {
    t = need();
    if (t.code != 0) fail(t.line, "expected group 0 in " + where);
    return upperType(t.value);
  }

  ObjectId add(GroupList g, ObjectKind kind, uint64_t handle) {
    DrawingObject o;
    o.type = *g[0].str();
    o.kind = kind;
    o.handle = handle;
    o.groups = std::move(g);
    return d_.newObject(std::move(o), false);
  }

  void header();
  void classes();
  void tables();
  void blocks();
  void entities();
  void objects();
  void skipSection();
  // Places an entity into a block chain, tracking complex entities.
  void placeEntity(ObjectId id, int block);
  void finish();
  void ensureSpaces(int& model, int& paper);

  std::string_view text_;
  size_t pos_ = 0;
  size_t lineNo_ = 0;
  bool havePushed_ = false;
  Tag pushed_;
  const std::string& name_;
  Drawing& d_;
  bool legacy_ = true;    // before release 2007: code page text
  bool release12 = true;  // no subclass markers in the file
  ObjectId complexOwner_ = 0;
  std::vector<ObjectId> entityIds_;
};

void Reader::run() {
  // A binary file starts with a 22-byte sentinel: a program name, then
  // "Binary DXF", CR LF, SUB and NUL.
  static constexpr std::string_view kBinaryTail("Binary DXF\r\n\x1a\0", 14);
  if (text_.size() >= 22 && text_.substr(8, 14) == kBinaryTail)
    throw DrawingFileError(name_ + ": binary DXF is not supported; save the drawing as ASCII DXF");
  if (text_.substr(0, 3) == "VEK" && text_.find("Vekmar Symbol Library Format") < 40)
    throw DrawingFileError(name_ + " is not a DXF drawing (it is a .VEK library: use vektool or vekdef)");
  // A byte order mark of a UTF-8 file.
  if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  if (!startsWithGroupCode()) throw DrawingFileError(name_ + " is not a DXF drawing");
  Tag t;
  bool any = false;
  while (next(t)) {
    if (t.code == 999) continue;
    if (t.code != 0) fail(t.line, "expected group 0, found group " + std::to_string(t.code));
    std::string v = upperType(t.value);
    if (v == "EOF") break;
    if (v != "SECTION") fail(t.line, "expected SECTION, found \"" + std::string(trim(t.value).substr(0, 40)) + "\"");
    Tag n = need();
    if (n.code != 2) fail(n.line, "section without a name");
    std::string section = upperType(n.value);
    any = true;
    if (section == "HEADER")
      header();
    else if (section == "CLASSES")
      classes();
    else if (section == "TABLES")
      tables();
    else if (section == "BLOCKS")
      blocks();
    else if (section == "ENTITIES")
      entities();
    else if (section == "OBJECTS")
      objects();
    else
      skipSection();
  }
  if (!any) fail(lineNo_, "no DXF sections found");
  finish();
}

void Reader::skipSection() {
  Tag t;
  while (true) {
    t = need();
    if (t.code == 0 && upperType(t.value) == "ENDSEC") return;
  }
}

void Reader::header() {
  auto& vars = d_.variables();
  auto& codes = d_.variableCodes();
  Tag t;
  std::string name;
  bool have = false;
  while (true) {
    t = need();
    if (t.code == 0) {
      if (upperType(t.value) != "ENDSEC") fail(t.line, "HEADER section not closed by ENDSEC");
      // A widely used DXF library closes the section once too early and
      // goes on with its variables up to a second ENDSEC; other programs
      // read them as the section's, and so does this one.
      if (!nextIsVariable()) return;
      continue;
    }
    if (t.code == 9) {
      // Decoded as any text is, so that a name the writer had to encode
      // reads back as it was.
      const std::string decoded = text(trim(t.value));
      std::string_view n = decoded;
      if (!n.empty() && n.front() == '$') n.remove_prefix(1);
      name = upperAscii(std::string(n));
      have = false;
      continue;
    }
    if (name.empty() || have) {
      if (name.empty()) fail(t.line, "HEADER value without a variable name");
      group(t);  // further values of the same variable are not kept
      continue;
    }
    if (t.code < 0) {
      // No variable has such a value (and the sign of a kept code marks a
      // flat point): it is not kept.
      group(t);
      have = true;
      continue;
    }
    Group g = group(t);
    have = true;
    VariableValue v;
    int code = g.code;
    if (auto* p = g.pt()) {
      v = p->xyz;
      if (p->flat) code = -code;
    } else if (auto* s = g.str()) {
      v = *s;
    } else if (auto* sh = std::get_if<int16_t>(&g.value)) {
      v = *sh;
    } else if (auto* l = std::get_if<int32_t>(&g.value)) {
      v = *l;
    } else if (auto* r = std::get_if<double>(&g.value)) {
      v = *r;
    } else if (auto* ref = std::get_if<ObjectRef>(&g.value)) {
      std::string h;
      dxf::appendHex(h, ref->dangling);
      v = h;
    } else {
      continue;  // 64-bit values have no variable type
    }
    if (name == "ACADVER") {
      if (auto* s = std::get_if<std::string>(&v)) {
        std::string ver = upperAscii(*s);
        legacy_ = ver < "AC1021";
        release12 = ver <= "AC1009";
      }
    }
    vars[name] = v;
    codes[name] = code;
  }
}

void Reader::classes() {
  Tag t;
  while (true) {
    const std::string v = nextType(t, "CLASSES");
    if (v == "ENDSEC") return;
    uint64_t h;
    d_.classes().push_back(object(t, h));
  }
}

void Reader::tables() {
  Tag t;
  while (true) {
    const std::string v = nextType(t, "TABLES");
    if (v == "ENDSEC") return;
    if (v != "TABLE") fail(t.line, "expected TABLE, found \"" + v + "\"");
    uint64_t h;
    GroupList head = object(t, h);
    std::string tname = upperAscii(groupText(head, 2));
    if (tname.empty()) fail(t.line, "TABLE without a name");
    if (!findGroup(head, 100)) {
      // A release 12 table head.
      GroupList g{Group::text(0, "TABLE"), Group::text(2, tname)};
      if (const Group* hg = findGroup(head, 5)) g.push_back(*hg);
      g.push_back(Group::ref(330, 0));
      g.push_back(Group::text(100, "AcDbSymbolTable"));
      g.push_back(Group::shortInt(70, static_cast<int>(groupInt(head, 70, 0))));
      head = std::move(g);
    }
    ObjectId headId = add(std::move(head), ObjectKind::TableHeader, h);
    if (d_.tableHeader(tname) == 0) d_.setTableHeader(tname, headId);
    while (true) {
      Tag e;
      const std::string type = nextType(e, "table " + tname);
      if (type == "ENDTAB") break;
      if (type == "ENDSEC" || type == "TABLE") fail(e.line, "table " + tname + " not closed by ENDTAB");
      uint64_t eh;
      GroupList g = object(e, eh);
      if (release12) addSubclassMarkers(g, ObjectKind::TableEntry);
      ObjectId id = add(std::move(g), ObjectKind::TableEntry, eh);
      d_.addToTable(tname, id);
    }
  }
}

void Reader::placeEntity(ObjectId id, int block) {
  DrawingObject* o = d_.object(id);
  BlockDef& b = d_.block(block);
  o->block = block;
  o->position = static_cast<uint32_t>(b.entities.size());
  const std::string& type = o->type;
  if (complexOwner_) {
    if (type == "ATTRIB" || type == "VERTEX" || type == "SEQEND") {
      o->subEntity = true;
      if (type == "SEQEND") complexOwner_ = 0;
    } else {
      complexOwner_ = 0;  // a complex entity without SEQEND
    }
  }
  if (!o->subEntity) {
    if (type == "POLYLINE" || (type == "INSERT" && groupInt(o->groups, 66, 0) != 0)) complexOwner_ = id;
  }
  b.entities.push_back(id);
  entityIds_.push_back(id);
}

void Reader::blocks() {
  Tag t;
  int current = -1;
  while (true) {
    const std::string type = nextType(t, "BLOCKS");
    if (type == "ENDSEC") {
      if (current >= 0) fail(t.line, "block not closed by ENDBLK");
      return;
    }
    uint64_t h;
    GroupList g = object(t, h);
    if (type == "BLOCK") {
      if (current >= 0) fail(t.line, "BLOCK inside a block definition");
      std::string name = groupText(g, 2);
      if (name.empty()) fail(t.line, "BLOCK without a name");
      if (equalNoCase(name, "$MODEL_SPACE")) name = "*Model_Space";
      if (equalNoCase(name, "$PAPER_SPACE")) name = "*Paper_Space";
      findGroup(g, 2)->value = name;
      if (Group* d = findGroup(g, 3); d && d->str() && d->str()->size() > 1 && (*d->str())[0] == '$') d->value = name;
      if (release12) addSubclassMarkers(g, ObjectKind::BlockBegin);
      BlockDef def;
      def.name = name;
      def.begin = add(std::move(g), ObjectKind::BlockBegin, h);
      current = d_.addBlock(std::move(def));
      d_.object(d_.block(current).begin)->block = current;
      complexOwner_ = 0;
      continue;
    }
    if (type == "ENDBLK") {
      if (current < 0) fail(t.line, "ENDBLK without BLOCK");
      if (release12) addSubclassMarkers(g, ObjectKind::BlockEnd);
      ObjectId end = add(std::move(g), ObjectKind::BlockEnd, h);
      d_.object(end)->block = current;
      d_.block(current).end = end;
      current = -1;
      continue;
    }
    if (current < 0) fail(t.line, "entity " + type + " outside a block definition");
    if (release12) addSubclassMarkers(g, ObjectKind::Entity);
    placeEntity(add(std::move(g), ObjectKind::Entity, h), current);
  }
}

void Reader::ensureSpaces(int& model, int& paper) {
  model = d_.findBlock("*Model_Space");
  paper = d_.findBlock("*Paper_Space");
  auto ensure = [&](int& b, const char* name, bool isPaper) {
    if (b >= 0) return;
    BlockDef def;
    def.name = name;
    GroupList h{Group::text(0, "BLOCK"),   Group::text(8, "0"),  Group::text(2, name), Group::shortInt(70, 0),
                Group::point(10, 0, 0, 0), Group::text(3, name), Group::text(1, "")};
    if (isPaper) h.insert(h.begin() + 1, Group::shortInt(67, 1));
    addSubclassMarkers(h, ObjectKind::BlockBegin);
    def.begin = add(std::move(h), ObjectKind::BlockBegin, 0);
    GroupList e{Group::text(0, "ENDBLK"), Group::text(8, "0")};
    addSubclassMarkers(e, ObjectKind::BlockEnd);
    def.end = add(std::move(e), ObjectKind::BlockEnd, 0);
    b = d_.addBlock(std::move(def));
    d_.object(d_.block(b).begin)->block = b;
    d_.object(d_.block(b).end)->block = b;
  };
  ensure(model, "*Model_Space", false);
  ensure(paper, "*Paper_Space", true);
  d_.setSpaces(model, paper);
}

void Reader::entities() {
  int model = -1, paper = -1;
  ensureSpaces(model, paper);
  complexOwner_ = 0;
  int lastSpace = model;
  Tag t;
  while (true) {
    const std::string type = nextType(t, "ENTITIES");
    if (type == "ENDSEC") return;
    uint64_t h;
    GroupList g = object(t, h);
    if (release12) addSubclassMarkers(g, ObjectKind::Entity);
    bool sub = complexOwner_ && (type == "ATTRIB" || type == "VERTEX" || type == "SEQEND");
    int space = sub ? lastSpace : (groupInt(g, 67, 0) == 1 ? paper : model);
    lastSpace = space;
    placeEntity(add(std::move(g), ObjectKind::Entity, h), space);
  }
}

void Reader::objects() {
  Tag t;
  while (true) {
    const std::string type = nextType(t, "OBJECTS");
    if (type == "ENDSEC") return;
    uint64_t h;
    GroupList g = object(t, h);
    d_.objectsSection().push_back(add(std::move(g), ObjectKind::Object, h));
  }
}

void Reader::finish() {
  int model = -1, paper = -1;
  ensureSpaces(model, paper);
  uint64_t seed = 0;
  auto it = d_.variables().find("HANDSEED");
  if (it != d_.variables().end())
    if (auto* s = std::get_if<std::string>(&it->second)) dxf::parseHex(*s, seed);
  d_.setNextHandle(seed);
  d_.assignMissingHandles();
  // References: handles to object ids.
  for (size_t id = 1; id < d_.objectCount(); ++id) {
    for (auto& g : d_.object(static_cast<ObjectId>(id))->groups) {
      auto* r = std::get_if<ObjectRef>(&g.value);
      if (!r || r->id || !r->dangling) continue;
      if (ObjectId target = d_.byHandle(r->dangling)) *r = ObjectRef{target, 0};
    }
  }
  // Block records for blocks, owners for entities that do not name one.
  d_.completeStructure();
  for (size_t bi = 0; bi < d_.blockCount(); ++bi) {
    const BlockDef& b = d_.block(static_cast<int>(bi));
    ObjectId owner = 0;
    for (ObjectId e : b.entities) {
      DrawingObject* o = d_.object(e);
      if (!o->subEntity) owner = e;
      if (!hasOwnerGroup(o->groups))
        o->groups.insert(o->groups.begin() + 1, Group::ref(330, o->subEntity ? owner : b.record));
    }
  }
  // A layer, linetype or text style that entities name but the tables lack
  // is made, as other programs make it when they read such a file (some
  // writers leave the tables to the reader), and as inserting the file as a
  // block makes it: the drawing is not left referring to nothing.
  auto ensure = [this](std::string_view table, const Group* g) {
    if (!g || !g->str()) return;
    const std::string& name = *g->str();
    if (table == "LTYPE" && (equalNoCase(name, "BYLAYER") || equalNoCase(name, "BYBLOCK"))) return;
    d_.ensureEntry(table, name);
  };
  for (size_t bi = 0; bi < d_.blockCount(); ++bi) {
    for (ObjectId e : d_.block(static_cast<int>(bi)).entities) {
      const DrawingObject* o = d_.object(e);
      ensure("LAYER", findGroup(o->groups, 8));
      ensure("LTYPE", findGroup(o->groups, 6));
      if (isTextEntity(o->type)) ensure("STYLE", findGroup(o->groups, 7));
    }
  }
  for (ObjectId e : d_.tableEntries("LAYER")) ensure("LTYPE", findGroup(d_.object(e)->groups, 6));
  // Release 12 tables: entries name their table.
  for (const char* tn : kTableNames) {
    ObjectId head = d_.tableHeader(tn);
    for (ObjectId e : d_.tableEntries(tn)) {
      DrawingObject* o = d_.object(e);
      if (!hasOwnerGroup(o->groups)) o->groups.insert(o->groups.begin() + 1, Group::ref(330, head));
    }
  }
  d_.reindexTables();
  d_.rebuildBlockIndex();
  d_.setModified(false);
}

}  // namespace

std::unique_ptr<Drawing> Drawing::readDxfText(std::string_view text, const std::string& name) {
  auto d = std::make_unique<Drawing>(Bare{});
  Reader r(text, name, *d);
  r.run();
  return d;
}

std::unique_ptr<Drawing> Drawing::readDxf(const std::string& path) {
  // A folder opens like a file here and then claims an absurd length.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw DrawingFileError(path + " is a directory");
  if (!std::filesystem::exists(path, ec) && !ec) throw DrawingFileError(path + ": no such file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DrawingFileError(path + ": cannot open the file");
  std::string text;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) throw DrawingFileError(path + ": cannot read the file");
  text.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in) throw DrawingFileError(path + ": cannot read the file");
  return readDxfText(text, path);
}

}  // namespace cad
