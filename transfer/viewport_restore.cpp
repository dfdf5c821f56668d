// Viewports of a stored drawing's paper space, restored from the VIEWPORT
// entity's extended data, and shape names looked up in shape files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/file_layout.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"
#include "transfer/viewport_restore.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

const char* const kApp = "ACAD";

double real(resbuf* list, int n) {
  const resbuf* item = findAppData(list, kApp, 1040, n);
  return item ? item->resval.rreal : 0.0;
}
int integer(resbuf* list, int n) {
  const resbuf* item = findAppData(list, kApp, 1070, n);
  return item ? item->resval.rint : 0;
}
const double* point(resbuf* list, int n) {
  static const double zero[3] = {0.0, 0.0, 0.0};
  const resbuf* item = findAppData(list, kApp, 1010, n);
  return item ? item->resval.rpoint : zero;
}

void setPoint(const char* name, double x, double y) {
  resbuf value;
  value.rbnext = nullptr;
  value.restype = RTPOINT;
  value.resval.rpoint[0] = x;
  value.resval.rpoint[1] = y;
  value.resval.rpoint[2] = 0.0;
  acedSetVar(name, &value);
}
void setShort(const char* name, int v) {
  resbuf value;
  value.rbnext = nullptr;
  value.restype = RTSHORT;
  value.resval.rint = static_cast<short>(v);
  acedSetVar(name, &value);
}
void setReal(const char* name, double v) {
  resbuf value;
  value.rbnext = nullptr;
  value.restype = RTREAL;
  value.resval.rreal = v;
  acedSetVar(name, &value);
}

void gridSettings(resbuf* list) {
  setPoint("SNAPBASE", real(list, 9), real(list, 10));
  setPoint("SNAPUNIT", real(list, 11), real(list, 12));
  setPoint("GRIDUNIT", real(list, 13), real(list, 14));
  setShort("SNAPMODE", integer(list, 6));
  setShort("UCSICON", integer(list, 5));
}

// The frozen layers: the 1003 items right after the second 1002.
std::vector<std::string> frozenLayers(resbuf* list) {
  std::vector<std::string> names;
  resbuf* open = findAppData(list, kApp, 1002, 2);
  for (resbuf* p = open ? open->rbnext : nullptr; p && p->restype == 1003; p = p->rbnext)
    if (p->resval.rstring) names.emplace_back(p->resval.rstring);
  return names;
}

void freezeLayers(resbuf* list, bool onlyExisting) {
  const std::vector<std::string> names = frozenLayers(list);
  if (names.empty()) return;
  acedCommand(RTSTR, commandKeyword("_.VPLAYER"), 0);
  for (const std::string& n : names) {
    // A stored name is a layer name, never a list or a pattern.
    if (!validSymbolName(n)) continue;
    if (onlyExisting) {
      resbuf* layer = acdbTblSearch("LAYER", n.c_str(), 0);
      if (!layer) continue;
      acutRelRb(layer);
    }
    acedCommand(RTSTR, commandKeyword("_FREEZE"), RTSTR, n.c_str(), RTSTR, commandKeyword("_CURRENT"), 0);
  }
  acedCommand(RTSTR, "", 0);
}

void thawAll() {
  acedCommand(RTSTR, commandKeyword("_.VPLAYER"), RTSTR, commandKeyword("_THAW"), RTSTR, "*", RTSTR,
              commandKeyword("_CURRENT"), RTSTR, "", 0);
}

// The view of a viewport with perspective or clipping, through DVIEW.
void dview(resbuf* list, int mode) {
  acedCommand(RTSTR, commandKeyword("_.DVIEW"), RTSTR, "", RTSTR, commandKeyword("_DISTANCE"), RTSTR, "", 0);
  acedCommand(RTSTR, commandKeyword("_POINTS"), RT3DPOINT, point(list, 1), RT3DPOINT, point(list, 2), 0);
  acedCommand(RTSTR, commandKeyword("_ZOOM"), RTREAL, real(list, 5), 0);
  acedCommand(RTSTR, commandKeyword("_TWIST"), RTREAL, real(list, 1), 0);
  if (mode & 2) {
    if (frontClipAtEye(mode))
      acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_FRONT"), RTSTR, commandKeyword("_EYE"), 0);
    else
      acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_FRONT"), RTREAL, real(list, 6), 0);
  }
  if (mode & 4) acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_BACK"), RTREAL, real(list, 7), 0);
  acedCommand(RTSTR, commandKeyword("_EXIT"), 0);
}

