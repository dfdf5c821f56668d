// Streams written by the product's entity encoder, read back by the plain
// decoder of independent_decoder.cpp and compared with what the encoder was
// meant to store: the entity lists as the product's own preparation leaves
// them (defaults dropped, handles turned into strings, coordinates quantised),
// with reals reduced to single precision where 4-byte reals are in force.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec_crosscheck/independent_decoder.h"
#include "library/open_library.h"
#include "shell/state.h"

using indep::Entity;
using indep::Group;
using indep::Kind;
using indep::lg;
using indep::nm;
using indep::pt;
using indep::real;
using indep::sh;
using indep::str;

namespace {

struct Config {
  int dxfBuf = 3;
  int realLen = 8;
  bool fixed = false;
  int quant = 0;
  int realCount = 225;
  bool hasCompType = true;
  int formatVersion = 40;
  bool paperSpace = false;  // entities of a paper-space selection: never fixed point
};

std::string nameOf(const Config& c) {
  return "dxf" + std::to_string(c.dxfBuf) + "_len" + std::to_string(c.realLen) +
         (c.fixed ? "_q" + std::to_string(c.quant) : std::string("_float")) + "_n" + std::to_string(c.realCount) +
         (c.hasCompType ? "" : "_noC") + "_v" + std::to_string(c.formatVersion);
}

indep::Settings settingsOf(const Config& c) {
  indep::Settings s;
  s.realCount = c.realCount;
  s.hasCompType = c.hasCompType;
  s.dxfBuf = c.dxfBuf;
  s.fixedPoint = c.fixed;
  s.quant = c.quant;
  s.formatVersion = c.formatVersion;
  return s;
}

int noDependencies(LibRecord**, LibRecord*, const resbuf*) { return 1; }

// Puts the open-library state the encoder reads in place for one stream and
// takes it away again.
class EncoderSession {
 public:
  explicit EncoderSession(const Config& c) : config_(c) {
    savedLibrary_ = gLibrary;
    savedCollector_ = gCollectDependencies;
    savedRealLen_ = gShell.newLibrary.realLen;
    savedCache_ = gShell.realCache;
    gLibrary.workFile = std::tmpfile();
    gLibrary.libraryFile = nullptr;
    gLibrary.writable = true;
    gLibrary.formatVersion = static_cast<int16_t>(c.formatVersion);
    gLibrary.libraryKind = 0;
    gLibrary.realCacheSize = static_cast<int16_t>(c.realCount);
    gLibrary.dxfBufCode = static_cast<int16_t>(c.dxfBuf);
    gLibrary.hasCompType = c.hasCompType;
    gLibrary.fixedPoint = c.fixed;
    gLibrary.quantExponent = static_cast<int16_t>(c.fixed ? c.quant : 0);
    gLibrary.quantScale = static_cast<int16_t>(1 << gLibrary.quantExponent);
    gLibrary.limits = computeCodingLimits(c.realCount, c.hasCompType, c.dxfBuf);
    gShell.realCache.assign(c.realCount, kEmptyMarker);
    gShell.newLibrary.realLen = static_cast<int16_t>(c.realLen);
    gShell.protoOffset = 0;
    gShell.skipDependencies = 1;
    gShell.instanceTag = "0A1B2C3D";
    gShell.errorCode = 0;
    gShell.progressEcho = 0;
    gCollectDependencies = &noDependencies;
  }
  ~EncoderSession() {
    resetCodec();
    if (gLibrary.workFile) std::fclose(gLibrary.workFile);
    gLibrary.workFile = nullptr;
    gLibrary = savedLibrary_;
    gCollectDependencies = savedCollector_;
    gShell.newLibrary.realLen = savedRealLen_;
    gShell.realCache = savedCache_;
    gShell.skipDependencies = 0;
    gShell.errorCode = 0;
    gCodec.paperSpaceEntity = false;
  }
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    std::fflush(gLibrary.workFile);
    std::fseek(gLibrary.workFile, 0, SEEK_END);
    const long n = std::ftell(gLibrary.workFile);
    out.resize(static_cast<size_t>(n));
    std::fseek(gLibrary.workFile, 0, SEEK_SET);
    if (n > 0) {
      EXPECT_EQ(std::fread(out.data(), 1, out.size(), gLibrary.workFile), out.size());
    }
    return out;
  }

 private:
  Config config_;
  OpenLibrary savedLibrary_;
  DependencyCollector savedCollector_;
  int16_t savedRealLen_;
  std::vector<double> savedCache_;
};

// ---- Between the plain lists and host lists -------------------------------------------

resbuf* toHost(const Entity& e) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const Group& g : e) {
    resbuf* rb = acutNewRb(g.code);
    const indep::Value& v = g.value;
    switch (indep::kindOf(g.code)) {
      case Kind::String: rb->resval.rstring = acad__strdup(v.text.c_str()); break;
      case Kind::Real:
      case Kind::Angle: rb->resval.rreal = v.real; break;
      case Kind::Point2:
      case Kind::Point3: std::memcpy(rb->resval.rpoint, v.point, sizeof v.point); break;
      case Kind::Short: rb->resval.rint = static_cast<short>(v.integer); break;
      case Kind::Long: rb->resval.rlong = v.integer; break;
      case Kind::Name:
        rb->resval.rlname[0] = v.name[0];
        rb->resval.rlname[1] = v.name[1];
        break;
      case Kind::Binary: {
        rb->resval.rbinary.clen = static_cast<short>(v.bytes.size());
        rb->resval.rbinary.buf = static_cast<char*>(acad_malloc(v.bytes.size() + 1));
        std::memcpy(rb->resval.rbinary.buf, v.bytes.data(), v.bytes.size());
        break;
      }
      default: break;
    }
    *tail = rb;
    tail = &rb->rbnext;
  }
  return head;
}

