// Decodes arbitrary bytes as a block stream. The first byte chooses the
// library settings (DXFBUF, fixed point and its exponent, REALCOUNT, the
// presence of the "C" setting and the format version); the rest is the
// stream. Whatever the bytes, decoding ends with a list, or with a message
// and the error flag set, and never reads outside the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cad/session.h"
#include "codec/codec.h"
#include "library/open_library.h"
#include "shell/state.h"

namespace {

std::string gOutput;

cad::Session& session() {
  static cad::Session* s = [] {
    auto* created = new cad::Session();
    created->setOutput([](std::string_view text) { gOutput.append(text); });
    return created;
  }();
  return *s;
}

void configure(uint8_t choice) {
  const int dxfBuf = 1 + choice % 3;
  const bool fixed = (choice >> 2) & 1;
  const int quant = (choice >> 3) & 7;
  const bool hasCompType = !((choice >> 6) & 1);
  const int realCount = (choice & 0x20) ? 30 : 225;
  gLibrary.formatVersion = (choice & 0x80) ? 30 : 40;
  gLibrary.realCacheSize = static_cast<int16_t>(realCount);
  gShell.realCache.assign(static_cast<size_t>(realCount), 0.0);
  gLibrary.dxfBufCode = static_cast<int16_t>(dxfBuf);
  gLibrary.hasCompType = hasCompType;
  gLibrary.fixedPoint = fixed;
  gLibrary.quantExponent = static_cast<int16_t>(quant);
  gLibrary.quantScale = static_cast<int16_t>(1 << quant);
  gLibrary.limits = computeCodingLimits(realCount, hasCompType, dxfBuf);
  gShell.newLibrary.realLen = (choice & 1) ? 8 : 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  session();
  if (size < 2) return 0;
  configure(data[0]);
  FILE* stream = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!stream) return 0;
  gLibrary.workFile = stream;
  gShell.errorCode = 0;
  gShell.protoOffset = 0;
  gOutput.clear();

  int flags = 0;
  double base[3];
  std::string text;
  bool failed = readBlockHeader(9, &flags, base, &text, 0) == 0;
  for (int i = 0; !failed && i < 100000; ++i) {
    resbuf* list = decodeEntity(i % 2 == 0);
    if (!list) {
      failed = true;
      break;
    }
    const bool end = gCodec.currentEntityCode == kEntEndBlk;
    if (i % 2 == 0) acutRelRb(list);
    if (end) break;
  }
  // A stream that could not be decoded says why and sets the error flag.
  if (failed && (gShell.errorCode == 0 || gOutput.empty())) std::abort();

  resetCodec();
  std::fclose(stream);
  gLibrary.workFile = nullptr;
  gShell.errorCode = 0;
  return 0;
}
