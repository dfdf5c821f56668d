// Compressed buffer framing: payloads copied, compressed chunk by chunk, or
// expanded, between two open files.
//
// Every read is checked for its full count: a short read is damage and fails
// the transfer, so stale buffer contents never pass for data. Positions are
// 64-bit; the length field is written as a placeholder and patched once the
// stored size is known.
#include "compress/cx_transfer.h"

#include <sys/types.h>

#include <limits>
#include <memory>
#include <new>

#include "compress/cx.h"
#include "host/host.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/edition.h"
#include "shell/state.h"

namespace {

// Messages of the compressing mode go to the host's function-error report,
// all others to the command line.
enum class Channel { kFail, kPrint };

int32_t fail(Channel channel, const char* message) {
  if (channel == Channel::kFail)
    acdbFail(message);
  else
    acutPrintf("%s", message);
  gShell.errorCode = 1;
  return -1;
}

template <typename T>
std::unique_ptr<T[]> take(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool writeAll(FILE* dst, const uint8_t* data, size_t n) {
  return (n == 0 || std::fwrite(data, 1, n, dst) == n) && !std::ferror(dst);
}

// Exactly n bytes from src to dst; false on a short read or a failed write.
bool copyExactly(FILE* dst, FILE* src, uint32_t n) {
  uint8_t block[16384];
  while (n > 0) {
    const size_t want = n < sizeof block ? n : sizeof block;
    if (std::fread(block, 1, want, src) != want) return false;
    if (!writeAll(dst, block, want)) return false;
    n -= static_cast<uint32_t>(want);
  }
  return true;
}

bool putLength(FILE* dst, uint32_t value) { return putU32(&value, 1, dst) == 1 && !std::ferror(dst); }

// Patches the length field at p0 (when there is one) and leaves dst at its end.
bool finish(FILE* dst, off_t p0, bool withLength, uint32_t written) {
  if (p0 < 0) return !withLength;  // not seekable: nothing to patch or to move
  if (std::fflush(dst) != 0) return false;
  if (withLength) {
    if (fseeko(dst, p0, SEEK_SET) != 0) return false;
    if (!putLength(dst, written)) return false;
  }
  return fseeko(dst, 0, SEEK_END) == 0 && !std::ferror(dst);
}

int32_t compressChunks(FILE* dst, FILE* src, uint32_t length, uint64_t& written) {
  const uint32_t a = length + kCxBufferRoom < kCxChunkSize ? length + kCxBufferRoom : kCxChunkSize;
  const uint32_t workBytes = cxTransferWorkSize(length);
  auto input = take<uint8_t>(a);
  auto output = take<uint8_t>(a + kCxBufferRoom);
  auto work = take<uint16_t>(workBytes / 2 + 1);
  if (!input || !output || !work) return fail(Channel::kFail, "\nNot enough memory for Cx buffer.");
  uint32_t consumed = 0;
  while (consumed < length) {
    const uint32_t n = length - consumed < kCxChunkSize ? length - consumed : kCxChunkSize;
    if (std::fread(input.get(), 1, n, src) != n) return fail(Channel::kFail, "\nError reading file.");
    const uint16_t c = cxCompress(3, output.get(), static_cast<uint16_t>(n), input.get(),
                                  static_cast<uint16_t>(n), work.get(), static_cast<uint16_t>(workBytes));
    if (c > n) return fail(Channel::kFail, "\nError compressing Cx buffer.");
    const uint16_t header[2] = {static_cast<uint16_t>(n), c};
    const bool ok = putU16(header, 2, dst) == 2 &&
                    writeAll(dst, c == n ? input.get() : output.get(), c);
    if (!ok || std::ferror(dst)) return fail(Channel::kFail, "\nError writing to library.");
    written += 4u + c;
    consumed += n;
  }
  return 0;
}

int32_t expandChunks(FILE* dst, FILE* src, uint32_t length, uint64_t& written) {
  std::unique_ptr<uint8_t[]> output;
  std::unique_ptr<uint8_t[]> input;
  std::unique_ptr<uint16_t[]> work;
  uint32_t room = 0;  // size of the input and output buffers
  uint64_t consumed = 0;
  while (consumed < length) {
    uint16_t header[2];
    if (getU16(header, 2, src) != 2) return fail(Channel::kPrint, "\nERROR: reading file.");
    const uint32_t plainLength = header[0];
    const uint32_t codedLength = header[1];
    consumed += 4;
    if (!output) {
      if (plainLength < codedLength) return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
      room = plainLength + kCxBufferRoom;
      output = take<uint8_t>(room);
      input = take<uint8_t>(room);
      work = take<uint16_t>(kCxExpandWorkBytes / 2);
      if (!output || !input || !work) return fail(Channel::kPrint, "\nNot enough memory for Cx buffer.");
    } else if (plainLength > room || codedLength > room) {
      // The buffers were sized from the first chunk; no writer makes a later
      // chunk larger.
      return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
    }
    if (codedLength > 0 && std::fread(input.get(), 1, codedLength, src) != codedLength)
      return fail(Channel::kPrint, "\nERROR: reading file.");
    const uint8_t* plain = input.get();
    if (codedLength != plainLength) {
      const int32_t r = cxDecompress(output.get(), static_cast<uint16_t>(plainLength), input.get(),
                                     static_cast<uint16_t>(codedLength), work.get(), kCxExpandWorkSize);
      if (r != static_cast<int32_t>(plainLength))
        return fail(Channel::kPrint, "\nERROR: Decompressing Cx buffer.");
      plain = output.get();
    }
    if (written + plainLength > std::numeric_limits<uint32_t>::max())
      return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
    if (!writeAll(dst, plain, plainLength)) return fail(Channel::kPrint, "\nError writing to file.");
    written += plainLength;
    consumed += codedLength;
  }
  return 0;
}

}  // namespace

uint32_t cxTransferWorkSize(uint32_t length) {
  const uint32_t a = length < kCxChunkSize - kCxBufferRoom ? length + kCxBufferRoom : kCxChunkSize;
  return a > kCxMinCompressWork ? a : kCxMinCompressWork;
}

int32_t cxTransfer(FILE* dst, FILE* src, int mode, int32_t length, int withLength) {
  if (dst == nullptr || src == nullptr) return fail(Channel::kPrint, "\nERROR: Cannot read from file.");
  const Channel channel = mode == kCxModeCompress ? Channel::kFail : Channel::kPrint;
  uint32_t total;
  if (length == kCxLengthFromSource) {
    if (getU32(&total, 1, src) != 1) return fail(Channel::kPrint, "\nERROR: Cannot read from file.");
    // The answer is a signed 32-bit length; no payload of a 32-bit file
    // comes near this.
    if (total > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
      return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
  } else if (length < 0) {
    return fail(channel, "\nERROR: Invalid payload length.");
  } else {
    total = static_cast<uint32_t>(length);
  }

  if (mode == kCxModeCopy) {
    if ((withLength && !putLength(dst, total)) || !copyExactly(dst, src, total))
      return fail(Channel::kPrint, "\nERROR: out of disk space.");
    return static_cast<int32_t>(total);
  }

  const off_t p0 = ftello(dst);
  const char* writeError = mode == kCxModeCompress ? "\nError writing to library." : "\nError writing to file.";
  if (withLength && (p0 < 0 || !putLength(dst, total))) return fail(channel, writeError);
  uint64_t written = 0;  // at most 2^32 - 1 (checked while expanding)
  if (mode == kCxModeCompress && !kEdition.reader) {
    if (compressChunks(dst, src, total, written) < 0) return -1;
  } else if (mode == kCxModeExpand) {
    if (expandChunks(dst, src, total, written) < 0) return -1;
  }
  if (!finish(dst, p0, withLength != 0, static_cast<uint32_t>(written))) return fail(channel, writeError);
  gLibrary.lastStoredSize = static_cast<uint32_t>(written);
  return static_cast<int32_t>(total);
}
