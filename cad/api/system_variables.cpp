#include "cad/api/system_variables.h"
#include "cad/drawing/group.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace cad {

namespace {

constexpr auto D = VariableScope::Drawing;
constexpr auto S = VariableScope::Session;
constexpr auto C = VariableScope::Computed;
constexpr bool RO = true;
constexpr bool RW = false;

VariableSpec shortVar(const char* name, int16_t def, int32_t min, int32_t max, bool ro = RW, VariableScope scope = D) {
  return VariableSpec{name, RTSHORT, VariableValue(def), ro, scope, min, max};
}
VariableSpec flagVar(const char* name, int16_t def, bool ro = RW, VariableScope scope = D) {
  return shortVar(name, def, 0, 1, ro, scope);
}
VariableSpec realVar(const char* name, double def, bool ro = RW, VariableScope scope = D) {
  return VariableSpec{name, RTREAL, VariableValue(def), ro, scope};
}
VariableSpec textVar(const char* name, const char* def, bool ro = RW, VariableScope scope = D) {
  return VariableSpec{name, RTSTR, VariableValue(std::string(def)), ro, scope};
}
VariableSpec point2Var(const char* name, double x, double y, bool ro = RW) {
  return VariableSpec{name, RTPOINT, VariableValue(Point3{x, y, 0.0}), ro, D};
}
VariableSpec point3Var(const char* name, double x, double y, double z, bool ro = RW) {
  return VariableSpec{name, RT3DPOINT, VariableValue(Point3{x, y, z}), ro, D};
}

std::vector<VariableSpec> buildTable() {
  std::vector<VariableSpec> t = {
      // What a drawing's saved state records, and what the host defaults
      // them to in a new drawing.
      textVar("ACADVER", "15.0", RO, C),
      point3Var("INSBASE", 0, 0, 0),
      point3Var("EXTMIN", 1e20, 1e20, 1e20, RO),
      point3Var("EXTMAX", -1e20, -1e20, -1e20, RO),
      point2Var("LIMMIN", 0, 0),
      point2Var("LIMMAX", 12, 9),
      flagVar("ORTHOMODE", 0),
      flagVar("REGENMODE", 1),
      flagVar("FILLMODE", 1),
      flagVar("QTEXTMODE", 0),
      flagVar("MIRRTEXT", 1),
      shortVar("DRAGMODE", 2, 0, 2),
      realVar("LTSCALE", 1.0),
      shortVar("OSMODE", 0, 0, 16383),
      shortVar("ATTMODE", 1, 0, 2),
      realVar("TEXTSIZE", 0.2),
      realVar("TRACEWID", 0.05),
      textVar("TEXTSTYLE", "STANDARD"),
      textVar("CLAYER", "0"),
      textVar("CELTYPE", "BYLAYER"),
      textVar("CECOLOR", "BYLAYER"),
      realVar("DIMSCALE", 1.0),
      realVar("DIMASZ", 0.18),
      realVar("DIMEXO", 0.0625),
      realVar("DIMDLI", 0.38),
      realVar("DIMRND", 0.0),
      realVar("DIMDLE", 0.0),
      realVar("DIMEXE", 0.18),
      realVar("DIMTP", 0.0),
      realVar("DIMTM", 0.0),
      realVar("DIMTXT", 0.18),
      realVar("DIMCEN", 0.09),
      realVar("DIMTSZ", 0.0),
      flagVar("DIMTOL", 0),
      flagVar("DIMLIM", 0),
      flagVar("DIMTIH", 1),
      flagVar("DIMTOH", 1),
      flagVar("DIMSE1", 0),
      flagVar("DIMSE2", 0),
      shortVar("DIMTAD", 0, 0, 3),
      shortVar("DIMZIN", 0, 0, 15),
      textVar("DIMBLK", ""),
      flagVar("DIMASO", 1),
      flagVar("DIMSHO", 1),
      textVar("DIMPOST", ""),
      textVar("DIMAPOST", ""),
      flagVar("DIMALT", 0),
      shortVar("DIMALTD", 2, 0, 8),
      realVar("DIMALTF", 25.4),
      realVar("DIMLFAC", 1.0),
      flagVar("DIMTOFL", 0),
      realVar("DIMTVP", 0.0),
      flagVar("DIMTIX", 0),
      flagVar("DIMSOXD", 0),
      flagVar("DIMSAH", 0),
      textVar("DIMBLK1", ""),
      textVar("DIMBLK2", ""),
      textVar("DIMSTYLE", "STANDARD", RO),
      shortVar("DIMCLRD", 0, 0, 256),
      shortVar("DIMCLRE", 0, 0, 256),
      shortVar("DIMCLRT", 0, 0, 256),
      realVar("DIMTFAC", 1.0),
      realVar("DIMGAP", 0.09),
      shortVar("LUNITS", 2, 1, 5),
      shortVar("LUPREC", 4, 0, 8),
      realVar("SKETCHINC", 0.1),
      realVar("FILLETRAD", 0.0),
      shortVar("AUNITS", 0, 0, 4),
      shortVar("AUPREC", 0, 0, 8),
      textVar("MENUNAME", "", RO),
      realVar("ELEVATION", 0.0),
      realVar("PELEVATION", 0.0, RO),
      realVar("THICKNESS", 0.0),
      flagVar("LIMCHECK", 0),
      flagVar("BLIPMODE", 0),
      realVar("CHAMFERA", 0.0),
      realVar("CHAMFERB", 0.0),
      shortVar("SKPOLY", 0, 0, 1),
      realVar("TDCREATE", 0.0, RO),
      realVar("TDUPDATE", 0.0, RO),
      realVar("TDINDWG", 0.0, RO),
      realVar("TDUSRTIMER", 0.0, RO),
      flagVar("USRTIMER", 1),
      realVar("ANGBASE", 0.0),
      flagVar("ANGDIR", 0),
      shortVar("PDMODE", 0, 0, 100),
      realVar("PDSIZE", 0.0),
      realVar("PLINEWID", 0.0),
      shortVar("COORDS", 1, 0, 2),
      flagVar("SPLFRAME", 0),
      shortVar("SPLINETYPE", 6, 5, 6),
      shortVar("SPLINESEGS", 8, INT16_MIN, INT16_MAX),
      flagVar("ATTDIA", 0),
      flagVar("ATTREQ", 1),
      flagVar("HANDLES", 1, RO),
      textVar("HANDSEED", "20", RO),
      shortVar("SURFTAB1", 6, 2, 32766),
      shortVar("SURFTAB2", 6, 2, 32766),
      shortVar("SURFTYPE", 6, 5, 8),
      shortVar("SURFU", 6, 2, 200),
      shortVar("SURFV", 6, 2, 200),
      textVar("UCSNAME", "", RO),
      point3Var("UCSORG", 0, 0, 0, RO),
      point3Var("UCSXDIR", 1, 0, 0, RO),
      point3Var("UCSYDIR", 0, 1, 0, RO),
      textVar("PUCSNAME", "", RO),
      point3Var("PUCSORG", 0, 0, 0, RO),
      point3Var("PUCSXDIR", 1, 0, 0, RO),
      point3Var("PUCSYDIR", 0, 1, 0, RO),
      shortVar("USERI1", 0, INT16_MIN, INT16_MAX),
      shortVar("USERI2", 0, INT16_MIN, INT16_MAX),
      shortVar("USERI3", 0, INT16_MIN, INT16_MAX),
      shortVar("USERI4", 0, INT16_MIN, INT16_MAX),
      shortVar("USERI5", 0, INT16_MIN, INT16_MAX),
      realVar("USERR1", 0.0),
      realVar("USERR2", 0.0),
      realVar("USERR3", 0.0),
      realVar("USERR4", 0.0),
      realVar("USERR5", 0.0),
      flagVar("WORLDVIEW", 1),
      shortVar("SHADEDGE", 3, 0, 3),
      shortVar("SHADEDIF", 70, 0, 100),
      flagVar("TILEMODE", 1),
      shortVar("MAXACTVP", 64, 2, 64),
      point3Var("PINSBASE", 0, 0, 0, RO),
      flagVar("PLIMCHECK", 0, RO),
      point3Var("PEXTMIN", 1e20, 1e20, 1e20, RO),
      point3Var("PEXTMAX", -1e20, -1e20, -1e20, RO),
      point2Var("PLIMMIN", 0, 0, RO),
      point2Var("PLIMMAX", 12, 9, RO),
      shortVar("UNITMODE", 0, 0, 1),
      flagVar("VISRETAIN", 1),
      flagVar("PLINEGEN", 0),
      shortVar("CVPORT", 2, 1, INT16_MAX),
      flagVar("PSLTSCALE", 1),
      realVar("BACKZ", 0.0, RO),
      realVar("FRONTZ", 0.0, RO),
      flagVar("GRIDMODE", 0),
      point2Var("GRIDUNIT", 0.5, 0.5),
      realVar("LENSLENGTH", 50.0, RO),
      realVar("SNAPANG", 0.0),
      point2Var("SNAPBASE", 0, 0),
      shortVar("SNAPISOPAIR", 0, 0, 2),
      flagVar("SNAPMODE", 0),
      flagVar("SNAPSTYL", 0),
      point2Var("SNAPUNIT", 0.5, 0.5),
      point3Var("TARGET", 0, 0, 0, RO),
      flagVar("UCSFOLLOW", 0),
      shortVar("UCSICON", 1, 0, 3),
      point3Var("VIEWCTR", 6.0, 4.5, 0.0, RO),
      point3Var("VIEWDIR", 0, 0, 1, RO),
      shortVar("VIEWMODE", 0, 0, 255, RO),
      realVar("VIEWSIZE", 9.0, RO),
      realVar("VIEWTWIST", 0.0, RO),

      // Drawing variables beyond the saved state.
      realVar("CELTSCALE", 1.0),
      shortVar("CELWEIGHT", -1, -3, 211),
      shortVar("INSUNITS", 0, 0, 20),
      flagVar("MEASUREMENT", 0),
      textVar("DWGCODEPAGE", "ANSI_1252", RO),
      textVar("CMLSTYLE", "STANDARD"),
      flagVar("PSTYLEMODE", 1, RO),

      // The session's own settings.
      shortVar("CMDECHO", 1, 0, 1, RW, S),
      shortVar("EXPERT", 0, 0, 5, RW, S),
      shortVar("CMDDIA", 1, 0, 1, RW, S),
      shortVar("FILEDIA", 1, 0, 1, RW, S),
      shortVar("HIGHLIGHT", 1, 0, 1, RW, S),
      shortVar("ERRNO", 0, INT16_MIN, INT16_MAX, RW, S),
      shortVar("PICKFIRST", 1, 0, 1, RW, S),
      shortVar("MAXSORT", 200, 0, INT16_MAX, RW, S),
      shortVar("SDI", 0, 0, 3, RW, S),
      shortVar("LISPINIT", 1, 0, 1, RW, S),
      textVar("MODEMACRO", "", RW, S),
      textVar("PLATFORM", "VEKMAR stand-in host", RO, S),

      // Answered from the session's state.
      textVar("DWGNAME", "Drawing1.dwg", RO, C),
      textVar("DWGPREFIX", "", RO, C),
      shortVar("DWGTITLED", 0, 0, 1, RO, C),
      shortVar("DBMOD", 0, 0, 31, RO, C),
      shortVar("CMDACTIVE", 0, 0, 63, RO, C),
      textVar("ACADPREFIX", "", RO, C),
      textVar("TEMPPREFIX", "", RO, C),
      textVar("LOGINNAME", "", RO, C),
  };
  return t;
}

std::string upper(std::string_view s) { return upperAscii(std::string(s)); }

}  // namespace

