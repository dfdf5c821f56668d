// Writing blocks into libraries and defining them back into drawings, through
// the plug-in's own LISP functions in an in-process host session.
//
//  - WriteLibrary10k: 10,000 generated blocks (5-50 entities each: LINE, ARC,
//    CIRCLE, TEXT, LWPOLYLINE and INSERTs of a pool of nested parts, on a few
//    layers) written one vekwblock at a time into one library. Reports the
//    time per block over the first 500 and the last 500 blocks, the library
//    reads per write at both ends, and then what one vekfind reads in the
//    full library (a name that is there and one that is not).
//  - WriteBigBlock / DefineBigBlock: one block of 10,000 entities written
//    into a library, then defined into a new drawing.
//  - WriteLibrary1k / DefineLibrary1k: 1,000 of the blocks written into a new
//    library one at a time, then defined one vekdef at a time into a new
//    drawing.
// Entities per second count every entity of the blocks written or defined,
// nested parts included, so the write and define figures compare directly.
//
// Library reads are counted by interposing fread, fseek and fseeko in this
// program (the plug-in's code is linked in statically, so its calls bind to
// the definitions below, which forward to the C library's through dlsym):
// a call counts when its stream is the open library file. Bytes are those
// fread answered; the bytes the C library actually read from the file (its
// buffer refills) are the rchar delta of /proc/self/io over the call.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cad/session.h"
#include "library/open_library.h"
#include "shell/state.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

// ---- Library read counting ----------------------------------------------------------

namespace {

struct ReadCount {
  bool on = false;
  long reads = 0;     // fread calls on the library file
  long seeks = 0;     // fseek/fseeko calls on it
  long bytes = 0;     // bytes those freads answered
  long sysBytes = 0;  // bytes read(2) brought in meanwhile (all files)
};
ReadCount gCount;

bool counted(FILE* f) { return gCount.on && f != nullptr && f == gLibrary.libraryFile; }

template <typename F>
F realFunction(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) {
    std::fprintf(stderr, "bench_transfer: no %s in the C library\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(p);
}

}  // namespace

extern "C" size_t fread(void* __restrict buffer, size_t size, size_t count, FILE* __restrict f) {
  using Fn = size_t (*)(void*, size_t, size_t, FILE*);
  static const Fn real = realFunction<Fn>("fread");
  const size_t got = real(buffer, size, count, f);
  if (counted(f)) {
    ++gCount.reads;
    gCount.bytes += static_cast<long>(got * size);
  }
  return got;
}

extern "C" int fseek(FILE* f, long offset, int whence) {
  using Fn = int (*)(FILE*, long, int);
  static const Fn real = realFunction<Fn>("fseek");
  if (counted(f)) ++gCount.seeks;
  return real(f, offset, whence);
}

extern "C" int fseeko(FILE* f, off_t offset, int whence) {
  using Fn = int (*)(FILE*, off_t, int);
  static const Fn real = realFunction<Fn>("fseeko");
  if (counted(f)) ++gCount.seeks;
  return real(f, offset, whence);
}

namespace {

// Bytes this process has read through read(2) so far (buffer refills
// included, whether or not the page cache held them).
long processReadChars() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// ---- The drawing ------------------------------------------------------------------------

using cad::Group;
using cad::GroupList;

constexpr int kLayers = 6;
constexpr int kParts = 40;
constexpr int kLibraryBlocks = 10000;
constexpr int kSmallLibrary = 1000;
constexpr int kBigEntities = 10000;
const char* const kBigName = "BIGBLOCK";

// Names as symbol libraries have them: a word, a variant letter and a size
// ("VALVE_C114"). Numbered names ("BLK00042") would make a poor test of the
// block tree: the name hash gives 10,000 of them only 128 distinct values.
std::string blockName(int i) {
  static const char* const kWords[] = {
      "DOOR",     "WINDOW",    "VALVE", "PUMP",  "MOTOR", "SWITCH",  "SOCKET", "LAMP",   "SINK", "BATH",
      "TOILET",   "DESK",      "CHAIR", "TABLE", "BED",   "SOFA",    "STAIR",  "COLUMN", "BEAM", "TREE",
      "CAR",      "SIGN",      "ARROW", "NORTH", "GRID",  "TAG",     "FLANGE", "ELBOW",  "TEE",  "REDUCER",
      "RESISTOR", "CAPACITOR", "DIODE", "RELAY", "FUSE",  "BREAKER", "METER",  "SENSOR", "FAN",  "DUCT"};
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  char name[32];
  std::snprintf(name, sizeof name, "%s_%c%d", kWords[i % kWordCount], "ABCDEFGHJK"[(i / kWordCount) % 10],
                100 + 7 * (i / (kWordCount * 10)));
  return name;
}
std::string partName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "PART%02d", i);
  return name;
}

