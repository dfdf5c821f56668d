// A library file read byte by byte into memory, for the commands that must
// look at every record (check, compact, catalog) without trusting any link:
// each record is parsed where a link or the file order says one starts, and
// every read is bounded by the file's length.
#ifndef VEKMAR_TOOLS_VEKTOOL_LIBRARY_SCAN_H
#define VEKMAR_TOOLS_VEKTOOL_LIBRARY_SCAN_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library/file_layout.h"

// One record as parsed from the bytes at its offset.
struct ScannedRecord {
  uint64_t offset = 0;
  uint8_t type = 0;
  std::string name;  // empty for dependency records
  // Blocks.
  uint8_t attributes = 0;
  uint32_t links[3] = {0, 0, 0};  // higher, lower, same hash
  uint32_t indexLink = 0;
  uint32_t dependencyOffset = 0;
  uint16_t passwordHash = 0;
  uint32_t prototypeOffset = 0;
  uint32_t entryDate = 0, originalSize = 0, storedSize = 0;  // library kind 2
  // Table entries, dependency and setting records.
  uint32_t nextLink = 0;
  std::vector<std::pair<uint8_t, std::string>> entries;  // dependency record
  std::vector<uint8_t> settingValue;                     // setting with count > 0
  // Where the payload (blocks: compressed, table entries: raw body; a
  // setting of count 0: raw data) starts, after its u32 length.
  uint64_t payloadPosition = 0;
  uint32_t payloadLength = 0;
  uint64_t end = 0;  // first byte after the record
};

// The plain bytes of a compressed payload, or an explanation of why not.
struct PlainStream {
  bool ok = false;
  std::vector<uint8_t> bytes;
  std::string problem;
  uint64_t problemOffset = 0;
};

struct LibraryScan {
  std::vector<uint8_t> bytes;
  int version = 0;
  int kind = 0;
  uint32_t directory[kDirectoryEntries] = {};
  uint8_t letters[kDirectoryEntries] = {};
  std::map<std::string, std::vector<uint8_t>> settings;  // name -> value, newest record of a name

  // Parses the record at offset. false with a reason (and the offset of the
  // byte that did not fit) when it does not parse.
  bool parseAt(uint64_t offset, ScannedRecord& r, std::string& problem, uint64_t& at) const;
  // The whole payload of a block decompressed chunk by chunk.
  PlainStream plainPayload(const ScannedRecord& block) const;
  // The raw payload bytes of a table entry or of a count-0 setting.
  std::vector<uint8_t> rawPayload(const ScannedRecord& r) const;
};

enum class ScanStatus { kOk, kUnreadable, kNotALibrary };

// Reads the file, its signature, directory and the setting chain (as far as
// it parses). kUnreadable: no such file or a read error; kNotALibrary: too
// short, no "VEK" tag or a version that cannot be read. `message` explains.
ScanStatus scanLibrary(const std::string& path, LibraryScan& scan, std::string& message);

// The block records reached from the 'I' entry, newest first, as far as the
// chain parses (each link must point back to an older record).
std::vector<ScannedRecord> blockIndex(const LibraryScan& scan);

// The newest record of each name of a table chain (directory entry 1..3).
std::map<std::string, ScannedRecord> tableEntries(const LibraryScan& scan, int directoryEntry);

// The block records the tree reaches, by name (the one search finds).
std::map<std::string, ScannedRecord> treeBlocks(const LibraryScan& scan);

#endif
