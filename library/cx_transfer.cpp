// Compressed buffer framing: payloads copied, compressed chunk by chunk, or
// expanded, between two open files.
//
// Every read is checked for its full count: a short read is damage and fails
// the transfer, so stale buffer contents never pass for data. Positions are
// 64-bit; the length field is written as a placeholder and patched once the
// stored size is known.
#include "library/cx_transfer.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "compress/chunk_workers.h"
#include "compress/cx.h"
#include "host/host.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/edition.h"
#include "shell/services.h"
#include "shell/state.h"

namespace {

// Messages of the compressing mode go to the host's function-error report,
// all others to the command line.
enum class Channel { kFail, kPrint };

int32_t fail(Channel channel, const char* message) {
  if (channel == Channel::kFail)
    acdbFail(message);
  else
    report("%s", message);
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

// Chunks read ahead of the one being written, per coding thread: enough to
// keep every thread busy while the calling thread reads and writes.
constexpr unsigned kSlotsPerThread = 2;
constexpr unsigned kMaxDefaultThreads = 8;
std::atomic<unsigned> gTransferThreads{0};

// Threads for a payload of at most `chunks` chunks.
unsigned threadsFor(uint64_t chunks) {
  const unsigned limit = cxTransferThreads();
  return chunks < limit ? static_cast<unsigned>(chunks) : limit;
}

// One chunk in flight while compressing: its plain bytes, the stream coded
// from them and the compressor's work area.
struct CompressSlot {
  std::unique_ptr<uint8_t[]> input;
  std::unique_ptr<uint8_t[]> output;
  std::unique_ptr<uint16_t[]> work;
  uint32_t n = 0;      // plain bytes
  uint16_t coded = 0;  // the compressor's answer
};

// Takes up to `count` slots (at least one, else none); fewer when memory
// runs short, since the slots only decide how many chunks are in flight.
template <typename Slot, typename Take>
std::vector<Slot> takeSlots(size_t count, Take takeOne) {
  std::vector<Slot> slots;
  slots.reserve(count);
  while (slots.size() < count) {
    Slot s;
    if (!takeOne(s)) break;
    slots.push_back(std::move(s));
  }
  return slots;
}

// Chunks are read and written in order on the calling thread and compressed
// on the workers; a failure stops at the first chunk that fails, in order,
// so dst holds exactly the chunks before it, as when coding one at a time.
int32_t compressChunks(FILE* dst, FILE* src, uint32_t length, uint64_t& written) {
  const uint32_t a = length + kCxBufferRoom < kCxChunkSize ? length + kCxBufferRoom : kCxChunkSize;
  const uint32_t workBytes = cxTransferWorkSize(length);
  const uint32_t chunks = static_cast<uint32_t>((uint64_t{length} + kCxChunkSize - 1) / kCxChunkSize);
  const unsigned threads = threadsFor(chunks);
  const size_t wanted = threads > 1 ? std::min<size_t>(size_t{kSlotsPerThread} * threads, chunks) : 1;
  std::vector<CompressSlot> slots = takeSlots<CompressSlot>(wanted, [&](CompressSlot& s) {
    s.input = take<uint8_t>(a);
    s.output = take<uint8_t>(a + kCxBufferRoom);
    s.work = take<uint16_t>(workBytes / 2 + 1);
    return s.input && s.output && s.work;
  });
  if (slots.empty()) return fail(Channel::kFail, "\nNot enough memory for Cx buffer.");
  ChunkWorkers workers(threads, slots.size(), [&](size_t i) {
    CompressSlot& s = slots[i];
    s.coded = cxCompress(3, s.output.get(), static_cast<uint16_t>(s.n), s.input.get(), static_cast<uint16_t>(s.n),
                         s.work.get(), static_cast<uint16_t>(workBytes));
  });
  uint32_t read = 0;  // chunks read and handed over
  uint32_t done = 0;  // chunks written
  bool readFailed = false;
  while (done < chunks) {
    while (!readFailed && read < chunks && read - done < slots.size()) {
      CompressSlot& s = slots[read % slots.size()];
      const uint64_t consumed = uint64_t{read} * kCxChunkSize;
      s.n = length - consumed < kCxChunkSize ? static_cast<uint32_t>(length - consumed) : kCxChunkSize;
      if (std::fread(s.input.get(), 1, s.n, src) != s.n) {
        readFailed = true;
        break;
      }
      workers.start(read % slots.size());
      ++read;
    }
    if (done == read) return fail(Channel::kFail, "\nError reading file.");
    CompressSlot& s = slots[done % slots.size()];
    workers.finish(done % slots.size());
    if (s.coded > s.n) return fail(Channel::kFail, "\nError compressing Cx buffer.");
    const uint16_t header[2] = {static_cast<uint16_t>(s.n), s.coded};
    const bool ok =
        putU16(header, 2, dst) == 2 && writeAll(dst, s.coded == s.n ? s.input.get() : s.output.get(), s.coded);
    if (!ok || std::ferror(dst)) return fail(Channel::kFail, "\nError writing to library.");
    written += 4u + s.coded;
    ++done;
  }
  return 0;
}

// One chunk in flight while expanding: its stored bytes, the plain bytes
// decoded from them and the decoder's work area.
struct ExpandSlot {
  std::unique_ptr<uint8_t[]> input;
  std::unique_ptr<uint8_t[]> output;
  std::unique_ptr<uint16_t[]> work;
  uint32_t plainLength = 0;
  uint32_t codedLength = 0;
  int32_t decoded = 0;  // the decoder's answer (compressed chunks only)
  bool stored() const { return codedLength == plainLength; }
};

// As compressChunks: chunks read and written in order on the calling
// thread, decoded on the workers. Reading stops at the first chunk that
// cannot be read or is out of bounds; the chunks before it are still
// written (or fail first) in order, and then its failure is reported.
int32_t expandChunks(FILE* dst, FILE* src, uint32_t length, uint64_t& written) {
  if (length == 0) return 0;
  uint16_t header[2];
  if (getU16(header, 2, src) != 2) return fail(Channel::kPrint, "\nERROR: reading file.");
  if (header[0] < header[1]) return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
  // The buffers are sized from the first chunk; no writer makes a later
  // chunk larger. Only a payload with room for a second chunk gets threads.
  const uint32_t room = header[0] + kCxBufferRoom;
  const bool oneChunk = uint64_t{length} <= 4u + header[1];
  const unsigned threads = oneChunk ? 1 : threadsFor(std::numeric_limits<uint32_t>::max());
  std::vector<ExpandSlot> slots =
      takeSlots<ExpandSlot>(threads > 1 ? size_t{kSlotsPerThread} * threads : 1, [&](ExpandSlot& s) {
        s.output = take<uint8_t>(room);
        s.input = take<uint8_t>(room);
        s.work = take<uint16_t>(kCxExpandWorkBytes / 2);
        return s.output && s.input && s.work;
      });
  if (slots.empty()) return fail(Channel::kPrint, "\nNot enough memory for Cx buffer.");
  ChunkWorkers workers(threads, slots.size(), [&](size_t i) {
    ExpandSlot& s = slots[i];
    s.decoded = cxDecompress(s.output.get(), static_cast<uint16_t>(s.plainLength), s.input.get(),
                             static_cast<uint16_t>(s.codedLength), s.work.get(), kCxExpandWorkSize);
  });
  uint64_t consumed = 0;              // header and data bytes read
  uint64_t read = 0;                  // chunks read and handed over
  uint64_t done = 0;                  // chunks written
  const char* readFailure = nullptr;  // why the chunk after the last one read could not be
  bool haveHeader = true;             // the first chunk's header is read above
  for (;;) {
    while (readFailure == nullptr && consumed < length && read - done < slots.size()) {
      if (!haveHeader && getU16(header, 2, src) != 2) {
        readFailure = "\nERROR: reading file.";
        break;
      }
      haveHeader = false;
      consumed += 4;
      if (header[0] > room || header[1] > room) {
        readFailure = "\nERROR: Corrupted library file.";
        break;
      }
      ExpandSlot& s = slots[read % slots.size()];
      s.plainLength = header[0];
      s.codedLength = header[1];
      if (s.codedLength > 0 && std::fread(s.input.get(), 1, s.codedLength, src) != s.codedLength) {
        readFailure = "\nERROR: reading file.";
        break;
      }
      consumed += s.codedLength;
      if (!s.stored()) workers.start(read % slots.size());
      ++read;
    }
    if (done == read) {
      if (readFailure != nullptr) return fail(Channel::kPrint, readFailure);
      return 0;
    }
    ExpandSlot& s = slots[done % slots.size()];
    const uint8_t* plain = s.input.get();
    if (!s.stored()) {
      workers.finish(done % slots.size());
      if (s.decoded != static_cast<int32_t>(s.plainLength))
        return fail(Channel::kPrint, "\nERROR: Decompressing Cx buffer.");
      plain = s.output.get();
    }
    if (written + s.plainLength > std::numeric_limits<uint32_t>::max())
      return fail(Channel::kPrint, "\nERROR: Corrupted library file.");
    if (!writeAll(dst, plain, s.plainLength)) return fail(Channel::kPrint, "\nError writing to file.");
    written += s.plainLength;
    ++done;
  }
}

}  // namespace

void cxSetTransferThreads(unsigned threads) { gTransferThreads.store(threads, std::memory_order_relaxed); }

unsigned cxTransferThreads() {
  const unsigned set = gTransferThreads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine == 0) return 1;
  return machine < kMaxDefaultThreads ? machine : kMaxDefaultThreads;
}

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