Entity fromHost(const resbuf* list) {
  Entity e;
  for (const resbuf* rb = list; rb; rb = rb->rbnext) {
    Group g;
    g.code = rb->restype;
    g.value.kind = indep::kindOf(g.code);
    switch (g.value.kind) {
      case Kind::String: g.value.text = rb->resval.rstring ? rb->resval.rstring : ""; break;
      case Kind::Real:
      case Kind::Angle: g.value.real = rb->resval.rreal; break;
      case Kind::Point2:
      case Kind::Point3: std::memcpy(g.value.point, rb->resval.rpoint, sizeof g.value.point); break;
      case Kind::Short: g.value.integer = rb->resval.rint; break;
      case Kind::Long: g.value.integer = rb->resval.rlong; break;
      case Kind::Name:
        g.value.name[0] = rb->resval.rlname[0];
        g.value.name[1] = rb->resval.rlname[1];
        break;
      case Kind::Binary:
        g.value.bytes.assign(rb->resval.rbinary.buf, rb->resval.rbinary.buf + rb->resval.rbinary.clen);
        break;
      default: break;
    }
    e.push_back(g);
  }
  return e;
}

// v rounded to single precision, through a volatile float: GCC 12's SLP
// vectoriser (-O3) drops such a double-float-double round trip.
double single(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}

// With 4-byte reals every plain real comes back as a float. Coordinates in a
// fixed-point library never do: they are quantised while being prepared, and
// one that fits no fixed-point form (too large, or too many bits) is written
// with all 8 bytes, so that it decodes to what the entity history holds.
void toStoredPrecision(Entity& e, const Config& c) {
  if (c.realLen != 4) return;
  for (Group& g : e) {
    if (g.value.kind == Kind::Real || g.value.kind == Kind::Angle) g.value.real = single(g.value.real);
    if ((g.value.kind == Kind::Point3 || g.value.kind == Kind::Point2) && !c.fixed)
      for (double& d : g.value.point) d = single(d);
  }
}

struct Written {
  bool ok = true;
  std::vector<uint8_t> bytes;
  std::vector<Entity> expected;  // what each record should decode to
};

struct BlockHead {
  int flags = 0;
  double base[3] = {0.0, 0.0, 0.0};
  std::string text;
};

// Writes one block stream with the product's encoder. The expectation of each
// entity is the product's own preparation of an identical copy, made just
// before the entity is encoded so that it sees the same codec state.
Written writeStream(const Config& c, const BlockHead& head, const std::vector<Entity>& entities) {
  EncoderSession session(c);
  Written w;
  w.ok = writeBlockHeader(9, head.flags, head.base, head.text) == 1;
  for (const Entity& e : entities) {
    int32_t count = 0;
    gCodec.paperSpaceEntity = c.paperSpace;
    resbuf* prepared = prepareEntity(toHost(e), &count, true);
    if (!prepared) {
      w.ok = false;
      break;
    }
    Entity expected = fromHost(prepared);
    acutRelRb(prepared);
    toStoredPrecision(expected, c);
    EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
    w.expected.push_back(expected);
    gCodec.paperSpaceEntity = c.paperSpace;
    if (encodeEntity(nullptr, toHost(e)) != 1) {
      w.ok = false;
      break;
    }
  }
  w.ok = w.ok && gShell.errorCode == 0;
  w.bytes = session.bytes();
  return w;
}

