#include "library/file_layout.h"

#include <cstring>

namespace {

// Items are converted through a small stack buffer so that any count works
// without allocation; the answer counts whole items only.
template <typename T, size_t W, typename Decode>
size_t readItems(T* out, size_t count, FILE* file, Decode decode) {
  if (file == nullptr || out == nullptr) return 0;
  uint8_t raw[W * 256];
  size_t done = 0;
  while (done < count) {
    size_t n = count - done < 256 ? count - done : 256;
    size_t got = std::fread(raw, W, n, file);
    for (size_t i = 0; i < got; ++i) out[done + i] = decode(raw + i * W);
    done += got;
    if (got < n) break;
  }
  return done;
}

template <typename T, size_t W, typename Encode>
size_t writeItems(const T* in, size_t count, FILE* file, Encode encode) {
  if (file == nullptr || in == nullptr) return 0;
  uint8_t raw[W * 256];
  size_t done = 0;
  while (done < count) {
    size_t n = count - done < 256 ? count - done : 256;
    for (size_t i = 0; i < n; ++i) encode(raw + i * W, in[done + i]);
    size_t put = std::fwrite(raw, W, n, file);
    done += put;
    if (put < n) break;
  }
  return done;
}

}  // namespace

size_t getU8(uint8_t* buffer, size_t count, FILE* file) {
  if (file == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, 1, count, file);
}

size_t putU8(const uint8_t* buffer, size_t count, FILE* file) {
  if (file == nullptr || buffer == nullptr) return 0;
  return std::fwrite(buffer, 1, count, file);
}

size_t getU16(uint16_t* buffer, size_t count, FILE* file) {
  return readItems<uint16_t, 2>(buffer, count, file, [](const uint8_t* p) { return loadU16(p); });
}

size_t putU16(const uint16_t* buffer, size_t count, FILE* file) {
  return writeItems<uint16_t, 2>(buffer, count, file, [](uint8_t* p, uint16_t v) { storeU16(p, v); });
}

size_t getU32(uint32_t* buffer, size_t count, FILE* file) {
  return readItems<uint32_t, 4>(buffer, count, file, [](const uint8_t* p) { return loadU32(p); });
}

size_t putU32(const uint32_t* buffer, size_t count, FILE* file) {
  return writeItems<uint32_t, 4>(buffer, count, file, [](uint8_t* p, uint32_t v) { storeU32(p, v); });
}

size_t getF64(double* buffer, size_t count, FILE* file) {
  return readItems<double, 8>(buffer, count, file, [](const uint8_t* p) {
    uint64_t bits = loadU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  });
}

size_t putF64(const double* buffer, size_t count, FILE* file) {
  return writeItems<double, 8>(buffer, count, file, [](uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    storeU64(p, bits);
  });
}

uint16_t nameHash(const char* text) {
  uint16_t h = 0xACAD;
  if (text == nullptr) return h;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    // Sign-extend explicitly: plain char is unsigned on some targets.
    uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(*p)));
    h = static_cast<uint16_t>(h ^ v);
    h = static_cast<uint16_t>((h << 1) | (h >> 15));
  }
  return h;
}

void buildSignature(uint8_t out[kSignatureSize]) {
  std::memcpy(out, kSignatureTag, 3);
  out[3] = static_cast<uint8_t>('0' + kWrittenFormatVersion / 10);
  out[4] = static_cast<uint8_t>('0' + kWrittenFormatVersion % 10);
  std::memcpy(out + 5, kSignatureTitle, 28);
  out[33] = kSignatureEnd;
}

int formatVersionOf(const char digits[2]) {
  if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return -1;
  return 10 * (digits[0] - '0') + (digits[1] - '0');
}

int readCountedName(FILE* file, std::string& name) {
  uint8_t len = 0;
  if (getU8(&len, 1, file) != 1) return 0;
  if (len > kMaxNameLength) return -1;
  char buf[kMaxNameLength];
  if (len > 0 && std::fread(buf, 1, len, file) != len) return 0;
  name.assign(buf, len);
  return 1;
}

int writeCountedName(FILE* file, const std::string& name) {
  if (name.size() > kMaxNameLength) return 0;
  uint8_t len = static_cast<uint8_t>(name.size());
  if (putU8(&len, 1, file) != 1) return 0;
  if (len > 0 && std::fwrite(name.data(), 1, len, file) != len) return 0;
  return 1;
}

