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
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "cad/session.h"
#include "host/host.h"
#include "plugin_session.h"

namespace {

std::vector<char> gLibrary;  // the undamaged library

const char* const kBlocks[] = {"TERMINAL", "SOCKET", "SWITCH", "LAMP", "VALVE", "LIGHT-POINT"};

cad::Session& session() {
  static cad::Session* s = [] {
    cad::Session* created = fuzz::newPluginSession(VEK_SOURCE_DIR "/examples/symbols.dxf", nullptr);
    const std::string good = fuzz::folder() + "GOOD";
    if (fuzz::call(*created, "veknewlib", acutBuildList(RTSTR, good.c_str(), 0)) != good) std::abort();
    for (const char* block : kBlocks) {
      if (std::strcmp(block, "LAMP") == 0) fuzz::call(*created, "vekpswd", acutBuildList(RTSTR, "SECRET", 0));
      if (fuzz::call(*created, "vekwblock", acutBuildList(RTSTR, good.c_str(), RTSTR, block, 0)) != block) std::abort();
      fuzz::call(*created, "vekpswd", nullptr);
    }
    gLibrary = fuzz::contents(good + ".VEK");
    if (gLibrary.empty()) std::abort();
    fuzz::call(*created, "vekpswd", acutBuildList(RTSTR, "SECRET", 0));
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

  const std::string library = fuzz::folder() + "F";
  {
    std::ofstream out(library + ".VEK", std::ios::binary | std::ios::trunc);
    out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  }
  s.newDrawing(fuzz::folder());
  fuzz::call(s, "veklist", acutBuildList(RTSTR, library.c_str(), 0));
  for (const char* kind : {"LAYER", "LTYPE", "STYLE"})
    fuzz::call(s, "veklist", acutBuildList(RTSTR, library.c_str(), RTSTR, kind, 0));
  fuzz::call(s, "vekinfo", acutBuildList(RTSTR, library.c_str(), 0));
  for (const char* block : kBlocks) fuzz::call(s, "vekdef", acutBuildList(RTSTR, library.c_str(), RTSTR, block, 0));
  if (fuzz::contents(library + ".VEK") != damaged) {
    std::fprintf(stderr, "reading changed the library\n");
    std::abort();
  }
  fuzz::call(s, "vekdel", acutBuildList(RTSTR, library.c_str(), RTSTR, "VALVE", 0));
  std::filesystem::remove(library + ".VEK");
  return 0;
}
