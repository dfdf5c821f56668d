// Opens a damaged archive. Archives of the example drawing in each mode
// (the drawing file compressed, purged, entity-coded with its saved state,
// the entities alone), the first with two companion files added, are
// damaged by the bytes: the first picks the archive, the next two where it
// is cut short (about half the time), the rest overwrite bytes at the places
// they name. Whatever the damage, extracting every file and adding the
// drawing to the current one answer or fail with a message: never a crash,
// never a read outside what the file holds. Reading must leave the archive
// as it was, and nothing may be written outside the folder extracted into.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "cad/session.h"
#include "host/host.h"
#include "plugin_session.h"

namespace {

std::vector<char> gArchives[4];  // by mode

// The names in a folder, below it too.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    names.push_back(it->path().string());
  return names;
}

cad::Session& session() {
  static cad::Session* s = [] {
    cad::Session* created = fuzz::newPluginSession(VEK_SOURCE_DIR "/examples/symbols.dxf", nullptr);
    for (int mode = 0; mode < 4; ++mode) {
      const std::string name = fuzz::folder() + "PLAN" + std::to_string(mode);
      fuzz::call(*created, "veksave", acutBuildList(RTSTR, name.c_str(), RTSHORT, mode, 0));
      if (mode == 0)
        for (const char* file : {"/examples/define_blocks.lsp", "/examples/write_library.lsp"}) {
          const std::string path = std::string(VEK_SOURCE_DIR) + file;
          fuzz::call(*created, "vekadd", acutBuildList(RTSTR, name.c_str(), RTSTR, path.c_str(), 0));
        }
      gArchives[mode] = fuzz::contents(name + ".VEK");
      if (gArchives[mode].empty()) std::abort();
    }
    return created;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cad::Session& s = session();
  std::vector<char> damaged = gArchives[size > 0 ? data[0] % 4 : 0];
  if (size >= 3 && (data[1] & 0x80)) damaged.resize((size_t{data[1]} << 8 | data[2]) % (damaged.size() + 1));
  for (size_t i = 3; i + 2 < size && !damaged.empty(); i += 3)
    damaged[(size_t{data[i]} << 8 | data[i + 1]) % damaged.size()] = static_cast<char>(data[i + 2]);

  const std::string work = fuzz::folder() + "work/";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "out");
  const std::string archive = work + "F";
  {
    std::ofstream out(archive + ".VEK", std::ios::binary | std::ios::trunc);
    out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  }
  const std::vector<std::string> before = listing(fuzz::folder());
  s.newDrawing(work);
  const std::string out = work + "out";
  fuzz::call(s, "vekopen", acutBuildList(RTSTR, archive.c_str(), RTSTR, "XO", RTSTR, "*", RTSTR, out.c_str(), 0));
  fuzz::call(s, "vekopen", acutBuildList(RTSTR, archive.c_str(), RTSTR, "A", 0));
  if (fuzz::contents(archive + ".VEK") != damaged) {
    std::fprintf(stderr, "reading changed the archive\n");
    std::abort();
  }
  for (const std::string& name : listing(fuzz::folder()))
    if (name.rfind(out, 0) != 0 && std::find(before.begin(), before.end(), name) == before.end()) {
      std::fprintf(stderr, "written outside the folder extracted into: %s\n", name.c_str());
      std::abort();
    }
  return 0;
}