// What the generator made: the entities of each block and the parts each
// inserts, so that a write can be counted with everything it carries.
struct Generated {
  std::map<std::string, int> entities;
  std::map<std::string, std::set<std::string>> inserts;

  // Entities of the blocks named and of every block they nest.
  long closureEntities(const std::vector<std::string>& heads) const {
    std::set<std::string> seen;
    std::vector<std::string> todo = heads;
    long n = 0;
    while (!todo.empty()) {
      const std::string b = todo.back();
      todo.pop_back();
      if (!seen.insert(b).second) continue;
      n += entities.at(b);
      auto it = inserts.find(b);
      if (it != inserts.end())
        for (const std::string& c : it->second) todo.push_back(c);
    }
    return n;
  }
};

class Generator {
 public:
  Generator(cad::Drawing& d, Generated& out) : d_(d), out_(out), rng_(20261218) {}

  void tables() {
    d_.setTableEntry("LTYPE", {Group::text(0, "LTYPE"), Group::text(2, "DASHED"), Group::shortInt(70, 0),
                               Group::text(3, "Dashed __ __ __"), Group::shortInt(72, 65), Group::shortInt(73, 2),
                               Group::real(40, 0.75), Group::real(49, 0.5), Group::real(49, -0.25)});
    for (int l = 0; l < kLayers; ++l)
      d_.setTableEntry("LAYER", {Group::text(0, "LAYER"), Group::text(2, layer(l)), Group::shortInt(70, 0),
                                 Group::shortInt(62, l + 1), Group::text(6, l == 3 ? "DASHED" : "Continuous")});
  }

  // A block of `count` entities; INSERTs name parts below `insertBelow`.
  bool block(const std::string& name, int count, int insertBelow) {
    if (d_.make({Group::text(0, "BLOCK"), Group::text(2, name), Group::shortInt(70, 0), Group::point(10, 0, 0, 0)}) !=
        cad::MakeResult::Made)
      return false;
    for (int k = 0; k < count; ++k) {
      std::string part;
      if (d_.make(entity(insertBelow, &part)) != cad::MakeResult::Made) return false;
      if (!part.empty()) out_.inserts[name].insert(part);
    }
    out_.entities[name] = count;
    return d_.make({Group::text(0, "ENDBLK")}) == cad::MakeResult::BlockDone;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  static std::string layer(int l) {
    char name[8];
    std::snprintf(name, sizeof name, "L%d", l);
    return name;
  }
  // Coordinates as drawings have them: hundredths of a unit.
  double coord(double lo, double hi) {
    return std::round(std::uniform_real_distribution<double>(lo, hi)(rng_) * 100.0) / 100.0;
  }

  GroupList entity(int insertBelow, std::string* part) {
    GroupList g;
    int kind = uniform(0, 99);
    if (insertBelow == 0 && kind >= 92) kind = uniform(0, 91);
    const std::string lay = layer(uniform(0, kLayers - 1));
    if (kind < 35) {
      g = {Group::text(0, "LINE"), Group::text(8, lay), Group::point(10, coord(0, 100), coord(0, 100)),
           Group::point(11, coord(0, 100), coord(0, 100))};
    } else if (kind < 50) {
      g = {Group::text(0, "ARC"),
           Group::text(8, lay),
           Group::point(10, coord(0, 100), coord(0, 100)),
           Group::real(40, coord(0.5, 20)),
           Group::real(50, uniform(0, 359)),
           Group::real(51, uniform(0, 359))};
    } else if (kind < 65) {
      g = {Group::text(0, "CIRCLE"), Group::text(8, lay), Group::point(10, coord(0, 100), coord(0, 100)),
           Group::real(40, coord(0.5, 10))};
    } else if (kind < 77) {
      g = {Group::text(0, "TEXT"),
           Group::text(8, lay),
           Group::point(10, coord(0, 100), coord(0, 100)),
           Group::real(40, 2.5),
           Group::text(1, "LABEL " + std::to_string(uniform(1, 999))),
           Group::text(7, "Standard")};
    } else if (kind < 92) {
      const int n = uniform(2, 8);
      g = {Group::text(0, "LWPOLYLINE"), Group::text(8, lay), Group::longInt(90, n),
           Group::shortInt(70, uniform(0, 1))};
      for (int v = 0; v < n; ++v) g.push_back(Group::point(10, coord(0, 100), coord(0, 100), 0, true));
    } else {
      *part = partName(uniform(0, insertBelow - 1));
      g = {Group::text(0, "INSERT"), Group::text(8, lay),
           Group::text(2, *part),    Group::point(10, coord(0, 100), coord(0, 100)),
           Group::real(41, 1.0),     Group::real(42, 1.0),
           Group::real(43, 1.0),     Group::real(50, 90.0 * uniform(0, 3))};
    }
    if (uniform(0, 9) == 0) g.push_back(Group::shortInt(62, uniform(1, 7)));
    return g;
  }

  cad::Drawing& d_;
  Generated& out_;
  std::mt19937 rng_;
};

// ---- The session ------------------------------------------------------------------------

class Bench {
 public:
  static Bench& get() {
    static Bench b;
    return b;
  }

