// vektool check LIB: walks everything a library holds and reports each
// problem with the offset where it shows and the item it belongs to.
//
// The bytes are read once into memory and never written. Every record is
// parsed where the file order, the directory or a link says one starts;
// every chain must run back to older records, the block tree must keep its
// hash order, every payload must decompress and every block stream must
// decode (with its prototype) through the codec's own decoder.
//
// Exit status: 0 clean, 1 damaged, 2 not readable as a library at all.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/open_library.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/check_library.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/library_scan.h"
#include "tools/vektool/stream_decode.h"
#include "util/platform.h"

namespace {

struct Problem {
  uint64_t offset;
  std::string item;
  std::string text;
};

const char* kTableNames[kDirectoryEntries] = {"block tree",       "layer table", "linetype table", "style table",
                                              "dependency table", "block index", "setting table"};
const uint8_t kTableTypes[kDirectoryEntries] = {kTypeBlock,      kTypeLayer, kTypeLinetype, kTypeStyle,
                                                kTypeDependency, kTypeBlock, kTypeSetting};

std::string itemOf(const ScannedRecord& r) {
  switch (r.type) {
    case kTypeBlock: return "block \"" + r.name + "\"";
    case kTypeLayer: return "layer \"" + r.name + "\"";
    case kTypeLinetype: return "linetype \"" + r.name + "\"";
    case kTypeStyle: return "style \"" + r.name + "\"";
    case kTypeDependency: return "dependency record";
    case kTypeSetting: return "setting \"" + r.name + "\"";
    default: return "record";
  }
}

class Checker {
 public:
  Checker(const LibraryScan& scan, const std::string& path) : s_(scan), path_(path) {}

  std::vector<Problem> run() {
    checkSignature();
    walkFileOrder();
    checkDirectory();
    for (int t : {kDirLayers, kDirLinetypes, kDirStyles, kDirDependencies, kDirMisc, kDirIndex}) walkChain(t);
    walkTree();
    checkBlocks();
    checkDependencies();
    checkTableBodies();
    checkSettings();
    decodeStreams();
    return problems_;
  }
  size_t recordsSeen() const { return starts_.size(); }
  size_t blocksDecoded() const { return decoded_; }

 private:
  void add(uint64_t offset, const std::string& item, const std::string& text) {
    problems_.push_back({offset, item, text});
  }

  // A record a link points to; nullptr after a problem.
  const ScannedRecord* recordAt(uint64_t offset, const std::string& item, const std::string& link) {
    auto it = parsed_.find(offset);
    if (it != parsed_.end()) return &it->second;
    // A bad record is reported once, however many links reach it.
    if (!failed_.insert(offset).second) return nullptr;
    ScannedRecord r;
    std::string why;
    uint64_t at = offset;
    if (!s_.parseAt(offset, r, why, at)) {
      add(at, item, link + " " + std::to_string(offset) + ": " + why);
      return nullptr;
    }
    if (fileOrderComplete_ && !starts_.count(offset)) {
      add(offset, item, link + " " + std::to_string(offset) + " points into the middle of a record");
      return nullptr;
    }
    return &parsed_.emplace(offset, r).first->second;
  }

  void checkSignature() {
    uint8_t want[kSignatureSize];
    buildSignature(want);
    if (std::memcmp(s_.bytes.data() + 5, want + 5, kSignatureSize - 5) != 0)
      add(5, "signature", "the title or the end byte after the version is damaged");
  }

  void walkFileOrder() {
    uint64_t pos = kFirstRecordPosition;
    while (pos < s_.bytes.size()) {
      ScannedRecord r;
      std::string why;
      uint64_t at = pos;
      if (!s_.parseAt(pos, r, why, at)) {
        failed_.insert(pos);
        add(at, "record at " + std::to_string(pos),
            why + "; the " + std::to_string(s_.bytes.size() - pos) + " bytes from here are not examined in file order");
        return;
      }
      starts_.insert(pos);
      parsed_.emplace(pos, r);
      pos = r.end;
    }
    fileOrderComplete_ = true;
  }

  void checkDirectory() {
    for (int i = 0; i < kDirectoryEntries; ++i) {
      const uint64_t at = kDirectoryPosition + static_cast<uint64_t>(i) * kDirectoryEntrySize;
      const std::string item = std::string("directory entry ") + kDirectoryLetters[i];
      if (s_.letters[i] != static_cast<uint8_t>(kDirectoryLetters[i]))
        add(at, item, "holds the letter " + letterText(s_.letters[i]) + " instead of '" + kDirectoryLetters[i] + "'");
      const uint32_t head = s_.directory[i];
      if (head == 0) continue;
      const ScannedRecord* r = recordAt(head, item, "head");
      if (r != nullptr && r->type != kTableTypes[i])
        add(at + 1, item,
            "head " + std::to_string(head) + " is a " + itemOf(*r) + ", not a record of the " + kTableNames[i]);
    }
  }

