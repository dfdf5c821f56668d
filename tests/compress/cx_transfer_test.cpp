// Payload framing: chunking, length fields, the three modes, and every
// failure with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cad/session.h"
#include "compress/cx.h"
#include "compress/cx_reference.h"
#include "library/cx_transfer.h"
#include "library/open_library.h"
#include "shell/state.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct File {
  FILE* f = std::tmpfile();
  File() = default;
  explicit File(const Bytes& content) {
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
  }
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  Bytes all() const {
    std::fflush(f);
    const long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    Bytes b(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (!b.empty()) {
      EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    }
    std::fseek(f, here, SEEK_SET);
    return b;
  }
};

uint32_t u32At(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void putU32Le(Bytes& b, uint32_t v) {
  const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 24)};
  b.insert(b.end(), le, le + 4);
}
void putU16Le(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes textLike(std::mt19937& rng, size_t n) {
  static const char* words[] = {"LINE\n", "  8\n", "0\n", " 10\n", "CIRCLE\n", "LAYER1\n", "1.5\n", "-12.25\n"};
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 8];
    b.insert(b.end(), w, w + std::strlen(w));
    if (rng() % 3 == 0) b.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  b.resize(n);
  return b;
}

Bytes noise(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

struct Chunk {
  uint16_t plainLength;
  uint16_t codedLength;
  Bytes data;
};

// Splits chunks back to back (after the u32 field when given).
std::vector<Chunk> chunksOf(const Bytes& payload, size_t from) {
  std::vector<Chunk> chunks;
  size_t at = from;
  while (at + 4 <= payload.size()) {
    Chunk c{u16At(payload, at), u16At(payload, at + 2), {}};
    at += 4;
    c.data.assign(payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + c.codedLength));
    at += c.codedLength;
    chunks.push_back(c);
  }
  EXPECT_EQ(at, payload.size());
  return chunks;
}

class CxTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.setOutput([this](std::string_view s) { messages_ += s; });
    gShell.errorCode = 0;
    gLibrary.lastStoredSize = 12345;
  }
  void TearDown() override { gShell.errorCode = 0; }

  // Compresses `plain` with the length field, checks the framing, expands it
  // back both ways.
  Bytes roundTrip(const Bytes& plain) {
    File src(plain);
    File dst;
    EXPECT_EQ(cxTransfer(dst.f, src.f, kCxModeCompress, static_cast<int32_t>(plain.size()), 1),
              static_cast<int32_t>(plain.size()));
    const Bytes payload = dst.all();
    EXPECT_EQ(u32At(payload, 0), payload.size() - 4);
    EXPECT_EQ(gLibrary.lastStoredSize, payload.size() - 4);

    File in(payload);
    File out;
    EXPECT_EQ(cxTransfer(out.f, in.f, kCxModeExpand, kCxLengthFromSource, 1), static_cast<int32_t>(payload.size() - 4));
    const Bytes expanded = out.all();
    EXPECT_EQ(gLibrary.lastStoredSize, plain.size());
    EXPECT_EQ(u32At(expanded, 0), plain.size());
    EXPECT_EQ(Bytes(expanded.begin() + 4, expanded.end()), plain);

    File in2(Bytes(payload.begin() + 4, payload.end()));
    File out2;
    EXPECT_EQ(cxTransfer(out2.f, in2.f, kCxModeExpand, static_cast<int32_t>(payload.size() - 4), 0),
              static_cast<int32_t>(payload.size() - 4));
    EXPECT_EQ(out2.all(), plain);
    EXPECT_EQ(gShell.errorCode, 0);
    EXPECT_EQ(messages_, "");
    return payload;
  }

  void expectFailure(int32_t result, const std::string& message) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(gShell.errorCode, 1);
    EXPECT_NE(messages_.find(message), std::string::npos) << "messages: " << messages_;
    messages_.clear();
    gShell.errorCode = 0;
  }

  cad::Session session_;
  std::string messages_;
};

TEST_F(CxTransfer, EmptyPayload) {
  const Bytes payload = roundTrip({});
  EXPECT_EQ(payload, Bytes(4, 0));
}

