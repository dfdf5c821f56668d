// The view commands (ZOOM, VPOINT, DVIEW, UCS, VIEWRES, UCSICON), the
// paper-space commands (MSPACE, PSPACE, MVIEW, VPLAYER) and CHPROP.
//
// The view variables (VIEWCTR, VIEWSIZE, VIEWDIR, TARGET, LENSLENGTH,
// VIEWTWIST, VIEWMODE, FRONTZ, BACKZ) describe the current viewport. Each
// viewport keeps its own view: the tiled model view in the VPORT table's
// *Active entry, a floating viewport in its VIEWPORT entity (groups and the
// "ACAD" MVIEW extended data), the paper-space view with the session. When
// CVPORT changes, the view of the viewport left is stored and the view of the
// one entered is loaded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "cad/api/wcmatch.h"
#include "cad/commands/command_flow.h"

namespace cad {

namespace {

constexpr double kDeg = M_PI / 180.0;

std::string fmt(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

struct View {
  Point3 center{6.0, 4.5, 0.0};
  double size = 9.0;
  Point3 dir{0, 0, 1};
  Point3 target{0, 0, 0};
  double lens = 50.0;
  double twist = 0.0;  // radians
  int mode = 0;
  double front = 0.0, back = 0.0;
};

View currentView() {
  View v;
  v.center = varPoint("VIEWCTR");
  v.size = varReal("VIEWSIZE", 9.0);
  v.dir = varPoint("VIEWDIR");
  v.target = varPoint("TARGET");
  v.lens = varReal("LENSLENGTH", 50.0);
  v.twist = varReal("VIEWTWIST");
  v.mode = varShort("VIEWMODE");
  v.front = varReal("FRONTZ");
  v.back = varReal("BACKZ");
  return v;
}

void putView(const View& v) {
  putVar("VIEWCTR", v.center);
  putVar("VIEWSIZE", v.size);
  putVar("VIEWDIR", v.dir);
  putVar("TARGET", v.target);
  putVar("LENSLENGTH", v.lens);
  putVar("VIEWTWIST", v.twist);
  putVar("VIEWMODE", static_cast<int16_t>(v.mode));
  putVar("FRONTZ", v.front);
  putVar("BACKZ", v.back);
}

void setGroup(GroupList& g, Group value) {
  if (Group* x = findGroup(g, value.code)) {
    *x = std::move(value);
    return;
  }
  // Before any extended data.
  auto at = std::find_if(g.begin(), g.end(), [](const Group& x) { return x.code >= 1000; });
  g.insert(at, std::move(value));
}

Point3 pointOf(const GroupList& g, int code, Point3 fallback = {0, 0, 0}) {
  const Group* x = findGroup(g, code);
  return x && x->pt() ? x->pt()->xyz : fallback;
}
double realOf(const GroupList& g, int code, double fallback = 0.0) {
  const Group* x = findGroup(g, code);
  return x ? x->number() : fallback;
}

// ---- Floating viewports -----------------------------------------------------------

struct Viewport {
  ObjectId object = 0;
  Point3 center{0, 0, 0};
  double width = 0, height = 0;
  int id = 0;
  int status = 1;
  std::string layer = "0";
  View view;
  int circleZoom = 1000, fastZoom = 1, ucsIcon = 3, snap = 0, grid = 0, snapStyle = 0, isoPair = 0;
  double snapAngle = 0;
  Point3 snapBase{0, 0, 0}, snapUnit{0.5, 0.5, 0}, gridUnit{0.5, 0.5, 0};
  bool hidePlot = false;
  std::vector<std::string> frozen;
};

std::vector<ObjectId> viewportObjects(const Drawing& d) {
  std::vector<ObjectId> out;
  for (ObjectId id : d.block(d.paperSpace()).entities) {
    const DrawingObject* o = d.object(id);
    if (o && !o->erased && o->type == "VIEWPORT") out.push_back(id);
  }
  return out;
}

Viewport readViewport(const Drawing& d, ObjectId id) {
  Viewport v;
  const GroupList& g = d.object(id)->groups;
  v.object = id;
  v.center = pointOf(g, 10);
  v.width = realOf(g, 40);
  v.height = realOf(g, 41);
  v.status = static_cast<int>(groupInt(g, 68, 1));
  v.id = static_cast<int>(groupInt(g, 69));
  v.layer = groupText(g, 8, "0");
  v.view.center = pointOf(g, 12, {v.center[0], v.center[1], 0});
  v.view.center[2] = 0;
  v.view.size = realOf(g, 45, v.height);
  v.view.dir = pointOf(g, 16, {0, 0, 1});
  v.view.target = pointOf(g, 17);
  v.view.lens = realOf(g, 42, 50.0);
  v.view.front = realOf(g, 43);
  v.view.back = realOf(g, 44);
  v.view.twist = realOf(g, 51) * kDeg;
  const int flags = static_cast<int>(groupInt(g, 90));
  v.view.mode = flags & (1 | 2 | 4 | 8 | 16);
  v.fastZoom = (flags & 128) ? 1 : 0;
  v.snap = (flags & 256) ? 1 : 0;
  v.grid = (flags & 512) ? 1 : 0;
  v.snapStyle = (flags & 1024) ? 1 : 0;
  v.hidePlot = (flags & 2048) != 0;
  v.circleZoom = static_cast<int>(groupInt(g, 72, 1000));
  v.ucsIcon = static_cast<int>(groupInt(g, 74, 3));
  v.snapAngle = realOf(g, 50) * kDeg;
  v.snapBase = pointOf(g, 13);
  v.snapUnit = pointOf(g, 14, {0.5, 0.5, 0});
  v.gridUnit = pointOf(g, 15, {0.5, 0.5, 0});
  for (const Group& x : g)
    if (x.code == 1003 && x.str()) v.frozen.push_back(*x.str());
  return v;
}

GroupList viewportGroups(const Drawing& d, const Viewport& v) {
  const View& w = v.view;
  const int flags = w.mode | (v.fastZoom ? 128 : 0) | (v.snap ? 256 : 0) | (v.grid ? 512 : 0) |
                    (v.snapStyle ? 1024 : 0) | (v.hidePlot ? 2048 : 0) | ((v.ucsIcon & 1) ? 32 : 0) |
                    ((v.ucsIcon & 2) ? 64 : 0);
  GroupList g{Group::text(0, "VIEWPORT"),
              Group::shortInt(67, 1),
              Group::text(8, v.layer),
              Group::point(10, v.center[0], v.center[1], v.center[2]),
              Group::real(40, v.width),
              Group::real(41, v.height),
              Group::shortInt(68, v.status),
              Group::shortInt(69, v.id),
              Group::point(12, w.center[0], w.center[1], 0, true),
              Group::point(13, v.snapBase[0], v.snapBase[1], 0, true),
              Group::point(14, v.snapUnit[0], v.snapUnit[1], 0, true),
              Group::point(15, v.gridUnit[0], v.gridUnit[1], 0, true),
              Group::point(16, w.dir[0], w.dir[1], w.dir[2]),
              Group::point(17, w.target[0], w.target[1], w.target[2]),
              Group::real(42, w.lens),
              Group::real(43, w.front),
              Group::real(44, w.back),
              Group::real(45, w.size),
              Group::real(50, v.snapAngle / kDeg),
              Group::real(51, w.twist / kDeg),
              Group::shortInt(72, v.circleZoom)};
  for (const std::string& layer : v.frozen)
    if (ObjectId l = d.tableEntry("LAYER", layer)) g.push_back(Group::ref(331, l));
  g.push_back(Group::longInt(90, flags));
  g.push_back(Group::shortInt(281, 0));
  g.push_back(Group::shortInt(71, 1));
  g.push_back(Group::shortInt(74, v.ucsIcon));
  // The viewport's settings as older drawings keep them.
  g.push_back(Group::text(1001, "ACAD"));
  g.push_back(Group::text(1000, "MVIEW"));
  g.push_back(Group::text(1002, "{"));
  g.push_back(Group::shortInt(1070, 16));
  g.push_back(Group::point(1010, w.target[0], w.target[1], w.target[2]));
  g.push_back(Group::point(1010, w.dir[0], w.dir[1], w.dir[2]));
  for (double r : {w.twist, w.size, w.center[0], w.center[1], w.lens, w.front, w.back})
    g.push_back(Group::real(1040, r));
  for (int s : {w.mode, v.circleZoom, v.fastZoom, v.ucsIcon, v.snap, v.grid, v.snapStyle, v.isoPair})
    g.push_back(Group::shortInt(1070, s));
  for (double r :
       {v.snapAngle, v.snapBase[0], v.snapBase[1], v.snapUnit[0], v.snapUnit[1], v.gridUnit[0], v.gridUnit[1]})
    g.push_back(Group::real(1040, r));
  g.push_back(Group::shortInt(1070, v.hidePlot ? 1 : 0));
  g.push_back(Group::text(1002, "{"));
  for (const std::string& layer : v.frozen) g.push_back(Group::text(1003, layer));
  g.push_back(Group::text(1002, "}"));
  g.push_back(Group::text(1002, "}"));
  return g;
}

bool writeViewport(Viewport& v) {
  Drawing& d = drawingNow();
  GroupList g = viewportGroups(d, v);
  if (v.object) return d.modify(v.object, std::move(g));
  if (d.make(std::move(g)) != MakeResult::Made) return false;
  v.object = d.lastEntity();
  return true;
}

std::optional<Viewport> viewportById(int id) {
  Drawing& d = drawingNow();
  for (ObjectId o : viewportObjects(d)) {
    Viewport v = readViewport(d, o);
    if (v.id == id) return v;
  }
  return std::nullopt;
}

// ---- Where the current view lives ------------------------------------------------

std::map<uint32_t, View> gPaperViews;
// The floating viewport MSPACE enters: the last one made or left.
std::map<uint32_t, int> gLastViewports;
std::map<uint32_t, int> gTileModes;

double aspect() {
  if (varShort("TILEMODE", 1) == 0) {
    if (auto v = viewportById(varShort("CVPORT", 1)); v && v->id != 1 && v->height > 0) return v->width / v->height;
    return 1.34;
  }
  Drawing& d = drawingNow();
  const DrawingObject* a = d.object(d.tableEntry("VPORT", "*Active"));
  const double r = a ? realOf(a->groups, 41, 1.34) : 1.34;
  return r > 0 ? r : 1.0;
}

void storeView(const View& v) {
  Drawing& d = drawingNow();
  if (varShort("TILEMODE", 1) != 0) {
    DrawingObject* a = d.object(d.tableEntry("VPORT", "*Active"));
    if (!a) return;
    GroupList g = a->groups;
    setGroup(g, Group::point(12, v.center[0], v.center[1], 0, true));
    setGroup(g, Group::point(16, v.dir[0], v.dir[1], v.dir[2]));
    setGroup(g, Group::point(17, v.target[0], v.target[1], v.target[2]));
    setGroup(g, Group::real(40, v.size));
    setGroup(g, Group::real(42, v.lens));
    setGroup(g, Group::real(43, v.front));
    setGroup(g, Group::real(44, v.back));
    setGroup(g, Group::real(51, v.twist / kDeg));
    setGroup(g, Group::shortInt(71, v.mode));
    d.setTableEntry("VPORT", g);
    return;
  }
  const int cv = varShort("CVPORT", 1);
  if (cv == 1) {
    gPaperViews[d.id()] = v;
    return;
  }
  if (auto vp = viewportById(cv)) {
    vp->view = v;
    // The drawing aids of a viewport are its own too.
    vp->grid = varShort("GRIDMODE");
    vp->snap = varShort("SNAPMODE");
    vp->snapStyle = varShort("SNAPSTYL");
    vp->isoPair = varShort("SNAPISOPAIR");
    vp->ucsIcon = varShort("UCSICON", 3);
    vp->snapAngle = varReal("SNAPANG");
    vp->snapBase = varPoint("SNAPBASE");
    vp->snapUnit = varPoint("SNAPUNIT");
    vp->gridUnit = varPoint("GRIDUNIT");
    writeViewport(*vp);
  }
}

// Loads the drawing aids of a floating viewport into the variables.
void loadAids(const Viewport& vp) {
  putVar("GRIDMODE", static_cast<int16_t>(vp.grid));
  putVar("SNAPMODE", static_cast<int16_t>(vp.snap));
  putVar("SNAPSTYL", static_cast<int16_t>(vp.snapStyle));
  putVar("SNAPISOPAIR", static_cast<int16_t>(vp.isoPair));
  putVar("UCSICON", static_cast<int16_t>(vp.ucsIcon));
  putVar("SNAPANG", vp.snapAngle);
  putVar("SNAPBASE", vp.snapBase);
  putVar("SNAPUNIT", vp.snapUnit);
  putVar("GRIDUNIT", vp.gridUnit);
}

View storedView() {
  Drawing& d = drawingNow();
  View v;
  if (varShort("TILEMODE", 1) != 0) {
    if (const DrawingObject* a = d.object(d.tableEntry("VPORT", "*Active"))) {
      const GroupList& g = a->groups;
      v.center = pointOf(g, 12, v.center);
      v.center[2] = 0;
      v.dir = pointOf(g, 16, v.dir);
      v.target = pointOf(g, 17);
      v.size = realOf(g, 40, 9.0);
      v.lens = realOf(g, 42, 50.0);
      v.front = realOf(g, 43);
      v.back = realOf(g, 44);
      v.twist = realOf(g, 51) * kDeg;
      v.mode = static_cast<int>(groupInt(g, 71));
    }
    return v;
  }
  const int cv = varShort("CVPORT", 1);
  if (cv == 1) {
    auto it = gPaperViews.find(d.id());
    return it == gPaperViews.end() ? View{} : it->second;
  }
  if (auto vp = viewportById(cv)) return vp->view;
  return v;
}

// Follows a TILEMODE change made since the last view command (a program may
// set it with setvar): the view goes with the space that became current.
void followTileMode() {
  Drawing& d = drawingNow();
  const int tile = varShort("TILEMODE", 1);
  auto it = gTileModes.find(d.id());
  const int before = it == gTileModes.end() ? tile : it->second;
  gTileModes[d.id()] = tile;
  if (tile == 0) {
    // CVPORT must name paper space or a floating viewport.
    const int cv = varShort("CVPORT", 1);
    if (before != 0 || (cv != 1 && !viewportById(cv))) {
      putVar("CVPORT", int16_t(1));
      putView(storedView());
    }
  } else if (before == 0) {
    putVar("CVPORT", int16_t(2));
    putView(storedView());
  }
}

void setView(const View& v) {
  putView(v);
  storeView(v);
}

bool needPaperLayout() {
  followTileMode();
  if (varShort("TILEMODE", 1) != 0) {
    complain("\n** Command not allowed unless TILEMODE is set to 0 **");
    return false;
  }
  return true;
}

// Switches to viewport `cv` (1: paper space).
void enterViewport(int cv) {
  storeView(currentView());
  putVar("CVPORT", static_cast<int16_t>(cv));
  putView(storedView());
  if (cv != 1)
    if (auto vp = viewportById(cv)) loadAids(*vp);
}

// ---- Extents ----------------------------------------------------------------------------

std::optional<std::pair<Point3, Point3>> extents() {
  Drawing& d = drawingNow();
  const int space = varShort("TILEMODE", 1) == 0 && varShort("CVPORT", 1) == 1 ? d.paperSpace() : d.modelSpace();
  bool any = false;
  Point3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  auto grow = [&](const Point3& p, double r) {
    for (size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i] - (i < 2 ? r : 0));
      hi[i] = std::max(hi[i], p[i] + (i < 2 ? r : 0));
    }
    any = true;
  };
  for (ObjectId id : d.block(space).entities) {
    const DrawingObject* o = d.object(id);
    if (!o || o->erased || o->type == "VIEWPORT") continue;
    const bool round = o->type == "CIRCLE" || o->type == "ARC";
    const bool vector11 = o->type == "ELLIPSE" || o->type == "MTEXT" || o->type == "XLINE" || o->type == "RAY";
    for (const Group& g : o->groups) {
      if (g.code < 10 || g.code > 18 || (vector11 && g.code == 11) || !g.pt()) continue;
      grow(g.pt()->xyz, round && g.code == 10 ? realOf(o->groups, 40) : 0.0);
    }
  }
  if (!any) return std::nullopt;
  return std::make_pair(lo, hi);
}

View fitted(View v, Point3 lo, Point3 hi) {
  v.center = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, 0};
  const double h = hi[1] - lo[1], w = hi[0] - lo[0];
  v.size = std::max(h, w / aspect());
  if (!(v.size > 0)) v.size = 1.0;
  return v;
}