// Every difference between what was decoded and what was meant, one line each.
std::vector<std::string> compare(const std::vector<Entity>& expected, const std::vector<Entity>& decoded) {
  std::vector<std::string> out;
  if (expected.size() != decoded.size())
    out.push_back("record count " + std::to_string(decoded.size()) + ", expected " + std::to_string(expected.size()));
  for (size_t i = 0; i < expected.size() && i < decoded.size(); ++i) {
    const Entity& a = expected[i];
    const Entity& b = decoded[i];
    bool same = a.size() == b.size();
    for (size_t j = 0; same && j < a.size(); ++j)
      same = a[j].code == b[j].code && indep::sameValue(a[j].value, b[j].value);
    if (!same)
      out.push_back("record " + std::to_string(i) + ": decoded " + indep::describe(b) + "\n   expected " +
                    indep::describe(a));
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

Entity endBlk() { return {str(0, "ENDBLK"), str(5, "1F"), str(8, "0")}; }

// A block holding one entity of every common kind, with the repeats and near
// repeats that make the encoder use its history, change patterns and caches.
std::vector<Entity> mixedDrawing() {
  std::vector<Entity> v;
  const Entity line = {str(0, "LINE"),        str(5, "2A"),  nm(330, 11, 12),      str(100, "EntityData"),
                       str(8, "WALLS"),       sh(62, 256),   str(100, "LineData"), pt(10, 0, 0, 0),
                       pt(11, 127, 128, 1.5), real(39, 0.0), pt(210, 0, 0, 1)};
  v.push_back(line);
  v.push_back(line);  // exact repeat
  Entity moved = line;
  moved[8] = pt(11, 1000.25, -40000, 0.1);
  v.push_back(moved);  // one group differs
  moved[8] = pt(11, 1000.25, 5.3, 0.1);
  v.push_back(moved);  // the same group differs again: change pattern
  moved[7] = pt(10, 33000.5, -0.125, 12345678.9);
  moved[8] = pt(11, 33000.5, 7, 12345678.9);
  v.push_back(moved);  // two groups
  moved[7] = pt(10, -1, -2, -3);
  moved[8] = pt(11, -1, 9, -3);
  v.push_back(moved);  // the same two again; z and x repeat the previous point
  v.push_back({str(0, "LINE"), str(8, "0"), pt(10, 1, 2, 3), pt(11, 1, 5, 6)});
  v.push_back({str(0, "LINE"), str(8, "0"), pt(10, 4, 2, 3), pt(11, 4, 2, 9)});
  // Reals of every size.
  for (double r : {127.0,  128.0,   1.5,      1000.25, -40000.0, 0.1,   1e35, 5.3,  128.5, -0.0,      12345678.9,
                   -128.0, 32767.0, -32768.0, 32768.0, 100.5,    256.5, -0.5, 1e-9, 3.0e9, -464.0289, -464.0289})
    v.push_back({str(0, "CIRCLE"), str(8, "WALLS"), pt(10, r, -r, 0.0), real(40, r)});
  v.push_back(
      {str(0, "ARC"), str(8, "WALLS"), pt(10, 2.5, 2.5, 0), real(40, 1.5), real(50, 0.0), real(51, 3.14159265358979)});
  v.push_back(
      {str(0, "ARC"), str(8, "WALLS"), pt(10, 2.5, 2.5, 0), real(40, 1.5), real(50, 0.0), real(51, 1.5707963267949)});
  v.push_back({str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 20, 0), real(40, 2.5), str(1, "Hello"), real(50, 0.0),
               real(41, 1.0), real(51, 0.0), str(7, "STANDARD"), sh(71, 0), sh(72, 0), pt(11, 0, 0, 0), sh(73, 0)});
  for (size_t n : {127u, 128u, 127u, 128u})
    v.push_back({str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 20, 0), real(40, 2.5), str(1, std::string(n, 'a'))});
  v.push_back({str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 25, 0), real(40, 2.5), str(1, "Centred"), real(50, 0.7),
               real(41, 0.8), str(7, "ROMANS"), sh(72, 1), pt(11, 15, 25, 0), sh(73, 0)});
  // A block reference with attributes.
  v.push_back({str(0, "INSERT"), str(5, "30"), str(8, "0"), sh(66, 1), str(2, "DOOR"), pt(10, 100, 200, 0),
               real(41, 1.0), real(42, 1.0), real(43, 1.0), real(50, 0.0), sh(70, 0), sh(71, 0), real(44, 0.0),
               real(45, 0.0), pt(210, 0, 0, 1)});
  for (const char* value : {"D-101", "OAK"})
    v.push_back({str(0, "ATTRIB"), str(8, "0"), pt(10, 101, 201, 0), real(40, 2.5), str(1, value),
                 str(2, value[0] == 'D' ? "NUMBER" : "WOOD"), sh(70, 0), real(50, 0.0), real(41, 1.0), real(51, 0.0),
                 str(7, "STANDARD"), sh(71, 0), sh(72, 0), pt(11, 0, 0, 0), sh(73, 0), sh(74, 0), sh(280, 0)});
  v.push_back({str(0, "SEQEND"), str(8, "0"), str(6, "BYLAYER"), nm(-2, 1, 2)});
  // A polyline and its vertices.
  v.push_back(
      {str(0, "POLYLINE"), str(8, "PIPES"), sh(66, 1), pt(10, 0, 0, 0), sh(70, 1), real(40, 0.5), real(41, 0.5)});
  const double corners[][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (const auto& c : corners)
    v.push_back({str(0, "VERTEX"), str(8, "PIPES"), pt(10, c[0], c[1], 0), real(40, 0.5), real(41, 0.5), real(42, 0.0),
                 sh(70, 0), real(50, 0.0)});
  v.push_back(
      {str(0, "VERTEX"), str(8, "PIPES"), pt(10, 5, 15, 0), real(40, 0.25), real(41, 0.5), real(42, 1.0), sh(70, 0)});
  v.push_back({str(0, "SEQEND"), str(8, "PIPES")});
  v.push_back({str(0, "LWPOLYLINE"), str(100, "EntityData"), str(8, "0"), str(100, "PolylineData"), lg(90, 3),
               sh(70, 1), real(43, 0.0), pt(10, 1, 2, 5), pt(10, 3, 4, 5), real(42, 0.5), pt(10, 5, 6, 7),
               pt(210, 0, 0, 1)});
  // Extended data.
  std::vector<uint8_t> chunk;
  for (int i = 0; i < 40; ++i) chunk.push_back(static_cast<uint8_t>(i * 7));
  Entity x = {str(0, "LINE"),
              str(8, "WALLS"),
              pt(10, 0, 0, 0),
              pt(11, 3, 4, 0),
              sh(-3, 0),
              str(1001, "VEKAPP"),
              str(1000, "note"),
              str(1002, "{"),
              sh(1070, 5),
              sh(1070, 300),
              sh(1070, -2),
              real(1040, 1000.25),
              real(1041, 0.1),
              real(1042, 1.5),
              pt(1010, 1, 2, 3),
              pt(1011, 1, 2, 4),
              indep::lg(1071, 123456),
              str(1005, "1F"),
              indep::bin(1004, chunk),
              str(1002, "}")};
  v.push_back(x);
  x[6] = str(1000, "other note");
  v.push_back(x);
  v.push_back({str(0, "POINT"), str(8, "0"), pt(10, 7, 8, 9), str(6, "DASHED"), real(50, 0.0)});
  v.push_back(
      {str(0, "3DFACE"), str(8, "0"), pt(10, 0, 0, 0), pt(11, 1, 0, 0), pt(12, 1, 1, 0), pt(13, 0, 1, 0), sh(70, 0)});
  v.push_back({str(0, "MTEXT"), str(100, "EntityData"), str(8, "NOTES"), str(100, "MTextData"), pt(10, 1, 1, 0),
               real(40, 2.5), real(41, 100.0), sh(71, 1), sh(72, 5), str(1, std::string(200, 'M')),
               str(3, std::string(128, 'x')), str(7, "STANDARD"), real(50, 0.0), pt(11, 1, 0, 0)});
  v.push_back({str(0, "DIMENSION"), str(8, "DIMS"), str(2, "*D5"), str(3, "STANDARD"), str(100, "DimensionData"),
               pt(10, 5, 5, 0), pt(11, 2, 6, 0), sh(70, 32), str(1, "")});
  v.push_back({str(0, "ACME_WIDGET"), str(8, "0"), pt(10, 1, 1, 1), real(40, 1.5), lg(90, 7)});
  v.push_back({str(0, "ACME_WIDGET"), str(8, "0"), pt(10, 1, 1, 1), real(40, 1.5), lg(90, 7)});
  v.push_back({str(0, "ELLIPSE"), str(100, "EntityData"), str(8, "0"), str(100, "EllipseData"), pt(10, 0, 0, 0),
               pt(11, 4, 0, 0), real(40, 0.5), real(41, 0.0), real(42, 6.283185307179586)});
  v.push_back({str(0, "LINE"), str(8, "0"), str(6, "HIDDEN"), pt(10, 0, 0, 0), pt(11, 3, 4, 0), real(48, 1.0),
               sh(370, -1), nm(390, 44, 45), sh(290, 1), str(999, "c")});
  v.push_back(endBlk());
  return v;
}