// Chunks of 48000; the work size, and with it the stored bytes, follow from
// the payload's length.
TEST_F(CxTransfer, ChunkingAndWorkSize) {
  std::mt19937 rng(5);
  struct Case {
    size_t length;
    uint32_t work;
  };
  for (const Case c : {Case{1, 16384}, Case{5000, 16384}, Case{16084, 16384}, Case{16085, 16385}, Case{30000, 30300},
                       Case{47700, 48000}, Case{48000, 48000}, Case{48001, 48000}, Case{120000, 48000}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(cxTransferWorkSize(static_cast<uint32_t>(c.length)), c.work);
    const Bytes plain = textLike(rng, c.length);
    const Bytes payload = roundTrip(plain);
    const std::vector<Chunk> chunks = chunksOf(payload, 4);
    ASSERT_EQ(chunks.size(), (c.length + 47999) / 48000);
    size_t at = 0;
    for (const Chunk& chunk : chunks) {
      const size_t n = std::min<size_t>(48000, c.length - at);
      ASSERT_EQ(chunk.plainLength, n);
      const Bytes part(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + n));
      const Bytes stream = reference::compress(3, part, static_cast<int>(c.work));
      if (stream.size() < n)
        EXPECT_EQ(chunk.data, stream);
      else
        EXPECT_EQ(chunk.data, part);
      at += n;
    }
    if (c.length == 48001) {
      EXPECT_EQ(chunks[1].plainLength, 1);
      EXPECT_EQ(chunks[1].codedLength, 1);
    }
  }
}

TEST_F(CxTransfer, IncompressibleChunksHoldThePlainBytes) {
  std::mt19937 rng(6);
  const Bytes plain = noise(rng, 60000);
  const Bytes payload = roundTrip(plain);
  const std::vector<Chunk> chunks = chunksOf(payload, 4);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].codedLength, 48000);
  EXPECT_EQ(chunks[0].data, Bytes(plain.begin(), plain.begin() + 48000));
  EXPECT_EQ(chunks[1].codedLength, 12000);
}

TEST_F(CxTransfer, CopyMode) {
  std::mt19937 rng(8);
  const Bytes plain = noise(rng, 70000);
  {
    File src(plain);
    File dst;
    ASSERT_EQ(cxTransfer(dst.f, src.f, kCxModeCopy, 70000, 1), 70000);
    const Bytes got = dst.all();
    EXPECT_EQ(u32At(got, 0), 70000u);
    EXPECT_EQ(Bytes(got.begin() + 4, got.end()), plain);
  }
  {
    Bytes framed;
    putU32Le(framed, 1000);
    framed.insert(framed.end(), plain.begin(), plain.begin() + 1000);
    framed.push_back(0xAB);  // the next record: not copied
    File src(framed);
    File dst;
    ASSERT_EQ(cxTransfer(dst.f, src.f, kCxModeCopy, kCxLengthFromSource, 0), 1000);
    EXPECT_EQ(dst.all(), Bytes(plain.begin(), plain.begin() + 1000));
    EXPECT_EQ(std::fgetc(src.f), 0xAB);
  }
  EXPECT_EQ(gShell.errorCode, 0);
}

