// Codes the entities of a large drawing (100,000 entities of mixed types)
// into one block stream and back. Reports entities per second and bytes per
// entity, beside the size of the same entities as DXF text and as
// zlib-compressed DXF text. Entities are made and handed to the coder one at
// a time, so the codec holds no more than its history.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef VEK_HAVE_ZLIB
#include <zlib.h>
#endif

#include "cad/session.h"
#include "codec/codec.h"
#include "library/open_library.h"
#include "shell/state.h"

namespace {

constexpr int kEntities = 100000;

resbuf* node(int code) {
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

// The same entities as ASCII DXF text, optionally deflated as it is made.
class DxfSizer {
 public:
  DxfSizer() {
#ifdef VEK_HAVE_ZLIB
    std::memset(&z_, 0, sizeof z_);
    deflateInit(&z_, Z_DEFAULT_COMPRESSION);
#endif
  }
  ~DxfSizer() {
#ifdef VEK_HAVE_ZLIB
    deflateEnd(&z_);
#endif
  }
  void add(const resbuf* list) {
    text_.clear();
    char line[96];
    for (; list; list = list->rbnext) {
      const int code = list->restype;
      const int kind = code == 0 ? kKindString : valueKind(code);
      auto put = [&](int c, const char* value) {
        std::snprintf(line, sizeof line, "%3d\n", c);
        text_ += line;
        text_ += value;
        text_ += '\n';
      };
      if (kind == kKindString) {
        put(code, list->resval.rstring);
      } else if (kind == kKind3DPoint) {
        for (int d = 0; d < 3; ++d) {
          char v[40];
          std::snprintf(v, sizeof v, "%.16g", list->resval.rpoint[d]);
          put(code + 10 * d, v);
        }
      } else if (kind == kKindReal || kind == kKindAngle) {
        char v[40];
        std::snprintf(v, sizeof v, "%.16g", list->resval.rreal);
        put(code, v);
      } else {
        char v[16];
        std::snprintf(v, sizeof v, "%6d", list->resval.rint);
        put(code, v);
      }
    }
    bytes_ += text_.size();
    deflateText(false);
  }
  size_t bytes() const { return bytes_; }
  size_t compressed() {
    deflateText(true);
    return compressed_;
  }

 private:
  void deflateText(bool finish) {
#ifdef VEK_HAVE_ZLIB
    z_.next_in = reinterpret_cast<Bytef*>(finish ? nullptr : text_.data());
    z_.avail_in = finish ? 0 : static_cast<uInt>(text_.size());
    unsigned char out[16384];
    int rc;
    do {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      compressed_ += sizeof out - z_.avail_out;
    } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
#else
    (void)finish;
#endif
  }
#ifdef VEK_HAVE_ZLIB
  z_stream z_;
#endif
  std::string text_;
  size_t bytes_ = 0;
  size_t compressed_ = 0;
};

void configureLibrary(int dxfBuf, int realLen, bool fixed) {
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

// Writes the drawing into the work file; answers the stream's length.
long encodeDrawing(DxfSizer* dxf) {
  const double base[3] = {0, 0, 0};
  writeBlockHeader(9, 0, base, "");
  DrawingGenerator drawing(2026);
  for (int i = 0; i < kEntities; ++i) {
    resbuf* list = drawing.next();
    if (dxf) dxf->add(list);
    encodeEntity(nullptr, list);
  }
  resbuf* end = acutNewRb(0);
  end->rbnext = nullptr;
  end->resval.rstring = acad__strdup("ENDBLK");
  encodeEntity(nullptr, end);
  std::fflush(gLibrary.workFile);
  return std::ftell(gLibrary.workFile);
}

void BM_EncodeEntities(benchmark::State& state) {
  const int dxfBuf = static_cast<int>(state.range(0));
  const int realLen = static_cast<int>(state.range(1));
  const bool fixed = state.range(2) != 0;
  long bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    configureLibrary(dxfBuf, realLen, fixed);
    state.ResumeTiming();
    bytes = encodeDrawing(nullptr);
  }
  // Sizes of the same entities as DXF text, plain and deflated (same run).
  configureLibrary(dxfBuf, realLen, fixed);
  DxfSizer dxf;
  encodeDrawing(&dxf);
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(kEntities), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/entity"] = static_cast<double>(bytes) / kEntities;
  state.counters["dxf_bytes/entity"] = static_cast<double>(dxf.bytes()) / kEntities;
#ifdef VEK_HAVE_ZLIB
  state.counters["zlib_dxf_bytes/entity"] = static_cast<double>(dxf.compressed()) / kEntities;
#endif
}

void BM_DecodeEntities(benchmark::State& state) {
  const int dxfBuf = static_cast<int>(state.range(0));
  const int realLen = static_cast<int>(state.range(1));
  const bool fixed = state.range(2) != 0;
  configureLibrary(dxfBuf, realLen, fixed);
  const long bytes = encodeDrawing(nullptr);
  int decoded = 0;
  for (auto _ : state) {
    std::fseek(gLibrary.workFile, 0, SEEK_SET);
    int flags;
    double base[3];
    readBlockHeader(9, &flags, base, nullptr, 0);
    decoded = 0;
    for (;;) {
      resbuf* list = decodeEntity(true);
      if (!list) break;
      ++decoded;
      acutRelRb(list);
      if (gCodec.currentEntityCode == kEntEndBlk) break;
    }
  }
  if (decoded != kEntities + 1) state.SkipWithError("the stream did not decode");
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(kEntities), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/entity"] = static_cast<double>(bytes) / kEntities;
}

// Arguments: DXFBUF, REALLEN, fixed point.
BENCHMARK(BM_EncodeEntities)
    ->Args({3, 4, 0})
    ->Args({3, 8, 0})
    ->Args({1, 4, 0})
    ->Args({3, 4, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEntities)->Args({3, 4, 0})->Args({1, 4, 0})->Args({3, 4, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
