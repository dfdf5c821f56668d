// The LZ coder against zlib, zstd and lz4 on the same inputs, one 48000-byte
// chunk (the framing's chunk size) per iteration: MB/s of plain bytes and the
// compression ratio (plain / stored). Inputs: 0 drawing exchange text,
// 1 random bytes, 2 repetitive data, 3 an entity stream as a library block
// holds it before compression.
//
// The Payload rows take the same kinds of input at 30 MB, a large drawing,
// through the payload framing from one temporary file to another, at one
// thread and at the framing's own thread count (the "threads" counter; the
// machine's processors, at most 8), in wall-clock time. Their peers
// (PayloadZlib..., PayloadZstd3..., PayloadLz4...) code the same 30 MB in
// memory in one call on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/cx.h"
#include "drawing_entities.h"
#include "library/cx_transfer.h"

#ifdef VEK_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef VEK_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef VEK_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kChunk = 48000;
constexpr size_t kLarge = 30u << 20;  // 30 MB: the payload of a large drawing

// Entity groups as a drawing exchange file writes them: group codes and
// values on alternate lines, coordinates with varying digits.
Bytes drawingText(size_t n) {
  std::mt19937 rng(1);
  std::string s;
  const char* layers[] = {"0", "WALLS", "DOORS", "DIM", "TEXT", "HATCH"};
  char line[64];
  int handle = 0x2F0;
  while (s.size() < n) {
    const int kind = static_cast<int>(rng() % 4);
    const char* type = kind == 0 ? "LINE" : kind == 1 ? "CIRCLE" : kind == 2 ? "ARC" : "INSERT";
    s += "  0\n";
    s += type;
    std::snprintf(line, sizeof line, "\n  5\n%X\n330\n1F\n100\nAcDbEntity\n  8\n%s\n", handle++, layers[rng() % 6]);
    s += line;
    for (int g : {10, 20, 30}) {
      const double v = g == 30 ? 0.0 : static_cast<double>(rng() % 100000) / 100.0;
      std::snprintf(line, sizeof line, " %d\n%.4f\n", g, v);
      s += line;
    }
    if (kind == 0) {
      for (int g : {11, 21, 31}) {
        const double v = g == 31 ? 0.0 : static_cast<double>(rng() % 100000) / 100.0;
        std::snprintf(line, sizeof line, " %d\n%.4f\n", g, v);
        s += line;
      }
    } else if (kind != 3) {
      std::snprintf(line, sizeof line, " 40\n%.3f\n", static_cast<double>(rng() % 5000) / 10.0);
      s += line;
      if (kind == 2) s += " 50\n0.0\n 51\n90.0\n";
    } else {
      s += "  2\nDOOR_900\n 41\n1.0\n 42\n1.0\n 50\n0.0\n";
    }
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes randomBytes(size_t n) {
  std::mt19937 rng(2);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes repetitive(size_t n) {
  Bytes b;
  const char* unit = "ENTITY 1 0 0 BYLAYER CONTINUOUS ";
  while (b.size() < n) b.insert(b.end(), unit, unit + std::strlen(unit));
  b.resize(n);
  return b;
}

Bytes makeInput(int which, size_t n) {
  switch (which) {
    case 0: return drawingText(n);
    case 1: return randomBytes(n);
    case 2: return repetitive(n);
    default: return bench_entities::entityStream(n);
  }
}

const Bytes& input(int which) {
  static const Bytes inputs[4] = {makeInput(0, kChunk), makeInput(1, kChunk), makeInput(2, kChunk),
                                  makeInput(3, kChunk)};
  return inputs[which];
}

// The same kinds of input at the size of a large drawing, made on first use.
const Bytes& largeInput(int which) {
  static Bytes inputs[4];
  if (inputs[which].empty()) inputs[which] = makeInput(which, kLarge);
  return inputs[which];
}

void finish(benchmark::State& state, size_t plain, size_t stored) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain));
  state.counters["ratio"] = static_cast<double>(plain) / static_cast<double>(stored);
}

void BM_CxCompress(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  std::vector<uint16_t> work(48000 / 2);
  Bytes out(in.size() + kCxOutSlack);
  uint16_t r = 0;
  for (auto _ : state) {
    r = cxCompress(3, out.data(), static_cast<uint16_t>(in.size()), in.data(), static_cast<uint16_t>(in.size()),
                   work.data(), 48000);
    benchmark::DoNotOptimize(r);
  }
  finish(state, in.size(), r);
}

