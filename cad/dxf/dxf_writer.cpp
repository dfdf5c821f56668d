// ASCII DXF writing: release 2000 (AC1015), or release 12 (AC1009).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "cad/drawing/drawing.h"
#include "cad/dxf/dxf_text.h"
#include "cad/dxf/replace_file.h"

namespace cad {

namespace {

// Variables of the session that are not drawing file variables.
bool sessionOnly(const std::string& name) {
  static const std::set<std::string, NoCaseLess> kNames = {
      "ACADVER", "HANDSEED", "DWGNAME", "DWGPREFIX", "DWGTITLED", "DBMOD", "CMDACTIVE", "ERRNO",
      "CMDECHO", "EXPERT",   "CMDDIA",  "CVPORT",    "DATE",      "CDATE", "HANDLING",  "REGENMODE"};
  return kNames.count(name) > 0;
}

// Group code of a variable that was not read from a file.
int variableCode(const std::string& name, const VariableValue& v) {
  static const std::map<std::string, int, NoCaseLess> kCodes = {
      {"CLAYER", 8},          {"CELTYPE", 6},     {"TEXTSTYLE", 7},   {"DIMSTYLE", 2},    {"DIMTXSTY", 7},
      {"UCSNAME", 2},         {"PUCSNAME", 2},    {"CMLSTYLE", 2},    {"DWGCODEPAGE", 3}, {"CECOLOR", 62},
      {"ANGBASE", 50},        {"LIMMIN", -10},    {"LIMMAX", -10},    {"PLIMMIN", -10},   {"PLIMMAX", -10},
      {"VIEWCTR", -10},       {"SNAPBASE", -10},  {"SNAPUNIT", -10},  {"GRIDUNIT", -10},  {"UCSORGTOP", 10},
      {"FINGERPRINTGUID", 2}, {"VERSIONGUID", 2}, {"SPLINESEGS", 70}, {"CELWEIGHT", 370}};
  auto it = kCodes.find(name);
  if (it != kCodes.end()) return it->second;
  switch (v.index()) {
    case 0: return 70;
    case 1: return 90;
    case 2: return 40;
    case 3: return 1;
    default: return 10;
  }
}

class Writer {
 public:
  Writer(const Drawing& d, int release) : d_(d), r12_(release == 12) { out_.reserve(1 << 20); }
  std::string run();

 private:
  void code(int c) {
    char buf[8];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, c);
    size_t n = static_cast<size_t>(p - buf);
    for (size_t i = n; i < 3; ++i) out_ += ' ';
    out_.append(buf, n);
    out_ += '\n';
  }
  void str(int c, std::string_view s) {
    code(c);
    dxf::appendEncoded(out_, s);
    out_ += '\n';
  }
  void integer(int c, int64_t v) {
    code(c);
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, static_cast<size_t>(p - buf));
    out_ += '\n';
  }
  void real(int c, double v) {
    code(c);
    if (!std::isfinite(v)) v = 0.0;
    char buf[40];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, static_cast<size_t>(p - buf));
    out_ += s;
    if (s.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    out_ += '\n';
  }
  void handle(int c, uint64_t h) {
    code(c);
    dxf::appendHex(out_, h);
    out_ += '\n';
  }
  uint64_t refHandle(const ObjectRef& r) const {
    if (r.id) {
      const DrawingObject* o = d_.object(r.id);
      return o && !o->erased ? o->handle : 0;
    }
    return r.dangling;
  }
  void group(const Group& g) {
    const int c = g.code;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (c == 5 || c == 105) {
              code(c);
              out_ += v;
              out_ += '\n';
            } else {
              str(c, v);
            }
          } else if constexpr (std::is_same_v<T, double>) {
            real(c, v);
          } else if constexpr (std::is_same_v<T, GroupPoint>) {
            real(c, v.xyz[0]);
            real(c + 10, v.xyz[1]);
            if (!v.flat) real(c + 20, v.xyz[2]);
          } else if constexpr (std::is_same_v<T, ObjectRef>) {
            handle(c, refHandle(v));
          } else if constexpr (std::is_same_v<T, BinaryData>) {
            code(c);
            static const char* hex = "0123456789ABCDEF";
            for (unsigned char b : v.bytes) {
              out_ += hex[b >> 4];
              out_ += hex[b & 15];
            }
            out_ += '\n';
          } else {
            integer(c, static_cast<int64_t>(v));
          }
        },
        g.value);
  }

  // Groups as the file holds them: the handle before the owner.
  void object(const GroupList& g) {
    size_t n = g.size();
    if (n > 2 && g[1].code == 330 && (g[2].code == 5 || g[2].code == 105)) {
      group(g[0]);
      group(g[2]);
      group(g[1]);
      for (size_t i = 3; i < n; ++i) group(g[i]);
      return;
    }
    for (const auto& x : g) group(x);
  }

  // A release 12 file knows no markers, owners, references or newer groups.
  static bool keepR12(const Group& g, const std::string& type) {
    int c = g.code;
    if (c == 5 || c >= 1000) return true;
    if (c == 100 || c == 102 || c == 105) return false;
    if (groupType(c) == GroupType::Ref) return false;
    if (c < 100) {
      if (type == "LTYPE" && (c == 74 || c == 75 || c == 9 || c == 46 || c == 44 || c == 45 || c == 50)) return false;
      return true;
    }
    if (type == "DIMSTYLE" && c >= 140 && c < 180) return true;
    if (c >= 210 && c < 240) return true;
    return false;
  }
  void objectR12(const GroupList& g) {
    const std::string type = g.empty() || !g[0].str() ? "" : *g[0].str();
    // Braced groups ({ACAD_REACTORS ... }) go with their contents.
    for (size_t i = 0; i < g.size(); ++i) {
      if (g[i].code == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
        while (++i < g.size() && g[i].code != 102) {}
        continue;
      }
      if (type == "DIMSTYLE" && g[i].code == 105) {
        group(g[i]);
        continue;
      }
      if (keepR12(g[i], type)) group(g[i]);
    }
  }

  void header();
  void classes();
  void tables();
  void blocks();
  void entities();
  void objectsSection();
  void entity(ObjectId id);
  void lwpolylineR12(const DrawingObject& o);

  const Drawing& d_;
  bool r12_;
  std::string out_;
};

