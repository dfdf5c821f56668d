// Arbitrary bytes into the decoder and into the expanding transfer: neither
// may read or write outside its buffers, and a decoded count never exceeds
// the limit it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cad/session.h"
#include "compress/cx.h"
#include "library/cx_transfer.h"
#include "shell/state.h"

namespace {

void decodeOnce(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first two bytes choose the output limit; the rest is the stream, in a
  // buffer of exactly its own size.
  const uint16_t limit = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const size_t n = size - 2 > kCxMaxLength + 10 ? kCxMaxLength + 10 : size - 2;
  std::vector<uint8_t> in(data + 2, data + 2 + n);
  std::vector<uint8_t> out(limit);
  std::vector<uint16_t> work(kCxMinDecompressWork / 2);
  const int32_t r =
      cxDecompress(out.data(), limit, in.data(), static_cast<uint16_t>(in.size()), work.data(), kCxMinDecompressWork);
  if (r > static_cast<int32_t>(limit) || r < -4) std::abort();
}

void expandOnce(const uint8_t* data, size_t size) {
  if (size == 0) return;
  FILE* src = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FILE* dst = std::tmpfile();
  if (src && dst) {
    const int32_t r = cxTransfer(dst, src, kCxModeExpand, kCxLengthFromSource, 1);
    if (r < -1) std::abort();
  }
  if (src) std::fclose(src);
  if (dst) std::fclose(dst);
  gShell.errorCode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    cad::Session::active().setOutput([](std::string_view) {});  // the messages are expected
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  if (data[0] & 1)
    decodeOnce(data + 1, size - 1);
  else
    expandOnce(data + 1, size - 1);
  return 0;
}
