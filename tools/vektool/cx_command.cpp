// vektool cx: the compressor and the payload framing on standard input and
// output, for looking at streams and checking them by hand.
//
//   vektool cx compress [--level N] [--work BYTES]   raw stream of one buffer
//   vektool cx decompress --size N                   raw stream back to N bytes
//   vektool cx frame                                 plain bytes -> compressed payload
//   vektool cx unframe                               compressed payload -> plain bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compress/cx.h"
#include "library/cx_transfer.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/commands.h"

namespace {

constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;

int usage(const char* why) {
  std::fprintf(stderr,
               "vektool cx: %s\n"
               "usage: vektool cx compress [--level 1|2|3] [--work BYTES]\n"
               "       vektool cx decompress --size N\n"
               "       vektool cx frame\n"
               "       vektool cx unframe\n"
               "Reads standard input, writes standard output.\n",
               why);
  return kExitUsage;
}

// Reads all of stdin, at most `limit` bytes; false when there is more.
bool readInput(std::vector<uint8_t>& data, size_t limit) {
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
    data.insert(data.end(), block, block + got);
    if (data.size() > limit) return false;
  }
  return !std::ferror(stdin);
}

bool writeOutput(const uint8_t* data, size_t n) {
  return (n == 0 || std::fwrite(data, 1, n, stdout) == n) && std::fflush(stdout) == 0;
}

// Copies a file from its start to stdout.
bool copyToOutput(FILE* f) {
  if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0)
    if (!writeOutput(block, got)) return false;
  return !std::ferror(f);
}

bool parseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

const char* decodeError(int32_t code) {
  switch (code) {
    case kCxBadType: return "not a stream: coder type above 3";
    case kCxBadInLength: return "stream longer than 65000 bytes";
    case kCxSmallWork: return "work area too small";
    default: return "damaged stream";
  }
}

int runCompress(int argc, char** argv) {
  long level = 3;
  long work = -1;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--level" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 1, 3, level)) return usage("--level takes 1, 2 or 3");
    } else if (a == "--work" && i + 1 < argc) {
      if (!parseNumber(argv[++i], kCxMinCompressWork, kCxMaxCompressWork, work))
        return usage("--work takes 16384 to 65500 bytes");
    } else {
      return usage("unknown argument");
    }
  }
  std::vector<uint8_t> in;
  if (!readInput(in, kCxMaxLength)) {
    std::fprintf(stderr, "vektool cx: input longer than %u bytes (use cx frame for payloads)\n", kCxMaxLength);
    return kExitDamaged;
  }
  // By default the work size the framing would give a payload of this length,
  // so that the stream is the one a library stores.
  if (work < 0) work = static_cast<long>(cxTransferWorkSize(static_cast<uint32_t>(in.size())));
  std::vector<uint16_t> area(static_cast<size_t>(work) / 2 + 1);
  std::vector<uint8_t> out(kCxMaxLength + kCxOutSlack);
  const int32_t n = cxCompressWhole(static_cast<int16_t>(level), out.data(), in.data(),
                                    static_cast<uint16_t>(in.size()), area.data(), static_cast<uint16_t>(work));
  if (n < 0) return usage("bad level or work size");
  if (static_cast<size_t>(n) >= in.size())
    std::fprintf(stderr,
                 "vektool cx: the stream (%d bytes) is not shorter than the input (%zu bytes); "
                 "a library stores the input itself\n",
                 n, in.size());
  return writeOutput(out.data(), static_cast<size_t>(n)) ? 0 : kExitDamaged;
}

int runDecompress(int argc, char** argv) {
  long size = -1;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--size" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 65535, size)) return usage("--size takes 0 to 65535");
    } else {
      return usage("unknown argument");
    }
  }
  if (size < 0) return usage("decompress needs --size N");
  std::vector<uint8_t> in;
  if (!readInput(in, kCxMaxLength)) {
    std::fprintf(stderr, "vektool cx: %s\n", decodeError(kCxBadInLength));
    return kExitDamaged;
  }
  // One byte of room more than asked for tells a stream that holds more.
  const long limit = size < 65535 ? size + 1 : size;
  std::vector<uint8_t> out(static_cast<size_t>(limit));
  std::vector<uint16_t> area(kCxMinDecompressWork / 2);
  const int32_t r = cxDecompress(out.data(), static_cast<uint16_t>(limit), in.data(), static_cast<uint16_t>(in.size()),
                                 area.data(), kCxMinDecompressWork);
  if (r < 0) {
    std::fprintf(stderr, "vektool cx: %s (code %d)\n", decodeError(r), r);
    return kExitDamaged;
  }
  if (r != size) {
    std::fprintf(stderr, "vektool cx: the stream holds %s%d bytes, not %ld\n", r > size ? "more than " : "",
                 r > size ? static_cast<int>(size) : r, size);
    return kExitDamaged;
  }
  return writeOutput(out.data(), static_cast<size_t>(size)) ? 0 : kExitDamaged;
}

// cxTransfer between stdin (or a copy of it) and a temporary file, which is
// then written out: the length field is patched in place, so the
// destination must be seekable.
int runFraming(bool frame) {
  FILE* dst = std::tmpfile();
  FILE* src = frame ? std::tmpfile() : stdin;
  int status = kExitDamaged;
  if (!dst || !src) {
    std::fprintf(stderr, "vektool cx: cannot open a temporary file\n");
  } else {
    int32_t length = kCxLengthFromSource;
    bool ok = true;
    if (frame) {
      uint8_t block[65536];
      size_t got;
      uint64_t total = 0;
      while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
        total += got;
        if (std::fwrite(block, 1, got, src) != got || total > 0x7FFFFFFF) ok = false;
      }
      ok = ok && !std::ferror(stdin) && std::fflush(src) == 0 && std::fseek(src, 0, SEEK_SET) == 0;
      length = static_cast<int32_t>(total);
      if (!ok) std::fprintf(stderr, "vektool cx: cannot read the input\n");
    }
    if (ok) {
      gShell.errorCode = 0;
      const int32_t r = frame ? cxTransfer(dst, src, kCxModeCompress, length, 1)
                              : cxTransfer(dst, src, kCxModeExpand, kCxLengthFromSource, 0);
      if (r < 0) {
        std::fprintf(stderr, "\nvektool cx: %s failed\n", frame ? "framing" : "expanding");
      } else if (!copyToOutput(dst)) {
        std::fprintf(stderr, "vektool cx: cannot write the output\n");
      } else {
        status = 0;
      }
    }
  }
  if (dst) std::fclose(dst);
  if (src && src != stdin) std::fclose(src);
  return status;
}

}  // namespace

int runCx(int argc, char** argv) {
  // The library's messages go to stderr: stdout carries the data.
  setReportSink([](void*, const char* text) { std::fputs(text, stderr); }, nullptr);
  if (argc < 1) return usage("missing sub-command");
  const std::string_view what = argv[0];
  if (what == "compress") return runCompress(argc - 1, argv + 1);
  if (what == "decompress") return runDecompress(argc - 1, argv + 1);
  if (what == "frame" || what == "unframe") {
    if (argc > 1) return usage("frame and unframe take no arguments");
    return runFraming(what == "frame");
  }
  return usage("unknown sub-command");
}
