// vektool info LIB: what opening a library makes of it.
#include <cstdio>
#include <string>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/state.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"

namespace {

const char* kindName(int kind) {
  switch (kind) {
    case 0: return "symbol library";
    case 1: return "compressed drawing";
    case 2: return "file archive";
    default: return "?";
  }
}

// The setting records as they stand in the 'M' chain, newest first.
void printSettingRecords() {
  FILE* f = gLibrary.libraryFile;
  uint64_t offset = gLibrary.directory[kDirMisc].offset;
  uint64_t limit = streamLength(f);
  std::printf("setting records:");
  while (offset != 0 && offset < limit && seekTo(f, offset)) {
    ChainRecord r;
    if (readChainRecord(f, r) != 1 || r.type != kTypeSetting) {
      std::printf(" (damaged at %llu)", static_cast<unsigned long long>(offset));
      break;
    }
    uint8_t count = 0;
    getU8(&count, 1, f);
    std::printf(" %s", r.name.c_str());
    if (count == 1) {
      uint8_t v = 0;
      if (getU8(&v, 1, f) == 1) std::printf("=%u", v);
    } else {
      std::printf("(count %u)", count);
    }
    limit = offset;
    offset = r.nextLink;
  }
  std::printf("\n");
}

// What the recorded settings make of the library, in words.
void printSettingsInWords(const OpenLibrary& L) {
  std::printf("settings in words:\n");
  if (L.hasCompType)
    std::printf("  compression type %d\n", L.compressionType);
  else
    std::printf("  no compression type recorded: the coding limits of older libraries\n");
  if (L.fixedPoint)
    std::printf("  coordinates in fixed point, in steps of 1/%d (2^-%d) drawing units\n", L.quantScale,
                L.quantExponent);
  else
    std::printf("  coordinates as reals (no fixed point)\n");
  const int prototype = L.dxfBufCode == 3 ? 32 : L.dxfBufCode == 2 ? 64 : 128;
  std::printf("  prototypes of up to %d entities\n", prototype);
  std::printf("  real cache of %d entries\n", L.realCacheSize);
  std::printf(
      "  reals each coded with their own size (4-byte floats unless REALLEN 8 was set when "
      "they were written)\n");
}

}  // namespace

int runInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vektool info LIB\n");
    return 2;
  }
  gShell.cmdEcho = 1;  // a missing file is reported too
  if (!openLibraryToRead(argv[0], argv[0])) return 1;
  const OpenLibrary& L = gLibrary;
  const CodingLimits& c = L.limits;
  std::printf("file: %s\n", L.path.c_str());
  std::printf("signature: %s\nformat version: %d\n", L.signatureText, L.formatVersion);
  std::printf("kind: %d (%s)\n", L.libraryKind, kindName(L.libraryKind));
  std::printf("length: %llu\n", static_cast<unsigned long long>(L.openLength));
  printSettingRecords();
  std::printf("REALCOUNT: %d\nDXFBUF: %d\n", L.realCacheSize, L.dxfBufCode);
  if (L.hasCompType)
    std::printf("COMPTYPE: %d\n", L.compressionType);
  else
    std::printf("COMPTYPE: none\n");
  if (L.fixedPoint)
    std::printf("QUANT: %d (scale %d)\n", L.quantExponent, L.quantScale);
  else
    std::printf("QUANT: off\n");
  printSettingsInWords(L);
  if (L.readOnlyForced) std::printf("read only: settings without COMPTYPE and DXFBUF above 1\n");
  std::printf("coding limits:\n");
  std::printf("  real codes %d..%d\n", c.realCodeBase, c.realCodeMax);
  std::printf("  history base %d size %d max %d\n", c.historyBase, c.historySize, c.historyMax);
  std::printf("  points base %d cache %d max %d\n", c.pointBase, c.pointCacheSize, c.pointMax);
  std::printf("  strings low %d cache %d high %d\n", c.stringLow, c.stringCacheSize, c.stringHigh);
  std::printf("  patterns base %d count %d, type patterns %d\n", c.patternBase, c.patternCount, c.typePatternCount);
  std::printf("directory:");
  for (const DirectoryEntry& e : L.directory)
    std::printf(" %c=%u", e.letter >= 32 && e.letter < 127 ? e.letter : '?', e.offset);
  std::printf("\n");
  closeLibrary(1);
  return 0;
}