TEST_F(CxTransfer, Failures) {
  std::mt19937 rng(9);
  const Bytes text = textLike(rng, 3000);
  Bytes good;  // a payload of one compressed chunk, without its u32 field
  {
    File src(text);
    File dst;
    ASSERT_EQ(cxTransfer(dst.f, src.f, kCxModeCompress, 3000, 0), 3000);
    good = dst.all();
    ASSERT_LT(u16At(good, 2), 3000);
  }
  auto expand = [&](const Bytes& payload, File& out) {
    Bytes framed;
    putU32Le(framed, static_cast<uint32_t>(payload.size()));
    framed.insert(framed.end(), payload.begin(), payload.end());
    File in(framed);
    return cxTransfer(out.f, in.f, kCxModeExpand, kCxLengthFromSource, 1);
  };

  {
    File src(Bytes{1, 2});
    File dst;
    expectFailure(cxTransfer(dst.f, src.f, kCxModeExpand, kCxLengthFromSource, 1), "\nERROR: Cannot read from file.");
  }
  {
    File src(Bytes(10, 7));
    File dst;
    expectFailure(cxTransfer(dst.f, src.f, kCxModeCopy, 11, 0), "\nERROR: out of disk space.");
  }
  {
    File src(text);
    File dst;
    expectFailure(cxTransfer(dst.f, src.f, kCxModeCompress, 3001, 1), "Error reading file.");
    EXPECT_EQ(u32At(dst.all(), 0), 3001u);  // the placeholder stays
  }
  {
    File dst;
    Bytes bad;
    putU16Le(bad, 10);
    putU16Le(bad, 11);
    bad.insert(bad.end(), 11, 0);
    expectFailure(expand(bad, dst), "\nERROR: Corrupted library file.");
  }
  {
    File dst;
    expectFailure(expand(Bytes(good.begin(), good.end() - 1), dst), "\nERROR: reading file.");
  }
  {
    // The stream decodes to one byte less than its chunk claims.
    File dst;
    Bytes shortOne = good;
    shortOne[0] = static_cast<uint8_t>(3001 & 0xFF);
    shortOne[1] = static_cast<uint8_t>(3001 >> 8);
    expectFailure(expand(shortOne, dst), "\nERROR: Decompressing Cx buffer.");
    const Bytes got = dst.all();
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(u32At(got, 0), shortOne.size());  // placeholder, not a size
  }
  {
    // A later chunk larger than the buffers the first one sized.
    File dst;
    Bytes two;
    putU16Le(two, 10);
    putU16Le(two, 10);
    two.insert(two.end(), 10, 'a');
    putU16Le(two, 311);
    putU16Le(two, 311);
    two.insert(two.end(), 311, 'b');
    expectFailure(expand(two, dst), "\nERROR: Corrupted library file.");
    two[14] = 0x36;  // 310 still fits
    two[16] = 0x36;
    two.pop_back();
    File dst2;
    EXPECT_EQ(expand(two, dst2), static_cast<int32_t>(two.size()));
    EXPECT_EQ(dst2.all().size(), 4u + 320u);
  }
  {
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    File src(text);
    expectFailure(cxTransfer(full, src.f, kCxModeCompress, 3000, 1), "Error writing to library.");
    std::fclose(full);
  }
  {
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Bytes framed;
    putU32Le(framed, static_cast<uint32_t>(good.size()));
    framed.insert(framed.end(), good.begin(), good.end());
    File in(framed);
    expectFailure(cxTransfer(full, in.f, kCxModeExpand, kCxLengthFromSource, 1), "\nError writing to file.");
    std::fclose(full);
  }
}

// ---- Chunks coded on several threads ------------------------------------------------

// A payload of a few chunks of different kinds, so that the threads finish
// them out of order: text, noise (stored plain), a run, and a short tail.
Bytes mixedPayload() {
  std::mt19937 rng(11);
  Bytes plain;
  for (int k = 0; k < 9; ++k) {
    const Bytes part = k % 3 == 1   ? noise(rng, 48000)
                       : k % 3 == 2 ? Bytes(48000, static_cast<uint8_t>('A' + k))
                                    : textLike(rng, 48000);
    plain.insert(plain.end(), part.begin(), part.end());
  }
  const Bytes tail = textLike(rng, 777);
  plain.insert(plain.end(), tail.begin(), tail.end());
  return plain;
}

// A seekable stream that refuses writes past `limit` bytes, unbuffered, so
// that a write fails in the chunk that crosses the limit.
struct LimitedFile {
  Bytes data;
  size_t limit;
  size_t at = 0;
  FILE* f;
  explicit LimitedFile(size_t limitBytes) : limit(limitBytes) {
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* buf, size_t n) -> ssize_t {
      auto* self = static_cast<LimitedFile*>(c);
      // What fits is taken (a disk filling up), then nothing.
      if (self->at >= self->limit) return -1;
      n = std::min(n, self->limit - self->at);
      if (self->data.size() < self->at + n) self->data.resize(self->at + n);
      std::memcpy(self->data.data() + self->at, buf, n);
      self->at += n;
      return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* offset, int whence) {
      auto* self = static_cast<LimitedFile*>(c);
      const off64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<off64_t>(self->at)
                                                : static_cast<off64_t>(self->data.size());
      if (base + *offset < 0) return -1;
      self->at = static_cast<size_t>(base + *offset);
      *offset = static_cast<off64_t>(self->at);
      return 0;
    };
    f = fopencookie(this, "w", io);
    std::setvbuf(f, nullptr, _IONBF, 0);
  }
  ~LimitedFile() { std::fclose(f); }
  LimitedFile(const LimitedFile&) = delete;
  LimitedFile& operator=(const LimitedFile&) = delete;
};

