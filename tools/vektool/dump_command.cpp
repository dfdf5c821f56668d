// vektool dump LIB: every record of a library file in file order, then the
// table chains as the directory reaches them. Reads the bytes itself, so a
// damaged file is shown up to the first byte that does not fit.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/file_layout.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"

namespace {

struct Reader {
  const std::vector<uint8_t>& bytes;
  uint64_t pos;
  bool ok = true;

  bool has(uint64_t n) const { return ok && pos <= bytes.size() && bytes.size() - pos >= n; }
  uint8_t u8() {
    if (!has(1)) return ok = false, 0;
    return bytes[pos++];
  }
  uint16_t u16() {
    if (!has(2)) return ok = false, 0;
    uint16_t v = loadU16(&bytes[pos]);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    if (!has(4)) return ok = false, 0;
    uint32_t v = loadU32(&bytes[pos]);
    pos += 4;
    return v;
  }
  std::string name() {
    uint8_t n = u8();
    if (!ok) return {};
    if (n > kMaxNameLength || !has(n)) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(&bytes[pos]), n);
    pos += n;
    return s;
  }
  void skip(uint64_t n) {
    if (!has(n)) {
      ok = false;
      return;
    }
    pos += n;
  }
};

const char* typeName(int t) {
  switch (t) {
    case kTypeLinetype: return "linetype";
    case kTypeLayer: return "layer";
    case kTypeStyle: return "style";
    case kTypeBlock: return "block";
    case kTypeDependency: return "dependencies";
    case kTypeSetting: return "setting";
    default: return "?";
  }
}

// Library kind from the "L" setting, found through the 'M' chain.
int libraryKindOf(const std::vector<uint8_t>& bytes, uint32_t misc) {
  uint64_t offset = misc, limit = bytes.size();
  while (offset != 0 && offset >= static_cast<uint64_t>(kFirstRecordPosition) && offset < limit) {
    Reader r{bytes, offset};
    uint8_t type = r.u8();
    std::string n = r.name();
    uint32_t next = r.u32();
    if (!r.ok || type != kTypeSetting) return 0;
    if (n == "L") {
      uint8_t count = r.u8();
      uint8_t v = r.u8();
      return r.ok && count == 1 ? v : 0;
    }
    limit = offset;
    offset = next;
  }
  return 0;
}

struct Dumped {
  int type;
  std::string name;
  uint32_t next = 0;  // nextLink or indexLink
  uint32_t links[3] = {0, 0, 0};
};

void printChain(const char* title, uint32_t head, const std::map<uint64_t, Dumped>& records) {
  std::printf("chain %s:", title);
  uint64_t offset = head, previous = UINT64_MAX;
  int shown = 0;
  while (offset != 0) {
    auto it = records.find(offset);
    if (it == records.end() || offset >= previous) {
      std::printf(" %llu(bad)", static_cast<unsigned long long>(offset));
      break;
    }
    std::printf(" %llu", static_cast<unsigned long long>(offset));
    if (++shown % 12 == 0) std::printf("\n     ");
    previous = offset;
    offset = it->second.next;
  }
  std::printf("\n");
}

void printTree(uint64_t offset, int depth, const char* how, const std::map<uint64_t, Dumped>& records,
               std::set<uint64_t>& seen) {
  if (offset == 0) return;
  std::printf("%*s%s %llu", depth * 2 + 2, "", how, static_cast<unsigned long long>(offset));
  auto it = records.find(offset);
  if (it == records.end() || it->second.type != kTypeBlock) {
    std::printf(" (not a block record)\n");
    return;
  }
  if (!seen.insert(offset).second) {
    std::printf(" (loop)\n");
    return;
  }
  const Dumped& d = it->second;
  std::printf(" %s hash=0x%04X\n", d.name.c_str(), nameHash(d.name.c_str()));
  if (depth > 200) return;
  printTree(d.links[0], depth + 1, "higher", records, seen);
  printTree(d.links[1], depth + 1, "lower", records, seen);
  printTree(d.links[2], depth + 1, "same", records, seen);
}

}  // namespace

