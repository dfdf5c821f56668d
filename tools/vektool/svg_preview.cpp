// Drawing a decoded block as SVG; see svg_preview.h.
//
// Every curve is flattened into points in drawing units, with the insert
// transforms of nested blocks applied, so that the extents are those of what
// is drawn and non-uniform scales bend circles into the right ellipses. Only
// when the extents are known are the points mapped to pixels. Entity lists
// carry DXF values: angles in degrees, ellipse parameters in radians.
#include "tools/vektool/svg_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "host/host.h"
#include "library/file_layout.h"
#include "shell/services.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Compared with Context::depth before a nested block is entered. A block at depth 24 is still
// drawn, but inserts, dimensions and tables inside it are counted as not drawn, which bounds the
// recursion from drawBlock through drawEntity and back.
constexpr int kMaxNesting = 24;
// Arrays of arrays can multiply without end: past this many drawn pieces
// the rest of a block is counted as not drawn.
constexpr size_t kMaxPieces = 400000;

struct P2 {
  double x = 0, y = 0;
};
P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(P2 a, double s) { return {a.x * s, a.y * s}; }
double length(P2 a) { return std::hypot(a.x, a.y); }

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  // The defaults make the identity. The pairs (a, b) and (c, d) are the images of the x and y unit
  // vectors, and (e, f) is the shift.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  P2 apply(P2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // Leaves out the shift, since a direction has no position; emitText maps the two axes of a text
  // with it.
  P2 applyVector(P2 p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  // The square root of the area factor, which is the geometric mean of the axis scales: a block
  // scaled 2 by 8 gives 4. Dash lengths take this single number, so under uneven scales they are a
  // compromise between the axes.
  double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};
// Products read from right to left: in m * n a point goes through n first. The order matters,
// since a translation times a rotation turns about the insertion point, while the reverse would
// turn the moved block about the origin.
Affine operator*(const Affine& m, const Affine& n) {  // m after n
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}
Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine rotation(double degrees) {
  const double r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}
Affine scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) {
  const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // A zero vector becomes the z axis, so ocs treats an empty direction as the plain, unturned
  // plane.
  return n > 0 ? V3{a.x / n, a.y / n, a.z / n} : V3{0, 0, 1};
}

// The object coordinate system of an extrusion direction (the arbitrary
// axis rule) seen from above, with the elevation's shift.
Affine ocs(V3 n, double elevation) {
  n = unit(n);
  if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && n.z > 0) return translation(0, 0);
  // Near the z axis the y axis serves as the helper, because a cross product of z with an almost
  // equal vector would be close to zero. For n = (0, 0, -1) this gives ax = (-1, 0, 0) and then ay
  // = (0, 1, 0): x is mirrored and y kept.
  const V3 ax =
      unit(std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? cross({0, 1, 0}, n) : cross({0, 0, 1}, n));
  const V3 ay = unit(cross(n, ax));
  // Dropping the z parts of the axes is the view from above. The elevation moves points along n,
  // so it shows in x and y only when n leans away from the z axis.
  return {ax.x, ax.y, ay.x, ay.y, elevation * n.x, elevation * n.y};
}

// ---- The standard colour table ---------------------------------------------------

struct Rgb {
  int r, g, b;
};

Rgb aciRgb(int i) {
  static const Rgb basic[10] = {{0, 0, 0},   {255, 0, 0},   {255, 255, 0},   {0, 255, 0},     {0, 255, 255},
                                {0, 0, 255}, {255, 0, 255}, {255, 255, 255}, {128, 128, 128}, {192, 192, 192}};
  if (i >= 0 && i < 10) return basic[i];
  if (i >= 250 && i <= 255) {
    static const int grey[6] = {51, 91, 132, 173, 214, 255};
    const int v = grey[i - 250];
    return {v, v, v};
  }
  // With 0 to 9 and 250 to 255 answered above, this catches just the numbers outside the table.
  if (i < 10 || i > 249) return {255, 255, 255};
  // 10..249: 24 hues in steps of 15 degrees; the last digit sets the value
  // (pairs of 100 %, 80 %, 60 %, 50 %, 30 %) and, when odd, half saturation.
  const double hue = (i / 10 - 1) * 15.0;
  static const double value[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
  const int digit = i % 10;
  const double v = value[digit / 2];
  const double s = (digit % 2) ? 0.5 : 1.0;
  const double h = hue / 60.0;
  // Worked for 32: the hue is (3 - 1) * 15 = 30 degrees, digit 2 gives v = 0.8 and s = 1. Then h =
  // 0.5, sector 0, fr = 0.5, p = 0 and t = 0.4, so the colour is 204, 102, 0.
  const int sector = static_cast<int>(h) % 6;
  const double fr = h - std::floor(h);
  const double p = v * (1 - s), q = v * (1 - s * fr), t = v * (1 - s * (1 - fr));
  double r = v, g = t, b = p;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
          static_cast<int>(std::lround(b * 255))};
}

std::string hexColour(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 255, c.g & 255, c.b & 255);
  return text;
}

// ---- What is drawn -----------------------------------------------------------------

struct Prim {
  // The points kept here have been through the insert transforms already; svg has just the mapping
  // to pixels left to do.
  enum Kind { kStroke, kFill, kText, kDot } kind = kStroke;
  std::vector<std::vector<P2>> loops;  // kStroke: open or closed paths; kFill: rings (even-odd)
  bool closed = false;
  std::string colour;
  std::vector<double> dashes;  // drawing units along the path, alternating dash and gap
  // kText
  std::string text;
  P2 at;                // start of the baseline after alignment
  double height = 0;    // drawing units
  double rotation = 0;  // degrees, counter-clockwise in drawing units
  double advance = 0;   // estimated width in drawing units
  const char* anchor = "start";
  std::vector<P2> bounds;  // when set, the extents the text stands for
};

// What the entities of a block take over from the entity that inserted it. childContext stores
// resolved values, so a BYBLOCK colour passes through several nestings with one look at the
// nearest Context. The head block starts with these defaults and layer 0.
struct Context {
  Affine m;
  std::string layer;  // the inserting entity's layer, for entities on layer 0
  int colour = 7;     // the inserting entity's colour, for BYBLOCK
  std::string linetype = "CONTINUOUS";
  int depth = 0;
  bool top = true;
};

// Sequential access to an entity's groups, for the types whose groups repeat.
struct Groups {
  // Held by reference, so the entity must outlive the cursor. next moves on and peek does not,
  // which lets a caller take an optional group only when it follows directly.
  const Entity& e;
  size_t i = 0;
  const Group* next() { return i < e.size() ? &e[i++] : nullptr; }
  const Group* peek() const { return i < e.size() ? &e[i] : nullptr; }
};

double realOf(const Entity& e, int code, double fallback) {
  // Integers are accepted here and reals in intOf, so callers need not know which type the decoder
  // chose for a value. The first group of the code counts; one of another kind, such as a string,
  // gives the fallback.
  const Group* g = findGroup(e, code);
  if (g == nullptr) return fallback;
  if (g->kind == RTREAL) return g->v[0];
  if (g->kind == RTSHORT || g->kind == RTLONG) return static_cast<double>(g->i);
  return fallback;
}
long intOf(const Entity& e, int code, long fallback) {
  const Group* g = findGroup(e, code);
  if (g == nullptr) return fallback;
  if (g->kind == RTSHORT || g->kind == RTLONG) return g->i;
  if (g->kind == RTREAL) return static_cast<long>(g->v[0]);
  return fallback;
}
P2 pointOf(const Entity& e, int code) {
  const Group* g = findGroup(e, code);
  // A missing point reads as the origin. Callers for which that makes a difference ask findGroup
  // first, as the fourth corner of SOLID and 3DFACE does.
  return g != nullptr ? P2{g->v[0], g->v[1]} : P2{};
}
double zOf(const Entity& e, int code) {
  const Group* g = findGroup(e, code);
  return g != nullptr ? g->v[2] : 0;
}
std::string stringOf(const Entity& e, int code, const std::string& fallback = {}) {
  const Group* g = findGroup(e, code);
  return g != nullptr && g->kind == RTSTR ? g->s : fallback;
}
// Names of blocks and table entries are stored upper-cased, but entities
// may spell them in any case.
std::string nameOf(const Entity& e, int code, const std::string& fallback = {}) {
  std::string s = stringOf(e, code, fallback);
  upperCaseName(s);
  return s;
}
V3 extrusionOf(const Entity& e) {
  const Group* g = findGroup(e, 210);
  return g != nullptr ? V3{g->v[0], g->v[1], g->v[2]} : V3{0, 0, 1};
}