void BM_CxDecompress(benchmark::State& state) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  std::vector<uint16_t> work(48000 / 2);
  Bytes stream(kCxMaxLength + kCxOutSlack);
  const int32_t n = cxCompressWhole(3, stream.data(), in.data(), static_cast<uint16_t>(in.size()), work.data(), 48000);
  stream.resize(static_cast<size_t>(n));
  Bytes out(in.size());
  for (auto _ : state) {
    const int32_t r = cxDecompress(out.data(), static_cast<uint16_t>(out.size()), stream.data(),
                                   static_cast<uint16_t>(stream.size()), work.data(), 5120);
    if (r != static_cast<int32_t>(in.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in.size(), stream.size());
}

// Where a benchmark takes its input: input() or largeInput().
using Source = const Bytes& (*)(int);

#ifdef VEK_HAVE_ZLIB
template <Source source>
void zlibDeflate6(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes out(compressBound(in.size()));
  uLongf n = 0;
  for (auto _ : state) {
    n = out.size();
    compress2(out.data(), &n, in.data(), in.size(), 6);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in.size(), n);
}

template <Source source>
void zlibInflate(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes packed(compressBound(in.size()));
  uLongf n = packed.size();
  compress2(packed.data(), &n, in.data(), in.size(), 6);
  Bytes out(in.size());
  for (auto _ : state) {
    uLongf m = out.size();
    if (uncompress(out.data(), &m, packed.data(), n) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in.size(), n);
}
#endif

#ifdef VEK_HAVE_ZSTD
template <Source source>
void zstd3Compress(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes out(ZSTD_compressBound(in.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  size_t n = 0;
  for (auto _ : state) {
    n = ZSTD_compressCCtx(cctx, out.data(), out.size(), in.data(), in.size(), 3);
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeCCtx(cctx);
  finish(state, in.size(), n);
}

template <Source source>
void zstd3Decompress(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes packed(ZSTD_compressBound(in.size()));
  const size_t n = ZSTD_compress(packed.data(), packed.size(), in.data(), in.size(), 3);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  Bytes out(in.size());
  for (auto _ : state) {
    if (ZSTD_decompressDCtx(dctx, out.data(), out.size(), packed.data(), n) != in.size())
      state.SkipWithError("zstd failed");
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeDCtx(dctx);
  finish(state, in.size(), n);
}
#endif

#ifdef VEK_HAVE_LZ4
template <Source source>
void lz4Compress(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
  int n = 0;
  for (auto _ : state) {
    n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                             static_cast<int>(in.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in.size(), static_cast<size_t>(n));
}

template <Source source>
void lz4Decompress(benchmark::State& state) {
  const Bytes& in = source(static_cast<int>(state.range(0)));
  Bytes packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(packed.data()),
                                     static_cast<int>(in.size()), static_cast<int>(packed.size()));
  Bytes out(in.size());
  for (auto _ : state) {
    if (LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()), n,
                            static_cast<int>(out.size())) != static_cast<int>(in.size()))
      state.SkipWithError("lz4 failed");
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in.size(), static_cast<size_t>(n));
}
#endif

// Each peer on one 48,000-byte chunk and on the 30 MB payload inputs.
#ifdef VEK_HAVE_ZLIB
void BM_ZlibDeflate6(benchmark::State& state) { zlibDeflate6<input>(state); }
void BM_PayloadZlibDeflate6(benchmark::State& state) { zlibDeflate6<largeInput>(state); }
void BM_ZlibInflate(benchmark::State& state) { zlibInflate<input>(state); }
void BM_PayloadZlibInflate(benchmark::State& state) { zlibInflate<largeInput>(state); }
#endif
#ifdef VEK_HAVE_ZSTD
void BM_Zstd3Compress(benchmark::State& state) { zstd3Compress<input>(state); }
void BM_PayloadZstd3Compress(benchmark::State& state) { zstd3Compress<largeInput>(state); }
void BM_Zstd3Decompress(benchmark::State& state) { zstd3Decompress<input>(state); }
void BM_PayloadZstd3Decompress(benchmark::State& state) { zstd3Decompress<largeInput>(state); }
#endif
#ifdef VEK_HAVE_LZ4
void BM_Lz4Compress(benchmark::State& state) { lz4Compress<input>(state); }
void BM_PayloadLz4Compress(benchmark::State& state) { lz4Compress<largeInput>(state); }
void BM_Lz4Decompress(benchmark::State& state) { lz4Decompress<input>(state); }
void BM_PayloadLz4Decompress(benchmark::State& state) { lz4Decompress<largeInput>(state); }
#endif

// ---- 30 MB payloads ------------------------------------------------------------------

// A temporary file holding `bytes`, rewound.
FILE* fileWith(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::rewind(f);
  return f;
}

// range(0): input, range(1): threads (0: the framing's own count).
unsigned payloadThreads(benchmark::State& state) {
  cxSetTransferThreads(static_cast<unsigned>(state.range(1)));
  const unsigned threads = cxTransferThreads();
  state.counters["threads"] = threads;
  return threads;
}

void BM_PayloadCxCompress(benchmark::State& state) {
  const Bytes& in = largeInput(static_cast<int>(state.range(0)));
  payloadThreads(state);
  FILE* src = fileWith(in);
  FILE* dst = std::tmpfile();
  for (auto _ : state) {
    std::rewind(src);
    std::rewind(dst);
    if (cxTransfer(dst, src, kCxModeCompress, static_cast<int32_t>(in.size()), 1) < 0)
      state.SkipWithError("compress failed");
  }
  finish(state, in.size(), std::ftell(dst) - 4);
  cxSetTransferThreads(0);
  std::fclose(src);
  std::fclose(dst);
}

void BM_PayloadCxExpand(benchmark::State& state) {
  const Bytes& in = largeInput(static_cast<int>(state.range(0)));
  cxSetTransferThreads(0);
  FILE* plain = fileWith(in);
  FILE* src = std::tmpfile();
  if (cxTransfer(src, plain, kCxModeCompress, static_cast<int32_t>(in.size()), 1) < 0) std::abort();
  const long stored = std::ftell(src) - 4;
  std::fclose(plain);
  payloadThreads(state);
  FILE* dst = std::tmpfile();
  for (auto _ : state) {
    std::rewind(src);
    std::rewind(dst);
    if (cxTransfer(dst, src, kCxModeExpand, kCxLengthFromSource, 0) < 0) state.SkipWithError("expand failed");
  }
  finish(state, in.size(), static_cast<size_t>(stored));
  cxSetTransferThreads(0);
  std::fclose(src);
  std::fclose(dst);
}

// The 30 MB inputs, each at one thread and at the framing's own count.
void payloadThreadCounts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"input", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int i = 0; i < 4; ++i) {
    b->Args({i, 1});
    b->Args({i, 0});
  }
}
void payloadInputs(benchmark::internal::Benchmark* b) {
  b->ArgName("input")->Unit(benchmark::kMillisecond);
  for (int i = 0; i < 4; ++i) b->Arg(i);
}

// The four inputs of input() (see the top of the file).
void inputs(benchmark::internal::Benchmark* b) {
  b->ArgName("input");
  for (int i = 0; i < 4; ++i) b->Arg(i);
}

}  // namespace

BENCHMARK(BM_CxCompress)->Apply(inputs);
BENCHMARK(BM_CxDecompress)->Apply(inputs);
#ifdef VEK_HAVE_ZLIB
BENCHMARK(BM_ZlibDeflate6)->Apply(inputs);
BENCHMARK(BM_ZlibInflate)->Apply(inputs);
#endif
#ifdef VEK_HAVE_ZSTD
BENCHMARK(BM_Zstd3Compress)->Apply(inputs);
BENCHMARK(BM_Zstd3Decompress)->Apply(inputs);
#endif
#ifdef VEK_HAVE_LZ4
BENCHMARK(BM_Lz4Compress)->Apply(inputs);
BENCHMARK(BM_Lz4Decompress)->Apply(inputs);
#endif

BENCHMARK(BM_PayloadCxCompress)->Apply(payloadThreadCounts);
BENCHMARK(BM_PayloadCxExpand)->Apply(payloadThreadCounts);
#ifdef VEK_HAVE_ZLIB
BENCHMARK(BM_PayloadZlibDeflate6)->Apply(payloadInputs);
BENCHMARK(BM_PayloadZlibInflate)->Apply(payloadInputs);
#endif
#ifdef VEK_HAVE_ZSTD
BENCHMARK(BM_PayloadZstd3Compress)->Apply(payloadInputs);
BENCHMARK(BM_PayloadZstd3Decompress)->Apply(payloadInputs);
#endif
#ifdef VEK_HAVE_LZ4
BENCHMARK(BM_PayloadLz4Compress)->Apply(payloadInputs);
BENCHMARK(BM_PayloadLz4Decompress)->Apply(payloadInputs);
#endif

BENCHMARK_MAIN();