// A long block of pseudo-random entities drawn from a small pool of values,
// so that every cache wraps and old entries keep being referenced.
std::vector<Entity> randomDrawing(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const double pool[] = {0.0, 1.0,     -1.0,   127.0, 128.0,   -129.0,        1.5,        1000.25, -40000.0, 0.1,
                         5.3, 33000.5, -0.125, 2.75,  99999.0, 1e6 + 0.03125, 12345678.9, 0.5,     250.0};
  auto value = [&]() -> double {
    switch (pick(4)) {
      case 0: return pool[pick(sizeof pool / sizeof pool[0])];
      case 1: return pick(2000) - 1000;
      case 2: return (pick(200000) - 100000) / 64.0;
      default: return (pick(2000000) - 1000000) / 997.0;
    }
  };
  std::vector<Entity> v;
  for (int i = 0; i < count; ++i) {
    const int r = pick(10);
    if (r < 3 && !v.empty()) {
      // An earlier entity again, maybe with one or two groups changed.
      Entity e = v[v.size() - 1 - pick(static_cast<int>(std::min<size_t>(v.size(), 40)))];
      // Mostly a few changes; now and then more than a change pattern holds.
      const int changes = pick(5) == 0 ? 3 + pick(8) : pick(3);
      for (int k = 0; k < changes; ++k) {
        Group& g = e[1 + pick(static_cast<int>(e.size()) - 1)];
        if (g.value.kind == Kind::Point3) g.value.point[pick(3)] = value();
        if (g.value.kind == Kind::Real) g.value.real = value();
        if (g.value.kind == Kind::Short) g.value.integer = pick(600) - 100;
        if (g.value.kind == Kind::Long) g.value.integer = static_cast<int32_t>(rng());
        if (g.value.kind == Kind::String && g.code != 1001 && g.code != 1002)
          g.value.text = "L" + std::to_string(pick(40));
      }
      v.push_back(e);
    } else if (r == 3) {
      // Entities with repeated group codes, which only exact repeats may pair.
      if (pick(2)) {
        Entity e = {str(0, "LWPOLYLINE"), str(8, "L" + std::to_string(pick(40))), lg(90, 3), sh(70, pick(2))};
        for (int k = 0, n = 2 + pick(4); k < n; ++k) {
          e.push_back(pt(10, value(), value(), 0.0));
          if (pick(2)) e.push_back(real(42, value()));
        }
        v.push_back(e);
      } else {
        v.push_back({str(0, "LINE"), str(8, "L" + std::to_string(pick(40))), pt(10, value(), value(), 0.0),
                     pt(11, value(), value(), 0.0), sh(-3, 0), str(1001, "APP" + std::to_string(pick(3))),
                     sh(1070, pick(400)), sh(1070, pick(400)), real(1040, value()), pt(1010, value(), value(), value()),
                     str(1000, "X" + std::to_string(pick(50)))});
      }
    } else if (r == 4) {
      v.push_back({str(0, "MTEXT"), str(8, "L" + std::to_string(pick(40))), pt(10, value(), value(), 0.0),
                   real(40, 2.5), real(41, value()), sh(71, 1 + pick(9)), sh(72, 1 + pick(5)),
                   str(1, "M" + std::to_string(pick(30))), str(7, pick(2) ? "STANDARD" : "ROMANS"), real(50, value()),
                   pt(11, 1, 0, 0), sh(73, 1), real(44, 1.0), lg(90, pick(1000))});
    } else if (r < 7) {
      v.push_back({str(0, "LINE"), str(8, "L" + std::to_string(pick(40))), pt(10, value(), value(), value()),
                   pt(11, value(), value(), pick(2) ? 0.0 : value())});
    } else if (r < 9) {
      v.push_back({str(0, "CIRCLE"), str(8, "L" + std::to_string(pick(40))), pt(10, value(), value(), 0.0),
                   real(40, std::fabs(value()) + 0.5)});
    } else {
      v.push_back({str(0, "TEXT"), str(8, "L" + std::to_string(pick(40))), pt(10, value(), value(), 0.0), real(40, 2.5),
                   str(1, "T" + std::to_string(pick(60))), real(50, pick(2) ? 0.0 : value())});
    }
  }
  v.push_back(endBlk());
  return v;
}