std::string Writer::run() {
  header();
  if (!r12_) classes();
  tables();
  blocks();
  entities();
  if (!r12_) objectsSection();
  str(0, "EOF");
  return std::move(out_);
}

void Writer::header() {
  str(0, "SECTION");
  str(2, "HEADER");
  str(9, "$ACADVER");
  str(1, r12_ ? "AC1009" : "AC1015");
  const auto& vars = d_.variables();
  const auto& codes = d_.variableCodes();
  auto write = [&](const std::string& name, const VariableValue& v) {
    auto it = codes.find(name);
    int c = it != codes.end() && it->second != 0 ? it->second : variableCode(name, v);
    bool flat = c < 0;
    if (flat) c = -c;
    str(9, "$" + name);
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            group(Group::text(c, x));  // as in an object: a handle as it was read
          } else if constexpr (std::is_same_v<T, double>) {
            real(c, x);
          } else if constexpr (std::is_same_v<T, Point3>) {
            if (!isPointCode(c)) c = 10;
            real(c, x[0]);
            real(c + 10, x[1]);
            if (!flat) real(c + 20, x[2]);
          } else {
            integer(c, x);
          }
        },
        v);
  };
  for (const auto& [name, v] : vars) {
    if (sessionOnly(name)) continue;
    // A string variable under a numeric code (or the reverse) would be
    // unreadable: write it under the code its value type takes.
    write(name, v);
  }
  if (r12_) {
    str(9, "$HANDLING");
    integer(70, 1);
  }
  str(9, "$HANDSEED");
  handle(5, d_.nextHandle());
  str(0, "ENDSEC");
}

void Writer::classes() {
  str(0, "SECTION");
  str(2, "CLASSES");
  for (const auto& c : d_.classes()) object(c);
  str(0, "ENDSEC");
}

void Writer::tables() {
  str(0, "SECTION");
  str(2, "TABLES");
  for (const char* t : kTableNames) {
    if (r12_ && std::strcmp(t, "BLOCK_RECORD") == 0) continue;
    const auto& entries = d_.tableEntries(t);
    int live = 0;
    for (ObjectId e : entries)
      if (d_.isLive(e)) ++live;
    const DrawingObject* head = d_.object(d_.tableHeader(t));
    if (r12_ || !head) {
      str(0, "TABLE");
      str(2, t);
      if (!r12_) {
        handle(5, 0);
        handle(330, 0);
        str(100, "AcDbSymbolTable");
      }
      integer(70, live);
    } else {
      for (const auto& g : head->groups) {
        if (g.code == 70)
          integer(70, std::max<int64_t>(live, g.integer()));
        else
          group(g);
      }
    }
    for (ObjectId e : entries) {
      const DrawingObject* o = d_.object(e);
      if (!o || o->erased) continue;
      if (r12_)
        objectR12(o->groups);
      else
        object(o->groups);
    }
    str(0, "ENDTAB");
  }
  str(0, "ENDSEC");
}