View zoomExtents(View v) {
  if (auto e = extents()) {
    putVar("EXTMIN", e->first);
    putVar("EXTMAX", e->second);
    return fitted(v, e->first, e->second);
  }
  return fitted(v, varPoint("LIMMIN"), varPoint("LIMMAX"));
}

// ---- ZOOM, VPOINT, DVIEW --------------------------------------------------------------

Flow zoomCommand() {
  followTileMode();
  View v = currentView();
  CommandWord w = co_await ask(
      "Specify corner of window, enter a scale factor (nX or nXP), or\n"
      "[All/Center/Dynamic/Extents/Previous/Scale/Window] <real time>: ");
  const int k = matchKeyword(w, {"All", "Center", "Dynamic", "Extents", "Previous", "Scale", "Window"});
  std::optional<Point3> first;
  if (k == 0) {
    v = fitted(v, varPoint("LIMMIN"), varPoint("LIMMAX"));
  } else if (k == 3) {
    v = zoomExtents(v);
  } else if (k == 1) {
    CommandWord c = co_await ask("Specify center point: ");
    const auto p = wordPoint(c);
    if (!p) {
      invalidPoint();
      co_return CommandStep::Failed;
    }
    const std::string mPrompt = "Enter magnification or height <" + fmt(v.size) + ">: ";
    CommandWord m = co_await ask(mPrompt);
    double size = v.size;
    if (!isEnter(m)) {
      std::string t = wordText(m).value_or("");
      const bool times = !t.empty() && (t.back() == 'x' || t.back() == 'X');
      if (times) t.pop_back();
      CommandWord n = CommandWord::str(t);
      const auto r = times ? wordReal(n) : wordReal(m);
      if (!r || *r <= 0) {
        requiresNumber();
        co_return CommandStep::Failed;
      }
      size = times ? v.size / *r : *r;
    }
    v.center = *p;
    v.size = size;
  } else if (k == 6 || (k < 0 && (first = wordPoint(w)))) {
    if (!first) {
      CommandWord c = co_await ask("Specify first corner: ");
      first = wordPoint(c);
      if (!first) {
        invalidPoint();
        co_return CommandStep::Failed;
      }
    }
    CommandWord c2 = co_await ask("Specify opposite corner: ");
    const auto second = wordPoint(c2);
    if (!second) {
      invalidPoint();
      co_return CommandStep::Failed;
    }
    Point3 lo{std::min((*first)[0], (*second)[0]), std::min((*first)[1], (*second)[1]), 0};
    Point3 hi{std::max((*first)[0], (*second)[0]), std::max((*first)[1], (*second)[1]), 0};
    v = fitted(v, lo, hi);
  } else if (k < 0 && w.type == RTSTR) {
    std::string t = w.text;
    const bool times = !t.empty() && (t.back() == 'x' || t.back() == 'X');
    if (times) t.pop_back();
    const auto r = wordReal(CommandWord::str(t));
    if (!r || *r <= 0) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    v.size /= *r;
  } else {
    if (k >= 0)
      complain("\nThis ZOOM option is not available here.");
    else
      invalidKeyword();
    co_return CommandStep::Failed;
  }
  setView(v);
  co_return CommandStep::Done;
}

