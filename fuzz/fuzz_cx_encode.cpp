// Arbitrary bytes into the compressor, at a level, work size and output
// limit taken from the first bytes: the stream must be the plain coder's to
// the bit (the literal one of the tests), the result must follow it, and
// the stream must decode back to the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/cx.h"
#include "compress/cx_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int level = 1 + data[0] % 3;
  // Work sizes across the accepted range (they decide the matcher's depth).
  const uint16_t workSize =
      static_cast<uint16_t>(kCxMinCompressWork + (data[1] * 193u) % (kCxMaxCompressWork - kCxMinCompressWork + 1));
  const bool limited = (data[2] & 1) != 0;
  const uint16_t n = static_cast<uint16_t>(size - 3 > kCxMaxLength ? kCxMaxLength : size - 3);
  const std::vector<uint8_t> input(data + 3, data + 3 + n);
  // An output limit somewhere below the input's length, or the length itself.
  const uint16_t outLimit = limited && n > 0 ? static_cast<uint16_t>((data[2] >> 1) * n / 128) : n;

  std::vector<uint16_t> work(workSize / 2 + 1);
  std::vector<uint8_t> out(kCxMaxLength + kCxOutSlack);
  const uint16_t r =
      cxCompress(static_cast<int16_t>(level), out.data(), outLimit, input.data(), n, work.data(), workSize);
  const std::vector<uint8_t> expected = reference::compress(level, input, workSize, outLimit);
  const size_t want = expected.size() < n ? expected.size() : n;
  if (r != want) std::abort();
  // An answer of n tells the caller to store the input; the stream is then
  // not looked at (the coder may stop as soon as that is settled).
  if (r < n && (expected.size() > out.size() || !std::equal(expected.begin(), expected.end(), out.begin())))
    std::abort();

  // The whole stream, decoded.
  const int32_t whole =
      cxCompressWhole(static_cast<int16_t>(level), out.data(), input.data(), n, work.data(), workSize);
  if (whole < 0) std::abort();
  // A stream that stayed below the limit never met it: it is the whole one.
  const size_t wholeSize =
      expected.size() < outLimit ? expected.size() : reference::compress(level, input, workSize).size();
  if (static_cast<size_t>(whole) != wholeSize) std::abort();
  std::vector<uint8_t> back(n);
  std::vector<uint16_t> decodeWork(kCxMinDecompressWork / 2);
  const int32_t got =
      cxDecompress(back.data(), n, out.data(), static_cast<uint16_t>(whole), decodeWork.data(), kCxMinDecompressWork);
  if (got != static_cast<int32_t>(n) || back != input) std::abort();
  return 0;
}
