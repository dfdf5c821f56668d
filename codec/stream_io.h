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
inline bool readU16(uint16_t& v) { return getU16(&v, 1, input()) == 1; }
inline bool readU32(uint32_t& v) { return getU32(&v, 1, input()) == 1; }
inline bool readF64(double& v) { return getF64(&v, 1, input()) == 1; }
inline bool readBytes(void* p, size_t n) {
  return n == 0 || getU8(static_cast<uint8_t*>(p), n, input()) == n;
}

inline bool writeU8(uint8_t v) {
  FILE* f = output();
  return f != nullptr && putc_unlocked(v, f) != EOF;
}
inline bool writeU16(uint16_t v) { return putU16(&v, 1, output()) == 1; }
inline bool writeU32(uint32_t v) { return putU32(&v, 1, output()) == 1; }
inline bool writeF64(double v) { return putF64(&v, 1, output()) == 1; }
inline bool writeBytes(const void* p, size_t n) {
  return n == 0 || putU8(static_cast<const uint8_t*>(p), n, output()) == n;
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
