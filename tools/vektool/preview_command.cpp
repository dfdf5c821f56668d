// vektool preview LIB NAME [-o FILE.svg] [--size PX] [--background dark|light]:
// the block drawn as SVG from its decoded stream, with its prototype, nested
// blocks and the table records stored with it.
//
// A protected block needs its password in VEKTOOL_PASSWORD (never on the
// command line, where other users can see it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/block_model.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"
#include "tools/vektool/svg_preview.h"

namespace {

const char kUsage[] =
    "usage: vektool preview LIB NAME [-o FILE.svg] [--size PX] [--background dark|light]\n"
    "  draws the block as SVG (to stdout without -o); entities that cannot be drawn\n"
    "  are listed in the picture's metadata and on stderr\n";

int usageError(const char* why) { return usageFailure("preview", kUsage, why); }

}  // namespace

// Answers the exit status: 0 once the picture is written, 1 when the library, the block or the
// output fails, 2 for wrong usage. The output file is opened only after the block is loaded and
// rendered, so a failed load leaves an existing file untouched.
int runPreview(int argc, char** argv) {
  std::string library, name, output;
  PreviewOptions options;
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" || a == "--size" || a == "--background") {
      if (i + 1 >= argc) return usageError((a + " needs a value").c_str());
      const std::string v = argv[++i];
      if (a == "-o") {
        output = v;
      } else if (a == "--size") {
        char* end = nullptr;
        const long px = std::strtol(v.c_str(), &end, 10);
        // Text with no digits leaves end at the start and trailing characters leave it before the
        // terminator, so both "px" and "64px" are refused. The range check comes before the
        // narrowing to int.
        if (end == v.c_str() || *end != '\0' || px < 16 || px > 8192)
          return usageError("--size takes a number of pixels from 16 to 8192");
        options.size = static_cast<int>(px);
      } else if (v == "dark" || v == "light") {
        options.dark = v == "dark";
      } else {
        return usageError("--background takes dark or light");
      }
    } else if (!a.empty() && a[0] == '-') {
      return usageError(("unknown option " + a).c_str());
    } else if (positional == 0) {
      library = a, ++positional;
    } else if (positional == 1) {
      name = a, ++positional;
    } else {
      return usageError("too many arguments");
    }
  }
  if (positional != 2) return usageError(nullptr);
  upperCaseName(library);
  upperCaseName(name);
  gShell.cmdEcho = 1;
  // A variable that is set but empty counts as no password. Only the hash goes into the shell
  // state.
  if (const char* password = std::getenv("VEKTOOL_PASSWORD"); password != nullptr && *password)
    gShell.passwordHash = nameHash(password);
  bool opened;
  {
    // The scope ends the catching before the library is closed, and the text has to be fetched
    // inside it, while quiet still exists.
    HostMessages quiet;
    opened = openLibrary(library.c_str(), 1) == 1;
    if (!opened) std::fprintf(stderr, "vektool: cannot open library %s: %s\n", argv[0], quiet.text().c_str());
  }
  if (!opened) {
    closeLibrary(1);
    return 1;
  }
  BlockModel model;
  std::string problem;
  const bool loaded = loadBlockModel(name, model, problem);
  // Closed before the result is looked at, so both outcomes release the library. The rendering
  // below works from the model alone.
  closeLibrary(1);
  if (!loaded) {
    std::fprintf(stderr, "vektool: cannot draw %s: %s\n", name.c_str(), problem.c_str());
    return 1;
  }
  const Preview preview = renderPreview(model, options);
  FILE* out = output.empty() ? stdout : std::fopen(output.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "vektool: cannot write %s\n", output.c_str());
    return 1;
  }
  const bool written = std::fwrite(preview.svg.data(), 1, preview.svg.size(), out) == preview.svg.size();
  // Buffered bytes may fail only when they are flushed, so this result counts as much as that of
  // fwrite. Standard output is flushed and left open.
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "vektool: cannot write %s\n", output.empty() ? "the picture" : output.c_str());
    return 1;
  }
  // Entities left out are reported, but the status stays 0 because a picture was written.
  if (!preview.undrawn.empty()) {
    std::string list;
    for (const auto& [type, count] : preview.undrawn) list += " " + type + ":" + std::to_string(count);
    std::fprintf(stderr, "vektool: entities of %s not drawn:%s\n", name.c_str(), list.c_str());
  }
  return 0;
}