int segmentsFor(double sweepRadians) {
  // A full turn gets 144 pieces of 2.5 degrees and a quarter turn 36. The radius plays no part,
  // because the scale of the final picture is not known yet. Small arcs still get 4 pieces.
  return std::clamp(static_cast<int>(std::ceil(std::fabs(sweepRadians) / (2 * kPi) * 144)), 4, 400);
}

// Points of an arc from a0 sweeping by `sweep` (radians, positive
// counter-clockwise), the first point included.
void arcPoints(P2 c, double r, double a0, double sweep, std::vector<P2>& out, bool first = true) {
  // Leaving out the first point lets arcs be chained: the end of the piece before is already in
  // the list. The end point is always added.
  const int n = segmentsFor(sweep);
  for (int k = first ? 0 : 1; k <= n; ++k) {
    const double a = a0 + sweep * k / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

void ellipsePoints(P2 c, P2 major, double ratio, double t0, double t1, std::vector<P2>& out, bool first = true) {
  // The minor axis is the major one turned a quarter counter-clockwise and shortened by the ratio.
  // t is the ellipse parameter and not the angle seen from the centre; the two agree only at the
  // axis ends or when the ratio is 1.
  const P2 minor{-major.y * ratio, major.x * ratio};
  const int n = segmentsFor(t1 - t0);
  for (int k = first ? 0 : 1; k <= n; ++k) {
    const double t = t0 + (t1 - t0) * k / n;
    out.push_back(c + major * std::cos(t) + minor * std::sin(t));
  }
}

// The arc of a bulge from p to q, q included, p not.
void bulgePoints(P2 p, P2 q, double bulge, std::vector<P2>& out) {
  const double d = length(q - p);
  // A flat bulge would divide by zero in the centre formula, and coincident ends give no
  // direction. Both become a straight step to q.
  if (std::fabs(bulge) < 1e-9 || d < 1e-12) {
    out.push_back(q);
    return;
  }
  // The bulge is the tangent of a quarter of the swept angle, negative for clockwise. From (0, 0)
  // to (2, 0) with bulge 1, theta is a half turn, the centre (1, 0) and the radius 1; the arc
  // leaves p at 180 degrees and passes (1, -1), so a positive bulge bows to the right of the way
  // from p to q.
  const double theta = 4 * std::atan(bulge);
  const P2 u = (q - p) * (1 / d);
  const P2 left{-u.y, u.x};
  const P2 mid = (p + q) * 0.5;
  const P2 c = mid + left * (d / 2 * (1 - bulge * bulge) / (2 * bulge));
  const double r = length(p - c);
  arcPoints(c, r, std::atan2(p.y - c.y, p.x - c.x), theta, out, false);
}

// B-spline points by de Boor's rule; knots made uniform and clamped when
// the stored ones do not fit the control points.
std::vector<P2> splinePoints(int degree, std::vector<double> knots, const std::vector<P2>& ctrl,
                             std::vector<double> weights) {
  std::vector<P2> out;
  const int n = static_cast<int>(ctrl.size());
  // One point or none is no curve, and the clamp of the degree below needs n - 1 to be at least 1.
  if (n < 2) return ctrl;
  degree = std::clamp(degree, 1, n - 1);
  // The degree is clamped first, since the knot count expected depends on it. For 5 control points
  // and degree 3 the made-up knots are 0 0 0 0 1 2 2 2 2, so the curve starts at the first control
  // point and ends at the last.
  if (static_cast<int>(knots.size()) != n + degree + 1) {
    knots.clear();
    for (int i = 0; i < n + degree + 1; ++i)
      knots.push_back(i <= degree ? 0.0 : i >= n ? static_cast<double>(n - degree) : static_cast<double>(i - degree));
  }
  if (weights.size() != ctrl.size()) weights.assign(ctrl.size(), 1.0);
  // The curve is defined between these two knots only. When the range is empty or reversed, the
  // control points themselves are returned as a path.
  const double t0 = knots[degree], t1 = knots[n];
  if (!(t1 > t0)) return ctrl;
  const int samples = std::clamp(n * 16, 64, 2000);
  for (int k = 0; k <= samples; ++k) {
    double t = t0 + (t1 - t0) * k / samples;
    // Finds the knot interval that holds t. It stops at n - 1 so that the last sample, where t
    // equals t1, still uses the final interval instead of running past the control points.
    int span = degree;
    while (span < n - 1 && t >= knots[span + 1]) ++span;
    std::vector<double> x(degree + 1), y(degree + 1), w(degree + 1);
    for (int j = 0; j <= degree; ++j) {
      const int idx = span - degree + j;
      // Points are multiplied by their weights here and divided by the blended weight at the end,
      // which makes rational curves work with the same blending steps.
      w[j] = weights[idx];
      x[j] = ctrl[idx].x * w[j];
      y[j] = ctrl[idx].y * w[j];
    }
    // Every round blends neighbours, leaving the result in the last place. j runs downwards so
    // that entry j - 1 still holds the value of the round before. Repeated knots give den = 0, and
    // a = 0 then avoids the division.
    for (int r = 1; r <= degree; ++r)
      for (int j = degree; j >= r; --j) {
        const int i = span - degree + j;
        const double den = knots[i + degree - r + 1] - knots[i];
        const double a = den > 0 ? (t - knots[i]) / den : 0;
        x[j] = (1 - a) * x[j - 1] + a * x[j];
        y[j] = (1 - a) * y[j - 1] + a * y[j];
        w[j] = (1 - a) * w[j - 1] + a * w[j];
      }
    // A blended weight of zero has no point to give, so the sample is left out.
    if (w[degree] != 0) out.push_back({x[degree] / w[degree], y[degree] / w[degree]});
  }
  return out;
}

// Control codes of single-line text ("%%d" degree sign and the like).
std::string plainText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Codes are three characters long, so two percent signs at the very end of the text are kept
    // as they are.
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
      if (c == 'd')
        out += "\xC2\xB0";
      else if (c == 'p')
        out += "\xC2\xB1";
      else if (c == 'c')
        out += "\xC3\x98";
      else if (c == '%')
        out += '%';
      else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Takes up to three digits: %%065 gives A. Numbers outside 32 to 126 add nothing. i is
        // left on the last digit because the loop moves it on.
        size_t j = i + 2;
        int code = 0;
        while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
          code = code * 10 + (s[j++] - '0');
        if (code >= 32 && code < 127) out += static_cast<char>(code);
        i = j - 1;
        continue;
      }
      i += 2;  // %%u, %%o: underline and overline switches
      continue;
    }
    out += s[i];
  }
  return out;
}

// Paragraph text without its formatting codes, one string a line.
std::vector<std::string> mtextLines(const std::string& s) {
  // Starting with one empty line keeps lines.back() valid and gives drawMText at least one line
  // even for empty text, which its box height counts on.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Bare braces only group formatting; drawn ones come escaped and are handled below.
    if (c == '{' || c == '}') continue;
    if (c != '\\' || i + 1 >= s.size()) {
      lines.back() += c;
      continue;
    }
    const char k = s[++i];
    switch (k) {
      case 'P': lines.emplace_back(); break;
      case '~': lines.back() += ' '; break;
      case '\\':
      case '{':
      case '}': lines.back() += k; break;
      case 'S': {  // stacked text a^b or a/b up to ';'
        // \S1^2; becomes 1/2 on the same line. Without a closing semicolon the stack takes the
        // rest of the text.
        size_t end = s.find(';', i);
        std::string stack = s.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        for (char& ch : stack)
          if (ch == '^' || ch == '#') ch = '/';
        lines.back() += stack;
        i = end == std::string::npos ? s.size() : end;
        break;
      }
      case 'L':
      case 'l':
      case 'O':
      case 'o':
      case 'K':
      case 'k': break;
      default: {  // \f...; \H...; \C...; and the like take an argument up to ';'
        size_t end = s.find(';', i);
        i = end == std::string::npos ? s.size() : end;
        break;
      }
    }
  }
  // Percent codes are replaced after the split, so the backslash codes have been taken out first.
  for (std::string& l : lines) l = plainText(l);
  return lines;
}

