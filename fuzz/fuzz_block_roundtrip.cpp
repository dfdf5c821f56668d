// Every block that is written decodes and defines again. The bytes make a
// drawing whose block B holds entities built from small tables of types,
// group codes and values, so that mutations give what another program may
// leave in a DXF file: names missing, complex entities cut short or
// interleaved, groups in odd places, values out of range. The drawing is
// read as a DXF file, B is written with vekwblock into a new library, and
// whenever vekwblock answers the block, vekdef must define it into a new
// drawing again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cad/drawing/drawing.h"
#include "cad/session.h"
#include "host/host.h"
#include "plugin_session.h"

namespace {

std::string gOutput;

// The tables the bytes choose from. Names include the ones the definer and
// the host treat specially (anonymous, empty, the nested block X).
const char* const kTypes[] = {"LINE",   "CIRCLE",  "ARC",      "POINT",      "TEXT",  "ATTDEF",    "INSERT",
                              "ATTRIB", "SEQEND",  "POLYLINE", "VERTEX",     "SHAPE", "DIMENSION", "3DFACE",
                              "SOLID",  "ELLIPSE", "MTEXT",    "LWPOLYLINE", "TRACE", "XYZZY"};
const int kCodes[] = {1,  2,  3,  6,  7,  8,  10, 11, 12, 13, 38,  39,  40,   41,   42,   43,   44,  50,
                      51, 62, 66, 70, 71, 72, 73, 74, 75, 90, 210, 280, 1001, 1000, 1040, 1070, 1010};
const char* const kTexts[] = {
    "X",        "0",   "L1", "", "*U1", "STANDARD", "CONTINUOUS", "DASHED", "ACAD", "TRACK1", "text with spaces",
    "_VEKMAR1", "*D1", "Y"};
const double kReals[] = {0.0, 1.0, -1.0, 0.5, 0.125, 2.0, 1e-9, 123456.789, -1e12, 3.14159265358979};

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

bool isPointCode(int code) { return (code >= 10 && code <= 18) || code == 210 || code == 1010; }
bool isTextCode(int code) { return code <= 9 || code == 1000 || code == 1001; }
bool isIntCode(int code) { return (code >= 60 && code <= 99) || (code >= 270 && code <= 289) || code == 1070; }

std::string realText(Bytes& in) {
  const uint8_t b = in.next();
  const double base = kReals[b % (sizeof kReals / sizeof kReals[0])];
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", base * (1 + (b >> 4)));
  return text;
}

void group(std::string& out, int code, const std::string& value) { out += std::to_string(code) + "\n" + value + "\n"; }

// One entity of the block from the bytes: its type, then up to 7 groups.
void entity(std::string& out, Bytes& in) {
  const uint8_t t = in.next();
  group(out, 0, kTypes[t % (sizeof kTypes / sizeof kTypes[0])]);
  const int count = in.next() % 8;
  for (int i = 0; i < count && in.more(); ++i) {
    const int code = kCodes[in.next() % (sizeof kCodes / sizeof kCodes[0])];
    if (isPointCode(code)) {
      group(out, code, realText(in));
      group(out, code + 10, realText(in));
      group(out, code + 20, realText(in));
    } else if (isTextCode(code)) {
      group(out, code, kTexts[in.next() % (sizeof kTexts / sizeof kTexts[0])]);
    } else if (isIntCode(code)) {
      group(out, code, std::to_string(static_cast<int>(in.next()) - 16));
    } else {
      group(out, code, realText(in));
    }
  }
}

// The drawing: the tables and blocks of a new drawing, a layer L1, a block
// X with a circle, an anonymous block *U1 with a line, and B.
std::string drawingText(Bytes& in) {
  static const std::string base = [] {
    cad::Drawing d;
    d.setTableEntry("LAYER", {cad::Group::text(0, "LAYER"), cad::Group::text(2, "L1"), cad::Group::shortInt(70, 0),
                              cad::Group::shortInt(62, 3), cad::Group::text(6, "CONTINUOUS")});
    return d.dxfText();
  }();
  std::string blocks =
      "0\nBLOCK\n8\n0\n2\nX\n70\n0\n10\n0\n20\n0\n30\n0\n3\nX\n1\n\n"
      "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1\n0\nENDBLK\n8\n0\n"
      "0\nBLOCK\n8\n0\n2\n*U1\n70\n1\n10\n0\n20\n0\n30\n0\n3\n*U1\n1\n\n"
      "0\nLINE\n8\nL1\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nENDBLK\n8\n0\n"
      "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB\n1\n\n";
  for (int n = 0; n < 48 && in.more(); ++n) entity(blocks, in);
  blocks += "0\nENDBLK\n8\n0\n";
  const std::string marker = "  2\nBLOCKS\n";
  std::string text = base;
  const size_t at = text.find(marker);
  if (at == std::string::npos) std::abort();
  text.insert(at + marker.size(), blocks);
  return text;
}

cad::Session& session() {
  static cad::Session* s = fuzz::newPluginSession(nullptr, &gOutput);
  return *s;
}

std::string call(const char* name, resbuf* args) { return fuzz::call(session(), name, args); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cad::Session& s = session();
  Bytes in{data, size};
  const std::string drawing = fuzz::folder() + "plan.dxf";
  std::ofstream(drawing, std::ios::binary | std::ios::trunc) << drawingText(in);
  try {
    s.openDrawing(drawing);
  } catch (const cad::DrawingFileError&) {
    return 0;  // not a drawing the host reads: nothing to write
  }
  gOutput.clear();
  const std::string library = fuzz::folder() + "LIB";
  std::filesystem::remove(library + ".VEK");
  if (call("veknewlib", acutBuildList(RTSTR, library.c_str(), 0)) != library) std::abort();
  if (call("vekwblock", acutBuildList(RTSTR, library.c_str(), RTSTR, "B", 0)) != "B") return 0;

  // Written: it must define again, with what it needs, into a drawing that
  // has none of it.
  s.newDrawing(fuzz::folder());
  const std::string defined = call("vekdef", acutBuildList(RTSTR, library.c_str(), RTSTR, "B", 0));
  if (defined != "B") {
    std::fprintf(stderr, "block written but not defined again (%s):\n%s\n", defined.c_str(), gOutput.c_str());
    std::abort();
  }
  return 0;
}