int runDump(int argc, char** argv) {
  // The stored password hash opens the block to any text of the same hash:
  // shown only when asked for.
  bool showHash = false;
  if (argc == 2 && std::strcmp(argv[0], "--show-hash") == 0) {
    showHash = true;
    --argc;
    ++argv;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: vektool dump [--show-hash] LIB\n");
    return 2;
  }
  const std::string why = unusableLibraryFile(argv[0], argv[0]);
  if (!why.empty()) return failure(why);
  FILE* f = std::fopen(argv[0], "rb");
  if (f == nullptr) return failure(std::string("cannot open ") + argv[0]);
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    std::fprintf(stderr, "vektool: cannot read %s\n", argv[0]);
    return 1;
  }
  if (bytes.size() < static_cast<size_t>(kFirstRecordPosition) || bytes[0] != 'V' || bytes[1] != 'E' ||
      bytes[2] != 'K') {
    std::fprintf(stderr, "vektool: %s is not a library file\n", argv[0]);
    return 1;
  }
  const char digits[2] = {static_cast<char>(bytes[3]), static_cast<char>(bytes[4])};
  const int version = formatVersionOf(digits);
  if (!formatReadable(version)) {
    std::fprintf(stderr, "vektool: unreadable format version \"%.5s\"\n", reinterpret_cast<const char*>(bytes.data()));
    return 1;
  }
  uint32_t directory[kDirectoryEntries];
  std::printf("signature %.5s, format version %d, %zu bytes\ndirectory:", reinterpret_cast<const char*>(bytes.data()),
              version, bytes.size());
  for (int i = 0; i < kDirectoryEntries; ++i) {
    const uint8_t* e = &bytes[kDirectoryPosition + i * kDirectoryEntrySize];
    directory[i] = loadU32(e + 1);
    std::printf(" %c=%u", e[0] >= 32 && e[0] < 127 ? e[0] : '?', directory[i]);
  }
  const int kind = libraryKindOf(bytes, directory[kDirMisc]);
  std::printf("\nlibrary kind %d\n", kind);

  std::map<uint64_t, Dumped> records;
  Reader r{bytes, static_cast<uint64_t>(kFirstRecordPosition)};
  int status = 0;
  while (r.pos < bytes.size()) {
    const uint64_t at = r.pos;
    Dumped d;
    d.type = r.u8();
    std::printf("%llu %s(%d)", static_cast<unsigned long long>(at), typeName(d.type), d.type);
    if (d.type == kTypeBlock) {
      d.name = r.name();
      uint8_t attributes = blockHasAttributes(version) ? r.u8() : 0;
      for (uint32_t& l : d.links) l = r.u32();
      d.next = r.u32();
      uint32_t dependency = r.u32();
      std::printf(" \"%s\" attributes=%u higher=%u lower=%u same=%u index=%u dependencies=%u", d.name.c_str(),
                  attributes, d.links[0], d.links[1], d.links[2], d.next, dependency);
      if (attributes & kAttrPassword) {
        const uint16_t hash = r.u16();
        if (showHash)
          std::printf(" password=0x%04X", hash);
        else
          std::printf(" password");
      }
      if (kind == 2) {
        uint32_t date = r.u32(), original = r.u32(), stored = r.u32();
        std::printf(" date=0x%08X original=%u stored=%u", date, original, stored);
      } else {
        std::printf(" prototype=%u", r.u32());
      }
      uint32_t payload = r.u32();
      r.skip(payload);
      std::printf(" payload=%u", payload);
    } else if (d.type == kTypeLinetype || d.type == kTypeLayer || d.type == kTypeStyle) {
      d.name = r.name();
      d.next = r.u32();
      uint32_t payload = r.u32();
      r.skip(payload);
      std::printf(" \"%s\" next=%u payload=%u", d.name.c_str(), d.next, payload);
    } else if (d.type == kTypeSetting) {
      d.name = r.name();
      d.next = r.u32();
      uint8_t count = r.u8();
      std::printf(" \"%s\" next=%u count=%u", d.name.c_str(), d.next, count);
      if (count == 0) {
        uint32_t payload = r.u32();
        r.skip(payload);
        std::printf(" payload=%u", payload);
      } else {
        std::printf(" value=");
        for (int i = 0; i < count && r.ok; ++i) std::printf("%s%u", i ? "," : "", r.u8());
      }
    } else if (d.type == kTypeDependency) {
      uint16_t count = r.u16();
      d.next = r.u32();
      std::printf(" count=%u next=%u:", count, d.next);
      for (unsigned i = 0; i < count && r.ok; ++i) {
        uint8_t t = r.u8();
        std::string entry = r.name();
        std::printf(" %u:\"%s\"", t, entry.c_str());
        if (kind != 0 && r.ok) {
          uint32_t position = r.u32();
          uint8_t children = r.u8();
          std::printf("@%u", position);
          if (children != 255)
            for (unsigned c = 0; c < children && r.ok; ++c) std::printf("/%s", r.name().c_str());
        }
      }
    } else {
      std::printf(" unknown record type\n");
      status = 1;
      break;
    }
    std::printf("\n");
    if (!r.ok) {
      std::printf("  (record runs past the end of the file or has a bad name)\n");
      status = 1;
      break;
    }
    records[at] = d;
  }

  std::set<uint64_t> seen;
  std::printf("tree B:\n");
  printTree(directory[kDirBlocks], 0, "root", records, seen);
  printChain("I", directory[kDirIndex], records);
  printChain("L", directory[kDirLayers], records);
  printChain("T", directory[kDirLinetypes], records);
  printChain("S", directory[kDirStyles], records);
  printChain("D", directory[kDirDependencies], records);
  printChain("M", directory[kDirMisc], records);
  if (status != 0) std::fprintf(stderr, "vektool: %s is damaged\n", argv[0]);
  return status;
}