void Writer::entity(ObjectId id) {
  const DrawingObject* o = d_.object(id);
  if (!o || o->erased) return;
  if (!r12_) {
    object(o->groups);
    return;
  }
  static const std::set<std::string> kR12 = {"LINE",   "POINT",  "CIRCLE", "ARC",      "TRACE",     "SOLID",
                                             "TEXT",   "SHAPE",  "INSERT", "ATTDEF",   "ATTRIB",    "POLYLINE",
                                             "VERTEX", "SEQEND", "3DFACE", "VIEWPORT", "DIMENSION", "3DLINE"};
  if (o->type == "LWPOLYLINE") {
    lwpolylineR12(*o);
    return;
  }
  if (!kR12.count(o->type)) return;  // no release 12 form
  objectR12(o->groups);
}

// A light-weight polyline as the POLYLINE, VERTEX..., SEQEND of release 12.
void Writer::lwpolylineR12(const DrawingObject& o) {
  const GroupList& g = o.groups;
  std::string layer = groupText(g, 8, "0");
  auto common = [&] {
    for (const auto& x : g)
      if (x.code == 8 || x.code == 6 || x.code == 62 || x.code == 67) group(x);
  };
  str(0, "POLYLINE");
  common();
  integer(66, 1);
  const Group* elev = findGroup(g, 38);
  code(10);
  out_ += "0.0\n";
  code(20);
  out_ += "0.0\n";
  real(30, elev ? elev->number() : 0.0);
  integer(70, groupInt(g, 70, 0) & 1);
  if (const Group* w = findGroup(g, 43)) {
    real(40, w->number());
    real(41, w->number());
  }
  if (const Group* n = findGroup(g, 210)) group(*n);
  // Vertex groups follow each 10.
  bool open = false;
  double start = 0, end = 0, bulge = 0;
  const GroupPoint* p = nullptr;
  auto flush = [&] {
    if (!open) return;
    str(0, "VERTEX");
    common();
    real(10, p->xyz[0]);
    real(20, p->xyz[1]);
    real(30, elev ? elev->number() : 0.0);
    if (start != 0) real(40, start);
    if (end != 0) real(41, end);
    if (bulge != 0) real(42, bulge);
    integer(70, 0);
  };
  for (const auto& x : g) {
    if (x.code == 10 && x.pt()) {
      flush();
      open = true;
      p = x.pt();
      start = end = bulge = 0;
    } else if (open && x.code == 40)
      start = x.number();
    else if (open && x.code == 41)
      end = x.number();
    else if (open && x.code == 42)
      bulge = x.number();
  }
  flush();
  str(0, "SEQEND");
  str(8, layer);
}

void Writer::blocks() {
  str(0, "SECTION");
  str(2, "BLOCKS");
  for (size_t i = 0; i < d_.blockCount(); ++i) {
    const BlockDef& b = d_.block(static_cast<int>(i));
    if (b.erased || !d_.isLive(b.begin)) continue;
    bool space = static_cast<int>(i) == d_.modelSpace() || static_cast<int>(i) == d_.paperSpace();
    const DrawingObject* begin = d_.object(b.begin);
    if (r12_) {
      GroupList g = begin->groups;
      if (space) {
        std::string n = static_cast<int>(i) == d_.modelSpace() ? "$Model_Space" : "$Paper_Space";
        for (auto& x : g)
          if (x.code == 2 || x.code == 3) x.value = n;
      }
      objectR12(g);
    } else {
      object(begin->groups);
    }
    if (!space)
      for (ObjectId e : b.entities) entity(e);
    if (const DrawingObject* end = d_.object(b.end)) {
      if (r12_)
        objectR12(end->groups);
      else
        object(end->groups);
    } else {
      str(0, "ENDBLK");
      str(8, "0");
    }
  }
  str(0, "ENDSEC");
}

void Writer::entities() {
  str(0, "SECTION");
  str(2, "ENTITIES");
  for (int space : {d_.modelSpace(), d_.paperSpace()}) {
    if (space < 0) continue;
    for (ObjectId e : d_.block(space).entities) entity(e);
  }
  str(0, "ENDSEC");
}

void Writer::objectsSection() {
  str(0, "SECTION");
  str(2, "OBJECTS");
  for (ObjectId id : d_.objectsSection()) {
    const DrawingObject* o = d_.object(id);
    if (o && !o->erased) object(o->groups);
  }
  str(0, "ENDSEC");
}

}  // namespace

std::string Drawing::dxfText(int release) const {
  Writer w(*this, release == 12 ? 12 : 2000);
  return w.run();
}

void Drawing::writeDxf(const std::string& path, int release) const {
  if (!replaceFile(path, dxfText(release)))
    throw DrawingFileError(path + ": cannot write the file (" + std::strerror(errno) + ")");
}

}  // namespace cad
