// What the fuzz targets that drive the plug-in share: a folder of their own
// for the files they write, a host session that has loaded the plug-in, a
// call of a plug-in function, a file's bytes.
#ifndef VEKMAR_FUZZ_PLUGIN_SESSION_H
#define VEKMAR_FUZZ_PLUGIN_SESSION_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cad/plugin/plugin.h"
#include "cad/session.h"
#include "host/host.h"

extern "C" {
int acrxEntryPoint(int message, void* appPacket);
unsigned acrxGetApiVersion(void);
void _SetacrxPtp(void);
}

namespace fuzz {

// The run's folder, ending in "/", removed when the run ends. Library
// writes sync their files: in memory where the system offers a folder
// there, they cost the run little. The work files (TMPDIR) go there too.
inline const std::string& folder() {
  // Kept past the static objects' end: the exit handler removes it.
  static const std::string* made = nullptr;
  if (!made) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vekfuzzXXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("TMPDIR", pattern.c_str(), 1);
    made = new std::string(pattern + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*made, ignored);
    });
  }
  return *made;
}

// A session printing into `output` (or nowhere), with `drawing` open (a new
// drawing in the folder when there is none) and the plug-in loaded. Made
// once, for the whole run.
inline cad::Session* newPluginSession(const char* drawing, std::string* output) {
  folder();  // TMPDIR first
  auto* s = new cad::Session();
  if (output)
    s->setOutput([output](std::string_view text) { output->append(text); });
  else
    s->setOutput([](std::string_view) {});
  if (drawing)
    s->openDrawing(drawing);
  else
    s->newDrawing(folder());
  s->loadPlugin(cad::Plugin::fromEntryPoints("VEK20R15", acrxEntryPoint, acrxGetApiVersion, _SetacrxPtp));
  return s;
}

// The function's answer when it is a string, else "nil" (or the error);
// the arguments are released.
inline std::string call(cad::Session& s, const char* name, resbuf* args) {
  cad::CallOutcome o = s.call(name, args);
  acutRelRb(args);
  if (!o.ok) return "error: " + o.error;
  const resbuf* r = o.result.get();
  if (r && r->restype == RTSTR && r->resval.rstring) return r->resval.rstring;
  return "nil";
}

inline std::vector<char> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz

#endif  // VEKMAR_FUZZ_PLUGIN_SESSION_H