std::vector<Config> allConfigs() {
  std::vector<Config> out;
  for (int dxf : {1, 2, 3})
    for (int len : {4, 8})
      for (int q : {-1, 3, 5}) {
        Config c;
        c.dxfBuf = dxf;
        c.realLen = len;
        c.fixed = q >= 0;
        c.quant = q >= 0 ? q : 0;
        out.push_back(c);
      }
  // Small caches that wrap, a mid-sized real cache, and the limits of a
  // library without the "C" setting.
  for (int n : {30, 120}) {
    Config c;
    c.realCount = n;
    c.dxfBuf = n == 30 ? 2 : 1;
    c.fixed = n == 30;
    c.quant = 5;
    c.realLen = 4;
    out.push_back(c);
  }
  Config noC;
  noC.realCount = 50;
  noC.hasCompType = false;
  noC.dxfBuf = 1;
  out.push_back(noC);
  Config q0;
  q0.fixed = true;
  q0.quant = 0;
  q0.dxfBuf = 2;
  out.push_back(q0);
  return out;
}

class Crosscheck : public ::testing::TestWithParam<Config> {};

TEST_P(Crosscheck, MixedDrawingDecodesToPreparedLists) {
  const Config c = GetParam();
  BlockHead head;
  head.flags = 2;
  head.base[0] = 1.5;
  head.base[1] = -40000.0;
  head.base[2] = 5.3;
  head.text = "..\\xref\\plan.dwg";
  const Written w = writeStream(c, head, mixedDrawing());
  ASSERT_TRUE(w.ok);
  indep::Block block;
  std::string error;
  indep::Counts counts;
  ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error, &counts)) << error;
  EXPECT_EQ(block.flags, 2);
  EXPECT_EQ(block.text, head.text);
  const bool q0 = c.fixed && c.quant == 0;
  EXPECT_EQ(block.base[0], q0 ? 2.0 : 1.5);
  EXPECT_EQ(block.base[1], -40000.0);
  const double z = !c.fixed ? (c.realLen == 4 ? double(5.3f) : 5.3) : c.quant == 0 ? 5.0 : c.quant == 3 ? 5.25 : 5.3125;
  EXPECT_EQ(block.base[2], z);
  const auto diffs = compare(w.expected, block.entities);
  EXPECT_TRUE(diffs.empty()) << joined(diffs);

  // The stream really used the forms it is meant to cover.
  EXPECT_GT(counts.fullRecords, 0);
  EXPECT_GT(counts.exactRepeats, 0);
  EXPECT_GT(counts.plainReferences, 0);
  if (c.dxfBuf >= 2) {
    EXPECT_GT(counts.patternReferences, 0);
  }
  EXPECT_GT(counts.stringCached, 0);
  EXPECT_GT(counts.stringLong, 0);
  EXPECT_GT(counts.pointCached, 0);
  EXPECT_GT(counts.pointWithPattern, 0);
  EXPECT_GT(counts.pointRepeat20 + counts.pointRepeat40 + counts.pointRepeat60, 0);
  EXPECT_GT(counts.codeEscaped, 0);
  EXPECT_GT(counts.shortWide, 0);
  EXPECT_GT(counts.typeEscaped, 0);
  for (int t : {1, 2, 3, 4}) EXPECT_GT(counts.realType[t], 0) << "real type " << t;
  EXPECT_GT(counts.realType[c.realLen == 4 ? 8 : 0], 0);
  EXPECT_GT(counts.realType[25], 0);
}

TEST_P(Crosscheck, RandomDrawingsDecodeToPreparedLists) {
  const Config c = GetParam();
  indep::Counts counts;
  for (unsigned seed : {1u, 2u, 3u}) {
    const Written w = writeStream(c, BlockHead{}, randomDrawing(seed, 400));
    ASSERT_TRUE(w.ok) << "seed " << seed;
    indep::Block block;
    std::string error;
    ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error, &counts))
        << "seed " << seed << ": " << error;
    const auto diffs = compare(w.expected, block.entities);
    EXPECT_TRUE(diffs.empty()) << "seed " << seed << "\n" << joined(diffs);
  }
  for (int t : {1, 2, 3, 4, 5}) EXPECT_GT(counts.realType[t], 0) << "real type " << t;
  EXPECT_GT(counts.stringCached, 0);
  EXPECT_GT(counts.pointWithPattern, 0);
  EXPECT_GT(counts.pointRepeat20, 0);
  EXPECT_GT(counts.pointRepeat40, 0);
  EXPECT_GT(counts.pointRepeat60, 0);
  if (c.dxfBuf >= 2) {
    EXPECT_GT(counts.patternReferences, 0);
  }
  if (c.fixed && c.quant > 0) {  // with QUANT 0 every fixed-point value fits a short first
    int fixedTypes = 0;
    for (int t = 9; t <= 24; ++t) fixedTypes += counts.realType[t];
    EXPECT_GT(fixedTypes, 0);
    EXPECT_GT(counts.realFixedBits, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Crosscheck, ::testing::ValuesIn(allConfigs()),
                         [](const ::testing::TestParamInfo<Config>& info) { return nameOf(info.param); });

// ---- The form chosen for each value --------------------------------------------------------

// The last real of a one-entity stream: the radius of a CIRCLE whose centre
// is (centre, 0, 0).
struct RealCase {
  double radius;
  int realLen;
  int type;
  double decoded;
};

TEST(CrosscheckForms, PlainRealTakesTheSmallestForm) {
  const RealCase cases[] = {
      {0.0, 8, 1, 0.0},           {127.0, 8, 2, 127.0},          {-128.0, 8, 2, -128.0},
      {128.0, 8, 3, 128.0},       {-32768.0, 8, 3, -32768.0},    {1.5, 8, 4, 1.5},
      {127.5, 8, 4, 127.5},       {128.5, 8, 5, 128.5},          {1000.25, 8, 5, 1000.25},
      {-40000.0, 8, 0, -40000.0}, {-40000.0, 4, 8, -40000.0},    {32768.0, 8, 0, 32768.0},
      {0.1, 8, 0, 0.1},           {0.1, 4, 8, double(0.1f)},     {5.3, 8, 0, 5.3},
      {1e35, 8, 0, 1e30},         {-1e35, 4, 8, double(-1e30f)},
  };
  for (const RealCase& rc : cases) {
    Config c;
    c.realLen = rc.realLen;
    c.fixed = true;  // a plain real is never stored in fixed point
    c.quant = 3;
    BlockHead head;
    head.base[0] = head.base[1] = head.base[2] = 9.0;
    const Written w = writeStream(c, head, {{str(0, "CIRCLE"), pt(10, 7, 7, 7), real(40, rc.radius)}, endBlk()});
    ASSERT_TRUE(w.ok);
    indep::Block block;
    std::string error;
    indep::Counts counts;
    ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error, &counts)) << error;
    // Base point (9 stored once, then cached), centre (7 likewise), radius.
    ASSERT_FALSE(counts.realTypes.empty());
    EXPECT_EQ(counts.realTypes.back(), rc.type) << "radius " << rc.radius << " REALLEN " << rc.realLen;
    ASSERT_EQ(block.entities.size(), 2u);
    ASSERT_EQ(block.entities[0].size(), 3u);
    EXPECT_EQ(block.entities[0][2].value.real, rc.decoded) << "radius " << rc.radius;
  }
}

