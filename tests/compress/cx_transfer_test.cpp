// Payload framing: chunking, length fields, the three modes, and every
// failure with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cad/session.h"
#include "compress/cx.h"
#include "compress/cx_reference.h"
#include "compress/cx_transfer.h"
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
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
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
    EXPECT_EQ(cxTransfer(out.f, in.f, kCxModeExpand, kCxLengthFromSource, 1),
              static_cast<int32_t>(payload.size() - 4));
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
  for (const Case c : {Case{1, 16384}, Case{5000, 16384}, Case{16084, 16384}, Case{16085, 16385},
                       Case{30000, 30300}, Case{47700, 48000}, Case{48000, 48000}, Case{48001, 48000},
                       Case{120000, 48000}}) {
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

}  // namespace