class CxTransferThreads : public CxTransfer {
 protected:
  void TearDown() override {
    cxSetTransferThreads(0);
    CxTransfer::TearDown();
  }

  // What one run leaves: the answer, the messages and dst's bytes.
  struct Outcome {
    int32_t result;
    std::string messages;
    Bytes dst;
    bool operator==(const Outcome&) const = default;
  };
  Outcome run(const std::function<int32_t(FILE*)>& transfer) {
    File dst;
    messages_.clear();
    gShell.errorCode = 0;
    const int32_t result = transfer(dst.f);
    Outcome o{result, messages_, dst.all()};
    EXPECT_EQ(gShell.errorCode, result < 0 ? 1 : 0);
    messages_.clear();
    gShell.errorCode = 0;
    return o;
  }

  static constexpr unsigned kThreadCounts[] = {1, 2, 3, 8, 16};
};

TEST_F(CxTransferThreads, SameBytesAtEveryThreadCount) {
  const Bytes plain = mixedPayload();
  Bytes first;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    cxSetTransferThreads(threads);
    EXPECT_EQ(cxTransferThreads(), threads);
    const Bytes payload = roundTrip(plain);
    if (first.empty()) {
      first = payload;
      const std::vector<Chunk> chunks = chunksOf(payload, 4);
      ASSERT_EQ(chunks.size(), 10u);
      for (size_t k = 0; k < chunks.size(); ++k) {
        const Bytes part(plain.begin() + static_cast<long>(48000 * k),
                         plain.begin() + static_cast<long>(std::min<size_t>(plain.size(), 48000 * (k + 1))));
        const Bytes stream = reference::compress(3, part, 48000);
        EXPECT_EQ(chunks[k].data, stream.size() < part.size() ? stream : part) << "chunk " << k;
      }
    }
    EXPECT_EQ(payload, first);
  }
  cxSetTransferThreads(0);
  EXPECT_GE(cxTransferThreads(), 1u);
  EXPECT_LE(cxTransferThreads(), 8u);
}

