// DXF reading and writing of the stand-in host: time per drawing size (the
// complexity fit shows whether it stays linear), and a 100,000-entity file
// read and written on disk. After the benchmarks the same file is handed to
// bench/dxf_peer.py, which times ezdxf on it, so both figures come from one
// run (set VEK_BENCH_NO_PEER to skip it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "cad/drawing/drawing.h"

namespace {

using namespace cad;

// A drawing of n entities of the usual kinds: lines, circles, arcs, texts,
// polylines and block references with attributes, some with extended data.
std::unique_ptr<Drawing> makeDrawing(int n) {
  auto d = std::make_unique<Drawing>();
  d->setTableEntry("APPID", {Group::text(0, "APPID"), Group::text(2, "VEKMAR"), Group::shortInt(70, 0)});
  d->make({Group::text(0, "BLOCK"), Group::text(2, "SYM"), Group::shortInt(70, 2), Group::point(10, 0, 0, 0)});
  d->make({Group::text(0, "CIRCLE"), Group::point(10, 0, 0, 0), Group::real(40, 1.0)});
  d->make({Group::text(0, "ATTDEF"), Group::point(10, 0, -2, 0), Group::real(40, 0.5), Group::text(1, ""),
           Group::text(2, "TAG"), Group::text(3, "Tag?")});
  d->make({Group::text(0, "ENDBLK")});
  int made = 0;
  for (int i = 0; made < n; ++i) {
    double x = (i % 1000) * 1.25, y = (i / 1000) * 1.5;
    char layerName[8];
    std::snprintf(layerName, sizeof layerName, "L%d", i % 16);
    const std::string layer = layerName;
    switch (i % 6) {
      case 0:
        d->make({Group::text(0, "LINE"), Group::text(8, layer), Group::point(10, x, y, 0),
                 Group::point(11, x + 1.0 / 3, y + 0.7, 0)});
        break;
      case 1:
        d->make({Group::text(0, "CIRCLE"), Group::text(8, layer), Group::point(10, x, y, 0),
                 Group::real(40, 0.125 + i % 7), Group::text(1001, "VEKMAR"), Group::text(1000, "c"),
                 Group::shortInt(1070, i % 100)});
        break;
      case 2:
        d->make({Group::text(0, "ARC"), Group::text(8, layer), Group::point(10, x, y, 0), Group::real(40, 2.5),
                 Group::real(50, i % 360), Group::real(51, (i + 90) % 360)});
        break;
      case 3:
        d->make({Group::text(0, "TEXT"), Group::text(8, layer), Group::point(10, x, y, 0), Group::real(40, 0.25),
                 Group::text(1, "Item " + std::to_string(i))});
        break;
      case 4:
        d->make({Group::text(0, "LWPOLYLINE"), Group::text(8, layer), Group::point(10, x, y, 0),
                 Group::point(10, x + 1, y, 0), Group::point(10, x + 1, y + 1, 0),
                 Group::point(10, x, y + std::sqrt(2.0), 0)});
        break;
      default:
        d->make({Group::text(0, "INSERT"), Group::text(8, layer), Group::shortInt(66, 1), Group::text(2, "SYM"),
                 Group::point(10, x, y, 0)});
        d->make({Group::text(0, "ATTRIB"), Group::point(10, x, y - 2, 0), Group::real(40, 0.5),
                 Group::text(1, std::to_string(i)), Group::text(2, "TAG")});
        d->make({Group::text(0, "SEQEND")});
        break;
    }
    ++made;
  }
  return d;
}

const std::string& dxfOf(int n) {
  static std::map<int, std::string> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, makeDrawing(n)->dxfText()).first;
  return it->second;
}

const char* kFile = "bench_dxf_100k.dxf";

void BM_ReadDxf(benchmark::State& state) {
  const std::string& text = dxfOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto d = Drawing::readDxfText(text, "bench");
    benchmark::DoNotOptimize(d.get());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDxf)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteDxf(benchmark::State& state) {
  auto d = Drawing::readDxfText(dxfOf(static_cast<int>(state.range(0))), "bench");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = d->dxfText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteDxf)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The 100,000-entity file on disk: read it, write it back.
void BM_ReadWriteFile100k(benchmark::State& state) {
  for (auto _ : state) {
    auto d = Drawing::readDxf(kFile);
    d->writeDxf("bench_dxf_100k_out.dxf");
  }
}
BENCHMARK(BM_ReadWriteFile100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  {
    std::FILE* f = std::fopen(kFile, "wb");
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", kFile);
      return 1;
    }
    const std::string& text = dxfOf(100000);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove("bench_dxf_100k_out.dxf");
  if (!std::getenv("VEK_BENCH_NO_PEER")) {
    std::string cmd = std::string("/usr/bin/python3 ") + VEK_SOURCE_DIR + "/bench/dxf_peer.py " + kFile;
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ezdxf peer run failed\n");
  }
  return 0;
}