  const std::string& dir() const { return dir_; }
  const Generated& generated() const { return generated_; }
  std::string& output() { return out_; }

  // The drawing with every generated block is current (it is made again
  // after a define benchmark replaced it).
  bool sourceDrawing(std::string* why) {
    if (haveSource_) return true;
    session_->newDrawing(dir_);
    generated_ = Generated{};
    Generator gen(*session_->drawing(), generated_);
    gen.tables();
    // Parts nest parts of lower numbers, so the nesting runs several deep.
    for (int p = 0; p < kParts; ++p)
      if (!gen.block(partName(p), gen.uniform(5, 20), p < 8 ? 0 : p / 2)) return fail(why, "making " + partName(p));
    for (int i = 0; i < kLibraryBlocks; ++i)
      if (!gen.block(blockName(i), gen.uniform(5, 50), kParts)) return fail(why, "making " + blockName(i));
    if (!gen.block(kBigName, kBigEntities, kParts)) return fail(why, "making the 10,000-entity block");
    haveSource_ = true;
    return true;
  }

  // A new empty drawing becomes current.
  void emptyDrawing() {
    session_->newDrawing(dir_);
    haveSource_ = false;
  }

  // Calls a plug-in function with text arguments; true when it answered a
  // value other than nil.
  bool callStrings(const char* function, std::initializer_list<std::string> args) {
    resbuf* chain = nullptr;
    resbuf** tail = &chain;
    for (const std::string& a : args) {
      resbuf* rb = acutNewRb(RTSTR);
      rb->resval.rstring = acad__strdup(a.c_str());
      *tail = rb;
      tail = &rb->rbnext;
    }
    out_.clear();
    const cad::CallOutcome o = session_->call(function, chain);
    acutRelRb(chain);
    return o.ok && o.result != nullptr;
  }

  bool newLibrary(const std::string& path) {
    std::filesystem::remove(path + ".VEK");
    return callStrings("veknewlib", {path});
  }

  // Entities of the current drawing's block definitions (model and paper
  // space not counted).
  long blockEntities() const {
    const cad::Drawing& d = *session_->drawing();
    long n = 0;
    for (size_t b = 0; b < d.blockCount(); ++b) {
      if (static_cast<int>(b) == d.modelSpace() || static_cast<int>(b) == d.paperSpace()) continue;
      const cad::BlockDef& def = d.block(static_cast<int>(b));
      if (def.erased) continue;
      for (cad::ObjectId id : def.entities)
        if (d.isLive(id)) ++n;
    }
    return n;
  }

  bool blockDefined(const std::string& name) const { return session_->drawing()->findBlock(name) >= 0; }

  // Libraries already written by an earlier benchmark of this run.
  std::set<std::string> written;