const std::vector<VariableSpec>& variableTable() {
  static const std::vector<VariableSpec> table = buildTable();
  return table;
}

const VariableSpec* findVariable(std::string_view name) {
  static const std::unordered_map<std::string, const VariableSpec*> index = [] {
    std::unordered_map<std::string, const VariableSpec*> m;
    for (const VariableSpec& v : variableTable()) m.emplace(v.name, &v);
    return m;
  }();
  auto it = index.find(upper(name));
  return it == index.end() ? nullptr : it->second;
}

namespace {

double asReal(const VariableValue& v) {
  if (auto p = std::get_if<int16_t>(&v)) return *p;
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<Point3>(&v)) return (*p)[0];
  return 0.0;
}

int32_t asInteger(const VariableValue& v) {
  if (auto p = std::get_if<int16_t>(&v)) return *p;
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) {
    const double r = std::nearbyint(*p);
    if (!(r >= INT32_MIN && r <= INT32_MAX)) return 0;
    return static_cast<int32_t>(r);
  }
  return 0;
}

}  // namespace

VariableValue normalisedValue(const VariableSpec& spec, const VariableValue& value) {
  switch (spec.type) {
    case RTSHORT: {
      const int32_t i = asInteger(value);
      return VariableValue(static_cast<int16_t>(i >= INT16_MIN && i <= INT16_MAX ? i : 0));
    }
    case RTLONG: return VariableValue(asInteger(value));
    case RTREAL: return VariableValue(asReal(value));
    case RTSTR:
      if (std::holds_alternative<std::string>(value)) return value;
      if (std::holds_alternative<int16_t>(value) || std::holds_alternative<int32_t>(value))
        return VariableValue(std::to_string(asInteger(value)));
      return spec.defaultValue;
    case RTPOINT:
    case RT3DPOINT:
      if (auto p = std::get_if<Point3>(&value)) {
        Point3 pt = *p;
        if (spec.type == RTPOINT) pt[2] = 0.0;
        return VariableValue(pt);
      }
      return spec.defaultValue;
    default: return spec.defaultValue;
  }
}

