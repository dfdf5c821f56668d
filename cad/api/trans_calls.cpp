// acedTrans: points between the world, user, display and entity coordinate
// systems.
#include <cmath>
#include <set>
#include <string>

#include "cad/api/entity_resbuf.h"
#include "cad/drawing/current.h"
#include "host/host.h"

using namespace cad;

namespace {

using Vec = Point3;

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool normalize(Vec& v) {
  double n = std::sqrt(dot(v, v));
  if (n < 1e-12) return false;
  for (auto& x : v) x /= n;
  return true;
}

// A coordinate system: origin and unit axes in world coordinates.
struct Frame {
  Vec origin{0, 0, 0};
  Vec x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

Vec variablePoint(const Drawing& d, const char* name, Vec fallback) {
  auto it = d.variables().find(name);
  if (it == d.variables().end()) return fallback;
  if (const auto* p = std::get_if<Point3>(&it->second)) return *p;
  return fallback;
}
double variableReal(const Drawing& d, const char* name, double fallback) {
  auto it = d.variables().find(name);
  if (it == d.variables().end()) return fallback;
  if (const auto* r = std::get_if<double>(&it->second)) return *r;
  return fallback;
}

// The arbitrary axis algorithm of entity coordinate systems.
bool ecsFrame(Vec n, Frame& f) {
  if (!normalize(n)) return false;
  const double limit = 1.0 / 64.0;
  Vec ax = (std::fabs(n[0]) < limit && std::fabs(n[1]) < limit) ? cross(Vec{0, 1, 0}, n) : cross(Vec{0, 0, 1}, n);
  normalize(ax);
  f.x = ax;
  f.y = cross(n, ax);
  normalize(f.y);
  f.z = n;
  f.origin = {0, 0, 0};
  return true;
}

Frame userFrame(const Drawing& d) {
  Frame f;
  f.origin = variablePoint(d, "UCSORG", {0, 0, 0});
  Vec x = variablePoint(d, "UCSXDIR", {1, 0, 0});
  Vec y = variablePoint(d, "UCSYDIR", {0, 1, 0});
  if (!normalize(x) || !normalize(y)) return Frame{};
  Vec z = cross(x, y);
  if (!normalize(z)) return Frame{};
  f.x = x;
  f.y = cross(z, x);
  f.z = z;
  return f;
}

// Entities whose points are world coordinates.
bool worldPointEntity(const std::string& type, const GroupList& g) {
  static const std::set<std::string> kWorld = {"LINE",   "POINT",   "3DFACE",    "3DSOLID", "XLINE",    "RAY",
                                               "SPLINE", "ELLIPSE", "MTEXT",     "LEADER",  "VIEWPORT", "3DLINE",
                                               "REGION", "BODY",    "TOLERANCE", "MLINE"};
  if (kWorld.count(type)) return true;
  if (type == "POLYLINE" || type == "VERTEX") return (groupInt(g, 70, 0) & (8 | 16 | 64 | 32)) != 0;
  return false;
}

bool frameOf(const Drawing& d, const resbuf* rb, Frame& f) {
  if (!rb) return false;
  switch (rb->restype) {
    case RTSHORT:
    case RTLONG: {
      int code = rb->restype == RTSHORT ? rb->resval.rint : rb->resval.rlong;
      if (code == kHostWorld) {
        f = Frame{};
        return true;
      }
      if (code == kHostUser) {
        f = userFrame(d);
        return true;
      }
      if (code == kHostDisplay || code == 3) {
        // The view: looking along VIEWDIR (user coordinates) at TARGET,
        // turned by VIEWTWIST.
        Frame u = userFrame(d);
        Vec dir = variablePoint(d, "VIEWDIR", {0, 0, 1});
        Vec wdir{u.x[0] * dir[0] + u.y[0] * dir[1] + u.z[0] * dir[2],
                 u.x[1] * dir[0] + u.y[1] * dir[1] + u.z[1] * dir[2],
                 u.x[2] * dir[0] + u.y[2] * dir[1] + u.z[2] * dir[2]};
        if (!ecsFrame(wdir, f)) f = Frame{};
        double twist = variableReal(d, "VIEWTWIST", 0.0);
        if (twist != 0.0) {
          double c = std::cos(-twist), s = std::sin(-twist);
          Vec x{c * f.x[0] + s * f.y[0], c * f.x[1] + s * f.y[1], c * f.x[2] + s * f.y[2]};
          Vec y{-s * f.x[0] + c * f.y[0], -s * f.x[1] + c * f.y[1], -s * f.x[2] + c * f.y[2]};
          f.x = x;
          f.y = y;
        }
        return true;
      }
      return false;
    }
    case RTENAME: {
      ObjectId id = namedObject(d, rb->resval.rlname);
      if (!id || !d.isLive(id)) return false;
      const DrawingObject* o = d.object(id);
      if (worldPointEntity(o->type, o->groups)) {
        f = Frame{};
        return true;
      }
      const Group* n = findGroup(o->groups, 210);
      if (!n || !n->pt()) {
        f = Frame{};
        return true;
      }
      return ecsFrame(n->pt()->xyz, f);
    }
    case RT3DPOINT:
    case RTPOINT: {
      Vec n{rb->resval.rpoint[0], rb->resval.rpoint[1], rb->restype == RTPOINT ? 0.0 : rb->resval.rpoint[2]};
      return ecsFrame(n, f);
    }
    default: return false;
  }
}

}  // namespace

extern "C" int acedTrans(const ads_point point, const struct resbuf* from, const struct resbuf* to, int displacement,
                         ads_point result) {
  if (!point || !result) return RTERROR;
  Drawing& d = currentDrawing();
  Frame a, b;
  if (!frameOf(d, from, a) || !frameOf(d, to, b)) return RTERROR;
  Vec p{point[0], point[1], point[2]};
  Vec w{a.x[0] * p[0] + a.y[0] * p[1] + a.z[0] * p[2], a.x[1] * p[0] + a.y[1] * p[1] + a.z[1] * p[2],
        a.x[2] * p[0] + a.y[2] * p[1] + a.z[2] * p[2]};
  if (!displacement)
    for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)] += a.origin[static_cast<size_t>(i)];
  if (!displacement)
    for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)] -= b.origin[static_cast<size_t>(i)];
  result[0] = dot(w, b.x);
  result[1] = dot(w, b.y);
  result[2] = dot(w, b.z);
  return RTNORM;
}