 private:
  Bench() {
    char pattern[] = "/tmp/vekbenchXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = std::string(pattern) + "/";
    session_ = std::make_unique<cad::Session>();
    session_->setOutput([this](std::string_view text) {
      if (out_.size() < 4096) out_ += text;
    });
    session_->newDrawing(dir_);
    session_->loadPlugin(cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  }
  ~Bench() {
    session_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static bool fail(std::string* why, const std::string& what) {
    *why = "generator failed " + what;
    return false;
  }

  std::string dir_;
  std::unique_ptr<cad::Session> session_;
  bool haveSource_ = false;
  Generated generated_;
  std::string out_;
};

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string lastMessage(Bench& b) {
  std::string m = b.output();
  while (!m.empty() && (m[0] == '\n' || m[0] == '\r')) m.erase(0, 1);
  return m.empty() ? "(no message)" : m.substr(0, 200);
}

std::vector<std::string> libraryHeads(int count) {
  std::vector<std::string> heads;
  for (int i = 0; i < count; ++i) heads.push_back(blockName(i));
  return heads;
}

// Writes `heads` one vekwblock each into a new library; the time of each
// write in `times`, and when `reads` is given the library reads of each
// (ReadCount, with `sysBytes` the bytes read(2) brought in, measured outside
// the timed call).
bool writeBlocks(benchmark::State& state, Bench& b, const std::string& lib, const std::vector<std::string>& heads,
                 std::vector<double>* times, std::vector<ReadCount>* reads) {
  if (!b.newLibrary(lib)) {
    state.SkipWithError(("veknewlib failed: " + lastMessage(b)).c_str());
    return false;
  }
  for (const std::string& name : heads) {
    const long before = reads != nullptr ? processReadChars() : 0;
    gCount = ReadCount{};
    gCount.on = reads != nullptr;
    const auto t0 = Clock::now();
    const bool ok = b.callStrings("vekwblock", {lib, name});
    const auto t1 = Clock::now();
    gCount.on = false;
    if (reads != nullptr) gCount.sysBytes = processReadChars() - before;
    if (!ok) {
      state.SkipWithError(("vekwblock " + name + " failed: " + lastMessage(b)).c_str());
      return false;
    }
    if (times) times->push_back(seconds(t0, t1));
    if (reads) reads->push_back(gCount);
  }
  return true;
}

// Mean of the values [from, to) in microseconds.
double meanMicros(const std::vector<double>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += v[i];
  return to > from ? s * 1e6 / static_cast<double>(to - from) : 0;
}

// What one vekfind reads; false when it did not answer as expected.
bool measureFind(Bench& b, const std::string& lib, const std::string& name, bool present, ReadCount& count,
                 long& sysBytes) {
  const long before = processReadChars();
  gCount = ReadCount{};
  gCount.on = true;
  const bool found = b.callStrings("vekfind", {lib, name});
  gCount.on = false;
  sysBytes = processReadChars() - before;
  count = gCount;
  return found == present;
}

// ---- Benchmarks ---------------------------------------------------------------------------

void BM_WriteLibrary10k(benchmark::State& state) {
  Bench& b = Bench::get();
  std::string why;
  if (!b.sourceDrawing(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string lib = b.dir() + "LIB10K";
  const std::vector<std::string> heads = libraryHeads(kLibraryBlocks);
  std::vector<double> times;
  std::vector<ReadCount> reads;
  for (auto _ : state) {
    times.clear();
    reads.clear();
    const auto t0 = Clock::now();
    if (!writeBlocks(state, b, lib, heads, &times, &reads)) return;
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  b.written.insert(lib);
  const size_t n = times.size();
  state.counters["us_block_first500"] = meanMicros(times, 0, 500);
  state.counters["us_block_last500"] = meanMicros(times, n - 500, n);
  auto perWrite = [&](size_t from, size_t to, long ReadCount::*field) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += static_cast<double>(reads[i].*field);
    return s / static_cast<double>(to - from);
  };
  state.counters["write_seeks_first500"] = perWrite(0, 500, &ReadCount::seeks);
  state.counters["write_seeks_last500"] = perWrite(n - 500, n, &ReadCount::seeks);
  state.counters["write_rdbytes_first500"] = perWrite(0, 500, &ReadCount::bytes);
  state.counters["write_rdbytes_last500"] = perWrite(n - 500, n, &ReadCount::bytes);
  state.counters["write_sysbytes_first500"] = perWrite(0, 500, &ReadCount::sysBytes);
  state.counters["write_sysbytes_last500"] = perWrite(n - 500, n, &ReadCount::sysBytes);
  state.counters["lib_MB"] = static_cast<double>(std::filesystem::file_size(lib + ".VEK")) / 1e6;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLibraryBlocks);
  state.SetLabel("items = blocks");

  // One vekfind in the full library: a block written half-way, and a name
  // that is not there (which also looks for its _DWE and _DWG items).
  ReadCount hit, miss;
  long hitSys = 0, missSys = 0;
  if (!measureFind(b, lib, blockName(kLibraryBlocks / 2), true, hit, hitSys) ||
      !measureFind(b, lib, "NO_SUCH_BLOCK", false, miss, missSys)) {
    state.SkipWithError(("vekfind answered wrongly: " + lastMessage(b)).c_str());
    return;
  }
  state.counters["find_seeks"] = static_cast<double>(hit.seeks);
  state.counters["find_freads"] = static_cast<double>(hit.reads);
  state.counters["find_bytes"] = static_cast<double>(hit.bytes);
  state.counters["find_sysbytes"] = static_cast<double>(hitSys);
  state.counters["miss_seeks"] = static_cast<double>(miss.seeks);
  state.counters["miss_bytes"] = static_cast<double>(miss.bytes);
  state.counters["miss_sysbytes"] = static_cast<double>(missSys);
}
BENCHMARK(BM_WriteLibrary10k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Writes one block (with its parts) into a new library per iteration.
void BM_WriteBigBlock(benchmark::State& state) {
  Bench& b = Bench::get();
  std::string why;
  if (!b.sourceDrawing(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string lib = b.dir() + "BIGLIB";
  for (auto _ : state) {
    std::vector<double> times;
    if (!writeBlocks(state, b, lib, {kBigName}, &times, nullptr)) return;
    state.SetIterationTime(times[0]);
  }
  b.written.insert(lib);
  const long entities = b.generated().closureEntities({kBigName});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entities);
  state.counters["entities"] = static_cast<double>(entities);
  state.SetLabel("items = entities");
}
BENCHMARK(BM_WriteBigBlock)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteLibrary1k(benchmark::State& state) {
  Bench& b = Bench::get();
  std::string why;
  if (!b.sourceDrawing(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string lib = b.dir() + "LIB1K";
  const std::vector<std::string> heads = libraryHeads(kSmallLibrary);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!writeBlocks(state, b, lib, heads, nullptr, nullptr)) return;
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  b.written.insert(lib);
  const long entities = b.generated().closureEntities(heads);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entities);
  state.counters["entities"] = static_cast<double>(entities);
  state.SetLabel("items = entities");
}
BENCHMARK(BM_WriteLibrary1k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The library a define benchmark reads, written now when no earlier
// benchmark of this run wrote it.
bool ensureLibrary(benchmark::State& state, Bench& b, const std::string& lib, const std::vector<std::string>& heads) {
  if (b.written.count(lib)) return true;
  std::string why;
  if (!b.sourceDrawing(&why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  if (!writeBlocks(state, b, lib, heads, nullptr, nullptr)) return false;
  b.written.insert(lib);
  return true;
}

// Defines `heads` one vekdef each into a new drawing; the entities the
// drawing's blocks gained in *defined.
bool defineBlocks(benchmark::State& state, Bench& b, const std::string& lib, const std::vector<std::string>& heads,
                  double* time, long* defined) {
  b.emptyDrawing();
  const long before = b.blockEntities();
  const auto t0 = Clock::now();
  for (const std::string& name : heads) {
    if (!b.callStrings("vekdef", {lib, name}) || !b.blockDefined(name)) {
      state.SkipWithError(("vekdef " + name + " failed (the definer may be unfinished): " + lastMessage(b)).c_str());
      return false;
    }
  }
  *time = seconds(t0, Clock::now());
  *defined = b.blockEntities() - before;
  // A definer that drops entities would look fast.
  const long expected = b.generated().closureEntities(heads);
  if (*defined != expected) {
    state.SkipWithError(
        ("defined " + std::to_string(*defined) + " entities, the blocks hold " + std::to_string(expected)).c_str());
    return false;
  }
  return true;
}

void BM_DefineBigBlock(benchmark::State& state) {
  Bench& b = Bench::get();
  const std::string lib = b.dir() + "BIGLIB";
  if (!ensureLibrary(state, b, lib, {kBigName})) return;
  long defined = 0;
  for (auto _ : state) {
    double t = 0;
    if (!defineBlocks(state, b, lib, {kBigName}, &t, &defined)) return;
    state.SetIterationTime(t);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * defined);
  state.counters["entities"] = static_cast<double>(defined);
  state.SetLabel("items = entities");
}
BENCHMARK(BM_DefineBigBlock)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DefineLibrary1k(benchmark::State& state) {
  Bench& b = Bench::get();
  const std::string lib = b.dir() + "LIB1K";
  const std::vector<std::string> heads = libraryHeads(kSmallLibrary);
  if (!ensureLibrary(state, b, lib, heads)) return;
  long defined = 0;
  for (auto _ : state) {
    double t = 0;
    if (!defineBlocks(state, b, lib, heads, &t, &defined)) return;
    state.SetIterationTime(t);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * defined);
  state.counters["entities"] = static_cast<double>(defined);
  state.SetLabel("items = entities");
}
BENCHMARK(BM_DefineLibrary1k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