  static std::string letterText(uint8_t c) {
    char text[16];
    if (c >= 32 && c < 127)
      std::snprintf(text, sizeof text, "'%c'", c);
    else
      std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
  }

  // Chains run from the newest record back: each link points to an older,
  // lower offset, so a walk always ends.
  void walkChain(int entry) {
    const std::string table = kTableNames[entry];
    uint64_t offset = s_.directory[entry];
    std::string from = std::string("directory entry ") + kDirectoryLetters[entry];
    std::set<std::string> names;
    while (offset != 0) {
      const ScannedRecord* r = recordAt(offset, from, "link");
      if (r == nullptr || r->type != kTableTypes[entry]) {
        if (r != nullptr) add(offset, from, "the " + table + " reaches a " + itemOf(*r));
        return;
      }
      if (entry == kDirIndex) {
        index_.push_back(*r);
      } else if (entry == kDirDependencies) {
        dependencyRecords_.insert(offset);
      } else if (entry != kDirMisc) {
        if (!names.insert(r->name).second)
          add(offset, itemOf(*r), "an older record of the same name is still in the " + table);
        tables_[entry].emplace(r->name, *r);
      } else {
        settings_.emplace(r->name, *r);
      }
      const uint32_t next = entry == kDirIndex ? r->indexLink : r->nextLink;
      if (next != 0 && next >= offset) {
        add(offset, itemOf(*r),
            std::string(entry == kDirIndex ? "index" : "next") + " link " + std::to_string(next) +
                " points forward, not to an older record");
        return;
      }
      from = itemOf(*r);
      offset = next;
    }
  }

  // The tree keeps every node between the hash bounds its ancestors set.
  void walkTree() {
    struct Visit {
      uint64_t offset;
      long low, high;  // the node's hash must lie in [low, high]
      std::string from;
    };
    std::vector<Visit> pending{{s_.directory[kDirBlocks], 0, 0xFFFF, "directory entry B"}};
    std::set<uint64_t> seen;
    while (!pending.empty()) {
      Visit v = pending.back();
      pending.pop_back();
      if (v.offset == 0) continue;
      if (!seen.insert(v.offset).second) {
        add(v.offset, v.from, "the block tree reaches the record at " + std::to_string(v.offset) + " twice");
        continue;
      }
      const ScannedRecord* r = recordAt(v.offset, v.from, "tree link");
      if (r == nullptr) continue;
      if (r->type != kTypeBlock) {
        add(v.offset, v.from, "the block tree reaches a " + itemOf(*r));
        continue;
      }
      const long h = nameHash(r->name.c_str());
      if (h < v.low || h > v.high) {
        add(v.offset, itemOf(*r), "its name hash is out of order in the block tree (reached from " + v.from + ")");
        continue;
      }
      if (!tree_.emplace(r->name, *r).second)
        add(v.offset, itemOf(*r), "a second block of this name is in the block tree");
      const std::string from = itemOf(*r);
      pending.push_back({r->links[0], h + 1, v.high, from + " (higher link)"});
      pending.push_back({r->links[1], v.low, h - 1, from + " (lower link)"});
      pending.push_back({r->links[2], h, h, from + " (same-hash link)"});
    }
  }

