// Shared set-up of the codec tests: a library configuration with a tmpfile()
// work file, captured host output, and small builders and comparers of
// entity lists.
#ifndef VEKMAR_TESTS_CODEC_CODEC_FIXTURE_H
#define VEKMAR_TESTS_CODEC_CODEC_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cad/session.h"
#include "codec/codec.h"
#include "host/host.h"
#include "library/open_library.h"
#include "shell/state.h"

namespace codec_test {

struct Settings {
  int dxfBuf = 3;
  int realLen = 8;
  bool fixed = false;
  int quant = 5;
  bool hasCompType = true;
  int realCount = 225;
  int version = 40;
};

inline std::string describe(const Settings& s) {
  std::ostringstream o;
  o << "DXFBUF " << s.dxfBuf << ", REALLEN " << s.realLen << ", fixed "
    << (s.fixed ? std::to_string(s.quant) : std::string("off")) << ", REALCOUNT " << s.realCount
    << (s.hasCompType ? "" : ", no C") << ", version " << s.version;
  return o.str();
}

// Item builders: every value on the host heap, as the host hands them out.
inline resbuf* item(int code) {
  resbuf* rb = acutNewRb(code);
  rb->rbnext = nullptr;
  std::memset(&rb->resval, 0, sizeof rb->resval);
  return rb;
}
inline resbuf* real(int code, double v) {
  resbuf* rb = item(code);
  rb->resval.rreal = v;
  return rb;
}
inline resbuf* point(int code, double x, double y, double z) {
  resbuf* rb = item(code);
  rb->resval.rpoint[0] = x;
  rb->resval.rpoint[1] = y;
  rb->resval.rpoint[2] = z;
  return rb;
}
inline resbuf* shortItem(int code, int v) {
  resbuf* rb = item(code);
  rb->resval.rint = static_cast<short>(v);
  return rb;
}
inline resbuf* longItem(int code, int32_t v) {
  resbuf* rb = item(code);
  rb->resval.rlong = v;
  return rb;
}
inline resbuf* text(int code, const std::string& s) {
  resbuf* rb = item(code);
  rb->resval.rstring = acad__strdup(s.c_str());
  return rb;
}
inline resbuf* binary(int code, const std::vector<uint8_t>& bytes) {
  resbuf* rb = item(code);
  rb->resval.rbinary.clen = static_cast<short>(bytes.size());
  rb->resval.rbinary.buf = static_cast<char*>(acad_malloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(rb->resval.rbinary.buf, bytes.data(), bytes.size());
  return rb;
}
inline resbuf* entityName(int code, int32_t a, int32_t b) {
  resbuf* rb = item(code);
  rb->resval.rlname[0] = a;
  rb->resval.rlname[1] = b;
  return rb;
}

inline resbuf* chain(std::initializer_list<resbuf*> items) {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  for (resbuf* rb : items) {
    if (tail)
      tail->rbnext = rb;
    else
      head = rb;
    tail = rb;
  }
  return head;
}

// A deep copy through the host calls only (independent of the code tested).
inline resbuf* copyChain(const resbuf* list) {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  for (; list; list = list->rbnext) {
    resbuf* rb = item(list->restype);
    const int kind = list->restype == 0 ? kKindString : valueKind(list->restype);
    if (kind == kKindString) {
      rb->resval.rstring = acad__strdup(list->resval.rstring ? list->resval.rstring : "");
    } else if (kind == kKindBinary) {
      const short n = list->resval.rbinary.clen;
      rb->resval.rbinary.clen = n;
      rb->resval.rbinary.buf = static_cast<char*>(acad_malloc(static_cast<size_t>(n > 0 ? n : 0) + 1));
      if (n > 0) std::memcpy(rb->resval.rbinary.buf, list->resval.rbinary.buf, static_cast<size_t>(n));
    } else {
      rb->resval = list->resval;
    }
    if (tail)
      tail->rbnext = rb;
    else
      head = rb;
    tail = rb;
  }
  return head;
}

inline std::string show(const resbuf* list) {
  std::ostringstream o;
  for (; list; list = list->rbnext) {
    const int kind = list->restype == 0 ? kKindString : valueKind(list->restype);
    o << "(" << list->restype << " . ";
    switch (kind) {
      case kKindString: o << '"' << (list->resval.rstring ? list->resval.rstring : "") << '"'; break;
      case kKindReal:
      case kKindAngle:
        o.precision(17);
        o << list->resval.rreal;
        break;
      case kKind2DPoint:
      case kKind3DPoint:
        o.precision(17);
        o << list->resval.rpoint[0] << " " << list->resval.rpoint[1] << " " << list->resval.rpoint[2];
        break;
      case kKindLong: o << list->resval.rlong; break;
      case kKindEntityName: o << "<" << list->resval.rlname[0] << "," << list->resval.rlname[1] << ">"; break;
      case kKindBinary: o << "binary " << list->resval.rbinary.clen; break;
      default: o << list->resval.rint;
    }
    o << ")";
  }
  return o.str();
}

// Exact equality of code and value.
inline bool sameList(const resbuf* a, const resbuf* b) {
  for (; a && b; a = a->rbnext, b = b->rbnext) {
    if (a->restype != b->restype) return false;
    const int kind = a->restype == 0 ? kKindString : valueKind(a->restype);
    switch (kind) {
      case kKindString:
        if (std::strcmp(a->resval.rstring ? a->resval.rstring : "", b->resval.rstring ? b->resval.rstring : ""))
          return false;
        break;
      case kKindReal:
      case kKindAngle:
        if (a->resval.rreal != b->resval.rreal) return false;
        break;
      case kKind2DPoint:
        for (int d = 0; d < 2; ++d)
          if (a->resval.rpoint[d] != b->resval.rpoint[d]) return false;
        break;
      case kKind3DPoint:
        for (int d = 0; d < 3; ++d)
          if (a->resval.rpoint[d] != b->resval.rpoint[d]) return false;
        break;
      case kKindLong:
        if (a->resval.rlong != b->resval.rlong) return false;
        break;
      case kKindEntityName:
        if (a->resval.rlname[0] != b->resval.rlname[0] || a->resval.rlname[1] != b->resval.rlname[1]) return false;
        break;
      case kKindBinary:
        if (a->resval.rbinary.clen != b->resval.rbinary.clen ||
            std::memcmp(a->resval.rbinary.buf, b->resval.rbinary.buf, static_cast<size_t>(a->resval.rbinary.clen)))
          return false;
        break;
      default:
        if (a->resval.rint != b->resval.rint) return false;
    }
  }
  return !a && !b;
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.setOutput([this](std::string_view t) { output_.append(t); });
    gShell.errorCode = 0;
    gShell.protoOffset = 0;
    gShell.protoFile = nullptr;
    gShell.skipDependencies = 1;
    gShell.progressEcho = 0;
    gShell.instanceTag = "1A2B";
    configure(Settings{});
  }
  void TearDown() override {
    resetCodec();
    if (gLibrary.workFile) std::fclose(gLibrary.workFile);
    gLibrary.workFile = nullptr;
    if (gShell.protoFile) std::fclose(gShell.protoFile);
    gShell.protoFile = nullptr;
    gShell.protoOffset = 0;
    gShell.errorCode = 0;
    gShell.skipDependencies = 0;
  }

  // A fresh, empty work file under these settings; the codec is reset.
  void configure(const Settings& s) {
    settings_ = s;
    if (gLibrary.workFile) std::fclose(gLibrary.workFile);
    gLibrary.workFile = std::tmpfile();
    ASSERT_NE(gLibrary.workFile, nullptr);
    gLibrary.formatVersion = static_cast<int16_t>(s.version);
    gLibrary.realCacheSize = static_cast<int16_t>(s.realCount);
    gShell.realCache.assign(static_cast<size_t>(s.realCount), 0.0);
    gLibrary.dxfBufCode = static_cast<int16_t>(s.dxfBuf);
    gLibrary.hasCompType = s.hasCompType;
    gLibrary.fixedPoint = s.fixed;
    gLibrary.quantExponent = static_cast<int16_t>(s.quant);
    gLibrary.quantScale = static_cast<int16_t>(1 << s.quant);
    gLibrary.libraryKind = 0;
    gLibrary.conversions = 0;
    gLibrary.limits = computeCodingLimits(s.realCount, s.hasCompType, s.dxfBuf);
    gShell.newLibrary.realLen = static_cast<int16_t>(s.realLen);
    gCodec.paperSpaceEntity = false;
    resetCodec();
  }

  // Everything written to the work file so far.
  std::vector<uint8_t> written() {
    FILE* f = gLibrary.workFile;
    std::fflush(f);
    const long end = (std::fseek(f, 0, SEEK_END), std::ftell(f));
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    std::fseek(f, 0, SEEK_SET);
    if (end > 0) {
      EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fseek(f, 0, SEEK_END);
    return bytes;
  }
  // Bytes written since `from`.
  std::vector<uint8_t> writtenSince(size_t from) {
    std::vector<uint8_t> all = written();
    return std::vector<uint8_t>(all.begin() + static_cast<long>(from), all.end());
  }
  size_t mark() { return written().size(); }

  // Replaces the work file's content by bytes and positions it for reading.
  void streamFrom(const std::vector<uint8_t>& bytes) {
    std::fclose(gLibrary.workFile);
    gLibrary.workFile = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), gLibrary.workFile);
    std::fseek(gLibrary.workFile, 0, SEEK_SET);
  }
  void rewindForReading() {
    std::fflush(gLibrary.workFile);
    std::fseek(gLibrary.workFile, 0, SEEK_SET);
  }

  cad::Session session_;
  std::string output_;
  Settings settings_;
};

}  // namespace codec_test

#endif  // VEKMAR_TESTS_CODEC_CODEC_FIXTURE_H