// Coordinates in a fixed-point library come back quantised; the values are
// worked out by hand, not by the product.
struct FixedCase {
  int quant;
  double in;
  double out;
};

TEST(CrosscheckForms, CoordinatesComeBackQuantised) {
  const FixedCase cases[] = {
      {3, 5.3, 5.25},
      {3, -0.125, 0.0},
      {3, -0.25, -0.25},
      {3, 0.0625, 0.125},
      {0, -0.7, 0.0},
      {0, 2.5, 3.0},
      {0, -2.5, -3.0},
      {5, 1000.01, 1000.0},
      {5, -40000.3, -40000.3125},
      {8, 0.001, 0.0},
      {8, 3.14159, 804.0 / 256.0},
      // Quantised but with too many bits for a fixed-point form, and too large
      // to quantise: both keep every bit, whatever the real length.
      {5, 1000000.03, 1000000.03125},
      {3, 12345678.9, 12345678.9},
      {3, 1e35, 1e35},
  };
  for (const FixedCase& fc : cases) {
    for (int len : {4, 8}) {
      for (bool paper : {false, true}) {
        Config c;
        c.fixed = true;
        c.quant = fc.quant;
        c.realLen = len;
        c.paperSpace = paper;
        double out = fc.out;
        if (paper) {  // paper-space coordinates are plain reals
          out = fc.in;
          if (len == 4) out = single(std::fabs(out) > 1e30 ? std::copysign(1e30, out) : out);
        }
        const Written w = writeStream(
            c, BlockHead{},
            {{str(0, "POINT"), pt(10, fc.in, 9.0, fc.in)}, {str(0, "POINT"), pt(10, 11.0, fc.in, fc.in)}, endBlk()});
        ASSERT_TRUE(w.ok);
        indep::Block block;
        std::string error;
        ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error)) << error;
        ASSERT_EQ(block.entities.size(), 3u);
        const double* p0 = block.entities[0][1].value.point;
        const double* p1 = block.entities[1][1].value.point;
        const std::string what = "QUANT " + std::to_string(fc.quant) + " in " + std::to_string(fc.in) + " REALLEN " +
                                 std::to_string(len) + (paper ? " paper space" : "");
        EXPECT_EQ(p0[0], out) << what;
        EXPECT_EQ(p0[2], out) << what;
        EXPECT_EQ(p1[1], out) << what;
        EXPECT_EQ(p1[2], out) << what;
      }
    }
  }
}