  void checkBlocks() {
    std::set<uint64_t> inIndex;
    std::set<std::string> newestSeen;
    for (const ScannedRecord& b : index_) {
      inIndex.insert(b.offset);
      auto t = tree_.find(b.name);
      const bool reachable = t != tree_.end() && t->second.offset == b.offset;
      if (!reachable && blockHasAttributes(s_.version) && !(b.attributes & kAttrDeleted))
        add(b.offset, itemOf(b),
            t == tree_.end() ? "the block tree does not reach it, yet it is not marked deleted"
                             : "a newer record of this name is in the block tree, yet this one is not marked deleted");
      newestSeen.insert(b.name);
    }
    for (const auto& [name, b] : tree_)
      if (!inIndex.count(b.offset)) add(b.offset, itemOf(b), "the block index does not reach it");
    std::map<uint64_t, ScannedRecord> blocks;
    for (const ScannedRecord& b : index_) blocks.emplace(b.offset, b);
    for (const auto& [name, b] : tree_) blocks.emplace(b.offset, b);
    for (const auto& [offset, b] : blocks) {
      const std::string item = itemOf(b);
      if (b.attributes & ~(kAttrPassword | kAttrDeleted)) add(b.offset, item, "unknown attribute bits are set");
      if (b.dependencyOffset != 0) {
        if (b.dependencyOffset >= offset)
          add(offset, item,
              "its dependency record " + std::to_string(b.dependencyOffset) + " is not older than the block");
        const ScannedRecord* d = recordAt(b.dependencyOffset, item, "dependency link");
        if (d != nullptr && d->type != kTypeDependency)
          add(offset, item, "its dependency link reaches a " + itemOf(*d));
        else if (d != nullptr)
          dependencyRecords_.insert(b.dependencyOffset);
      }
      if (b.prototypeOffset != 0) {
        const ScannedRecord* p =
            b.prototypeOffset < offset ? recordAt(b.prototypeOffset, item, "prototype link") : nullptr;
        if (b.prototypeOffset >= offset)
          add(offset, item, "its prototype " + std::to_string(b.prototypeOffset) + " is not older than the block");
        else if (p != nullptr && p->type != kTypeBlock)
          add(offset, item, "its prototype link reaches a " + itemOf(*p));
      }
      PlainStream plain = s_.plainPayload(b);
      if (!plain.ok) {
        add(plain.problemOffset, item, "payload " + plain.problem);
        continue;
      }
      if (s_.kind == 2 && plain.bytes.size() != b.originalSize)
        add(offset, item,
            "the archived file decompresses to " + std::to_string(plain.bytes.size()) + " bytes, its entry says " +
                std::to_string(b.originalSize));
      streams_.emplace(offset, std::move(plain.bytes));
      blocks_.emplace(offset, b);
    }
  }

  void checkDependencies() {
    for (uint64_t offset : dependencyRecords_) {
      const ScannedRecord* d = recordAt(offset, "dependency record", "record");
      if (d == nullptr) continue;
      for (const auto& [type, name] : d->entries) {
        const std::string what = "entry \"" + name + "\" of DJ type " + std::to_string(type);
        bool found = true;
        switch (type) {
          case kTypeBlock: found = tree_.count(name) != 0; break;
          case kTypeLayer: found = tables_[kDirLayers].count(name) != 0; break;
          case kTypeLinetype: found = tables_[kDirLinetypes].count(name) != 0; break;
          case kTypeStyle: found = tables_[kDirStyles].count(name) != 0; break;
          case kTypeApplication: break;
          default: add(offset, "dependency record", what + " names no table"); continue;
        }
        if (!found) add(offset, "dependency record", what + " is not in the library");
      }
    }
  }

  // Table entry bodies: the name again, then the fields of the type, and
  // nothing after them.
  void checkTableBodies() {
    for (int entry : {kDirLayers, kDirLinetypes, kDirStyles})
      for (const auto& [name, r] : tables_[entry]) {
        const std::vector<uint8_t> body = s_.rawPayload(r);
        size_t pos = 0;
        bool ok = true;
        auto take = [&](size_t n) {
          if (!ok || body.size() - pos < n) return ok = false;
          pos += n;
          return true;
        };
        auto counted = [&](std::string* out) {
          if (!ok || pos >= body.size() || body[pos] > kMaxNameLength) return ok = false;
          const size_t n = body[pos];
          if (!take(1) || !take(n)) return false;
          if (out != nullptr) out->assign(reinterpret_cast<const char*>(&body[pos - n]), n);
          return true;
        };
        std::string bodyName;
        counted(&bodyName);
        if (entry == kDirLayers) {
          take(2);
          take(1);
          counted(nullptr);
        } else if (entry == kDirLinetypes) {
          if (take(2)) take(8u * loadU16(&body[pos - 2]));
        } else {
          for (int i = 0; i < 3 && ok; ++i) {
            double v;
            if (take(8)) {
              std::memcpy(&v, &body[pos - 8], 8);  // the machine is little-endian like the file
              if (!std::isfinite(v)) ok = false;
            }
          }
          take(4);
          counted(nullptr);
          counted(nullptr);
        }
        const std::string item = itemOf(r);
        if (!ok)
          add(r.payloadPosition + pos, item,
              "its body of " + std::to_string(body.size()) + " bytes is cut short or damaged");
        else if (pos != body.size())
          add(r.payloadPosition + pos, item, std::to_string(body.size() - pos) + " bytes follow the end of its body");
        else if (bodyName != name)
          add(r.payloadPosition, item, "its body names \"" + bodyName + "\"");
      }
  }

