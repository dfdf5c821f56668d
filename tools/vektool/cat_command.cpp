// vektool cat LIB NAME: the stored content of a block as the definer would
// see it: the block and every nested block decoded into entity lists (one a
// line, prototypes applied), then its layers, linetypes, text styles and
// applications decoded from their table records.
//
// A protected block needs its password in the environment variable
// VEKTOOL_PASSWORD (never on the command line, where other users can see it).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"
#include "tools/vektool/work_file_fields.h"
#include "util/util.h"

namespace {

std::string number(double v) {
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

std::string quoted(const char* s) {
  std::string out = "\"";
  for (const char* p = s != nullptr ? s : ""; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

std::string itemText(const resbuf* item) {
  const int code = item->restype;
  const ads_u_val& v = item->resval;
  std::string c = std::to_string(code);
  switch (basicKind(code)) {
    case RTREAL: return "(" + c + " . " + number(v.rreal) + ")";
    case RTPOINT: return "(" + c + " " + number(v.rpoint[0]) + " " + number(v.rpoint[1]) + ")";
    case RT3DPOINT:
      return "(" + c + " " + number(v.rpoint[0]) + " " + number(v.rpoint[1]) + " " + number(v.rpoint[2]) + ")";
    case RTSHORT: return "(" + c + " . " + std::to_string(v.rint) + ")";
    case RTLONG: return "(" + c + " . " + std::to_string(v.rlong) + ")";
    case RTSTR: return "(" + c + " . " + quoted(v.rstring) + ")";
    case RTENAME: return "(" + c + " . <entity>)";
    case kBinaryKind: {
      std::string hex;
      char byte[3];
      for (short i = 0; v.rbinary.buf != nullptr && i < v.rbinary.clen; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(static_cast<unsigned char>(v.rbinary.buf[i])));
        hex += byte;
      }
      return "(" + c + " . #" + hex + ")";
    }
    default: return "(" + c + ")";
  }
}

std::string listText(const resbuf* list) {
  std::string out = "(";
  for (const resbuf* item = list; item != nullptr; item = item->rbnext) {
    if (item != list) out += ' ';
    out += itemText(item);
  }
  return out + ")";
}

bool printBlock(const LibRecord* r) {
  if (!seekTo(work(), static_cast<uint64_t>(r->offset))) return false;
  int flags = 0;
  double base[3] = {0, 0, 0};
  std::string xref;
  if (!readBlockHeader(kDjBlock, &flags, base, &xref, r->prototype)) return false;
  std::printf("BLOCK %s flags %d base (%s %s %s) xref %s\n", quoted(r->name.c_str()).c_str(), flags,
              number(base[0]).c_str(), number(base[1]).c_str(), number(base[2]).c_str(), quoted(xref.c_str()).c_str());
  for (;;) {
    resbuf* e = decodeEntity(true);
    if (e == nullptr) return false;
    std::printf("%s\n", listText(e).c_str());
    acutRelRb(e);
    if (gCodec.currentEntityCode == kEntEndBlk) return true;
  }
}

bool printTable(const LibRecord* r) {
  if (!seekTo(work(), static_cast<uint64_t>(r->offset))) return false;
  std::string name;
  if (!readName(name)) return false;
  const std::string n = quoted(name.c_str());
  switch (r->type) {
    case kDjLayer: {
      int colour = 0;
      uint8_t flags = 0;
      std::string linetype;
      if (!readShort(colour) || getU8(&flags, 1, work()) != 1 || !readName(linetype)) return false;
      std::printf("LAYER %s colour %d flags %u linetype %s\n", n.c_str(), colour, flags,
                  quoted(linetype.c_str()).c_str());
      return true;
    }
    case kDjLinetype: {
      int count = 0;
      if (!readShort(count)) return false;
      std::string dashes;
      for (int i = 0; i < static_cast<uint16_t>(count); ++i) {
        double d = 0;
        if (!readReal(d)) return false;
        if (i) dashes += ' ';
        dashes += number(d);
      }
      std::printf("LTYPE %s dashes %d (%s)\n", n.c_str(), static_cast<uint16_t>(count), dashes.c_str());
      return true;
    }
    case kDjTextStyle: {
      double height = 0, width = 0, oblique = 0;
      int generation = 0, flags = 0;
      std::string font, bigFont;
      if (!readReal(height) || !readReal(width) || !readReal(oblique) || !readShort(generation) || !readShort(flags) ||
          !readName(font) || !readName(bigFont))
        return false;
      std::printf("STYLE %s height %s width %s oblique %s generation %d flags %d font %s bigfont %s\n", n.c_str(),
                  number(height).c_str(), number(width).c_str(), number(oblique).c_str(), generation, flags,
                  quoted(font.c_str()).c_str(), quoted(bigFont.c_str()).c_str());
      return true;
    }
    default: return false;
  }
}

}  // namespace

int runCat(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vektool cat LIB NAME\n");
    return 2;
  }
  std::string library = argv[0];
  std::string name = argv[1];
  upperCaseName(library);
  upperCaseName(name);
  gShell.cmdEcho = 1;
  if (const char* password = std::getenv("VEKTOOL_PASSWORD"); password != nullptr && *password)
    gShell.passwordHash = nameHash(password);
  if (!openLibraryToRead(argv[0], library)) return 1;
  gShell.errorCode = 0;
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, name, nullptr);
  if (!loadDependencies(&gShell.itemList, nullptr, 0)) {
    freeRecords(&gShell.itemList);
    closeLibrary(1);
    const std::string why = heldMessages();
    return failure(name + " not found in " + argv[0] + (why.empty() ? "" : ": " + why));
  }
  int status = 0;
  if (!loadRecords(&gShell.itemList)) {
    const std::string why = heldMessages();
    failure("cannot load the records of " + name + (why.empty() ? "" : ": " + why));
    status = 1;
  }
  LibRecord* head = gShell.itemList;
  for (LibRecord* r = head; status == 0;) {
    bool ok = true;
    switch (r->type) {
      case kDjBlock: ok = printBlock(r); break;
      case kDjLayer:
      case kDjLinetype:
      case kDjTextStyle: ok = printTable(r); break;
      case kDjApplication: std::printf("APPID %s\n", quoted(r->name.c_str()).c_str()); break;
      default: break;  // a prototype's stream only primes the decoder
    }
    if (!ok) {
      const std::string why = heldMessages();
      failure("cannot decode " + r->name + (why.empty() ? "" : ": " + why));
      status = 1;
    }
    r = r->next;
    if (r == head) break;
  }
  std::fflush(stdout);
  freeRecords(&gShell.itemList);
  closeLibrary(1);
  return status;
}
