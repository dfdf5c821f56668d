// A fresh host session, a private folder and hand-built library images for
// the library container tests.
#ifndef VEKMAR_TESTS_LIBRARY_FIXTURE_H
#define VEKMAR_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cad/session.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/state.h"
#include "support/temp_folder.h"

using Bytes = std::vector<uint8_t>;

// A library image in memory: signature, directory, then records appended.
struct Image {
  Bytes bytes;

  explicit Image(const char* version = "40") {
    uint8_t sig[kSignatureSize];
    buildSignature(sig);
    sig[3] = static_cast<uint8_t>(version[0]);
    sig[4] = static_cast<uint8_t>(version[1]);
    bytes.assign(sig, sig + kSignatureSize);
    for (int i = 0; i < kDirectoryEntries; ++i) {
      bytes.push_back(static_cast<uint8_t>(kDirectoryLetters[i]));
      u32(0);
    }
  }
  uint32_t end() const { return static_cast<uint32_t>(bytes.size()); }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void name(const std::string& n) {
    u8(static_cast<uint8_t>(n.size()));
    bytes.insert(bytes.end(), n.begin(), n.end());
  }
  uint32_t head(int entry) const { return loadU32(&bytes[kDirectoryPosition + 5 * entry + 1]); }
  void setHead(int entry, uint32_t offset) { storeU32(&bytes[kDirectoryPosition + 5 * entry + 1], offset); }
  void setLetter(int entry, char letter) { bytes[kDirectoryPosition + 5 * entry] = static_cast<uint8_t>(letter); }
  void patchU32(uint32_t at, uint32_t v) { storeU32(&bytes[at], v); }

  // A setting record pushed onto the 'M' chain.
  uint32_t setting(const std::string& n, uint8_t value, uint8_t count = 1) {
    uint32_t at = end();
    u8(kTypeSetting);
    name(n);
    u32(head(kDirMisc));
    u8(count);
    for (int i = 0; i < count; ++i) u8(value);
    setHead(kDirMisc, at);
    return at;
  }

  // A block record with an empty payload; the caller links it.
  uint32_t block(const std::string& n, uint8_t attributes = 0, uint32_t higher = 0, uint32_t lower = 0,
                 uint32_t same = 0, uint16_t password = 0, uint32_t prototype = 0) {
    uint32_t at = end();
    u8(kTypeBlock);
    name(n);
    u8(attributes);
    u32(higher);
    u32(lower);
    u32(same);
    u32(head(kDirIndex));
    u32(0);  // dependencies
    if (attributes & kAttrPassword) u16(password);
    u32(prototype);
    u32(0);  // payload length
    setHead(kDirIndex, at);
    return at;
  }
};

// What createLibrary writes with the default settings.
inline Image defaultImage() {
  Image img;
  img.setting("RBUF", 225);
  img.setting("C", 1);
  img.setting("R", 3);
  img.setting("L", 0);
  return img;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.setOutput([this](std::string_view text) { out.append(text); });
    ASSERT_TRUE(temp_.made());
    dir = temp_.str() + "/";
    gShell.cmdEcho = 1;
    gShell.errorCode = 0;
    gShell.passwordHash = 0;
    gShell.newLibrary = NewLibrarySettings{};
  }
  void TearDown() override { closeLibrary(1); }

  std::string write(const std::string& file, const Bytes& bytes) {
    std::string path = dir + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  Bytes read(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
  }
  bool closedAtOnce() const { return gLibrary.libraryFile == nullptr && gLibrary.workFile == nullptr; }

  // A record of `list` whose body is `body`, written at the end of the work file.
  static LibRecord* addWithBody(LibRecord** list, int type, const std::string& name, const std::string& body) {
    FILE* w = gLibrary.workFile;
    EXPECT_EQ(std::fseek(w, 0, SEEK_END), 0);
    LibRecord* r = addRecord(list, type, name, nullptr);
    r->offset = static_cast<int32_t>(std::ftell(w));
    r->length = static_cast<uint32_t>(body.size());
    std::fwrite(body.data(), 1, body.size(), w);
    return r;
  }

  cad::Session session_;
  std::string out;
  TempFolder temp_{"vektest"};
  std::string dir;
};

#endif
