// Byte layout of a library file and the primitives that read and write it.
//
// Every number in a library or work file is little-endian, whatever the
// machine. Offsets are absolute 32-bit file positions; 0 means "none".
//
// File layout:
//   0   34 bytes  signature ("VEK", two version digits, title, 0x1A)
//   34  35 bytes  directory: 7 entries of (letter u8, head offset u32)
//   69  ...       records, in the order they were appended
#ifndef VEKMAR_LIBRARY_FILE_LAYOUT_H
#define VEKMAR_LIBRARY_FILE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- Primitives: (buffer, count, file) -> number of items transferred ------
size_t getU8(uint8_t* buffer, size_t count, FILE* file);
size_t putU8(const uint8_t* buffer, size_t count, FILE* file);
size_t getU16(uint16_t* buffer, size_t count, FILE* file);
size_t putU16(const uint16_t* buffer, size_t count, FILE* file);
size_t getU32(uint32_t* buffer, size_t count, FILE* file);
size_t putU32(const uint32_t* buffer, size_t count, FILE* file);
size_t getF64(double* buffer, size_t count, FILE* file);
size_t putF64(const double* buffer, size_t count, FILE* file);

// The same little-endian forms in memory.
inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void storeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t loadU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline void storeU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 16-bit hash of block names and passwords. Each byte counts as a signed
// 8-bit value (0xE9 is folded in as 0xFFE9) on every platform.
uint16_t nameHash(const char* text);

// ---- Signature and directory ------------------------------------------------
constexpr size_t kSignatureSize = 34;
constexpr const char kSignatureTag[] = "VEK";
constexpr const char kSignatureTitle[] = "Vekmar Symbol Library Format";  // 28 bytes
constexpr uint8_t kSignatureEnd = 0x1A;
constexpr int kWrittenFormatVersion = 40;
constexpr long kDirectoryPosition = 34;
constexpr int kDirectoryEntries = 7;
constexpr size_t kDirectoryEntrySize = 5;
constexpr long kFirstRecordPosition = 69;
constexpr const char kDirectoryLetters[] = "BLTSDIM";
constexpr size_t kMaxNameLength = 127;
// Offsets are 32-bit: a library can never grow past this many bytes.
constexpr uint64_t kMaxLibrarySize = 0xFFFFFFFFull;

enum DirectoryIndex {
  kDirBlocks = 0,
  kDirLayers = 1,
  kDirLinetypes = 2,
  kDirStyles = 3,
  kDirDependencies = 4,
  kDirIndex = 5,
  kDirMisc = 6
};

// The 34 signature bytes written into a new library.
void buildSignature(uint8_t out[kSignatureSize]);

// ---- DJ types -----------------------------------------------------------------
// (Named kType... so as not to clash with the record list's kDj... codes.)
enum LibraryType : uint8_t {
  kTypeLinetype = 4,
  kTypeLayer = 5,
  kTypeStyle = 6,
  kTypeBlock = 9,
  kTypePrototype = 16,
  kTypeDependency = 17,
  kTypeBlockIndex = 18,
  kTypeSetting = 19,
  kTypeApplication = 20
};
// The largest DJ type a dependency entry may carry.
constexpr uint8_t kMaxDependencyEntryType = 21;

// Block attributes byte.
enum : uint8_t { kAttrPassword = 1, kAttrDeleted = 2 };

// ---- Format versions --------------------------------------------------------
// Version from the two digit bytes of the signature; -1 when not digits.
int formatVersionOf(const char digits[2]);
inline bool formatReadable(int v) { return v >= 20 && v <= 49; }
inline bool formatWritable(int v) { return v >= 40 && v <= 49; }
inline bool blockHasAttributes(int v) { return v >= 30; }
// Escape byte of entity type codes in the entity stream.
inline int entityEscapeCode(int v) { return v >= 40 ? 254 : 25; }

// ---- Counted names --------------------------------------------------------
// 1 read, 0 short read, -1 length byte above 127.
int readCountedName(FILE* file, std::string& name);
// 1 written, 0 write error or name too long.
int writeCountedName(FILE* file, const std::string& name);

// ---- Records ----------------------------------------------------------------
// Block record (DJ 9) up to its payload. Which fields exist depends on the
// format version (attributes) and the library kind (archive entry fields).
struct BlockRecord {
  uint8_t type = kTypeBlock;
  std::string name;
  uint8_t attributes = 0;
  uint32_t higherLink = 0;
  uint32_t lowerLink = 0;
  uint32_t sameHashLink = 0;
  uint32_t indexLink = 0;
  uint32_t dependencyOffset = 0;
  uint16_t passwordHash = 0;
  uint32_t prototypeOffset = 0;  // library kinds 0 and 1
  uint32_t entryDate = 0;        // library kind 2
  uint32_t originalSize = 0;     // library kind 2
  uint32_t storedSize = 0;       // library kind 2
};

// Positions inside a block record, relative to its start.
inline long blockAttributesPos(size_t nameLength) { return static_cast<long>(2 + nameLength); }
inline long blockLinksPos(size_t nameLength, int formatVersion) {
  return blockAttributesPos(nameLength) + (blockHasAttributes(formatVersion) ? 1 : 0);
}
// Position of the storedSize field of an archive entry (kind 2).
long blockStoredSizePos(const BlockRecord& r, int formatVersion);

// Reads from the record's DJ type byte up to the payload.
// 1 ok, 0 short read, -1 bad DJ type or name length.
int readBlockRecord(FILE* file, BlockRecord& r, int formatVersion, int libraryKind);
// Writes the same fields; 1 ok, 0 write error.
int writeBlockRecord(FILE* file, const BlockRecord& r, int formatVersion, int libraryKind);

// Table entry (4, 5, 6) and setting (19) records: header and nextLink.
struct ChainRecord {
  uint8_t type = 0;
  std::string name;
  uint32_t nextLink = 0;
};
int readChainRecord(FILE* file, ChainRecord& r);  // 1, 0 short, -1 bad name length
int writeChainRecord(FILE* file, const ChainRecord& r);

// Dependency record (DJ 17) header; entries follow.
struct DependencyHeader {
  uint16_t count = 0;
  uint32_t nextLink = 0;
};
int readDependencyHeader(FILE* file, DependencyHeader& h);  // 1, 0 short, -1 not 17
int writeDependencyHeader(FILE* file, const DependencyHeader& h);

// Setting record written at creation: header, nextLink, count 1, value.
int writeSettingRecord(FILE* file, const char* name, uint32_t nextLink, uint8_t value);

#endif
