// The drawing archive on a drawing of 100,000 entities: veksave and vekopen
// in mode 0 (the drawing file compressed) and mode 2 (every entity coded),
// through the plug-in in a host session, with the archive's size as a
// counter. After the benchmarks the same drawing's DXF is timed with ezdxf
// (bench/dxf_peer.py), zip -9 and xz -9, so that every figure comes from
// one run (set VEK_BENCH_NO_PEER to skip them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cad/api/lisp_resbuf.h"
#include "cad/commands/host_commands.h"
#include "cad/drawing/drawing.h"
#include "cad/session.h"
#include "library/open_library.h"
#include "shell/state.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

namespace {

using namespace cad;

const char* const kDrawing = "bench_archive_100k.dxf";
constexpr int kEntities = 100000;

// Lines, circles, arcs, texts and polylines over 16 layers.
void writeDrawing() {
  Drawing d;
  for (int l = 0; l < 16; ++l)
    d.setTableEntry("LAYER", {Group::text(0, "LAYER"), Group::text(2, "L" + std::to_string(l)), Group::shortInt(70, 0),
                              Group::shortInt(62, 1 + l % 7), Group::text(6, "CONTINUOUS")});
  for (int i = 0; i < kEntities; ++i) {
    const double x = (i % 1000) * 1.25, y = (i / 1000) * 1.5;
    const std::string layer = "L" + std::to_string(i % 16);
    switch (i % 5) {
      case 0:
        d.make({Group::text(0, "LINE"), Group::text(8, layer), Group::point(10, x, y, 0),
                Group::point(11, x + 1.0 / 3, y + 0.7, 0)});
        break;
      case 1:
        d.make({Group::text(0, "CIRCLE"), Group::text(8, layer), Group::point(10, x, y, 0),
                Group::real(40, 0.25 + (i % 9) * 0.0625)});
        break;
      case 2:
        d.make({Group::text(0, "ARC"), Group::text(8, layer), Group::point(10, x, y, 0), Group::real(40, 0.5),
                Group::real(50, (i % 360) * 1.0), Group::real(51, (i % 360) + 90.0)});
        break;
      case 3:
        d.make({Group::text(0, "TEXT"), Group::text(8, layer), Group::point(10, x, y, 0), Group::real(40, 0.25),
                Group::text(1, "R" + std::to_string(i))});
        break;
      default:
        d.make({Group::text(0, "LWPOLYLINE"), Group::text(8, layer), Group::longInt(90, 3), Group::shortInt(70, 0),
                Group::point(10, x, y, 0, true), Group::point(10, x + 0.5, y, 0, true),
                Group::point(10, x + 0.5, y + 0.5, 0, true)});
        break;
    }
  }
  d.writeDxf(kDrawing);
}

std::unique_ptr<Session> gSession;

void freshDrawing(bool withContent) {
  if (withContent)
    gSession->openDrawing(kDrawing);
  else
    gSession->newDrawing(std::filesystem::current_path().string() + "/");
  registerHostCommands(gSession->commands());
}

bool callWith(const char* name, std::initializer_list<const char*> texts, int mode = -1) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const char* t : texts) {
    resbuf* rb = acutNewRb(RTSTR);
    rb->rbnext = nullptr;
    rb->resval.rstring = acad__strdup(t);
    *tail = rb;
    tail = &rb->rbnext;
  }
  if (mode >= 0) {
    resbuf* rb = acutNewRb(RTSHORT);
    rb->rbnext = nullptr;
    rb->resval.rint = static_cast<short>(mode);
    *tail = rb;
  }
  const CallOutcome o = gSession->call(name, head);
  acutRelRb(head);
  return o.ok && o.result;
}

std::string archiveName(int mode) { return "BENCH" + std::to_string(mode); }

void BM_Save(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  freshDrawing(true);
  const std::string name = archiveName(mode);
  for (auto _ : state) {
    if (!callWith("veksave", {name.c_str()}, mode)) state.SkipWithError("veksave failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(name + ".VEK"));
}
BENCHMARK(BM_Save)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string name = archiveName(mode);
  if (!std::filesystem::exists(name + ".VEK")) {
    freshDrawing(true);
    callWith("veksave", {name.c_str()}, mode);
  }
  for (auto _ : state) {
    state.PauseTiming();
    freshDrawing(false);
    state.ResumeTiming();
    // Added to a new, empty drawing: what opening in place does once the
    // new drawing is there.
    callWith("vekopen", {name.c_str(), "A"});
  }
  int32_t count = 0;
  ads_name all;
  if (acedSSGet("X", nullptr, nullptr, nullptr, all) == RTNORM) {
    acedSSLength(all, &count);
    acedSSFree(all);
  }
  state.counters["entities"] = count;
}
BENCHMARK(BM_Open)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

double timed(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  writeDrawing();
  gSession = std::make_unique<Session>();
  gSession->setOutput([](std::string_view) {});
  gSession->newDrawing(std::filesystem::current_path().string() + "/");
  gSession->loadPlugin(Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gSession.reset();
  if (!std::getenv("VEK_BENCH_NO_PEER")) {
    std::fflush(stdout);
    const std::string peer = std::string("/usr/bin/python3 ") + VEK_SOURCE_DIR + "/bench/dxf_peer.py " + kDrawing;
    if (std::system(peer.c_str()) != 0) std::fprintf(stderr, "ezdxf peer run failed\n");
    std::remove("bench_archive_100k.zip");
    const double zipMs = timed(std::string("zip -q -9 bench_archive_100k.zip ") + kDrawing);
    const double xzMs = timed(std::string("xz -9 -k -f ") + kDrawing);
    const std::string xz = std::string(kDrawing) + ".xz";
    std::printf("DXF  %12ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(kDrawing)));
    if (zipMs >= 0)
      std::printf("zip -9 %8.0f ms %12ju bytes\n", zipMs,
                  static_cast<uintmax_t>(std::filesystem::file_size("bench_archive_100k.zip")));
    if (xzMs >= 0)
      std::printf("xz -9  %8.0f ms %12ju bytes\n", xzMs, static_cast<uintmax_t>(std::filesystem::file_size(xz)));
    std::remove("bench_archive_100k.zip");
    std::remove(xz.c_str());
  }
  return 0;
}