// A failure in one chunk of many, at any thread count, leaves what coding
// one chunk at a time leaves: the message of the first chunk that fails,
// dst holding the length placeholder and every chunk before that one.
TEST_F(CxTransferThreads, FailureInOneChunkStopsThereInOrder) {
  const Bytes plain = mixedPayload();
  cxSetTransferThreads(1);
  const Bytes payload = roundTrip(plain);
  const std::vector<Chunk> chunks = chunksOf(payload, 4);
  ASSERT_EQ(chunks.size(), 10u);
  // Where chunk k's header starts in the payload, and in the plain bytes.
  auto storedAt = [&](size_t k) {
    size_t at = 4;
    for (size_t i = 0; i < k; ++i) at += 4 + chunks[i].codedLength;
    return at;
  };
  auto placeholderAnd = [](uint32_t field, const Bytes& b, size_t from, size_t to) {
    Bytes r;
    putU32Le(r, field);
    r.insert(r.end(), b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
    return r;
  };
  ASSERT_LT(chunks[6].codedLength, chunks[6].plainLength);  // chunk 6 is text, compressed

  // The payload with chunk 6's plainLength one more than its stream gives,
  // and optionally cut short in chunk 8 (a later read failure that must not
  // win over the decoding failure before it).
  auto decodeShort = [&](bool cutLater) {
    Bytes bad = payload;
    const size_t at = storedAt(6);
    bad[at] = static_cast<uint8_t>(48001 & 0xFF);
    bad[at + 1] = static_cast<uint8_t>(48001 >> 8);
    if (cutLater) bad.resize(storedAt(8) + 10);
    return bad;
  };
  auto laterTooLarge = [&] {
    Bytes bad = payload;
    const size_t at = storedAt(5);
    bad[at + 2] = static_cast<uint8_t>(48301 & 0xFF);  // codedLength past the buffers
    bad[at + 3] = static_cast<uint8_t>(48301 >> 8);
    return bad;
  };
  auto expandFrom = [](const Bytes& framed) {
    return [framed](FILE* dst) {
      File in(framed);
      return cxTransfer(dst, in.f, kCxModeExpand, kCxLengthFromSource, 1);
    };
  };
  struct Case {
    const char* name;
    std::function<int32_t(FILE*)> transfer;
    std::string message;
    Bytes expected;  // dst after the failure
  };
  const uint32_t payloadField = static_cast<uint32_t>(payload.size() - 4);
  const Case cases[] = {
      {"compress: source ends in chunk 7",
       [&](FILE* dst) {
         File src(Bytes(plain.begin(), plain.begin() + 48000 * 7 + 100));
         return cxTransfer(dst, src.f, kCxModeCompress, static_cast<int32_t>(plain.size()), 1);
       },
       "Error reading file.", placeholderAnd(static_cast<uint32_t>(plain.size()), payload, 4, storedAt(7))},
      {"expand: chunk 6 decodes short", expandFrom(decodeShort(false)), "\nERROR: Decompressing Cx buffer.",
       placeholderAnd(payloadField, plain, 0, 48000 * 6)},
      {"expand: chunk 6 decodes short, chunk 8 cut", expandFrom(decodeShort(true)), "\nERROR: Decompressing Cx buffer.",
       Bytes()},
      {"expand: chunk 5 larger than the buffers", expandFrom(laterTooLarge()), "\nERROR: Corrupted library file.",
       placeholderAnd(payloadField, plain, 0, 48000 * 5)},
      {"expand: cut in chunk 9's data", expandFrom(Bytes(payload.begin(), payload.begin() + storedAt(9) + 20)),
       "\nERROR: reading file.", placeholderAnd(payloadField, plain, 0, 48000 * 9)},
      {"expand: cut in chunk 3's header", expandFrom(Bytes(payload.begin(), payload.begin() + storedAt(3) + 3)),
       "\nERROR: reading file.", placeholderAnd(payloadField, plain, 0, 48000 * 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cxSetTransferThreads(1);
    const Outcome serial = run(c.transfer);
    EXPECT_EQ(serial.result, -1);
    EXPECT_NE(serial.messages.find(c.message), std::string::npos) << serial.messages;
    if (!c.expected.empty()) {
      EXPECT_EQ(serial.dst, c.expected);
    }
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      cxSetTransferThreads(threads);
      EXPECT_EQ(run(c.transfer), serial);
    }
  }
}

// A write that fails part-way: the same bytes reach dst and the same
// message follows at every thread count, in both directions.
TEST_F(CxTransferThreads, WriteFailureInALaterChunk) {
  const Bytes plain = mixedPayload();
  cxSetTransferThreads(1);
  const Bytes payload = roundTrip(plain);
  struct Case {
    bool compress;
    size_t limit;
    const char* message;
  };
  for (const Case c : {Case{true, 150000, "Error writing to library."}, Case{true, 20, "Error writing to library."},
                       Case{false, 300000, "\nError writing to file."}}) {
    SCOPED_TRACE(c.limit);
    Bytes first;
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      cxSetTransferThreads(threads);
      LimitedFile dst(c.limit);
      File src(c.compress ? plain : payload);
      messages_.clear();
      const int32_t r = c.compress ? cxTransfer(dst.f, src.f, kCxModeCompress, static_cast<int32_t>(plain.size()), 1)
                                   : cxTransfer(dst.f, src.f, kCxModeExpand, kCxLengthFromSource, 1);
      expectFailure(r, c.message);
      EXPECT_LE(dst.data.size(), c.limit);
      const Bytes& whole = c.compress ? payload : plain;
      // Past the u32 field, dst holds a prefix of what a success writes.
      ASSERT_GE(dst.data.size(), 4u);
      const auto mismatch = std::mismatch(dst.data.begin() + 4, dst.data.end(), whole.begin() + (c.compress ? 4 : 0));
      EXPECT_EQ(mismatch.first, dst.data.end())
          << "at " << (mismatch.first - dst.data.begin()) << " of " << dst.data.size();
      if (threads == 1)
        first = dst.data;
      else
        EXPECT_EQ(dst.data, first);
    }
  }
}

}  // namespace