void valueToResbuf(const VariableSpec& spec, const VariableValue& value, resbuf* out) {
  const VariableValue v = normalisedValue(spec, value);
  out->restype = spec.type;
  std::memset(&out->resval, 0, sizeof out->resval);
  switch (spec.type) {
    case RTSHORT: out->resval.rint = std::get<int16_t>(v); break;
    case RTLONG: out->resval.rlong = std::get<int32_t>(v); break;
    case RTREAL: out->resval.rreal = std::get<double>(v); break;
    case RTSTR: out->resval.rstring = acad__strdup(std::get<std::string>(v).c_str()); break;
    case RTPOINT:
    case RT3DPOINT: {
      const Point3& p = std::get<Point3>(v);
      for (int i = 0; i < 3; ++i) out->resval.rpoint[i] = p[i];
      break;
    }
    default: out->restype = RTNONE; break;
  }
}

std::optional<VariableValue> valueFromResbuf(const VariableSpec& spec, const resbuf& in) {
  switch (spec.type) {
    case RTSHORT:
    case RTLONG: {
      int32_t i;
      if (in.restype == RTSHORT)
        i = in.resval.rint;
      else if (in.restype == RTLONG)
        i = in.resval.rlong;
      else
        return std::nullopt;
      if (spec.type == RTSHORT) {
        if (i < spec.min || i > spec.max || i < INT16_MIN || i > INT16_MAX) return std::nullopt;
        return VariableValue(static_cast<int16_t>(i));
      }
      return VariableValue(i);
    }
    case RTREAL:
      switch (in.restype) {
        case RTREAL:
        case RTANG:
        case RTORINT:
          if (!std::isfinite(in.resval.rreal)) return std::nullopt;
          return VariableValue(in.resval.rreal);
        case RTSHORT: return VariableValue(static_cast<double>(in.resval.rint));
        case RTLONG: return VariableValue(static_cast<double>(in.resval.rlong));
        default: return std::nullopt;
      }
    case RTSTR:
      if (in.restype != RTSTR) return std::nullopt;
      return VariableValue(std::string(in.resval.rstring ? in.resval.rstring : ""));
    case RTPOINT:
    case RT3DPOINT: {
      if (in.restype != RTPOINT && in.restype != RT3DPOINT) return std::nullopt;
      Point3 p{in.resval.rpoint[0], in.resval.rpoint[1],
               in.restype == RT3DPOINT && spec.type == RT3DPOINT ? in.resval.rpoint[2] : 0.0};
      for (double c : p)
        if (!std::isfinite(c)) return std::nullopt;
      return VariableValue(p);
    }
    default: return std::nullopt;
  }
}

}  // namespace cad
