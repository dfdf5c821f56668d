// Reading a library at absolute positions through its descriptor.
//
// A walk over linked records (the block tree, the table and dependency
// chains) jumps from record to record; through the stream every jump is a
// seek that empties the stream's buffer and the next read refills all of
// it. Here a jump costs one small read, and the stream's position and buffer
// are left alone. The stream must be flushed first, so that what it has
// written is in the file.
#ifndef VEKMAR_LIBRARY_POSITION_READER_H
#define VEKMAR_LIBRARY_POSITION_READER_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "library/file_layout.h"

class PositionReader {
 public:
  explicit PositionReader(FILE* stream) : fd_(::fileno(stream)) {}

  // The n bytes at `position`; false when the file ends before them.
  bool read(uint64_t position, void* out, size_t n) {
    if (position < start_ || position - start_ > filled_ || n > filled_ - (position - start_)) {
      if (n > sizeof buffer_ || fd_ < 0) return false;
      ssize_t got = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(position));
      if (got < 0) return false;
      start_ = position;
      filled_ = static_cast<size_t>(got);
      if (n > filled_) return false;
    }
    std::memcpy(out, buffer_ + (position - start_), n);
    return true;
  }
  bool u8(uint64_t position, uint8_t& v) { return read(position, &v, 1); }
  bool u16(uint64_t position, uint16_t& v) {
    uint8_t b[2];
    if (!read(position, b, 2)) return false;
    v = loadU16(b);
    return true;
  }
  bool u32(uint64_t position, uint32_t& v) {
    uint8_t b[4];
    if (!read(position, b, 4)) return false;
    v = loadU32(b);
    return true;
  }

 private:
  int fd_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
  uint8_t buffer_[512];
};

#endif