// ---- Shape files ---------------------------------------------------------------
struct ShapeEntry {
  uint16_t number;
  std::string name;
};

std::string bareName(const std::string& path) { return splitPath(std::string_view(path)).name.value_or(""); }

std::optional<std::vector<ShapeEntry>> shapeTable(const std::string& given) {
  std::string name = given;
  if (name.find('.') == std::string::npos) name += ".SHX";
  std::string found;
  if (findFile(name.c_str(), found) != RTNORM) {
    const std::string bare = bareName(given);
    if (bare.empty() || findFile((bare + ".SHX").c_str(), found) != RTNORM) return std::nullopt;
  }
  FILE* f = platformOpen(found, "rb");
  if (!f) return std::nullopt;
  struct Closer {
    FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF) return std::nullopt;
    if (c == 0x1A) break;
  }
  uint16_t head[3];
  if (getU16(head, 3, f) != 3) return std::nullopt;
  for (uint16_t v : head)
    if (v < 1 || v > 255) return std::nullopt;
  std::vector<std::pair<uint16_t, uint16_t>> pairs(head[2]);
  for (auto& [number, length] : pairs)
    if (getU16(&number, 1, f) != 1 || getU16(&length, 1, f) != 1) return std::nullopt;
  std::vector<ShapeEntry> table;
  long start = std::ftell(f);
  if (start < 0) return std::nullopt;
  for (const auto& [number, length] : pairs) {
    if (std::fseek(f, start, SEEK_SET) != 0) return std::nullopt;
    std::string shape;
    for (;;) {
      const int c = std::fgetc(f);
      if (c == EOF) return std::nullopt;
      if (c == 0) break;
      if (shape.size() == 31) return std::nullopt;
      shape += static_cast<char>(c);
    }
    table.push_back({number, shape});
    start += length;
  }
  return table;
}

}  // namespace