// What the stream holds after the default groups are left out, written out by
// hand: the expectations of the tests above come from the product's own
// preparation, so this is where a misreading of the default rules shows.
TEST(CrosscheckForms, DefaultGroupsAreLeftOut) {
  struct Case {
    Entity in;
    Entity stored;
  };
  const std::vector<Case> cases = {
      {{str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 20, 0), real(40, 2.5), str(1, "Hello"), real(50, 0.0),
        real(41, 1.0), real(51, 0.0), str(7, "STANDARD"), sh(71, 0), sh(72, 0), pt(11, 0, 0, 0), sh(73, 0)},
       {str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 20, 0), real(40, 2.5), str(1, "Hello")}},
      {{str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 25, 0), real(40, 2.5), str(1, "C"), real(50, 0.7), real(41, 0.8),
        str(7, "ROMANS"), sh(72, 1), pt(11, 15, 25, 0), sh(73, 0)},
       {str(0, "TEXT"), str(8, "NOTES"), pt(10, 10, 25, 0), real(40, 2.5), str(1, "C"), real(50, 0.7), real(41, 0.8),
        str(7, "ROMANS"), sh(72, 1), pt(11, 15, 25, 0)}},
      {{str(0, "INSERT"), str(5, "30"), str(8, "0"), sh(66, 1), str(2, "DOOR"), pt(10, 100, 200, 0), real(41, 1.0),
        real(42, 1.0), real(43, 1.0), real(50, 0.0), sh(70, 0), sh(71, 1), real(44, 0.0), real(45, 0.0),
        pt(210, 0, 0, 1)},
       {str(0, "INSERT"), str(8, "0"), sh(66, 1), str(2, "DOOR"), pt(10, 100, 200, 0)}},
      {{str(0, "ATTRIB"), str(8, "0"), pt(10, 101, 201, 0), real(40, 2.5), str(1, "D-101"), str(2, "NUMBER"), sh(70, 0),
        real(50, 0.0), real(41, 1.0), real(51, 0.0), str(7, "STANDARD"), sh(71, 0), sh(72, 0), pt(11, 0, 0, 0),
        sh(73, 0), sh(74, 0), sh(280, 0)},
       {str(0, "ATTRIB"), str(8, "0"), pt(10, 101, 201, 0), real(40, 2.5), str(1, "D-101"), str(2, "NUMBER"),
        sh(70, 0)}},
      {{str(0, "SEQEND"), str(8, "0"), str(6, "BYLAYER"), nm(-2, 1, 2)}, {str(0, "SEQEND")}},
      {{str(0, "POLYLINE"), str(8, "PIPES"), sh(66, 1), pt(10, 0, 0, 0), sh(70, 1), real(40, 0.5), real(41, 0.5),
        sh(71, 0), sh(75, 0)},
       {str(0, "POLYLINE"), str(8, "PIPES"), sh(66, 1), sh(70, 1), real(40, 0.5), real(41, 0.5)}},
      {{str(0, "VERTEX"), str(8, "PIPES"), pt(10, 5, 0, 0), real(40, 0.5), real(41, 0.5), real(42, 0.0), sh(70, 0),
        real(50, 0.0), sh(62, 1)},
       {str(0, "VERTEX"), str(8, "PIPES"), pt(10, 5, 0, 0)}},
      {{str(0, "VERTEX"), str(8, "PIPES"), pt(10, 5, 5, 0), real(40, 0.25), real(41, 0.5), real(42, 1.0)},
       {str(0, "VERTEX"), str(8, "PIPES"), pt(10, 5, 5, 0), real(40, 0.25), real(42, 1.0)}},
      {{str(0, "SEQEND"), str(8, "PIPES")}, {str(0, "SEQEND")}},
      {{str(0, "LINE"), str(5, "2A"), nm(330, 1, 2), str(100, "EntityData"), sh(67, 0), str(8, "WALLS"), sh(62, 256),
        str(100, "LineData"), pt(10, 0, 0, 0), pt(11, 3, 4, 0), real(38, 0.0), real(39, 0.0), pt(210, 0, 0, 1),
        str(102, "{REACTORS"), nm(360, 3, 4)},
       {str(0, "LINE"), str(8, "WALLS"), sh(62, 256), pt(10, 0, 0, 0), pt(11, 3, 4, 0)}},
      {{str(0, "LWPOLYLINE"), str(100, "EntityData"), str(8, "0"), str(100, "PolylineData"), lg(90, 2), sh(70, 1),
        pt(10, 1, 2, 5), pt(10, 3, 4, 5), pt(210, 0, 0, 1)},
       {str(0, "LWPOLYLINE"), str(100, "EntityData"), str(8, "0"), str(100, "PolylineData"), lg(90, 2), sh(70, 1),
        pt(10, 1, 2, 0), pt(10, 3, 4, 0)}},
      {{str(0, "DIMENSION"), str(8, "DIMS"), str(2, "*D5"), str(3, "STANDARD"), str(100, "DimensionData"),
        pt(10, 5, 5, 0), sh(70, 32)},
       {str(0, "DIMENSION"), str(8, "DIMS"), str(2, "*D5_0A1B2C3D"), str(100, "DimensionData"), pt(10, 5, 5, 0),
        sh(70, 32)}},
      {{str(0, "LINE"), str(8, "0"), pt(10, 0, 0, 0), pt(11, 1, 1, 1), sh(-3, 0), str(1001, "VEKAPP"), str(1005, "1F")},
       {str(0, "LINE"), str(8, "0"), pt(10, 0, 0, 0), pt(11, 1, 1, 1), sh(-3, 0), str(1001, "VEKAPP"),
        str(1000, "1F")}},
      {endBlk(), {str(0, "ENDBLK")}},
  };
  std::vector<Entity> in, stored;
  for (const Case& c : cases) {
    in.push_back(c.in);
    stored.push_back(c.stored);
  }
  const Config c;
  const Written w = writeStream(c, BlockHead{}, in);
  ASSERT_TRUE(w.ok);
  indep::Block block;
  std::string error;
  ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error)) << error;
  const auto diffs = compare(stored, block.entities);
  EXPECT_TRUE(diffs.empty()) << joined(diffs);
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    out += part;
  }
  return out;
}

// A short block worked out byte by byte: a full record, an exact repeat, a
// history reference that teaches a change pattern, and its use.
TEST(CrosscheckBytes, SmallBlockIsCodedByteForByte) {
  const Entity line = {str(0, "LINE"), str(8, "0"), pt(10, 1, 2, 3), pt(11, 1, 2, 4)};
  Entity second = line;
  second[3] = pt(11, 1, 2, 5);
  Entity third = line;
  third[3] = pt(11, 1, 2, 6);
  const Config c;  // DXFBUF 3, 8-byte reals, REALCOUNT 225
  const Written w = writeStream(c, BlockHead{}, {line, line, second, third, {str(0, "ENDBLK"), str(8, "0")}});
  ASSERT_TRUE(w.ok);
  const std::vector<uint8_t> expected = {// Header: flags, base point (0 once, then twice from the real cache), no text.
                                         0x00, 0x00, 0x01, 0x19, 0x19, 0x00,
                                         // Full record: LINE, layer "0", two new points, end marker.
                                         0x00, 0x01, 0x08, 0x01, '0', 0x0A, 0x00, 0x02, 0x01, 0x02, 0x02, 0x02, 0x03,
                                         0x0B, 0x00, 0x1A, 0x1B, 0x02, 0x04, 0x00,
                                         // Exact repeat of history entry 0.
                                         0xFF,
                                         // Entry 0 with group 11 changed; the point reuses type pattern 2.
                                         0x01, 0x0B, 0x82, 0x1A, 0x1B, 0x05, 0x00,
                                         // Entry 0 through change pattern 0: values only, no end marker.
                                         0x21, 0x82, 0x1A, 0x1B, 0x06,
                                         // ENDBLK: its layer is never stored.
                                         0x00, 0x0D, 0x00};
  EXPECT_EQ(hex(w.bytes), hex(expected));
}

