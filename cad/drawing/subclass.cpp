#include "cad/drawing/subclass.h"

#include <cstring>
#include <vector>

namespace cad {

namespace {

struct TableClass {
  const char* table;
  const char* marker;
};
constexpr TableClass kTableClasses[] = {
    {"VPORT", "AcDbViewportTableRecord"},     {"LTYPE", "AcDbLinetypeTableRecord"},
    {"LAYER", "AcDbLayerTableRecord"},        {"STYLE", "AcDbTextStyleTableRecord"},
    {"VIEW", "AcDbViewTableRecord"},          {"UCS", "AcDbUCSTableRecord"},
    {"APPID", "AcDbRegAppTableRecord"},       {"DIMSTYLE", "AcDbDimStyleTableRecord"},
    {"BLOCK_RECORD", "AcDbBlockTableRecord"},
};

// Groups of the AcDbEntity part.
bool isCommonCode(int code) {
  switch (code) {
    case 67:
    case 410:
    case 8:
    case 6:
    case 347:
    case 62:
    case 370:
    case 48:
    case 60:
    case 420:
    case 430:
    case 440:
    case 390:
    case 284: return true;
    default: return false;
  }
}

bool in(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

// The subclasses of an entity type and the subclass each group goes into.
struct Layout {
  std::vector<const char*> classes;
  // index into classes for a group code (groups of unknown codes go into the
  // first class)
  int (*classOf)(int code) = nullptr;
};

Layout layoutOf(const std::string& type, const GroupList& g) {
  auto flags = static_cast<int>(groupInt(g, 70, 0));
  if (type == "LINE" || type == "3DLINE") return {{"AcDbLine"}};
  if (type == "POINT") return {{"AcDbPoint"}};
  if (type == "CIRCLE") return {{"AcDbCircle"}};
  if (type == "ARC") return {{"AcDbCircle", "AcDbArc"}, [](int c) { return in(c, {50, 51}) ? 1 : 0; }};
  if (type == "TEXT") return {{"AcDbText", "AcDbText"}, [](int c) { return c == 73 ? 1 : 0; }};
  if (type == "ATTDEF")
    return {{"AcDbText", "AcDbAttributeDefinition"}, [](int c) { return in(c, {3, 2, 70, 73, 74, 280}) ? 1 : 0; }};
  if (type == "ATTRIB")
    return {{"AcDbText", "AcDbAttribute"}, [](int c) { return in(c, {2, 70, 73, 74, 280}) ? 1 : 0; }};
  if (type == "SHAPE") return {{"AcDbShape"}};
  if (type == "SOLID" || type == "TRACE") return {{"AcDbTrace"}};
  if (type == "3DFACE") return {{"AcDbFace"}};
  if (type == "INSERT") return {{"AcDbBlockReference"}};
  if (type == "SEQEND" || type == "OLE2FRAME") return {{}};
  if (type == "POLYLINE") {
    if (flags & 64) return {{"AcDbPolyFaceMesh"}};
    if (flags & 16) return {{"AcDbPolygonMesh"}};
    if (flags & 8) return {{"AcDb3dPolyline"}};
    return {{"AcDb2dPolyline"}};
  }
  if (type == "VERTEX") {
    auto all = [](int) { return 1; };
    if ((flags & 128) && !(flags & 64)) return {{"AcDbVertex", "AcDbFaceRecord"}, all};
    if ((flags & 128) && (flags & 64)) return {{"AcDbVertex", "AcDbPolyFaceMeshVertex"}, all};
    if (flags & 64) return {{"AcDbVertex", "AcDbPolygonMeshVertex"}, all};
    if (flags & 32) return {{"AcDbVertex", "AcDb3dPolylineVertex"}, all};
    return {{"AcDbVertex", "AcDb2dVertex"}, all};
  }
  if (type == "VIEWPORT") return {{"AcDbViewport"}};
  if (type == "ELLIPSE") return {{"AcDbEllipse"}};
  if (type == "LWPOLYLINE") return {{"AcDbPolyline"}};
  if (type == "MTEXT") return {{"AcDbMText"}};
  if (type == "SPLINE") return {{"AcDbSpline"}};
  if (type == "RAY") return {{"AcDbRay"}};
  if (type == "XLINE") return {{"AcDbXline"}};
  if (type == "HATCH") return {{"AcDbHatch"}};
  if (type == "LEADER") return {{"AcDbLeader"}};
  if (type == "TOLERANCE") return {{"AcDbFcf"}};
  if (type == "MLINE") return {{"AcDbMline"}};
  if (type == "REGION" || type == "BODY") return {{"AcDbModelerGeometry"}};
  if (type == "3DSOLID") return {{"AcDbModelerGeometry", "AcDb3dSolid"}, [](int c) { return c == 350 ? 1 : 0; }};
  if (type == "IMAGE") return {{"AcDbRasterImage"}};
  if (type == "DIMENSION") {
    // The points and the angle that differ between the kinds of dimension
    // go into the kind's own part, whether the kind uses them or not (a
    // release 12 file may give all of them): readers look for them there
    // and nowhere else. The clone point (12) and the oblique angle (52)
    // stay with the common part, where release 2000 files have them.
    auto own = [](int c) { return in(c, {13, 14, 15, 16, 40, 50}) ? 1 : 0; };
    switch (flags & 7) {
      case 0: return {{"AcDbDimension", "AcDbAlignedDimension", "AcDbRotatedDimension"}, own};
      case 1: return {{"AcDbDimension", "AcDbAlignedDimension"}, own};
      case 2: return {{"AcDbDimension", "AcDb2LineAngularDimension"}, own};
      case 3: return {{"AcDbDimension", "AcDbDiametricDimension"}, own};
      case 4: return {{"AcDbDimension", "AcDbRadialDimension"}, own};
      case 5: return {{"AcDbDimension", "AcDb3PointAngularDimension"}, own};
      default: return {{"AcDbDimension", "AcDbOrdinateDimension"}, own};
    }
  }
  return {{}};
}

// Where the attribute part of an ATTDEF or ATTRIB list starts: the place of
// its subclass marker (the list's size when there is none).
size_t attributeMarker(const GroupList& groups, const std::string& type) {
  const char* marker = type == "ATTDEF" ? "AcDbAttributeDefinition" : "AcDbAttribute";
  size_t k = 0;
  while (k < groups.size() && !(groups[k].code == 100 && groups[k].str() && *groups[k].str() == marker)) ++k;
  return k;
}

// The attribute part opens with its version (280) and may end with the
// position lock, a second 280. A list that leaves the version out (it is 0,
// a value lists may omit) but has the lock after the tag and flags gets the
// version back in front, so that the lock is not read as the version.
void addAttributeVersion(GroupList& groups, const std::string& type) {
  const size_t front = attributeMarker(groups, type) + 1;
  bool afterTag = false;
  for (size_t k = front; k < groups.size(); ++k) {
    const int c = groups[k].code;
    if (c == 100 || c == -3 || c >= 1000) return;
    if (c == 2 || c == 3 || c == 70 || c == 73 || c == 74) afterTag = true;
    if (c == 280) {
      if (afterTag) groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(front), Group::shortInt(280, 0));
      return;
    }
  }
}

}  // namespace

const char* tableRecordClass(std::string_view table) {
  for (const auto& t : kTableClasses)
    if (table == t.table) return t.marker;
  return nullptr;
}

void addSubclassMarkers(GroupList& groups, ObjectKind kind) {
  if (groups.empty() || groups[0].code != 0) return;
  for (const auto& g : groups)
    if (g.code == 100) return;
  const std::string type = groups[0].str() ? *groups[0].str() : "";
  GroupList out;
  out.reserve(groups.size() + 4);
  out.push_back(groups[0]);
  // Identity groups and control groups stay in front.
  size_t i = 1;
  for (; i < groups.size(); ++i) {
    int c = groups[i].code;
    if (c == 5 || c == 105 || c == 330 || c == 102 || c == 360) {
      out.push_back(groups[i]);
      // keep a whole {...} block
      if (c == 102 && groups[i].str() && !groups[i].str()->empty() && (*groups[i].str())[0] == '{') {
        while (++i < groups.size()) {
          out.push_back(groups[i]);
          if (groups[i].code == 102) break;
        }
      }
      continue;
    }
    break;
  }
  size_t xdata = groups.size();
  for (size_t k = i; k < groups.size(); ++k)
    if (groups[k].code >= 1000 || groups[k].code == -3) {
      xdata = k;
      break;
    }

  if (kind == ObjectKind::TableEntry) {
    out.push_back(Group::text(100, "AcDbSymbolTableRecord"));
    if (const char* m = tableRecordClass(type)) out.push_back(Group::text(100, m));
    for (size_t k = i; k < xdata; ++k) out.push_back(groups[k]);
  } else if (kind == ObjectKind::Entity || kind == ObjectKind::BlockBegin || kind == ObjectKind::BlockEnd) {
    out.push_back(Group::text(100, "AcDbEntity"));
    for (size_t k = i; k < xdata; ++k)
      if (isCommonCode(groups[k].code)) out.push_back(groups[k]);
    std::vector<const char*> classes;
    int (*classOf)(int) = nullptr;
    if (kind == ObjectKind::BlockBegin) {
      if (!findGroup(groups, 8)) out.push_back(Group::text(8, "0"));
      classes = {"AcDbBlockBegin"};
    } else if (kind == ObjectKind::BlockEnd) {
      if (!findGroup(groups, 8)) out.push_back(Group::text(8, "0"));
      classes = {"AcDbBlockEnd"};
    } else {
      Layout l = layoutOf(type, groups);
      classes = std::move(l.classes);
      classOf = l.classOf;
    }
    if (classes.empty()) {
      for (size_t k = i; k < xdata; ++k)
        if (!isCommonCode(groups[k].code)) out.push_back(groups[k]);
    }
    for (size_t ci = 0; ci < classes.size(); ++ci) {
      // A class with no groups of its own still gets its marker (the host
      // writes every subclass of a type).
      out.push_back(Group::text(100, classes[ci]));
      for (size_t k = i; k < xdata; ++k) {
        int c = groups[k].code;
        if (isCommonCode(c)) continue;
        int target = classOf ? classOf(c) : 0;
        if (target >= static_cast<int>(classes.size())) target = 0;
        if (target == static_cast<int>(ci)) out.push_back(groups[k]);
      }
    }
  } else {
    for (size_t k = i; k < xdata; ++k) out.push_back(groups[k]);
  }
  for (size_t k = xdata; k < groups.size(); ++k) out.push_back(groups[k]);
  groups = std::move(out);
  if (kind == ObjectKind::Entity && (type == "ATTDEF" || type == "ATTRIB")) addAttributeVersion(groups, type);
}

void dropSingleLineAttributeType(GroupList& groups) {
  if (groups.empty() || !groups[0].str()) return;
  const std::string& type = *groups[0].str();
  if (type != "ATTDEF" && type != "ATTRIB") return;
  size_t k = attributeMarker(groups, type);
  for (++k; k < groups.size(); ++k) {
    const int c = groups[k].code;
    if (c == 100 || c == 101 || c == -3 || c >= 1000) return;
    if (c != 71) continue;
    if (groups[k].integer() != 1) return;
    size_t end = k + 1;
    if (end < groups.size() && groups[end].code == 72 && groups[end].integer() == 0) {
      ++end;
      if (end < groups.size() && groups[end].code == 11) ++end;
    }
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(k), groups.begin() + static_cast<std::ptrdiff_t>(end));
    return;
  }
}

void removeSubclassMarkers(GroupList& groups) {
  std::erase_if(groups, [](const Group& g) { return g.code == 100; });
}

}  // namespace cad
