// Reading a library file into memory and parsing its records where they are
// said to start; see library_scan.h.
#include "tools/vektool/library_scan.h"

#include <cstdio>
#include <set>

#include "compress/cx.h"
#include "library/cx_transfer.h"

namespace {

struct Cursor {
  const std::vector<uint8_t>& bytes;
  uint64_t pos;
  bool ok = true;
  std::string problem;
  uint64_t failedAt = 0;

  Cursor(const std::vector<uint8_t>& b, uint64_t p) : bytes(b), pos(p) {}
  bool fail(const std::string& why) {
    if (ok) {
      ok = false;
      problem = why;
      failedAt = pos;
    }
    return false;
  }
  bool has(uint64_t n) { return ok && pos <= bytes.size() && bytes.size() - pos >= n; }
  uint8_t u8() {
    if (!has(1)) return fail("the record runs past the end of the file"), 0;
    return bytes[pos++];
  }
  uint16_t u16() {
    if (!has(2)) return fail("the record runs past the end of the file"), 0;
    uint16_t v = loadU16(&bytes[pos]);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    if (!has(4)) return fail("the record runs past the end of the file"), 0;
    uint32_t v = loadU32(&bytes[pos]);
    pos += 4;
    return v;
  }
  std::string name() {
    const uint64_t at = pos;
    uint8_t n = u8();
    if (!ok) return {};
    if (n > kMaxNameLength) {
      pos = at;
      return fail("name length " + std::to_string(n) + " above 127"), std::string();
    }
    if (!has(n)) return fail("the name runs past the end of the file"), std::string();
    std::string s(reinterpret_cast<const char*>(&bytes[pos]), n);
    pos += n;
    return s;
  }
  // A u32 length, then that many bytes: answers where they start.
  uint64_t sized(uint32_t& length) {
    length = u32();
    const uint64_t start = pos;
    if (ok && !has(length)) {
      pos = start - 4;
      fail("a payload of " + std::to_string(length) + " bytes runs past the end of the file");
      return start;
    }
    pos += length;
    return start;
  }
};

}  // namespace

bool LibraryScan::parseAt(uint64_t offset, ScannedRecord& r, std::string& problem, uint64_t& at) const {
  r = ScannedRecord();
  r.offset = offset;
  if (offset < static_cast<uint64_t>(kFirstRecordPosition) || offset >= bytes.size()) {
    problem = offset >= bytes.size() ? "points past the end of the file" : "points into the file header";
    at = offset;
    return false;
  }
  Cursor c{bytes, offset};
  r.type = c.u8();
  switch (r.type) {
    case kTypeBlock:
      r.name = c.name();
      if (blockHasAttributes(version)) r.attributes = c.u8();
      for (uint32_t& l : r.links) l = c.u32();
      r.indexLink = c.u32();
      r.dependencyOffset = c.u32();
      if (r.attributes & kAttrPassword) r.passwordHash = c.u16();
      if (kind == 2) {
        r.entryDate = c.u32();
        r.originalSize = c.u32();
        r.storedSize = c.u32();
      } else {
        r.prototypeOffset = c.u32();
      }
      r.payloadPosition = c.sized(r.payloadLength);
      break;
    case kTypeLinetype:
    case kTypeLayer:
    case kTypeStyle:
      r.name = c.name();
      r.nextLink = c.u32();
      r.payloadPosition = c.sized(r.payloadLength);
      break;
    case kTypeDependency: {
      const uint16_t count = c.u16();
      r.nextLink = c.u32();
      for (unsigned i = 0; i < count && c.ok; ++i) {
        const uint64_t entryAt = c.pos;
        const uint8_t type = c.u8();
        if (c.ok && type > kMaxDependencyEntryType) {
          c.pos = entryAt;
          c.fail("dependency entry " + std::to_string(i) + " has DJ type " + std::to_string(type));
          break;
        }
        std::string n = c.name();
        if (kind != 0) {
          c.u32();
          const uint8_t children = c.u8();
          if (children != 255)
            for (unsigned k = 0; k < children && c.ok; ++k) c.name();
        }
        r.entries.emplace_back(type, std::move(n));
      }
      break;
    }
    case kTypeSetting: {
      r.name = c.name();
      r.nextLink = c.u32();
      const uint8_t count = c.u8();
      if (count == 0) {
        r.payloadPosition = c.sized(r.payloadLength);
      } else if (c.has(count)) {
        r.settingValue.assign(bytes.begin() + static_cast<long>(c.pos),
                              bytes.begin() + static_cast<long>(c.pos + count));
        c.pos += count;
      } else {
        c.fail("the setting's value runs past the end of the file");
      }
      break;
    }
    default:
      if (c.ok) {
        c.pos = offset;
        c.fail("no record starts here (DJ type " + std::to_string(r.type) + ")");
      }
      break;
  }
  r.end = c.pos;
  if (!c.ok) {
    problem = c.problem;
    at = c.failedAt;
    return false;
  }
  return true;
}

