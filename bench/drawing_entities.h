// Entities of a made-up drawing for the benchmarks, and the codec set up to
// code them into a work file as a library with given settings would.
#ifndef VEKMAR_BENCH_DRAWING_ENTITIES_H
#define VEKMAR_BENCH_DRAWING_ENTITIES_H

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cad/session.h"
#include "codec/codec.h"
#include "library/open_library.h"
#include "shell/state.h"

namespace bench_entities {

inline resbuf* node(int code) {
  resbuf* rb = acutNewRb(code);
  rb->rbnext = nullptr;
  std::memset(&rb->resval, 0, sizeof rb->resval);
  return rb;
}

struct ListBuilder {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  void add(resbuf* rb) {
    if (tail)
      tail->rbnext = rb;
    else
      head = rb;
    tail = rb;
  }
  void str(int code, const char* s) {
    resbuf* rb = node(code);
    rb->resval.rstring = acad__strdup(s);
    add(rb);
  }
  void real(int code, double v) {
    resbuf* rb = node(code);
    rb->resval.rreal = v;
    add(rb);
  }
  void pt(int code, double x, double y, double z) {
    resbuf* rb = node(code);
    rb->resval.rpoint[0] = x;
    rb->resval.rpoint[1] = y;
    rb->resval.rpoint[2] = z;
    add(rb);
  }
  void sh(int code, int v) {
    resbuf* rb = node(code);
    rb->resval.rint = static_cast<short>(v);
    add(rb);
  }
};

// A drawing's entities: mostly lines on a drafting grid, then circles, arcs,
// texts, inserts, light polylines and old-style polylines with vertices.
class DrawingGenerator {
 public:
  explicit DrawingGenerator(unsigned seed) : rng_(seed) {}

  resbuf* next() {
    if (pendingVertices_ > 0) return vertex();
    if (pendingSeqend_) {
      pendingSeqend_ = false;
      ListBuilder b;
      b.str(0, "SEQEND");
      b.str(8, layer());
      return b.head;
    }
    ListBuilder b;
    const int kind = static_cast<int>(rng_() % 100);
    const char* lay = layer();
    const double x = grid(), y = grid();
    if (kind < 45) {
      b.str(0, "LINE");
      b.str(8, lay);
      b.sh(62, 256);
      b.pt(10, x, y, 0.0);
      b.pt(11, x + grid() / 10, y + grid() / 10, 0.0);
    } else if (kind < 60) {
      b.str(0, "CIRCLE");
      b.str(8, lay);
      b.pt(10, x, y, 0.0);
      b.real(40, 0.25 * (1 + rng_() % 40));
    } else if (kind < 70) {
      b.str(0, "ARC");
      b.str(8, lay);
      b.pt(10, x, y, 0.0);
      b.real(40, 0.5 * (1 + rng_() % 20));
      b.real(50, (rng_() % 360) * 0.017453292519943295);
      b.real(51, (rng_() % 360) * 0.017453292519943295);
    } else if (kind < 80) {
      b.str(0, "TEXT");
      b.str(8, "TEXT");
      b.pt(10, x, y, 0.0);
      b.real(40, 2.5);
      static const char* const words[] = {"DOOR", "WINDOW", "ROOM 101", "KITCHEN", "STAIR", "NOTE 3"};
      b.str(1, words[rng_() % 6]);
      b.str(7, "STANDARD");
      b.real(50, 0.0);
    } else if (kind < 88) {
      b.str(0, "INSERT");
      b.str(8, lay);
      static const char* const blocks[] = {"CHAIR", "DESK", "DOOR90", "WC"};
      b.str(2, blocks[rng_() % 4]);
      b.pt(10, x, y, 0.0);
      b.real(41, 1.0);
      b.real(42, 1.0);
      b.real(43, 1.0);
      b.real(50, (rng_() % 4) * 1.5707963267948966);
    } else if (kind < 95) {
      b.str(0, "LWPOLYLINE");
      b.str(8, lay);
      b.sh(70, 1);
      for (int i = 0; i < 4; ++i) b.pt(10, x + grid() / 20, y + grid() / 20, 0.0);
    } else {
      b.str(0, "POLYLINE");
      b.str(8, lay);
      b.sh(66, 1);
      b.pt(10, 0, 0, 0);
      pendingVertices_ = 3;
      pendingSeqend_ = true;
    }
    b.pt(210, 0, 0, 1);
    return b.head;
  }

 private:
  const char* layer() {
    static const char* const layers[] = {"0", "WALLS", "DOORS", "FURNITURE", "DIM", "HATCH", "GRID", "ELEC"};
    return layers[rng_() % 8];
  }
  // Coordinates on a 1/8 grid most of the time, arbitrary reals otherwise.
  double grid() {
    if (rng_() % 10 == 0) return std::uniform_real_distribution<double>(0, 1000)(rng_);
    return static_cast<double>(rng_() % 8000) / 8.0;
  }
  resbuf* vertex() {
    --pendingVertices_;
    ListBuilder b;
    b.str(0, "VERTEX");
    b.str(8, "0");
    b.pt(10, grid(), grid(), 0.0);
    b.real(40, 0.0);
    b.real(41, 0.0);
    return b.head;
  }

  std::mt19937 rng_;
  int pendingVertices_ = 0;
  bool pendingSeqend_ = false;
};

// Makes the work file a fresh temporary file and sets the library settings
// the codec reads.
inline void configureLibrary(int dxfBuf, int realLen, bool fixed) {
  static cad::Session* session = [] {
    auto* s = new cad::Session();
    s->setOutput([](std::string_view) {});
    return s;
  }();
  (void)session;
  if (gLibrary.workFile) std::fclose(gLibrary.workFile);
  gLibrary.workFile = std::tmpfile();
  gLibrary.formatVersion = 40;
  gLibrary.realCacheSize = 225;
  gShell.realCache.assign(225, 0.0);
  gLibrary.dxfBufCode = static_cast<int16_t>(dxfBuf);
  gLibrary.hasCompType = true;
  gLibrary.fixedPoint = fixed;
  gLibrary.quantExponent = 5;
  gLibrary.quantScale = 32;
  gLibrary.libraryKind = 0;
  gLibrary.limits = computeCodingLimits(225, true, dxfBuf);
  gShell.newLibrary.realLen = static_cast<int16_t>(realLen);
  gShell.skipDependencies = 1;
  gShell.protoOffset = 0;
}

// The first n bytes of the block stream of the drawing's entities (DXFBUF
// 3, 4-byte reals), as the work file holds them before they are compressed.
inline std::vector<uint8_t> entityStream(size_t n) {
  configureLibrary(3, 4, false);
  const double base[3] = {0, 0, 0};
  writeBlockHeader(9, 0, base, "");
  DrawingGenerator drawing(2026);
  while (std::ftell(gLibrary.workFile) < static_cast<long>(n)) encodeEntity(nullptr, drawing.next());
  std::fflush(gLibrary.workFile);
  std::vector<uint8_t> bytes(n);
  std::rewind(gLibrary.workFile);
  if (std::fread(bytes.data(), 1, n, gLibrary.workFile) != n) bytes.clear();
  return bytes;
}

}  // namespace bench_entities

#endif  // VEKMAR_BENCH_DRAWING_ENTITIES_H