  void checkSettings() {
    struct Range {
      const char* name;
      int low, high;
    };
    const Range ranges[] = {{"RBUF", 1, 231}, {"C", 0, 2}, {"FR", 0, 8}, {"R", 1, 3}, {"L", 0, 2}};
    for (const Range& range : ranges) {
      auto it = settings_.find(range.name);
      if (it == settings_.end()) continue;
      const ScannedRecord& r = it->second;
      if (r.settingValue.size() != 1)
        add(r.offset, itemOf(r), "holds " + std::to_string(r.settingValue.size()) + " value bytes instead of 1");
      else if (r.settingValue[0] < range.low || r.settingValue[0] > range.high)
        add(r.offset, itemOf(r), "value " + std::to_string(r.settingValue[0]) + " is out of range");
    }
  }

  // Every block stream through the codec's decoder. Archived files are not
  // entity streams; a compressed drawing holds more than one block.
  void decodeStreams() {
    if (s_.kind != 0 || blocks_.empty()) return;
    gShell.cmdEcho = 1;
    {
      HostMessages opening;
      if (!openLibrary(path_.c_str(), 1)) {
        add(0, "library", "it does not open (" + opening.text() + "), so no block stream was decoded");
        closeLibrary(1);
        return;
      }
    }
    for (const auto& [offset, b] : blocks_) {
      std::vector<uint8_t> prototype;
      if (b.prototypeOffset != 0) {
        auto p = streams_.find(b.prototypeOffset);
        if (p == streams_.end()) {
          ScannedRecord pr;
          std::string why;
          uint64_t at;
          PlainStream ps;
          if (s_.parseAt(b.prototypeOffset, pr, why, at) && pr.type == kTypeBlock) ps = s_.plainPayload(pr);
          if (!ps.ok) {
            add(offset, itemOf(b), "its prototype's stream cannot be read, so it cannot be decoded");
            continue;
          }
          p = streams_.emplace(b.prototypeOffset, std::move(ps.bytes)).first;
        }
        prototype = p->second;
      }
      const std::vector<uint8_t>& stream = streams_.at(offset);
      DecodedBlock d = decodeBlockStream(stream, prototype, b.prototypeOffset, false);
      if (!d.ok)
        add(b.payloadPosition, itemOf(b), "its stream does not decode: " + d.problem);
      else if (d.consumed != stream.size())
        add(b.payloadPosition, itemOf(b),
            "its stream ends after " + std::to_string(d.consumed) + " of " + std::to_string(stream.size()) + " bytes");
      else
        ++decoded_;
    }
    closeLibrary(1);
  }

  const LibraryScan& s_;
  std::string path_;
  std::vector<Problem> problems_;
  std::set<uint64_t> starts_, failed_;
  bool fileOrderComplete_ = false;
  std::map<uint64_t, ScannedRecord> parsed_;
  std::vector<ScannedRecord> index_;
  std::map<std::string, ScannedRecord> tree_;
  std::map<std::string, ScannedRecord> tables_[kDirectoryEntries];
  std::map<std::string, ScannedRecord> settings_;
  std::set<uint64_t> dependencyRecords_;
  std::map<uint64_t, ScannedRecord> blocks_;
  std::map<uint64_t, std::vector<uint8_t>> streams_;
  size_t decoded_ = 0;
};

}  // namespace

int checkLibraryFile(const std::string& path, bool quiet) {
  LibraryScan scan;
  std::string message;
  if (scanLibrary(path, scan, message) != ScanStatus::kOk) {
    std::fprintf(stderr, "vektool: %s\n", message.c_str());
    return 2;
  }
  Checker checker(scan, path);
  const std::vector<Problem> problems = checker.run();
  for (const Problem& p : problems)
    std::fprintf(quiet ? stderr : stdout, "%llu %s: %s\n", static_cast<unsigned long long>(p.offset), p.item.c_str(),
                 p.text.c_str());
  if (!quiet) {
    if (problems.empty())
      std::printf("%s: no problems (%zu records, %zu block streams decoded)\n", path.c_str(), checker.recordsSeen(),
                  checker.blocksDecoded());
    else
      std::printf("%s: %zu problem%s\n", path.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
  }
  return problems.empty() ? 0 : 1;
}

int runCheck(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vektool check LIB\n");
    return 2;
  }
  std::string library = argv[0];
  return checkLibraryFile(resolvePath(libraryPath(library)), false);
}
