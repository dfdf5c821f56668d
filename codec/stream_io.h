// Byte access of the codec to its stream (private to codec/).
//
// Output always goes to the open library's work file. Input comes from the
// work file too, except while a prototype stream primes the caches: then it
// comes from the file named by gStreamInput.
#ifndef VEKMAR_CODEC_STREAM_IO_H
#define VEKMAR_CODEC_STREAM_IO_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "library/file_layout.h"
#include "library/open_library.h"

namespace codec_io {

extern FILE* gStreamInput;  // none: the work file

inline FILE* input() { return gStreamInput ? gStreamInput : gLibrary.workFile; }
inline FILE* output() { return gLibrary.workFile; }

// Single bytes are most of what the codec reads and writes, one call per
// byte; the stream is only ever used by the thread that codes, so the byte
// calls skip the stream lock.
inline bool readU8(uint8_t& v) {
  FILE* f = input();
  const int c = f != nullptr ? getc_unlocked(f) : EOF;
  v = c == EOF ? 0 : static_cast<uint8_t>(c);
  return c != EOF;
}
// Values of a few bytes go byte by byte as well (little-endian, as the
// file layout's readers and writers have them); longer runs in one call.
constexpr size_t kByteByByte = 8;

// A failed read leaves what it did not read zero, as readU8 does, so that
// a caller on its way to the message never works with unset bytes.
inline bool readSmall(uint8_t* p, size_t n) {
  FILE* f = input();
  size_t i = 0;
  if (f != nullptr) {
    for (; i < n; ++i) {
      const int c = getc_unlocked(f);
      if (c == EOF) break;
      p[i] = static_cast<uint8_t>(c);
    }
  }
  if (i == n) return true;
  std::memset(p + i, 0, n - i);
  return false;
}
inline bool readU16(uint16_t& v) {
  uint8_t b[2];
  const bool ok = readSmall(b, 2);
  v = loadU16(b);
  return ok;
}
inline bool readU32(uint32_t& v) {
  uint8_t b[4];
  const bool ok = readSmall(b, 4);
  v = loadU32(b);
  return ok;
}
inline bool readF64(double& v) {
  uint8_t b[8];
  const bool ok = readSmall(b, 8);
  const uint64_t bits = loadU64(b);
  std::memcpy(&v, &bits, sizeof v);
  return ok;
}
inline bool readBytes(void* p, size_t n) {
  if (n <= kByteByByte) return readSmall(static_cast<uint8_t*>(p), n);
  return getU8(static_cast<uint8_t*>(p), n, input()) == n;
}

inline bool writeSmall(const uint8_t* p, size_t n) {
  FILE* f = output();
  if (f == nullptr) return false;
  for (size_t i = 0; i < n; ++i)
    if (putc_unlocked(p[i], f) == EOF) return false;
  return true;
}
inline bool writeU8(uint8_t v) { return writeSmall(&v, 1); }
inline bool writeU16(uint16_t v) {
  uint8_t b[2];
  storeU16(b, v);
  return writeSmall(b, 2);
}
inline bool writeU32(uint32_t v) {
  uint8_t b[4];
  storeU32(b, v);
  return writeSmall(b, 4);
}
inline bool writeF64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t b[8];
  storeU64(b, bits);
  return writeSmall(b, 8);
}
inline bool writeBytes(const void* p, size_t n) {
  if (n <= kByteByByte) return writeSmall(static_cast<const uint8_t*>(p), n);
  return putU8(static_cast<const uint8_t*>(p), n, output()) == n;
}
inline bool outputFailed() { return output() == nullptr || std::ferror(output()) != 0; }

}  // namespace codec_io

// decodeReal that tells whether it succeeded (false after a message).
bool decodeRealChecked(int realType, double& value);

// Error report of the stream: the message, then the shared error flag.
void codecFail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif  // VEKMAR_CODEC_STREAM_IO_H
