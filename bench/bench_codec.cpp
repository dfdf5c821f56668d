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

#include "drawing_entities.h"

namespace {

using bench_entities::configureLibrary;
using bench_entities::DrawingGenerator;

constexpr int kEntities = 100000;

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
BENCHMARK(BM_DecodeEntities)
    ->Args({3, 4, 0})
    ->Args({3, 8, 0})
    ->Args({1, 4, 0})
    ->Args({3, 4, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