Flow vpointCommand() {
  followTileMode();
  if (varShort("TILEMODE", 1) == 0 && varShort("CVPORT", 1) == 1) {
    complain("\n** VPOINT is not allowed in paper space **");
    co_return CommandStep::Failed;
  }
  CommandWord w = co_await ask("Specify a view point or [Rotate] <display compass and tripod>: ");
  const auto p = wordPoint(w);
  if (!p || (*p == Point3{0, 0, 0})) {
    invalidPoint();
    co_return CommandStep::Failed;
  }
  View v = currentView();
  v.dir = *p;
  v.mode &= ~1;  // a view point ends perspective and twist
  v.twist = 0;
  setView(zoomExtents(v));
  co_return CommandStep::Done;
}

double length(const Point3& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// The point a word gives, `fallback` for Enter; nullopt for anything else.
std::optional<Point3> pointOr(const CommandWord& w, const Point3& fallback) {
  if (isEnter(w)) return fallback;
  return wordPoint(w);
}

Flow dviewCommand() {
  followTileMode();
  View v = currentView();
  for (;;) {
    CommandWord s = co_await ask("Select objects or <use DVIEWBLOCK>: ");
    if (isEnter(s)) break;
  }
  const std::vector<std::string> options = {"CAmera", "TArget", "Distance", "POints", "PAn",  "Zoom",
                                            "TWist",  "CLip",   "Hide",     "Off",    "Undo", "eXit"};
  for (;;) {
    CommandWord w = co_await ask("Enter option\n[CAmera/TArget/Distance/POints/PAn/Zoom/TWist/CLip/Hide/Off/Undo]: ");
    if (isEnter(w)) break;
    const std::string option = [&] {
      const int k = matchKeyword(w, options);
      return k < 0 ? std::string() : options[static_cast<size_t>(k)];
    }();
    if (option == "eXit") break;
    if (option == "Distance") {
      const std::string dPrompt = "Specify new camera-target distance <" + fmt(length(v.dir)) + ">: ";
      CommandWord d = co_await ask(dPrompt);
      if (!isEnter(d)) {
        const auto r = wordReal(d);
        if (!r || *r <= 0 || length(v.dir) == 0) {
          requiresNumber();
          co_return CommandStep::Failed;
        }
        const double f = *r / length(v.dir);
        for (double& c : v.dir) c *= f;
      }
      v.mode |= 1;
    } else if (option == "POints") {
      CommandWord t = co_await ask("Specify target point: ");
      const auto target = pointOr(t, v.target);
      if (!target) {
        invalidPoint();
        co_return CommandStep::Failed;
      }
      CommandWord c = co_await ask("Specify camera point: ");
      const auto camera = pointOr(c, {v.target[0] + v.dir[0], v.target[1] + v.dir[1], v.target[2] + v.dir[2]});
      if (!camera) {
        invalidPoint();
        co_return CommandStep::Failed;
      }
      const Point3 dir{(*camera)[0] - (*target)[0], (*camera)[1] - (*target)[1], (*camera)[2] - (*target)[2]};
      if (length(dir) == 0) {
        invalidPoint();
        co_return CommandStep::Failed;
      }
      v.target = *target;
      v.dir = dir;
    } else if (option == "Zoom") {
      const bool perspective = v.mode & 1;
      const std::string zPrompt = perspective ? "Specify lens length <" + fmt(v.lens) + "mm>: "
                                              : std::string("Specify zoom scale factor <1>: ");
      CommandWord z = co_await ask(zPrompt);
      if (!isEnter(z)) {
        const auto r = wordReal(z);
        if (!r || *r <= 0) {
          requiresNumber();
          co_return CommandStep::Failed;
        }
        if (perspective)
          v.lens = *r;
        else
          v.size /= *r;
      }
    } else if (option == "TWist") {
      CommandWord t = co_await ask("Specify view twist angle <0.00>: ");
      if (!isEnter(t)) {
        const auto a = wordAngle(t);
        if (!a) {
          requiresNumber();
          co_return CommandStep::Failed;
        }
        v.twist = *a * kDeg;
      }
    } else if (option == "CLip") {
      CommandWord c = co_await ask("Enter clipping option [Back/Front/Off] <Off>: ");
      const int k = isEnter(c) ? 2 : matchKeyword(c, {"Back", "Front", "Off"});
      if (k < 0) {
        invalidKeyword();
        co_return CommandStep::Failed;
      }
      if (k == 2) {
        v.mode &= ~(2 | 4 | 16);
        continue;
      }
      const bool front = k == 1;
      const std::string dPrompt = front ? "Specify distance from target or [set to Eye(camera)/ON/OFF]: "
                                        : std::string("Specify distance from target or [ON/OFF]: ");
      CommandWord d = co_await ask(dPrompt);
      const int o =
          matchKeyword(d, front ? std::vector<std::string>{"ON", "OFF", "Eye"} : std::vector<std::string>{"ON", "OFF"});
      const int bit = front ? 2 : 4;
      if (o == 0 || isEnter(d)) {
        v.mode |= bit;
      } else if (o == 1) {
        v.mode &= ~bit;
      } else if (o == 2) {
        // Clipping at the camera: the front clipping distance is not used.
        v.mode = (v.mode | 2) & ~16;
        v.front = length(v.dir);
      } else if (auto r = wordReal(d)) {
        if (front) {
          v.front = *r;
          v.mode |= 2 | 16;
        } else {
          v.back = *r;
          v.mode |= 4;
        }
      } else {
        requiresNumber();
        co_return CommandStep::Failed;
      }
    } else if (option == "Off") {
      v.mode &= ~1;
    } else if (option == "Hide" || option == "Undo") {
      continue;
    } else {
      if (option.empty())
        invalidKeyword();
      else
        complain("\nThis DVIEW option is not available here.");
      co_return CommandStep::Failed;
    }
  }
  setView(v);
  co_return CommandStep::Done;
}

// ---- UCS ------------------------------------------------------------------------------------

struct Ucs {
  Point3 origin{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  std::string name;
};
std::map<uint32_t, std::vector<Ucs>> gUcsStacks;

Ucs currentUcs() { return Ucs{varPoint("UCSORG"), varPoint("UCSXDIR"), varPoint("UCSYDIR"), varText("UCSNAME")}; }

void putUcs(const Ucs& u) {
  putVar("UCSORG", u.origin);
  putVar("UCSXDIR", u.x);
  putVar("UCSYDIR", u.y);
  putVar("UCSNAME", u.name);
}

Point3 unit(Point3 p) {
  const double l = length(p);
  if (l == 0) return p;
  for (double& c : p) c /= l;
  return p;
}
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Flow ucsCommand() {
  const std::vector<std::string> options = {"Origin", "ZAxis", "3point",  "OBject", "View", "X", "Y",
                                            "Z",      "Prev",  "Restore", "Save",   "Del",  "?", "World"};
  CommandWord w =
      co_await ask("Enter an option [Origin/ZAxis/3point/OBject/View/X/Y/Z/Prev/Restore/Save/Del/?/World] <World>: ");
  const int k = isEnter(w) ? 13 : matchKeyword(w, options);
  auto& stack = gUcsStacks[drawingNow().id()];
  if (k == 13) {
    stack.push_back(currentUcs());
    putUcs(Ucs{});
  } else if (k == 8) {
    if (stack.empty()) {
      inform("\nNo previous UCS.");
    } else {
      putUcs(stack.back());
      stack.pop_back();
    }
  } else if (k == 4) {
    const Ucs before = currentUcs();
    stack.push_back(before);
    const Point3 z = unit(varPoint("VIEWDIR"));
    const Point3 up = std::fabs(z[2]) > 0.999 ? Point3{0, 1, 0} : Point3{0, 0, 1};
    Point3 x = std::fabs(z[2]) > 0.999 ? unit(cross(up, z)) : unit(cross(up, z));
    Point3 y = cross(z, x);
    const double t = -varReal("VIEWTWIST"), c = std::cos(t), s = std::sin(t);
    Ucs u{before.origin, {}, {}, ""};
    for (size_t i = 0; i < 3; ++i) {
      u.x[i] = c * x[i] + s * y[i];
      u.y[i] = -s * x[i] + c * y[i];
    }
    putUcs(u);
  } else {
    if (k < 0)
      invalidKeyword();
    else
      complain("\nThis UCS option is not available here.");
    co_return CommandStep::Failed;
  }
  if (stack.size() > 10) stack.erase(stack.begin());
  co_return CommandStep::Done;
}

// ---- MSPACE, PSPACE, MVIEW -------------------------------------------------------------------

Flow mspaceCommand() {
  if (!needPaperLayout()) co_return CommandStep::Failed;
  if (varShort("CVPORT", 1) != 1) co_return CommandStep::Done;
  Drawing& d = drawingNow();
  std::optional<int> first, last;
  for (ObjectId o : viewportObjects(d)) {
    const Viewport v = readViewport(d, o);
    if (v.id < 2 || v.status == 0) continue;
    if (!first) first = v.id;
    if (v.id == gLastViewports[d.id()]) last = v.id;
  }
  if (first) {
    enterViewport(last ? *last : *first);
    co_return CommandStep::Done;
  }
  complain("\nThere are no active model space viewports.");
  co_return CommandStep::Failed;
}

Flow pspaceCommand() {
  if (!needPaperLayout()) co_return CommandStep::Failed;
  const int cv = varShort("CVPORT", 1);
  if (cv != 1) {
    gLastViewports[drawingNow().id()] = cv;
    enterViewport(1);
  }
  co_return CommandStep::Done;
}

// The viewport that is paper space itself (id 1), made when missing.
std::optional<Viewport> paperViewport() {
  if (auto v = viewportById(1)) return v;
  Viewport p;
  p.id = 1;
  p.view = varShort("CVPORT", 1) == 1 ? currentView() : storedView();
  p.center = p.view.center;
  p.height = p.view.size;
  p.width = p.view.size * 1.34;
  p.layer = "0";
  if (!writeViewport(p)) return std::nullopt;
  return p;
}

Flow mviewCommand() {
  if (!needPaperLayout()) co_return CommandStep::Failed;
  CommandWord w = co_await ask("Specify corner of viewport or\n[ON/OFF/Hideplot/Fit/Restore/2/3/4] <Fit>: ");
  const int k = isEnter(w) ? 3 : matchKeyword(w, {"ON", "OFF", "Hideplot", "Fit", "Restore", "2", "3", "4"});
  if (k == 0 || k == 1 || k == 2) {
    bool on = k == 0;
    if (k == 2) {
      CommandWord h = co_await ask("Hidden line removal for plotting [ON/OFF]: ");
      const int o = matchKeyword(h, {"ON", "OFF"});
      if (o < 0) {
        invalidKeyword();
        co_return CommandStep::Failed;
      }
      on = o == 0;
    }
    std::vector<ObjectId> picked;
    for (;;) {
      CommandWord s = co_await ask("Select objects: ");
      const int r = selectionWord(s, picked);
      if (r < 0) co_return CommandStep::Failed;
      if (r == 0) break;
    }
    Drawing& d = drawingNow();
    for (ObjectId id : picked) {
      if (!d.isLive(id) || d.object(id)->type != "VIEWPORT") continue;
      Viewport v = readViewport(d, id);
      if (v.id == 1) continue;
      if (k == 2)
        v.hidePlot = on;
      else
        v.status = on ? std::max(v.status, 1) : 0;
      writeViewport(v);
    }
    co_return CommandStep::Done;
  }
  std::optional<Point3> c1, c2;
  if (k == 3) {
    c1 = varPoint("LIMMIN");
    c2 = varPoint("LIMMAX");
  } else if (k < 0) {
    c1 = wordPoint(w);
    if (!c1) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    CommandWord o = co_await ask("Specify opposite corner: ");
    c2 = wordPoint(o);
    if (!c2) {
      invalidPoint();
      co_return CommandStep::Failed;
    }
  } else {
    complain("\nThis MVIEW option is not available here.");
    co_return CommandStep::Failed;
  }
  const double wdt = std::fabs((*c2)[0] - (*c1)[0]), hgt = std::fabs((*c2)[1] - (*c1)[1]);
  if (wdt == 0 || hgt == 0) {
    invalidPoint();
    co_return CommandStep::Failed;
  }
  if (!paperViewport()) co_return CommandStep::Failed;
  Drawing& d = drawingNow();
  int id = 1;
  for (ObjectId o : viewportObjects(d)) id = std::max(id, readViewport(d, o).id);
  Viewport v;
  v.id = id + 1;
  v.status = v.id;
  v.center = {((*c1)[0] + (*c2)[0]) / 2, ((*c1)[1] + (*c2)[1]) / 2, 0};
  v.width = wdt;
  v.height = hgt;
  v.layer = varText("CLAYER");
  // A new viewport shows the model as the tiled view does.
  {
    const DrawingObject* a = d.object(d.tableEntry("VPORT", "*Active"));
    if (a) {
      v.view.center = pointOf(a->groups, 12, v.view.center);
      v.view.center[2] = 0;
      v.view.size = realOf(a->groups, 40, 9.0);
      v.view.dir = pointOf(a->groups, 16, v.view.dir);
      v.view.target = pointOf(a->groups, 17);
    }
  }
  v.ucsIcon = varShort("UCSICON", 3);
  if (!writeViewport(v)) {
    complain("\nCannot create the viewport.");
    co_return CommandStep::Failed;
  }
  gLastViewports[d.id()] = v.id;
  co_return CommandStep::Done;
}

// ---- VIEWRES, UCSICON ------------------------------------------------------------------------

Flow viewresCommand() {
  followTileMode();
  CommandWord f = co_await ask("Do you want fast zooms? [Yes/No] <Y>: ");
  const auto fast = wordYesNo(f, true);
  if (!fast) {
    invalidKeyword();
    co_return CommandStep::Failed;
  }
  CommandWord z = co_await ask("Enter circle zoom percent (1-20000) <1000>: ");
  int percent = 1000;
  if (!isEnter(z)) {
    const auto n = wordInteger(z);
    if (!n || *n < 1 || *n > 20000) {
      complain("\nRequires an integer between 1 and 20000.");
      co_return CommandStep::Failed;
    }
    percent = *n;
  }
  Drawing& d = drawingNow();
  const int cv = varShort("CVPORT", 1);
  if (varShort("TILEMODE", 1) == 0 && cv != 1) {
    if (auto v = viewportById(cv)) {
      v->fastZoom = *fast ? 1 : 0;
      v->circleZoom = percent;
      writeViewport(*v);
    }
  } else if (const DrawingObject* a = d.object(d.tableEntry("VPORT", "*Active"))) {
    GroupList g = a->groups;
    setGroup(g, Group::shortInt(72, percent));
    setGroup(g, Group::shortInt(73, *fast ? 1 : 0));
    d.setTableEntry("VPORT", g);
  }
  co_return CommandStep::Done;
}

Flow ucsiconCommand() {
  followTileMode();
  const std::vector<std::string> options = {"ON", "OFF", "All", "Noorigin", "ORigin"};
  CommandWord w = co_await ask("Enter an option [ON/OFF/All/Noorigin/ORigin] <ON>: ");
  int k = isEnter(w) ? 0 : matchKeyword(w, options);
  bool all = false;
  if (k == 2) {
    all = true;
    CommandWord a = co_await ask("Enter an option [ON/OFF/Noorigin/ORigin] <ON>: ");
    k = isEnter(a) ? 0 : matchKeyword(a, options);
    if (k == 2) k = -1;
  }
  if (k < 0) {
    invalidKeyword();
    co_return CommandStep::Failed;
  }
  auto apply = [k](int icon) {
    switch (k) {
      case 0: return icon | 1;
      case 1: return icon & ~1;
      case 3: return icon & ~2;
      default: return icon | 2;
    }
  };
  putVar("UCSICON", static_cast<int16_t>(apply(varShort("UCSICON", 1))));
  if (varShort("TILEMODE", 1) == 0) {
    Drawing& d = drawingNow();
    const int cv = varShort("CVPORT", 1);
    for (ObjectId o : viewportObjects(d)) {
      Viewport v = readViewport(d, o);
      if (v.id == 1 || (!all && v.id != cv)) continue;
      v.ucsIcon = apply(v.ucsIcon);
      writeViewport(v);
    }
  }
  co_return CommandStep::Done;
}

// ---- VPLAYER ---------------------------------------------------------------------------------

std::vector<std::string> layerNames(const std::string& list, bool report) {
  Drawing& d = drawingNow();
  std::vector<std::string> out;
  for (const std::string& n : splitNames(list)) {
    bool any = false;
    for (ObjectId id : d.tableEntries("LAYER")) {
      const DrawingObject* o = d.object(id);
      if (!o || o->erased) continue;
      const std::string name = groupText(o->groups, 2);
      if (wildcardMatch(name, n, true)) {
        any = true;
        if (std::find_if(out.begin(), out.end(), [&](const std::string& x) { return equalNoCase(x, name); }) ==
            out.end())
          out.push_back(name);
      }
    }
    if (!any && report) complain("\nLayer \"" + n + "\" not found.");
  }
  return out;
}

Flow vplayerCommand() {
  if (!needPaperLayout()) co_return CommandStep::Failed;
  struct Change {
    bool freeze;
    std::vector<std::string> layers;
    bool all;
  };
  std::vector<Change> changes;
  std::map<std::string, bool, NoCaseLess> defaults;  // layer -> frozen in new viewports
  const std::vector<std::string> options = {"?", "Freeze", "Thaw", "Reset", "Newfrz", "Vpvisdflt"};
  for (;;) {
    CommandWord w = co_await ask("Enter an option [?/Freeze/Thaw/Reset/Newfrz/Vpvisdflt]: ");
    if (isEnter(w)) break;
    const int k = matchKeyword(w, options);
    if (k == 0) continue;
    if (k == 1 || k == 2) {
      const std::string nPrompt =
          std::string("Enter layer name(s) to ") + (k == 1 ? "freeze" : "thaw") + " or <select objects>: ";
      CommandWord n = co_await ask(nPrompt);
      const auto text = wordText(n);
      if (!text || text->empty()) co_return CommandStep::Failed;
      CommandWord s = co_await ask("Enter an option [All/Select/Current] <Current>: ");
      const int scope = isEnter(s) ? 2 : matchKeyword(s, {"All", "Select", "Current"});
      if (scope != 0 && scope != 2) {
        if (scope < 0)
          invalidKeyword();
        else
          complain("\nThis VPLAYER option is not available here.");
        co_return CommandStep::Failed;
      }
      changes.push_back({k == 1, layerNames(*text, true), scope == 0});
      continue;
    }
    if (k == 5) {
      CommandWord n = co_await ask("Enter layer name(s) to change viewport visibility: ");
      const auto text = wordText(n);
      if (!text || text->empty()) co_return CommandStep::Failed;
      CommandWord f = co_await ask("Enter a viewport visibility option [Frozen/Thawed] <Thawed>: ");
      const int o = isEnter(f) ? 1 : matchKeyword(f, {"Frozen", "Thawed"});
      if (o < 0) {
        invalidKeyword();
        co_return CommandStep::Failed;
      }
      for (const std::string& l : layerNames(*text, true)) defaults[l] = o == 0;
      continue;
    }
    if (k < 0)
      invalidKeyword();
    else
      complain("\nThis VPLAYER option is not available here.");
    co_return CommandStep::Failed;
  }
  Drawing& d = drawingNow();
  for (const auto& [layer, frozen] : defaults) {
    const DrawingObject* o = d.object(d.tableEntry("LAYER", layer));
    if (!o) continue;
    GroupList g = o->groups;
    Group* f = findGroup(g, 70);
    const int flags = f ? static_cast<int>(f->integer()) : 0;
    setGroup(g, Group::shortInt(70, frozen ? flags | 2 : flags & ~2));
    d.setTableEntry("LAYER", g);
  }
  if (!changes.empty()) {
    const int cv = varShort("CVPORT", 1);
    if (cv == 1 && !paperViewport()) co_return CommandStep::Failed;
    for (ObjectId o : viewportObjects(drawingNow())) {
      Viewport v = readViewport(drawingNow(), o);
      bool touched = false;
      for (const Change& c : changes) {
        if (!(c.all ? v.id != 1 : v.id == cv)) continue;
        touched = true;
        for (const std::string& l : c.layers) {
          auto it =
              std::find_if(v.frozen.begin(), v.frozen.end(), [&](const std::string& x) { return equalNoCase(x, l); });
          if (c.freeze && it == v.frozen.end()) v.frozen.push_back(l);
          if (!c.freeze && it != v.frozen.end()) v.frozen.erase(it);
        }
      }
      if (touched) writeViewport(v);
    }
  }
  co_return CommandStep::Done;
}

// ---- CHPROP ------------------------------------------------------------------------------------

Flow chpropCommand() {
  std::vector<ObjectId> picked;
  for (;;) {
    CommandWord s = co_await ask("Select objects: ");
    const int r = selectionWord(s, picked);
    if (r < 0) co_return CommandStep::Failed;
    if (r == 0) break;
  }
  std::vector<Group> changes;
  const std::vector<std::string> options = {"Color", "LAyer", "LType", "ltScale", "Thickness"};
  for (;;) {
    CommandWord w = co_await ask("Enter property to change [Color/LAyer/LType/ltScale/Thickness]: ");
    if (isEnter(w)) break;
    const int k = matchKeyword(w, options);
    if (k < 0) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    CommandWord v = co_await ask(k == 0   ? "Enter new color [Truecolor/COlorbook] <BYLAYER>: "
                                 : k == 1 ? "Enter new layer name: "
                                 : k == 2 ? "Enter new linetype name <ByLayer>: "
                                 : k == 3 ? "Specify new linetype scale <1.0000>: "
                                          : "Specify new thickness <0.0000>: ");
    if (k == 0) {
      int color = 256;
      if (!isEnter(v)) {
        const int named =
            matchKeyword(v, {"BYBLOCK", "RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE", "BYLAYER"});
        if (named >= 0)
          color = named == 8 ? 256 : named;
        else if (auto n = wordInteger(v); n && *n >= 0 && *n <= 256)
          color = *n;
        else {
          complain("\nInvalid color.");
          co_return CommandStep::Failed;
        }
      }
      changes.push_back(Group::shortInt(62, color));
    } else if (k == 1 || k == 2) {
      const auto text = wordText(v);
      if (!text) co_return CommandStep::Failed;
      std::string name = text->empty() && k == 2 ? "ByLayer" : withoutUnderscore(*text);
      Drawing& d = drawingNow();
      const ObjectId id = d.tableEntry(k == 1 ? "LAYER" : "LTYPE", name);
      if (!id) {
        complain(k == 1 ? "\nCannot find layer \"" + name + "\"." : "\nLinetype " + name + " not found.");
        co_return CommandStep::Failed;
      }
      changes.push_back(Group::text(k == 1 ? 8 : 6, groupText(d.object(id)->groups, 2, name)));
    } else {
      const auto r = isEnter(v) ? std::optional<double>(k == 3 ? 1.0 : 0.0) : wordReal(v);
      if (!r) {
        requiresNumber();
        co_return CommandStep::Failed;
      }
      changes.push_back(Group::real(k == 3 ? 48 : 39, *r));
    }
  }
  Drawing& d = drawingNow();
  for (ObjectId id : picked) {
    if (!d.isLive(id)) continue;
    GroupList g = d.object(id)->groups;
    for (const Group& c : changes) setGroup(g, c);
    d.modify(id, std::move(g));
  }
  co_return CommandStep::Done;
}

}  // namespace

void registerViewCommands(CommandProcessor& p) {
  registerFlow(p, "ZOOM", zoomCommand);
  registerFlow(p, "VPOINT", vpointCommand);
  registerFlow(p, "DVIEW", dviewCommand);
  registerFlow(p, "UCS", ucsCommand);
  registerFlow(p, "MSPACE", mspaceCommand);
  registerFlow(p, "PSPACE", pspaceCommand);
  registerFlow(p, "MVIEW", mviewCommand);
  registerFlow(p, "VIEWRES", viewresCommand);
  registerFlow(p, "UCSICON", ucsiconCommand);
  registerFlow(p, "VPLAYER", vplayerCommand);
  registerFlow(p, "CHPROP", chpropCommand);
}

}  // namespace cad