// Characters of UTF-8 text (for the advance estimate).
size_t characterCount(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a character and are skipped: the degree sign takes two
  // bytes but counts once.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

class Renderer {
 public:
  Renderer(const BlockModel& m, const PreviewOptions& o) : model_(m), options_(o) {}

  Preview run() {
    Preview out;
    // A head name that the model lacks draws nothing, and the result is an empty picture with the
    // empty mark set.
    auto head = model_.blocks.find(model_.head);
    if (head != model_.blocks.end()) {
      Context ctx;
      ctx.layer = "0";
      // The head counts as being drawn too, so an insert of it further down is caught like other
      // cycles.
      active_.insert(model_.head);
      drawBlock(head->second, ctx);
    }
    out.drawn = drawn_;
    out.undrawn = undrawn_;
    bool any = false;
    double box[4] = {0, 0, 0, 0};
    // The first finite point sets the box. Starting from the zeros instead would pull the origin
    // into the extents of a drawing that lies far from it.
    auto grow = [&](P2 p) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      if (!any) {
        box[0] = box[2] = p.x;
        box[1] = box[3] = p.y;
        any = true;
      }
      box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
      box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
    };
    for (const Prim& p : prims_) {
      for (const auto& loop : p.loops)
        for (P2 q : loop) grow(q);
      if (p.kind == Prim::kText) {
        for (P2 corner : p.bounds.empty() ? textBox(p) : p.bounds) grow(corner);
      }
    }
    // Must come after the loop over the pieces, and the extents must be copied before svg is
    // called, which scales by them.
    out.empty = !any;
    std::copy(box, box + 4, out.extents);
    out.svg = svg(out);
    return out;
  }

 private:
  // The corners of a text's box: from a descender of a third of the height
  // below the baseline to the cap height above it, `advance` long.
  static std::vector<P2> textBox(const Prim& p) {
    // u runs along the baseline and v upwards from it. The anchor decides where the box starts: a
    // middle anchor with advance 10 covers -5 to 5 along u.
    const double r = p.rotation * kPi / 180;
    const P2 u{std::cos(r), std::sin(r)}, v{-std::sin(r), std::cos(r)};
    double x0 = 0;
    if (std::string(p.anchor) == "middle") x0 = -p.advance / 2;
    if (std::string(p.anchor) == "end") x0 = -p.advance;
    std::vector<P2> out;
    for (double x : {x0, x0 + p.advance})
      for (double y : {-p.height / 3, p.height}) out.push_back(p.at + u * x + v * y);
    return out;
  }

  void undrawn(const std::string& type) { ++undrawn_[type.empty() ? std::string("(untyped)") : type]; }

  // The layer an entity is drawn with and whether it is shown.
  bool visibleLayer(const Entity& e, const Context& ctx, std::string& layer, const LayerInfo*& info) const {
    layer = nameOf(e, 8, "0");
    // Entities on layer 0 inside a block take the layer of the insert; at the top level layer 0
    // stands for itself.
    if (layer == "0" && !ctx.top) layer = ctx.layer;
    auto it = model_.layers.find(layer);
    info = it != model_.layers.end() ? &it->second : nullptr;
    // A negative colour marks a layer that is off, and flag bit 1 one that is frozen. A layer
    // missing from the table hides nothing, and info stays null for the colour and linetype
    // lookups.
    if (info != nullptr && (info->colour < 0 || (info->flags & 1))) return false;
    return true;
  }

  int colourNumber(const Entity& e, const Context& ctx, const LayerInfo* layer) const {
    // Without group 62 the colour is 256, BYLAYER. 0 is BYBLOCK and takes the colour that the
    // insert passed down. A layer that is not known gives 7, which aciColour sets against the
    // background.
    int c = static_cast<int>(intOf(e, 62, 256));
    if (c == 0) return ctx.colour;
    if (c == 256 || c > 256) return layer != nullptr ? std::abs(layer->colour) : 7;
    return std::abs(c);
  }

  std::string colourOf(const Entity& e, const Context& ctx, const LayerInfo* layer) const {
    // A true colour packs red, green and blue into one number, eight bits each from the top, and
    // goes before the colour number.
    if (const Group* t = findGroup(e, 420); t != nullptr && (t->kind == RTLONG || t->kind == RTSHORT))
      return hexColour(
          {static_cast<int>((t->i >> 16) & 255), static_cast<int>((t->i >> 8) & 255), static_cast<int>(t->i & 255)});
    return aciColour(colourNumber(e, ctx, layer), options_.dark);
  }

  std::string linetypeName(const Entity& e, const Context& ctx, const LayerInfo* layer) const {
    std::string t = nameOf(e, 6, "BYLAYER");
    if (t == "BYLAYER") t = layer != nullptr ? layer->linetype : "CONTINUOUS";
    // Tested after BYLAYER, so that a layer whose own linetype is BYBLOCK is resolved as well.
    if (t == "BYBLOCK") t = ctx.linetype;
    return t;
  }

  std::vector<double> dashesOf(const Entity& e, const Context& ctx, const LayerInfo* layer) const {
    auto it = model_.linetypes.find(linetypeName(e, ctx, layer));
    // A linetype that is unknown or has fewer than two elements is drawn as a solid line, which an
    // empty list stands for.
    if (it == model_.linetypes.end() || it->second.dashes.size() < 2) return {};
    const double scale = realOf(e, 48, 1.0) * ctx.m.scale();
    std::vector<double> out;
    for (double d : it->second.dashes) {
      const double len = std::max(std::fabs(d), 0.0) * scale;
      // Negative elements are gaps, and zero is a dot, kept as a dash without length. An odd count
      // in out means that its last entry is a dash. The elements 0.5, -0.25, 0, -0.25 at scale 2
      // give 1, 0.5, 0, 0.5.
      const bool dash = d >= 0;
      // Runs of the same sign merge, so that dashes and gaps alternate.
      if (!out.empty() && ((out.size() % 2 == 1) == dash))
        out.back() += len;
      else if (out.empty() && !dash)
        out.push_back(0), out.push_back(len);
      else
        out.push_back(len);
    }
    // SVG repeats a list of odd length with dashes and gaps swapped, so an empty gap makes the
    // length even.
    if (out.size() % 2) out.push_back(0);
    return out;
  }

  Prim stroke(const Entity& e, const Context& ctx, const LayerInfo* layer) const {
    Prim p;
    p.kind = Prim::kStroke;
    p.colour = colourOf(e, ctx, layer);
    p.dashes = dashesOf(e, ctx, layer);
    return p;
  }

  void addPath(Prim p, std::vector<P2> points, const Affine& m, bool closed) {
    // Points are mapped into the drawing units of the head block now, because the transform of the
    // insert is gone once the piece is stored.
    for (P2& q : points) q = m.apply(q);
    p.closed = closed;
    p.loops.push_back(std::move(points));
    prims_.push_back(std::move(p));
  }

  void addFill(const std::string& colour, std::vector<std::vector<P2>> rings, const Affine& m) {
    Prim p;
    p.kind = Prim::kFill;
    p.colour = colour;
    for (auto& ring : rings) {
      for (P2& q : ring) q = m.apply(q);
      // Rings with fewer than three points enclose nothing. The remaining rings stay together in
      // one piece, as the even-odd rule needs them in one path to cut out holes.
      if (ring.size() >= 3) p.loops.push_back(std::move(ring));
    }
    if (!p.loops.empty()) prims_.push_back(std::move(p));
  }

  // A polyline given as vertices with bulges and widths.
  struct Vertex {
    P2 p;
    double bulge = 0, startWidth = 0, endWidth = 0;
  };
  void drawPolyline(const std::vector<Vertex>& v, bool closed, const Entity& e, const Context& ctx,
                    const LayerInfo* layer, const Affine& m) {
    if (v.empty()) return;
    // An open polyline of 4 vertices has 3 segments; a closed one has a fourth, from the last
    // vertex back to the first.
    const size_t segments = closed ? v.size() : v.size() - 1;
    bool wide = false;
    for (size_t i = 0; i < segments; ++i) wide = wide || v[i].startWidth > 0 || v[i].endWidth > 0;
    if (!wide) {
      std::vector<P2> pts{v[0].p};
      for (size_t i = 0; i < segments; ++i) bulgePoints(v[i].p, v[(i + 1) % v.size()].p, v[i].bulge, pts);
      // The last segment ends on the first vertex again. That copy is dropped, since the closing
      // of the path draws up to it.
      if (closed && pts.size() > 1) pts.pop_back();
      addPath(stroke(e, ctx, layer), pts, m, closed);
      return;
    }
    // Wide segments: each a filled band around its centre line.
    const std::string colour = colourOf(e, ctx, layer);
    for (size_t i = 0; i < segments; ++i) {
      std::vector<P2> centre{v[i].p};
      bulgePoints(v[i].p, v[(i + 1) % v.size()].p, v[i].bulge, centre);
      const size_t n = centre.size();
      // The band interpolates over n - 1 steps, so a single point would divide by zero.
      if (n < 2) continue;
      std::vector<P2> left, right;
      for (size_t k = 0; k < n; ++k) {
        // The direction at a point is taken from its two neighbours, and at the ends from the one
        // there is. This keeps the edges of a curved band smooth.
        const P2 a = centre[k == 0 ? 0 : k - 1], b = centre[k == n - 1 ? n - 1 : k + 1];
        P2 t = b - a;
        const double len = length(t);
        if (len < 1e-15) continue;
        t = t * (1 / len);
        // Half the width at this point, as it is laid off to both sides. From 2 to 4 over three
        // points, the middle one gets (2 + 2 * 1 / 2) / 2 = 1.5.
        const double w = (v[i].startWidth + (v[i].endWidth - v[i].startWidth) * k / (n - 1)) / 2;
        left.push_back(centre[k] + P2{-t.y, t.x} * w);
        right.push_back(centre[k] - P2{-t.y, t.x} * w);
      }
      // The right edge is walked backwards so that both edges join into one ring without crossing.
      std::reverse(right.begin(), right.end());
      left.insert(left.end(), right.begin(), right.end());
      addFill(colour, {left}, m);
    }
  }

  void drawText(const Entity& e, const Context& ctx, const LayerInfo* layer, const Affine& m, const std::string& text,
                int valignCode) {
    const std::string styleName = nameOf(e, 7, "STANDARD");
    auto style = model_.styles.find(styleName);
    // The height comes from the entity, then from its style, then from a fixed value, as a height
    // of zero would make the text vanish.
    double height = realOf(e, 40, 0);
    if (height <= 0 && style != model_.styles.end()) height = style->second.height;
    if (height <= 0) height = 2.5;
    double widthFactor = realOf(e, 41, 1);
    if (widthFactor <= 0) widthFactor = 1;
    const int h = static_cast<int>(intOf(e, 72, 0)), v = static_cast<int>(intOf(e, valignCode, 0));
    // Text with some alignment is placed by its second point, group 11; plain left text, or text
    // without that group, by group 10.
    const bool aligned = h != 0 || v != 0;
    P2 at = aligned && findGroup(e, 11) != nullptr ? pointOf(e, 11) : pointOf(e, 10);
    double rotation = realOf(e, 50, 0);
    const std::string shown = plainText(text);
    // Shape fonts are not at hand: every character is taken as wide as the
    // text is high, and the plain font drawn is stretched to that length.
    double advance = height * widthFactor * static_cast<double>(characterCount(shown));
    const char* anchor = "start";
    if (h == 3 || h == 5) {  // aligned and fit: from the first point to the second
      const P2 p1 = pointOf(e, 10), p2 = pointOf(e, 11);
      // Coincident points give no direction, and the text then keeps its own rotation and
      // estimated length.
      if (length(p2 - p1) > 0) {
        at = p1;
        rotation = std::atan2(p2.y - p1.y, p2.x - p1.x) * 180 / kPi;
        advance = length(p2 - p1);
      }
    } else if (h == 1 || h == 4) {
      anchor = "middle";
    } else if (h == 2) {
      anchor = "end";
    }
    // Vertical alignment moves the baseline: bottom, middle, top.
    double lift = 0;
    // The lift runs along the text's own up direction, not the drawing's y axis. For a height of
    // 3, top alignment lowers the baseline by 3, middle by 1.5, and bottom raises it by 1, the
    // depth allowed for descenders.
    if (h == 4 || v == 2)
      lift = -height / 2;
    else if (v == 3)
      lift = -height;
    else if (v == 1)
      lift = height / 3;
    const double r = rotation * kPi / 180;
    at = at + P2{-std::sin(r), std::cos(r)} * lift;
    emitText(shown, at, height, rotation, advance, anchor, colourOf(e, ctx, layer), m);
  }

  // bounds: the corners of the box the text stands for, when not its own.
  void emitText(const std::string& text, P2 at, double height, double rotation, double advance, const char* anchor,
                const std::string& colour, const Affine& m, const std::vector<P2>* bounds = nullptr) {
    if (text.empty()) return;
    Prim p;
    if (bounds != nullptr)
      for (P2 q : *bounds) p.bounds.push_back(m.apply(q));
    p.kind = Prim::kText;
    p.text = text;
    p.colour = colour;
    p.at = m.apply(at);
    const double r = rotation * kPi / 180;
    // Height and length are scaled apart, each by what the transform does to its own direction.
    // Level text of height 2.5 and length 10 in a block scaled 2 by 1 keeps the height 2.5 and
    // becomes 20 long.
    const P2 dir = m.applyVector({std::cos(r), std::sin(r)});
    const P2 up = m.applyVector({-std::sin(r), std::cos(r)});
    p.rotation = std::atan2(dir.y, dir.x) * 180 / kPi;
    p.height = height * length(up);
    p.advance = advance * length(dir);
    p.anchor = anchor;
    prims_.push_back(std::move(p));
  }

  // Paragraph text fills a box: as wide as its reference width (or its
  // longest line), as high as its lines with a descender below the last,
  // placed by its attachment point (1..9: top, middle, bottom rows; left,
  // centre, right columns).
  void drawMText(const Entity& e, const Context& ctx, const LayerInfo* layer, const Affine& m) {
    std::string text;
    // Long text is split: the pieces in group 3 come first, in order, and group 1 holds the end.
    for (const Group& g : e)
      if (g.code == 3) text += g.s;
    text += stringOf(e, 1);
    double height = realOf(e, 40, 2.5);
    if (height <= 0) height = 2.5;
    const double reference = realOf(e, 41, 0);
    // Lines wrap at the reference width, between words.
    std::vector<std::string> lines;
    for (const std::string& paragraph : mtextLines(text)) {
      if (reference <= 0) {
        lines.push_back(paragraph);
        continue;
      }
      std::string line;
      size_t start = 0;
      // Using <= lets an empty paragraph run once, so a blank line keeps its place between the
      // others.
      while (start <= paragraph.size()) {
        size_t end = paragraph.find(' ', start);
        if (end == std::string::npos) end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        const std::string joined = line.empty() ? word : line + " " + word;
        // With height 2.5 and a reference width of 10 four characters fit, so AB CD, at 12.5,
        // breaks into two lines. A word that is too long by itself stays whole on its line, since
        // a line is closed only when it holds something.
        if (!line.empty() && height * static_cast<double>(characterCount(joined)) > reference) {
          lines.push_back(line);
          line = word;
        } else {
          line = joined;
        }
        start = end + 1;
      }
      lines.push_back(line);
    }
    double rotation = realOf(e, 50, 0);
    // A direction vector in group 11 goes before the angle in group 50, unless it is zero and so
    // gives no direction.
    if (const Group* x = findGroup(e, 11); x != nullptr && (x->v[0] != 0 || x->v[1] != 0))
      rotation = std::atan2(x->v[1], x->v[0]) * 180 / kPi;
    const int attach = std::clamp(static_cast<int>(intOf(e, 71, 1)), 1, 9);
    // Baselines lie five thirds of the height apart, times the spacing factor: 5 units for a
    // height of 3.
    const double spacing = height * 5.0 / 3.0 * realOf(e, 44, 1.0);
    double longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, height * static_cast<double>(characterCount(l)));
    const double width = reference > 0 ? reference : longest;
    // One line takes its height and a third for descenders, and each further line adds one
    // spacing. There is at least one line, so the unsigned subtraction does not wrap.
    const double boxHeight = height * 4 / 3 + spacing * static_cast<double>(lines.size() - 1);
    // Attachment 6 gives column 2 and row 1: right and middle. The box then reaches from -width to
    // 0 sideways and half its height above and below the insertion point.
    const int column = (attach - 1) % 3, row = (attach - 1) / 3;
    const char* anchor = column == 0 ? "start" : column == 1 ? "middle" : "end";
    const double left = column == 0 ? 0 : column == 1 ? -width / 2 : -width;
    const double top = row == 0 ? 0 : row == 1 ? boxHeight / 2 : boxHeight;
    const double r = rotation * kPi / 180;
    const P2 u{std::cos(r), std::sin(r)}, up{-std::sin(r), std::cos(r)};
    const P2 origin = pointOf(e, 10);
    auto local = [&](double x, double y) { return origin + u * x + up * y; };
    const std::vector<P2> box{local(left, top - boxHeight), local(left + width, top - boxHeight), local(left, top),
                              local(left + width, top)};
    const double anchorX = left + (column == 0 ? 0 : column == 1 ? width / 2 : width);
    for (size_t i = 0; i < lines.size(); ++i) {
      const double natural = height * static_cast<double>(characterCount(lines[i]));
      // The first baseline lies one text height below the top of the box. A line longer than the
      // box, such as one unbroken word, is squeezed to the width.
      emitText(lines[i], local(anchorX, top - height - spacing * static_cast<double>(i)), height, rotation,
               std::min(natural, width), anchor, colourOf(e, ctx, layer), m, i == 0 ? &box : nullptr);
    }
  }

  void drawHatch(const Entity& e, const Context& ctx, const LayerInfo* layer, const Affine& m) {
    Groups g{e};
    std::vector<std::vector<P2>> rings;
    const bool solid = intOf(e, 70, 0) & 1;
    // Skip to the path count.
    while (const Group* x = g.next())
      if (x->code == 91) break;
    // Skips ahead to the next group of the wanted code. Groups must therefore be asked for in the
    // order in which a hatch stores them; asking for one already passed would run on into later
    // paths or to the end. At the end real and integer answer 0.
    auto nextOf = [&](int code) -> const Group* {
      while (const Group* x = g.next())
        if (x->code == code) return x;
      return nullptr;
    };
    auto real = [&](int code) {
      const Group* x = nextOf(code);
      return x == nullptr ? 0.0 : x->kind == RTREAL ? x->v[0] : static_cast<double>(x->i);
    };
    auto integer = [&](int code) {
      const Group* x = nextOf(code);
      return x == nullptr ? 0L : x->kind == RTREAL ? static_cast<long>(x->v[0]) : x->i;
    };
    const long paths = intOf(e, 91, 0);
    for (long pathIndex = 0; pathIndex < paths && pathIndex < 10000; ++pathIndex) {
      const long flags = integer(92);
      std::vector<P2> ring;
      // Bit 2 marks a path stored as one polyline with bulges; other paths are lists of separate
      // edges.
      if (flags & 2) {
        const bool bulges = integer(72) != 0;
        const bool closed = integer(73) != 0;
        (void)closed;
        const long n = integer(93);
        std::vector<Vertex> vs;
        for (long k = 0; k < n && k < 100000; ++k) {
          const Group* p = nextOf(10);
          if (p == nullptr) break;
          Vertex v;
          v.p = {p->v[0], p->v[1]};
          // A bulge is taken only when it directly follows its vertex. Searching for it would skip
          // vertices that have none.
          if (bulges && g.peek() != nullptr && g.peek()->code == 42) v.bulge = g.next()->v[0];
          vs.push_back(v);
        }
        if (!vs.empty()) {
          ring.push_back(vs[0].p);
          // The modulus closes the ring with a segment from the last vertex to the first, whatever
          // the closed flag says, because a hatch boundary has to enclose an area.
          for (size_t k = 0; k < vs.size(); ++k) bulgePoints(vs[k].p, vs[(k + 1) % vs.size()].p, vs[k].bulge, ring);
        }
      } else {
        const long edges = integer(93);
        for (long k = 0; k < edges && k < 100000; ++k) {
          const long type = integer(72);
          if (type == 1) {
            const Group* a = nextOf(10);
            const Group* b = nextOf(11);
            if (a == nullptr || b == nullptr) break;
            ring.push_back({a->v[0], a->v[1]});
            ring.push_back({b->v[0], b->v[1]});
          } else if (type == 2) {
            const Group* c = nextOf(10);
            if (c == nullptr) break;
            const double r = real(40), a0 = real(50), a1 = real(51);
            const bool ccw = integer(73) != 0;
            double sweep = a1 - a0;
            if (ccw) {
              while (sweep < 0) sweep += 360;
              arcPoints({c->v[0], c->v[1]}, r, a0 * kPi / 180, sweep * kPi / 180, ring);
            } else {  // clockwise edges keep their angles mirrored
              while (sweep < 0) sweep += 360;
              // A clockwise edge from 0 to 90 runs from 0 down to -90 degrees, through the lower
              // right quarter.
              arcPoints({c->v[0], c->v[1]}, r, -a0 * kPi / 180, -sweep * kPi / 180, ring);
            }
          } else if (type == 3) {
            const Group* c = nextOf(10);
            const Group* major = nextOf(11);
            if (c == nullptr || major == nullptr) break;
            const double ratio = real(40), a0 = real(50), a1 = real(51);
            const bool ccw = integer(73) != 0;
            double sweep = a1 - a0;
            while (sweep < 0) sweep += 360;
            const double t0 = (ccw ? a0 : -a0) * kPi / 180, t1 = t0 + (ccw ? sweep : -sweep) * kPi / 180;
            ellipsePoints({c->v[0], c->v[1]}, {major->v[0], major->v[1]}, ratio, t0, t1, ring);
          } else if (type == 4) {
            const int degree = static_cast<int>(integer(94));
            const bool rational = integer(73) != 0;
            // Read for its place only: it moves the cursor past the flag to the counts that
            // follow.
            integer(74);
            const long nk = integer(95), nc = integer(96);
            std::vector<double> knots, weights;
            std::vector<P2> ctrl;
            for (long q = 0; q < nk && q < 100000; ++q) knots.push_back(real(40));
            for (long q = 0; q < nc && q < 100000; ++q) {
              const Group* p = nextOf(10);
              if (p == nullptr) break;
              ctrl.push_back({p->v[0], p->v[1]});
              if (rational && g.peek() != nullptr && g.peek()->code == 42) weights.push_back(g.next()->v[0]);
            }
            // Knots or weights whose number does not match are replaced in splinePoints, so a
            // short list here still gives a curve.
            std::vector<P2> pts = splinePoints(degree, knots, ctrl, weights);
            ring.insert(ring.end(), pts.begin(), pts.end());
          } else {
            // The length of an unknown edge is not known, so the rest of this path is left out.
            // The search for the next group 92 finds the following path again.
            break;
          }
        }
      }
      if (ring.size() >= 2) rings.push_back(std::move(ring));
    }
    // The first group 10 of a hatch is its elevation point, so its z shifts the whole boundary.
    const Affine om = m * ocs(extrusionOf(e), zOf(e, 10));
    if (solid) {
      addFill(colourOf(e, ctx, layer), rings, om);
    } else {
      // Rings go in untransformed, because the pattern's angles and offsets are in the same
      // coordinates. The transform is applied to the finished pieces.
      drawPatternLines(e, rings, stroke(e, ctx, layer), om);
      for (auto& ring : rings) addPath(stroke(e, ctx, layer), ring, om, true);
    }
  }

  // The lines of a pattern hatch, cut to its boundary (even-odd), when there
  // are not too many of them: each line family's angle, base point, offset
  // to the next line and dashes are stored with the hatch, scaled and turned.
  void drawPatternLines(const Entity& e, const std::vector<std::vector<P2>>& rings, const Prim& look, const Affine& m) {
    // Group 78 gives the number of line families. What follows is read in its stored order with
    // the position i, since the codes repeat in every family.
    size_t at = 0;
    while (at < e.size() && e[at].code != 78) ++at;
    if (at >= e.size() || rings.empty()) return;
    double box[4] = {rings[0][0].x, rings[0][0].y, rings[0][0].x, rings[0][0].y};
    for (const auto& ring : rings)
      for (P2 q : ring) {
        box[0] = std::min(box[0], q.x), box[1] = std::min(box[1], q.y);
        box[2] = std::max(box[2], q.x), box[3] = std::max(box[3], q.y);
      }
    constexpr size_t kMaxLines = 3000, kMaxDashes = 30000;
    size_t lines = 0, dashes = 0;
    Prim out = look;
    // The linetype's dashes are dropped, as the pattern brings its own and both together would
    // break the lines up twice.
    out.dashes.clear();
    const long families = std::clamp(e[at].i, 0L, 64L);
    size_t i = at + 1;
    // Moves on only when the expected code is next. A missing group reads as 0 and leaves the
    // position for the following one.
    auto value = [&](int code) {
      if (i < e.size() && e[i].code == code)
        return e[i++].kind == RTREAL ? e[i - 1].v[0] : static_cast<double>(e[i - 1].i);
      return 0.0;
    };
    for (long f = 0; f < families; ++f) {
      const double angle = value(53) * kPi / 180;
      const P2 base{value(43), value(44)};
      const P2 step{value(45), value(46)};
      const long count = static_cast<long>(value(79));
      std::vector<double> pattern;
      for (long k = 0; k < count && i < e.size() && e[i].code == 49; ++k) pattern.push_back(e[i++].v[0]);
      // d runs along the lines and n across them. The offset to the next line may also slide along
      // d, which staggers the dashes, so only its part along n is the distance between lines.
      const P2 d{std::cos(angle), std::sin(angle)}, n{-std::sin(angle), std::cos(angle)};
      const double spacing = step.x * n.x + step.y * n.y;
      // Lines without distance between them would all fall together, and the division below needs
      // a value other than zero.
      if (std::fabs(spacing) < 1e-12) continue;
      double lo = INFINITY, hi = -INFINITY;
      for (P2 c : {P2{box[0], box[1]}, P2{box[2], box[1]}, P2{box[0], box[3]}, P2{box[2], box[3]}}) {
        const double k = ((c.x - base.x) * n.x + (c.y - base.y) * n.y) / spacing;
        lo = std::min(lo, k), hi = std::max(hi, k);
      }
      if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo > static_cast<double>(kMaxLines - lines)) return;
      double period = 0;
      for (double p : pattern) period += std::fabs(p);
      for (long k = static_cast<long>(std::floor(lo)); k <= static_cast<long>(std::ceil(hi)); ++k, ++lines) {
        const P2 q = base + step * static_cast<double>(k);
        std::vector<double> cuts;
        for (const auto& ring : rings)
          for (size_t r = 0; r < ring.size(); ++r) {
            const P2 a = ring[r], b = ring[(r + 1) % ring.size()];
            const P2 ab = b - a;
            // Solves q + d * t = a + ab * u by cross products: t is the place along the pattern
            // line, u the place along the boundary edge. An edge parallel to the line has no
            // single crossing and is skipped.
            const double den = d.x * ab.y - d.y * ab.x;
            if (std::fabs(den) < 1e-15) continue;
            const P2 aq = a - q;
            const double t = (aq.x * ab.y - aq.y * ab.x) / den;
            const double u = (aq.x * d.y - aq.y * d.x) / den;
            // The range leaves out 1, so a corner shared by two edges counts with the edge that
            // starts there and not twice.
            if (u >= 0 && u < 1) cuts.push_back(t);
          }
        // Once sorted, crossings alternate between entering and leaving the area, so the pairs
        // 0-1, 2-3 and so on are inside, and holes fall between pairs.
        std::sort(cuts.begin(), cuts.end());
        for (size_t c = 0; c + 1 < cuts.size(); c += 2) {
          const double t0 = cuts[c], t1 = cuts[c + 1];
          if (period <= 0 || pattern.empty()) {
            out.loops.push_back({m.apply(q + d * t0), m.apply(q + d * t1)});
            if (++dashes > kMaxDashes) break;
            continue;
          }
          // Dashes run from the line's base point; find where t0 falls.
          double t = std::floor(t0 / period) * period;
          // Starting at a whole period keeps p = 0 in step with the pattern and lines dashes up
          // across holes. For a period of 10 and t0 = 23, t starts at 20, and the part before 23
          // is cut off by the maximum below.
          for (size_t p = 0; t < t1 && dashes <= kMaxDashes; p = (p + 1) % pattern.size()) {
            const double len = std::fabs(pattern[p]);
            const double a = std::max(t, t0), b = std::min(t + len, t1);
            if (pattern[p] >= 0 && b >= a) {
              // A dot has no length and becomes a piece with equal ends, which the round line caps
              // make visible.
              out.loops.push_back({m.apply(q + d * a), m.apply(q + d * (len == 0 ? a : b))});
              ++dashes;
            }
            t += len;
            if (len == 0 && pattern.size() == 1) break;
          }
        }
        if (dashes > kMaxDashes) break;
      }
    }
    if (!out.loops.empty()) prims_.push_back(std::move(out));
  }

  void drawSpline(const Entity& e, const Context& ctx, const LayerInfo* layer, const Affine& m) {
    std::vector<double> knots, weights;
    std::vector<P2> ctrl, fit;
    for (const Group& g : e) {
      if (g.code == 40) knots.push_back(g.v[0]);
      if (g.code == 41) weights.push_back(g.v[0]);
      if (g.code == 10) ctrl.push_back({g.v[0], g.v[1]});
      if (g.code == 11) fit.push_back({g.v[0], g.v[1]});
    }
    const bool closed = intOf(e, 70, 0) & 1;
    // Control points go before fit points. Without them the fit points are joined by straight
    // lines.
    std::vector<P2> pts =
        ctrl.size() >= 2 ? splinePoints(static_cast<int>(intOf(e, 71, 3)), knots, ctrl, weights) : fit;
    if (pts.size() < 2) {
      undrawn("SPLINE");
      return;
    }
    // A closed flag adds a closing line only for fit points; a curve from control points is taken
    // to come back by itself.
    addPath(stroke(e, ctx, layer), pts, m, closed && ctrl.size() < 2);
  }

  // Entities of a block, with POLYLINE vertices and INSERT attributes
  // taken from the entities that follow them.
  void drawBlock(const BlockDefinition& b, const Context& ctx) {
    const std::vector<Entity>& list = b.entities;
    for (size_t i = 0; i < list.size(); ++i) {
      const Entity& e = list[i];
      const std::string type = entityType(e);
      std::vector<const Entity*> followers;
      // The sequence is consumed up to and including SEQEND, so the outer loop goes on behind it.
      // Another type ends it early without being skipped, which keeps a sequence lacking its
      // SEQEND from swallowing later entities.
      if ((type == "POLYLINE") || (type == "INSERT" && intOf(e, 66, 0) == 1)) {
        while (i + 1 < list.size()) {
          const std::string t = entityType(list[i + 1]);
          if (t != "VERTEX" && t != "ATTRIB" && t != "SEQEND") break;
          ++i;
          if (t == "SEQEND") break;
          followers.push_back(&list[i]);
        }
      } else if (type == "VERTEX" || type == "SEQEND" || type == "ATTRIB") {
        continue;  // strays of a sequence already drawn
      }
      drawEntity(e, followers, ctx);
    }
  }

  void drawEntity(const Entity& e, const std::vector<const Entity*>& followers, const Context& ctx) {
    const std::string type = entityType(e);
    // Tested once per entity, so a single one with many pieces may still pass the limit.
    if (prims_.size() >= kMaxPieces) {
      undrawn(type);
      return;
    }
    std::string layerName;
    const LayerInfo* layer = nullptr;
    // Entities on hidden layers return before the count of drawn ones is raised and are not listed
    // as undrawn either.
    if (!visibleLayer(e, ctx, layerName, layer)) return;
    if (findGroup(e, 60) != nullptr && intOf(e, 60, 0) == 1) return;  // invisible
    const Affine& m = ctx.m;
    const Affine om = m * ocs(extrusionOf(e), 0);
    ++drawn_;
    if (type == "LINE") {
      addPath(stroke(e, ctx, layer), {pointOf(e, 10), pointOf(e, 11)}, m, false);
    } else if (type == "POINT") {
      Prim p;
      p.kind = Prim::kDot;
      p.colour = colourOf(e, ctx, layer);
      p.loops.push_back({m.apply(pointOf(e, 10))});
      prims_.push_back(std::move(p));
    } else if (type == "CIRCLE" || type == "ARC") {
      const double r = realOf(e, 40, 0);
      std::vector<P2> pts;
      const Affine cm = m * ocs(extrusionOf(e), zOf(e, 10));
      if (type == "CIRCLE") {
        arcPoints(pointOf(e, 10), r, 0, 2 * kPi, pts);
        // The end of the full turn repeats the first point, and the closed path joins them anyway.
        pts.pop_back();
        addPath(stroke(e, ctx, layer), pts, cm, true);
      } else {
        const double a0 = realOf(e, 50, 0), a1 = realOf(e, 51, 360);
        // An arc from 350 to 10 degrees gives -340 and becomes a sweep of 20. Equal angles, also
        // when 360 is the default end, give 0 and so a full turn.
        double sweep = std::fmod(a1 - a0, 360.0);
        if (sweep <= 0) sweep += 360;
        arcPoints(pointOf(e, 10), r, a0 * kPi / 180, sweep * kPi / 180, pts);
        addPath(stroke(e, ctx, layer), pts, cm, false);
      }
    } else if (type == "ELLIPSE") {
      double t0 = realOf(e, 41, 0), t1 = realOf(e, 42, 2 * kPi);
      while (t1 <= t0) t1 += 2 * kPi;
      std::vector<P2> pts;
      ellipsePoints(pointOf(e, 10), pointOf(e, 11), realOf(e, 40, 1), t0, t1, pts);
      // Stored as floats a full turn may come out a hair over 2 pi.
      const bool full = std::fabs(t1 - t0 - 2 * kPi) < 1e-6;
      if (full) pts.pop_back();
      addPath(stroke(e, ctx, layer), pts, m, full);
    } else if (type == "LWPOLYLINE") {
      std::vector<Vertex> vs;
      const double constant = realOf(e, 43, 0);
      // Groups are read in order: each group 10 starts a vertex, and bulge or widths behind it
      // belong to that vertex. Until they appear the constant width holds.
      for (const Group& g : e) {
        if (g.code == 10)
          vs.push_back({{g.v[0], g.v[1]}, 0, constant, constant});
        else if (!vs.empty() && g.code == 42)
          vs.back().bulge = g.v[0];
        else if (!vs.empty() && g.code == 40)
          vs.back().startWidth = g.v[0];
        else if (!vs.empty() && g.code == 41)
          vs.back().endWidth = g.v[0];
      }
      drawPolyline(vs, intOf(e, 70, 0) & 1, e, ctx, layer, m * ocs(extrusionOf(e), realOf(e, 38, 0)));
    } else if (type == "POLYLINE") {
      drawOldPolyline(e, followers, ctx, layer);
    } else if (type == "SPLINE") {
      drawSpline(e, ctx, layer, m);
    } else if (type == "SOLID" || type == "TRACE") {
      // The third and fourth corners are stored crosswise, so they are swapped here; in stored
      // order the outline would cross itself like a bow tie.
      std::vector<P2> q{pointOf(e, 10), pointOf(e, 11), pointOf(e, 13), pointOf(e, 12)};
      // With no fourth corner, its place is removed and a triangle is left. Otherwise it would
      // read as the origin.
      if (findGroup(e, 13) == nullptr) q.erase(q.begin() + 2);
      addFill(colourOf(e, ctx, layer), {q}, m * ocs(extrusionOf(e), zOf(e, 10)));
    } else if (type == "3DFACE") {
      const P2 c[4] = {pointOf(e, 10), pointOf(e, 11), pointOf(e, 12),
                       findGroup(e, 13) ? pointOf(e, 13) : pointOf(e, 12)};
      const long hidden = intOf(e, 70, 0);
      // Bit k of group 70 hides the edge that starts at corner k: the value 5 hides the first and
      // the third. Edges are separate paths for this reason.
      for (int k = 0; k < 4; ++k)
        if (!(hidden & (1 << k))) addPath(stroke(e, ctx, layer), {c[k], c[(k + 1) % 4]}, m, false);
    } else if (type == "HATCH") {
      drawHatch(e, ctx, layer, m);
    } else if (type == "TEXT") {
      drawText(e, ctx, layer, m * ocs(extrusionOf(e), 0), stringOf(e, 1), 73);
    } else if (type == "ATTDEF") {
      // A definition shows its tag; once inserted only the attribute's value is seen.
      if (ctx.top && !(intOf(e, 70, 0) & 1)) drawText(e, ctx, layer, om, stringOf(e, 2), 74);
    } else if (type == "MTEXT") {
      drawMText(e, ctx, layer, m);
    } else if (type == "INSERT") {
      drawInsert(e, followers, ctx, layerName, layer);
    } else if (type == "DIMENSION" || type == "ACAD_TABLE") {
      // Drawn through the anonymous block that holds its picture.
      auto it = model_.blocks.find(nameOf(e, 2));
      if (it == model_.blocks.end() || active_.count(it->first) || ctx.depth >= kMaxNesting) {
        --drawn_;
        undrawn(type);
        return;
      }
      Context child = childContext(e, ctx, layerName, layer);
      // The picture block is already in the coordinates of the entity that refers to it, so no
      // insertion point, scale or rotation is applied.
      child.m = m;
      // Marked only while it is being drawn, so the same block may appear again later, just not
      // inside itself.
      active_.insert(it->first);
      drawBlock(it->second, child);
      active_.erase(it->first);
    } else if (type == "LEADER") {
      std::vector<P2> pts;
      for (const Group& g : e)
        if (g.code == 10) pts.push_back({g.v[0], g.v[1]});
      addPath(stroke(e, ctx, layer), pts, m, false);
    } else {
      --drawn_;
      undrawn(type);
    }
  }

  Context childContext(const Entity& e, const Context& ctx, const std::string& layerName, const LayerInfo* layer) {
    Context child;
    child.layer = layerName;
    // Resolved against the outer context, so an insert that is itself BYBLOCK hands on the colour
    // of the insert around it.
    child.colour = colourNumber(e, ctx, layer);
    child.linetype = linetypeName(e, ctx, layer);
    child.depth = ctx.depth + 1;
    child.top = false;
    return child;
  }

  void drawInsert(const Entity& e, const std::vector<const Entity*>& attributes, const Context& ctx,
                  const std::string& layerName, const LayerInfo* layer) {
    const std::string name = nameOf(e, 2);
    auto it = model_.blocks.find(name);
    if (it == model_.blocks.end() || active_.count(name) || ctx.depth >= kMaxNesting) {
      --drawn_;
      undrawn("INSERT");
    } else {
      const BlockDefinition& b = it->second;
      const P2 at = pointOf(e, 10);
      const double sx = realOf(e, 41, 1), sy = realOf(e, 42, 1), rot = realOf(e, 50, 0);
      const long cols = std::clamp(intOf(e, 70, 1), 1L, 1000L), rows = std::clamp(intOf(e, 71, 1), 1L, 1000L);
      const double dx = realOf(e, 44, 0), dy = realOf(e, 45, 0);
      const Affine base = ctx.m * ocs(extrusionOf(e), zOf(e, 10)) * translation(at.x, at.y) * rotation(rot);
      active_.insert(name);
      // Rows are drawn whole until 4000 copies are reached: 10 rows of 1000 columns stop after 4
      // rows.
      for (long r = 0; r < rows && r * cols < 4000; ++r)
        for (long c = 0; c < cols; ++c) {
          Context child = childContext(e, ctx, layerName, layer);
          // Read from the right: the block's base point moves to the origin, then come scale,
          // array offset, rotation and insertion point. With base (1, 0), scale 2, a quarter turn
          // and insertion at (10, 5), the point (3, 0) goes to (4, 0), (0, 4) and (10, 9). The
          // array offset is turned but not scaled.
          child.m = base * translation(static_cast<double>(c) * dx, static_cast<double>(r) * dy) * scaling(sx, sy) *
                    translation(-b.base[0], -b.base[1]);
          drawBlock(b, child);
        }
      active_.erase(name);
    }
    // Attribute values stand in the coordinates of the insert's own block.
    for (const Entity* a : attributes) {
      // Attributes are drawn even when the block itself could not be. Their own layer decides
      // whether they show, and flag bit 1 hides one.
      std::string aLayer;
      const LayerInfo* info = nullptr;
      if (!visibleLayer(*a, ctx, aLayer, info) || (intOf(*a, 70, 0) & 1)) continue;
      drawText(*a, ctx, info, ctx.m * ocs(extrusionOf(*a), 0), stringOf(*a, 1), 74);
    }
  }

  void drawOldPolyline(const Entity& e, const std::vector<const Entity*>& vertices, const Context& ctx,
                       const LayerInfo* layer) {
    const long flags = intOf(e, 70, 0);
    const Affine& m = ctx.m;
    if (flags & 64) {  // polyface mesh: vertices, then faces by vertex numbers
      std::vector<P2> points;
      for (const Entity* v : vertices)
        if ((intOf(*v, 70, 0) & 192) == 192) points.push_back(pointOf(*v, 10));
      for (const Entity* v : vertices) {
        // Both bits 64 and 128 mark a position, 128 alone a face. Positions are collected in a
        // loop of their own first, so that faces can refer to them by number.
        if ((intOf(*v, 70, 0) & 192) != 128) continue;
        long idx[4] = {intOf(*v, 71, 0), intOf(*v, 72, 0), intOf(*v, 73, 0), intOf(*v, 74, 0)};
        int n = 0;
        while (n < 4 && idx[n] != 0) ++n;
        for (int k = 0; k < n; ++k) {
          // Numbers start at 1, and the sign belongs to the edge that starts at that vertex. For
          // 1, -2, 3, 0 there are three corners: the edges 1-2 and 3-1 are drawn and 2-3 is
          // hidden.
          const long a = idx[k], b = idx[(k + 1) % n];
          if (a <= 0) continue;  // a negative number hides the edge
          const long ia = std::labs(a) - 1, ib = std::labs(b) - 1;
          if (ia < static_cast<long>(points.size()) && ib < static_cast<long>(points.size()))
            addPath(stroke(e, ctx, layer), {points[static_cast<size_t>(ia)], points[static_cast<size_t>(ib)]}, m,
                    false);
        }
      }
      return;
    }
    if (flags & 16) {  // polygon mesh: rows and columns of vertices
      const long mCount = intOf(e, 71, 0), nCount = intOf(e, 72, 0);
      std::vector<P2> points;
      for (const Entity* v : vertices) points.push_back(pointOf(*v, 10));
      // With fewer vertices than the grid needs, indexing by row and column would read past the
      // end, so they are joined as one path instead.
      if (mCount <= 0 || nCount <= 0 || static_cast<long>(points.size()) < mCount * nCount) {
        addPath(stroke(e, ctx, layer), points, m, false);
        return;
      }
      for (long r = 0; r < mCount; ++r) {
        std::vector<P2> row(points.begin() + r * nCount, points.begin() + (r + 1) * nCount);
        // Vertices are stored row by row. Bit 32 closes the rows and bit 1 the columns, so a tube
        // has just one of them set.
        addPath(stroke(e, ctx, layer), row, m, flags & 32);
      }
      for (long c = 0; c < nCount; ++c) {
        std::vector<P2> col;
        for (long r = 0; r < mCount; ++r) col.push_back(points[static_cast<size_t>(r * nCount + c)]);
        addPath(stroke(e, ctx, layer), col, m, flags & 1);
      }
      return;
    }
    std::vector<Vertex> vs;
    const double sw = realOf(e, 40, 0), ew = realOf(e, 41, 0);
    for (const Entity* v : vertices) {
      if (intOf(*v, 70, 0) & 16) continue;  // a spline frame's control point
      // A vertex without widths of its own takes the defaults of the polyline.
      vs.push_back({pointOf(*v, 10), realOf(*v, 42, 0), realOf(*v, 40, sw), realOf(*v, 41, ew)});
    }
    const bool threeD = flags & 8;
    // 3D polylines hold world coordinates, so the extrusion applies just to the flat ones.
    drawPolyline(vs, flags & 1, e, ctx, layer, threeD ? m : m * ocs(extrusionOf(e), zOf(e, 10)));
  }

  static bool finite(const std::vector<P2>& points) {
    for (P2 q : points)
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    return true;
  }

  std::string svg(const Preview& out) const {
    const double size = options_.size;
    const double margin = std::max(2.0, size * 0.05);
    const double w = out.extents[2] - out.extents[0], h = out.extents[3] - out.extents[1];
    const double span = std::max(w, h);
    // One scale for both directions keeps the proportions. A single point has no span, and the
    // scale is then 1 to avoid a division by zero.
    const double s = span > 0 ? (size - 2 * margin) / span : 1;
    // Centres the extents. For size 400 and extents 0 to 100 by 0 to 50, the margin is 20, s =
    // 3.6, ox = 20 and oy = 290: (0, 0) lands at 20,290 and (100, 50) at 380,110. y is subtracted
    // in px because it grows downwards in SVG.
    const double ox = size / 2 - (out.extents[0] + w / 2) * s, oy = size / 2 + (out.extents[1] + h / 2) * s;
    auto px = [&](P2 p) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f,%.2f", ox + p.x * s, oy - p.y * s);
      return std::string(text);
    };
    auto num = [](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6g", v);
      return std::string(text);
    };
    const std::string background = options_.dark ? "#1e1e1e" : "#ffffff";
    const double strokeWidth = std::max(1.0, size / 400.0);
    std::string o;
    o.reserve(4096 + prims_.size() * 200);
    std::string undrawnList;
    for (const auto& [type, count] : out.undrawn)
      undrawnList += (undrawnList.empty() ? "" : " ") + xmlEscape(type) + ":" + std::to_string(count);
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:vek=\"urn:vekmar:preview\" width=\"" + num(size) +
         "\" height=\"" + num(size) + "\" viewBox=\"0 0 " + num(size) + " " + num(size) + "\" data-block=\"" +
         xmlEscape(model_.head) + "\" data-extents=\"" + num(out.extents[0]) + " " + num(out.extents[1]) + " " +
         num(out.extents[2]) + " " + num(out.extents[3]) + "\" data-drawn=\"" + std::to_string(out.drawn) +
         "\" data-undrawn=\"" + undrawnList + "\">\n";
    o += "<metadata><vek:preview block=\"" + xmlEscape(model_.head) + "\" drawn=\"" + std::to_string(out.drawn) + "\">";
    for (const auto& [type, count] : out.undrawn)
      o += "<vek:undrawn type=\"" + xmlEscape(type) + "\" count=\"" + std::to_string(count) + "\"/>";
    o += "</vek:preview></metadata>\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"" + background + "\"/>\n";
    o += "<g fill=\"none\" stroke-width=\"" + num(strokeWidth) +
         "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (const Prim& p : prims_) {
      switch (p.kind) {
        case Prim::kStroke: {
          // All pieces of one entity in one path, a sub-path each.
          std::string d;
          for (const auto& loop : p.loops) {
            if (loop.empty() || !finite(loop)) continue;
            d += (d.empty() ? "M" : " M") + px(loop[0]);
            for (size_t k = 1; k < loop.size(); ++k) d += " L" + px(loop[k]);
            // A lone point gets a tiny line, as a path with only a move would show nothing.
            if (loop.size() == 1) d += " l0.01,0";
            if (p.closed) d += " Z";
          }
          if (d.empty()) break;
          o += "<path d=\"" + d + "\" stroke=\"" + p.colour + "\"";
          double pattern = 0;
          for (double dash : p.dashes) pattern += dash * s;
          // A pattern that repeats within 3 pixels would blur into grey, so the line is drawn
          // solid instead.
          if (!p.dashes.empty() && pattern > 3) {
            std::string a;
            for (double dash : p.dashes) a += (a.empty() ? "" : ",") + num(std::max(dash * s, 0.0));
            o += " stroke-dasharray=\"" + a + "\"";
          }
          o += "/>\n";
          break;
        }
        case Prim::kFill: {
          std::string d;
          for (const auto& loop : p.loops) {
            if (!finite(loop)) continue;
            d += (d.empty() ? "M" : " M") + px(loop[0]);
            for (size_t k = 1; k < loop.size(); ++k) d += " L" + px(loop[k]);
            d += " Z";
          }
          if (d.empty()) break;
          // The thin outline in the same colour keeps very narrow fills visible.
          o += "<path d=\"" + d + "\" fill=\"" + p.colour + "\" fill-rule=\"evenodd\" stroke=\"" + p.colour +
               "\" stroke-width=\"0.5\"/>\n";
          break;
        }
        case Prim::kDot:
          if (!p.loops.empty() && !p.loops[0].empty() && finite(p.loops[0])) {
            const std::string at = px(p.loops[0][0]);
            const size_t comma = at.find(',');
            o += "<circle cx=\"" + at.substr(0, comma) + "\" cy=\"" + at.substr(comma + 1) + "\" r=\"" +
                 num(strokeWidth * 1.5) + "\" fill=\"" + p.colour + "\" stroke=\"none\"/>\n";
          }
          break;
        case Prim::kText: {
          if (!finite({p.at}) || !std::isfinite(p.height) || !std::isfinite(p.rotation)) break;
          const std::string at = px(p.at);
          const size_t comma = at.find(',');
          // Cap height of a plain sans font is about 0.72 of its size.
          const double fontSize = p.height * s / 0.72;
          // A height of 2.5 units at 3.6 pixels a unit is 9 pixels, so the font size is 12.5. Text
          // below half a pixel is left out, though it still counted for the extents.
          if (fontSize < 0.5) break;
          // The angle changes its sign because SVG turns clockwise for positive values.
          o += "<text transform=\"translate(" + at.substr(0, comma) + " " + at.substr(comma + 1) + ") rotate(" +
               num(-p.rotation) + ")\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"" + num(fontSize) +
               "\" fill=\"" + p.colour + "\" stroke=\"none\" text-anchor=\"" + p.anchor + "\"";
          if (p.advance * s >= 1) o += " textLength=\"" + num(p.advance * s) + "\" lengthAdjust=\"spacingAndGlyphs\"";
          o += ">" + xmlEscape(p.text) + "</text>\n";
          break;
        }
      }
    }
    o += "</g>\n</svg>\n";
    return o;
  }

  // Held by reference, so the model must outlive the Renderer. The pieces and counts below add up
  // during run, so an object serves for one picture.
  const BlockModel& model_;
  PreviewOptions options_;
  std::vector<Prim> prims_;
  std::map<std::string, int> undrawn_;
  std::set<std::string> active_;  // blocks being drawn: an insert of one of them would never end
  int drawn_ = 0;
};

}  // namespace

std::string aciColour(int index, bool dark) {
  // Colour 7 is black or white, whichever stands out from the background, and numbers outside 1 to
  // 255 are treated like it.
  if (index == 7 || index <= 0 || index > 255) return dark ? "#ffffff" : "#000000";
  return hexColour(aciRgb(index));
}

namespace {

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length of the character; a continuation byte in
    // that place gives 0 and fails the text.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string xmlEscape(const std::string& raw) {
  // Names and texts of drawings are often in a single-byte code page; such
  // bytes are taken as Latin-1 so that the document stays well-formed.
  std::string text;
  if (validUtf8(raw)) {
    text = raw;
  } else {
    for (unsigned char c : raw) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else {
        // Latin-1 values equal the Unicode ones, so two bytes are enough: E9 becomes C3 A9.
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Tabs and line feeds stay, while other control characters, the carriage return among
        // them, are dropped.
        if (c < 0x20 && c != '\t' && c != '\n') break;  // not allowed in XML 1.0
        out += static_cast<char>(c);
    }
  }
  return out;
}

Preview renderPreview(const BlockModel& model, const PreviewOptions& options) { return Renderer(model, options).run(); }