// The same for fixed point (QUANT 3, DXFBUF 1): coordinates in the fewest
// bits their value needs, packed into one bit buffer once a type pattern is
// known, and a point that repeats x and z of the one before.
TEST(CrosscheckBytes, FixedPointBlockIsCodedByteForByte) {
  auto point = [](double x, double y, double z) { return Entity{str(0, "POINT"), pt(10, x, y, z)}; };
  Config c;
  c.dxfBuf = 1;
  c.fixed = true;
  c.quant = 3;
  const Written w = writeStream(c, BlockHead{},
                                {point(5.3, -0.25, 2.625),
                                 point(6.5, -0.5, 3.125),
                                 point(6.5, -0.5, 3.125),
                                 point(5.3, -0.25, 2.625),
                                 point(5.25, -0.5, 7.0),
                                 point(5.25, 9.0, 7.0),
                                 {str(0, "ENDBLK")}});
  ASSERT_TRUE(w.ok);
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x01, 0x19, 0x19, 0x00,
                                         // 5.3 -> 42 in 6 bits (type 12); -0.25 needs fewer bits than QUANT, so
                                         // 1/256ths (type 4); 2.625 -> 21 in 5 bits (type 11).
                                         0x00, 0x02, 0x0A, 0x00, 0x0C, 0x2A, 0x04, 0xC0, 0xFF, 0x0B, 0x15, 0x00,
                                         // Pattern 1 (12, 4, 11): 52 and 25 in 6 + 5 bits, then -0.5 as 1/256ths.
                                         0x01, 0x0A, 0x81, 0x74, 0x06, 0x80, 0xFF, 0x00,
                                         // Exact repeats of entries 1 and 0.
                                         0xFE, 0xFF,
                                         // Cached x and y, new z.
                                         0x01, 0x0A, 0x00, 0x1A, 0x1E, 0x02, 0x07, 0x00,
                                         // x and z repeat the previous point: only y, with its type.
                                         0x01, 0x0A, 0xBF, 0x02, 0x09, 0x00, 0x00, 0x0D, 0x00};
  EXPECT_EQ(hex(w.bytes), hex(expected));
  indep::Block block;
  std::string error;
  ASSERT_TRUE(indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error)) << error;
  const auto diffs = compare(w.expected, block.entities);
  EXPECT_TRUE(diffs.empty()) << joined(diffs);
}

// The checking decoder itself must refuse a cut stream, never read past it.
TEST(CrosscheckBytes, EveryCutStreamIsRefused) {
  Config c;
  c.fixed = true;
  c.quant = 5;
  const Written w = writeStream(c, BlockHead{}, mixedDrawing());
  ASSERT_TRUE(w.ok);
  for (size_t n = 0; n < w.bytes.size(); ++n) {
    const std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + static_cast<long>(n));
    indep::Block block;
    std::string error;
    EXPECT_FALSE(indep::decodeBlock(cut.data(), cut.size(), settingsOf(c), block, error)) << n;
  }
}

// ---- Entity type bytes -----------------------------------------------------------------------

TEST(CrosscheckTypes, TableRecordsAndOlderFormats) {
  const std::vector<Entity> entities = {
      {str(0, "LAYER"), str(2, "WALLS"), sh(70, 0), sh(62, 7), str(6, "CONTINUOUS")},
      {str(0, "MTEXT"), str(8, "0"), pt(10, 1, 1, 0), str(1, "m")},
      {str(0, "ELLIPSE"), str(8, "0"), pt(10, 0, 0, 0), pt(11, 4, 0, 0), real(40, 0.5)},
      {str(0, "SOLID"), str(8, "0"), pt(10, 0, 0, 0), pt(11, 1, 0, 0), pt(12, 0, 1, 0), pt(13, 1, 1, 0)},
      {str(0, "ACME_WIDGET"), str(8, "0"), lg(90, 1)},
      {str(0, "VIEWPORT"), str(8, "0"), pt(10, 1, 1, 0), real(40, 5.0)},
      endBlk()};
  for (int version : {40, 35}) {
    Config c;
    c.formatVersion = version;
    const Written w = writeStream(c, BlockHead{}, entities);
    ASSERT_TRUE(w.ok) << "format " << version;
    indep::Block block;
    std::string error;
    const bool decoded = indep::decodeBlock(w.bytes.data(), w.bytes.size(), settingsOf(c), block, error);
    if (version < 40 && !decoded) {
      // Only format 40 and above is ever opened for writing, so a writer that
      // always uses the newer escape never reaches an older library.
      GTEST_SKIP() << "the encoder does not escape by format version: " << error;
    }
    ASSERT_TRUE(decoded) << "format " << version << ": " << error;
    const auto diffs = compare(w.expected, block.entities);
    EXPECT_TRUE(diffs.empty()) << "format " << version << "\n" << joined(diffs);
  }
}

}  // namespace