PlainStream LibraryScan::plainPayload(const ScannedRecord& block) const {
  PlainStream out;
  uint64_t pos = block.payloadPosition;
  const uint64_t end = block.payloadPosition + block.payloadLength;
  if (end > bytes.size()) {
    out.problem = "the payload runs past the end of the file";
    out.problemOffset = block.payloadPosition;
    return out;
  }
  std::vector<uint16_t> work(kCxMinDecompressWork / 2 + 64);
  std::vector<uint8_t> chunk;
  int index = 0;
  while (pos < end) {
    auto fail = [&](const std::string& why) {
      out.problem = "chunk " + std::to_string(index) + ": " + why;
      out.problemOffset = pos;
      return out;
    };
    if (end - pos < 4) return fail("its header runs past the end of the payload");
    const uint16_t plain = loadU16(&bytes[pos]);
    const uint16_t coded = loadU16(&bytes[pos + 2]);
    if (coded > plain)
      return fail("coded length " + std::to_string(coded) + " above plain length " + std::to_string(plain));
    if (plain > kCxChunkSize) return fail("plain length " + std::to_string(plain) + " above 48000");
    if (end - pos - 4 < coded) return fail(std::to_string(coded) + " coded bytes run past the end of the payload");
    const uint8_t* data = &bytes[pos + 4];
    if (coded == plain) {
      out.bytes.insert(out.bytes.end(), data, data + plain);
    } else {
      chunk.assign(plain + kCxOutSlack, 0);
      // Room for one byte more than the chunk claims, so that a stream
      // that runs on past its plain length is caught rather than cut.
      const int32_t n =
          cxDecompress(chunk.data(), static_cast<uint16_t>(plain + 1), data, coded, work.data(), kCxMinDecompressWork);
      if (n != plain)
        return fail("decompresses to " +
                    (n < 0       ? std::string("nothing (malformed stream)")
                     : n > plain ? "more bytes"
                                 : std::to_string(n) + " bytes") +
                    " instead of " + std::to_string(plain));
      out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + plain);
    }
    pos += 4u + coded;
    ++index;
  }
  out.ok = true;
  return out;
}

std::vector<uint8_t> LibraryScan::rawPayload(const ScannedRecord& r) const {
  if (r.payloadPosition + r.payloadLength > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(r.payloadPosition),
                              bytes.begin() + static_cast<long>(r.payloadPosition + r.payloadLength));
}

ScanStatus scanLibrary(const std::string& path, LibraryScan& scan, std::string& message) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    message = "cannot open " + path;
    return ScanStatus::kUnreadable;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) scan.bytes.insert(scan.bytes.end(), buf, buf + n);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    message = "cannot read " + path;
    return ScanStatus::kUnreadable;
  }
  const std::vector<uint8_t>& b = scan.bytes;
  if (b.size() < 5 || b[0] != 'V' || b[1] != 'E' || b[2] != 'K') {
    message = path + " is not a library file";
    return ScanStatus::kNotALibrary;
  }
  const char digits[2] = {static_cast<char>(b[3]), static_cast<char>(b[4])};
  scan.version = formatVersionOf(digits);
  if (!formatReadable(scan.version)) {
    message = path + ": format version \"" + std::string(b.begin(), b.begin() + 5) + "\" cannot be read";
    return ScanStatus::kNotALibrary;
  }
  if (b.size() < static_cast<size_t>(kFirstRecordPosition)) {
    message = path + " is too short to hold a directory (" + std::to_string(b.size()) + " bytes)";
    return ScanStatus::kNotALibrary;
  }
  for (int i = 0; i < kDirectoryEntries; ++i) {
    scan.letters[i] = b[kDirectoryPosition + i * kDirectoryEntrySize];
    scan.directory[i] = loadU32(&b[kDirectoryPosition + i * kDirectoryEntrySize + 1]);
  }
  // Settings first: the library kind decides the layout of block records.
  uint64_t offset = scan.directory[kDirMisc];
  uint64_t limit = UINT64_MAX;
  while (offset != 0 && offset < limit) {
    ScannedRecord r;
    std::string problem;
    uint64_t at;
    if (!scan.parseAt(offset, r, problem, at) || r.type != kTypeSetting) break;
    if (!scan.settings.count(r.name)) scan.settings[r.name] = r.settingValue;
    limit = offset;
    offset = r.nextLink;
  }
  auto kindSetting = scan.settings.find("L");
  if (kindSetting != scan.settings.end() && kindSetting->second.size() == 1) scan.kind = kindSetting->second[0];
  return ScanStatus::kOk;
}

std::vector<ScannedRecord> blockIndex(const LibraryScan& scan) {
  std::vector<ScannedRecord> out;
  uint64_t offset = scan.directory[kDirIndex], limit = UINT64_MAX;
  while (offset != 0 && offset < limit) {
    ScannedRecord r;
    std::string problem;
    uint64_t at;
    if (!scan.parseAt(offset, r, problem, at) || r.type != kTypeBlock) break;
    out.push_back(r);
    limit = offset;
    offset = r.indexLink;
  }
  return out;
}

std::map<std::string, ScannedRecord> tableEntries(const LibraryScan& scan, int directoryEntry) {
  std::map<std::string, ScannedRecord> out;
  uint64_t offset = scan.directory[directoryEntry], limit = UINT64_MAX;
  while (offset != 0 && offset < limit) {
    ScannedRecord r;
    std::string problem;
    uint64_t at;
    if (!scan.parseAt(offset, r, problem, at)) break;
    out.emplace(r.name, r);
    limit = offset;
    offset = r.nextLink;
  }
  return out;
}

std::map<std::string, ScannedRecord> treeBlocks(const LibraryScan& scan) {
  std::map<std::string, ScannedRecord> out;
  std::set<uint64_t> seen;
  std::vector<uint64_t> pending{scan.directory[kDirBlocks]};
  while (!pending.empty()) {
    const uint64_t offset = pending.back();
    pending.pop_back();
    if (offset == 0 || !seen.insert(offset).second) continue;
    ScannedRecord r;
    std::string problem;
    uint64_t at;
    if (!scan.parseAt(offset, r, problem, at) || r.type != kTypeBlock) continue;
    for (uint32_t l : r.links) pending.push_back(l);
    out.emplace(r.name, r);
  }
  return out;
}