int restoreViewport(resbuf* list) {
  if (!list || !findAppData(list, kApp, 1010, 2) || !findAppData(list, kApp, 1002, 4) ||
      !findAppData(list, kApp, 1070, 10) || !findAppData(list, kApp, 1040, 14)) {
    report("\nExtended entity data missing on VIEWPORT entity.");
    printList(list);
    return 0;
  }
  int id = 0;
  double centre[3] = {0.0, 0.0, 0.0};
  double width = 0.0, height = 0.0;
  std::string layer;
  for (const resbuf* p = list; p && p->restype != -3; p = p->rbnext) {
    switch (p->restype) {
      case 69: id = p->resval.rint; break;
      case 10:
        for (int i = 0; i < 3; ++i) centre[i] = p->resval.rpoint[i];
        break;
      case 40: width = p->resval.rreal; break;
      case 41: height = p->resval.rreal; break;
      case 8:
        if (p->resval.rstring) layer = p->resval.rstring;
        break;
      default: break;
    }
  }
  if (id != 0 && gShell.tileMode != 0) {
    setShort("TILEMODE", 0);
    gShell.tileMode = 0;
  }
  const double c1[3] = {centre[0] - width / 2, centre[1] - height / 2, 0.0};
  const double c2[3] = {centre[0] + width / 2, centre[1] + height / 2, 0.0};

  if (id == 1) {
    if (getVarShort("CVPORT") != 1) acedCommand(RTSTR, commandKeyword("_.PSPACE"), 0);
    acedCommand(RTSTR, commandKeyword("_.ZOOM"), RTSTR, commandKeyword("_W"), RTPOINT, c1, RTPOINT, c2, 0);
    gridSettings(list);
    thawAll();
    freezeLayers(list, true);
    return 1;
  }

  const int16_t expert = setVarShort("EXPERT", 5);
  const int16_t blipmode = setVarShort("BLIPMODE", 0);
  const int16_t highlight = setVarShort("HIGHLIGHT", 0);
  struct Restore {
    int16_t e, b, h;
    ~Restore() {
      setVarShort("EXPERT", e);
      setVarShort("BLIPMODE", b);
      setVarShort("HIGHLIGHT", h);
    }
  } restore{expert, blipmode, highlight};

  ads_name viewport = {0, 0};
  if (acedCommand(RTSTR, commandKeyword("_.MVIEW"), RTPOINT, c1, RTPOINT, c2, 0) != RTNORM ||
      acdbEntLast(viewport) != RTNORM)
    return 0;
  acedCommand(RTSTR, commandKeyword("_.MVIEW"), RTSTR, commandKeyword("_HIDE"), RTSTR,
              commandKeyword(integer(list, 10) != 0 ? "_ON" : "_OFF"), RTENAME, viewport, RTSTR, "", 0);
  acedCommand(RTSTR, commandKeyword("_.MSPACE"), 0);
  acedCommand(RTSTR, commandKeyword("_UCSICON"), RTSTR, commandKeyword("_OFF"), 0);
  const int mode = integer(list, 2);
  if (mode == 0) {
    acedCommand(RTSTR, commandKeyword("_.VPOINT"), RT3DPOINT, point(list, 2), 0);
    acedCommand(RTSTR, commandKeyword("_.UCS"), RTSTR, commandKeyword("_V"), 0);
    const double centreOfView[3] = {real(list, 3), real(list, 4), 0.0};
    acedCommand(RTSTR, commandKeyword("_.ZOOM"), RTSTR, commandKeyword("_C"), RTPOINT, centreOfView, RTREAL,
                real(list, 2), 0);
  } else {
    dview(list, mode);
  }
  acedCommand(RTSTR, commandKeyword("_.UCS"), RTSTR, commandKeyword("_W"), 0);
  acedCommand(RTSTR, commandKeyword("_.VIEWRES"), RTSTR, integer(list, 4) != 0 ? "_Y" : "_N", RTSHORT, integer(list, 3),
              0);
  setShort("GRIDMODE", integer(list, 7));
  setShort("SNAPSTYL", integer(list, 8));
  setShort("SNAPISOPAIR", integer(list, 9));
  const int16_t aunits = setVarShort("AUNITS", 3);
  setReal("SNAPANG", real(list, 8));
  setVarShort("AUNITS", aunits);
  gridSettings(list);
  thawAll();
  freezeLayers(list, false);
  acedCommand(RTSTR, commandKeyword("_.PSPACE"), 0);
  if (validSymbolName(layer))
    acedCommand(RTSTR, commandKeyword("_.CHPROP"), RTENAME, viewport, RTSTR, "", RTSTR, commandKeyword("_LAYER"), RTSTR,
                layer.c_str(), RTSTR, "", 0);
  return 1;
}

std::optional<std::string> resolveShapeName(const char* reference) {
  if (!reference) return std::nullopt;
  const std::string ref = reference;
  const size_t star = ref.find('*');
  if (star == std::string::npos || star + 1 >= ref.size()) return std::nullopt;
  const uint16_t number = static_cast<uint16_t>(std::atoi(ref.c_str() + star + 1));
  const std::string file = bareName(ref.substr(0, star));
  std::optional<std::string> answer;
  for (resbuf* entry = acdbTblNext("STYLE", 1); entry; entry = answer ? nullptr : acdbTblNext("STYLE", 0)) {
    int flags = 0;
    std::string font;
    bool hasFont = false;
    for (const resbuf* p = entry; p; p = p->rbnext) {
      if (p->restype == 70) flags = p->resval.rint;
      if (p->restype == 3 && p->resval.rstring) {
        font = p->resval.rstring;
        hasFont = true;
      }
    }
    acutRelRb(entry);
    if (!(flags & 1) || !hasFont || !equalsNoCase(bareName(font), file)) continue;
    if (auto table = shapeTable(font))
      for (const ShapeEntry& e : *table)
        if (e.number == number) {
          answer = e.name;
          break;
        }
  }
  return answer;
}
