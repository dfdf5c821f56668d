// Reads arbitrary bytes as a DXF file, as the console does with a file a
// user names. Whatever the bytes, the reader answers a drawing or a
// DrawingFileError (a message for the user); any other way out is a fault.
// A drawing it answers is written as DXF, in both releases; what the writer
// writes must read again. Writing may settle a drawing once (a release 12
// file gives the vertices of a light-weight polyline handles only when it is
// read), but from then on a drawing must write out as it was read, but for
// the next free handle of a release 12 file: such a file has no block
// records, dictionaries or layouts, and reading it makes them anew.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "cad/drawing/drawing.h"

namespace {

// The text written from reading `text`, which the writer made.
std::string rewritten(const std::string& text, int release) {
  try {
    return cad::Drawing::readDxfText(text, "written.dxf")->dxfText(release);
  } catch (const cad::DrawingFileError& e) {
    std::fprintf(stderr, "the reader refuses what the writer wrote: %s\n", e.what());
    std::abort();
  }
}

// The text without the value of $HANDSEED.
std::string withoutHandleSeed(std::string text) {
  const std::string name = "\n  9\n$HANDSEED\n  5\n";
  const size_t at = text.find(name);
  if (at != std::string::npos) text.erase(at + name.size(), text.find('\n', at + name.size()) - (at + name.size()));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<cad::Drawing> read;
  try {
    read = cad::Drawing::readDxfText(text, "fuzz.dxf");
  } catch (const cad::DrawingFileError&) {
    return 0;
  }
  for (const int release : {2000, 12}) {
    const std::string settled = rewritten(read->dxfText(release), release);
    const std::string again = rewritten(settled, release);
    if (release == 12 ? withoutHandleSeed(again) != withoutHandleSeed(settled) : again != settled) {
      std::fprintf(stderr, "release %d: a drawing read from the writer's text writes out otherwise\n", release);
      std::abort();
    }
  }
  return 0;
}