long blockStoredSizePos(const BlockRecord& r, int formatVersion) {
  long pos = blockLinksPos(r.name.size(), formatVersion) + 5 * 4;
  if (blockHasAttributes(formatVersion) && (r.attributes & kAttrPassword)) pos += 2;
  return pos + 8;  // past entryDate and originalSize
}

int readBlockRecord(FILE* file, BlockRecord& r, int formatVersion, int libraryKind) {
  r = BlockRecord{};
  if (getU8(&r.type, 1, file) != 1) return 0;
  if (r.type != kTypeBlock) return -1;
  int n = readCountedName(file, r.name);
  if (n <= 0) return n;
  if (blockHasAttributes(formatVersion) && getU8(&r.attributes, 1, file) != 1) return 0;
  uint32_t f[5];
  if (getU32(f, 5, file) != 5) return 0;
  r.higherLink = f[0];
  r.lowerLink = f[1];
  r.sameHashLink = f[2];
  r.indexLink = f[3];
  r.dependencyOffset = f[4];
  if ((r.attributes & kAttrPassword) && getU16(&r.passwordHash, 1, file) != 1) return 0;
  if (libraryKind == 2) {
    uint32_t e[3];
    if (getU32(e, 3, file) != 3) return 0;
    r.entryDate = e[0];
    r.originalSize = e[1];
    r.storedSize = e[2];
  } else if (getU32(&r.prototypeOffset, 1, file) != 1) {
    return 0;
  }
  return 1;
}

int writeBlockRecord(FILE* file, const BlockRecord& r, int formatVersion, int libraryKind) {
  uint8_t type = kTypeBlock;
  if (putU8(&type, 1, file) != 1 || !writeCountedName(file, r.name)) return 0;
  bool attrs = blockHasAttributes(formatVersion);
  if (attrs && putU8(&r.attributes, 1, file) != 1) return 0;
  uint32_t f[5] = {r.higherLink, r.lowerLink, r.sameHashLink, r.indexLink, r.dependencyOffset};
  if (putU32(f, 5, file) != 5) return 0;
  if (attrs && (r.attributes & kAttrPassword) && putU16(&r.passwordHash, 1, file) != 1) return 0;
  if (libraryKind == 2) {
    uint32_t e[3] = {r.entryDate, r.originalSize, r.storedSize};
    if (putU32(e, 3, file) != 3) return 0;
  } else if (putU32(&r.prototypeOffset, 1, file) != 1) {
    return 0;
  }
  return 1;
}

int readChainRecord(FILE* file, ChainRecord& r) {
  r = ChainRecord{};
  if (getU8(&r.type, 1, file) != 1) return 0;
  int n = readCountedName(file, r.name);
  if (n <= 0) return n;
  return getU32(&r.nextLink, 1, file) == 1 ? 1 : 0;
}

int writeChainRecord(FILE* file, const ChainRecord& r) {
  if (putU8(&r.type, 1, file) != 1 || !writeCountedName(file, r.name)) return 0;
  return putU32(&r.nextLink, 1, file) == 1 ? 1 : 0;
}

int readDependencyHeader(FILE* file, DependencyHeader& h) {
  h = DependencyHeader{};
  uint8_t type = 0;
  if (getU8(&type, 1, file) != 1) return 0;
  if (type != kTypeDependency) return -1;
  if (getU16(&h.count, 1, file) != 1 || getU32(&h.nextLink, 1, file) != 1) return 0;
  return 1;
}

int writeDependencyHeader(FILE* file, const DependencyHeader& h) {
  uint8_t type = kTypeDependency;
  if (putU8(&type, 1, file) != 1) return 0;
  if (putU16(&h.count, 1, file) != 1 || putU32(&h.nextLink, 1, file) != 1) return 0;
  return 1;
}

int writeSettingRecord(FILE* file, const char* name, uint32_t nextLink, uint8_t value) {
  ChainRecord r;
  r.type = kTypeSetting;
  r.name = name;
  r.nextLink = nextLink;
  uint8_t count = 1;
  if (!writeChainRecord(file, r)) return 0;
  if (putU8(&count, 1, file) != 1 || putU8(&value, 1, file) != 1) return 0;
  return 1;
}
