// Opens a damaged library. A library written from the example drawing (six
// blocks, nested ones and tables among them, one protected) is damaged by
// the bytes: cut short where the first two say, then bytes overwritten at
// the places the rest name. Whatever the damage, the library is listed, its
// settings asked, each block defined into a new drawing and one deleted,
// and each call answers or fails with a message: never a crash, never a read
// outside what the file holds. Reading must leave the file as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "cad/plugin/plugin.h"
#include "cad/session.h"
#include "host/host.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

namespace {

std::string gFolder;
std::vector<char> gLibrary;  // the undamaged library

const char* const kBlocks[] = {"TERMINAL", "SOCKET", "SWITCH", "LAMP", "VALVE", "LIGHT-POINT"};

std::vector<char> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The function's answer when it is a string, else "nil" (or the error).
std::string call(cad::Session& s, const char* name, resbuf* args) {
  cad::CallOutcome o = s.call(name, args);
  acutRelRb(args);
  if (!o.ok) return "error: " + o.error;
  const resbuf* r = o.result.get();
  if (r && r->restype == RTSTR && r->resval.rstring) return r->resval.rstring;
  return "nil";
}

cad::Session& session() {
  static cad::Session* s = [] {
    // Library writes sync their files: in memory where the system offers a
    // folder there, they cost the run little. The work files go there too.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vekfuzzXXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    gFolder = pattern + "/";
    setenv("TMPDIR", pattern.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(gFolder, ignored);
    });
    auto* created = new cad::Session();
    created->setOutput([](std::string_view) {});
    created->openDrawing(VEK_SOURCE_DIR "/examples/symbols.dxf");
    created->loadPlugin(cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
    const std::string good = gFolder + "GOOD";
    if (call(*created, "veknewlib", acutBuildList(RTSTR, good.c_str(), 0)) != good) std::abort();
    for (const char* block : kBlocks) {
      if (std::strcmp(block, "LAMP") == 0) call(*created, "vekpswd", acutBuildList(RTSTR, "SECRET", 0));
      if (call(*created, "vekwblock", acutBuildList(RTSTR, good.c_str(), RTSTR, block, 0)) != block) std::abort();
      call(*created, "vekpswd", nullptr);
    }
    gLibrary = contents(good + ".VEK");
    if (gLibrary.empty()) std::abort();
    call(*created, "vekpswd", acutBuildList(RTSTR, "SECRET", 0));
    return created;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cad::Session& s = session();
  std::vector<char> damaged = gLibrary;
  if (size >= 2) {
    const size_t keep = (size_t{data[0]} << 8 | data[1]) % (damaged.size() + 1);
    if (data[0] & 0x80) damaged.resize(keep);  // cut short about half the time
  }
  for (size_t i = 2; i + 2 < size && !damaged.empty(); i += 3)
    damaged[(size_t{data[i]} << 8 | data[i + 1]) % damaged.size()] = static_cast<char>(data[i + 2]);

  const std::string library = gFolder + "F";
  {
    std::ofstream out(library + ".VEK", std::ios::binary | std::ios::trunc);
    out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  }
  s.newDrawing(gFolder);
  call(s, "veklist", acutBuildList(RTSTR, library.c_str(), 0));
  for (const char* kind : {"LAYER", "LTYPE", "STYLE"})
    call(s, "veklist", acutBuildList(RTSTR, library.c_str(), RTSTR, kind, 0));
  call(s, "vekinfo", acutBuildList(RTSTR, library.c_str(), 0));
  for (const char* block : kBlocks) call(s, "vekdef", acutBuildList(RTSTR, library.c_str(), RTSTR, block, 0));
  if (contents(library + ".VEK") != damaged) {
    std::fprintf(stderr, "reading changed the library\n");
    std::abort();
  }
  call(s, "vekdel", acutBuildList(RTSTR, library.c_str(), RTSTR, "VALVE", 0));
  std::filesystem::remove(library + ".VEK");
  return 0;
}
