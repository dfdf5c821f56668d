// vektool compact LIB [-o OUT]: the library rewritten with only its live
// records, through the product's own commit path.
//
// A library only grows: a block written again keeps its old copy, a deleted
// block stays. What is kept: every block the library lists, the nested
// blocks, layers, linetypes and text styles their dependency records name
// (a nested block keeps its deleted mark), every block record one of them is
// coded against as its prototype (an older copy of a block too: it is
// written first and replaced again, so that it keeps its place and its
// mark), and the settings. Each block's plain stream is committed as it was,
// against its prototype in its new place, so every block decodes exactly as
// before.
//
// The new library is made under a private name beside its target, checked
// (vektool check, and every stream, prototype, password and dependency list
// compared with the original) and only then renamed over the target. When
// the target is the original, its exclusive lock is held from the moment it
// is found unchanged since it was read until the new file has replaced it,
// so no writer appends to it meanwhile; writers waiting for it find the new
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/directory.h"
#include "library/journal.h"
#include "library/library_lock.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/state.h"
#include "tools/vektool/check_library.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/library_scan.h"
#include "tools/vektool/report.h"
#include "tools/vektool/stream_decode.h"
#include "util/platform.h"

namespace {

const char kUsage[] =
    "usage: vektool compact LIB [-o OUT]\n"
    "  rewrites the library with only its live records (into OUT, else in place)\n"
    "  and prints the sizes before and after\n";

int usageError(const char* why) { return usageFailure("compact", kUsage, why); }

// A block record to write again, with what it needs.
struct Kept {
  ScannedRecord record;
  std::vector<uint8_t> stream;  // plain payload
  std::vector<std::pair<uint8_t, std::string>> dependencies;
  bool live = false;    // the record the library's tree reaches for its name
  bool listed = false;  // live and not deleted
};

struct Plan {
  std::map<uint64_t, Kept> blocks;                                         // by old offset
  std::vector<uint64_t> order;                                             // commit order
  std::map<std::pair<uint8_t, std::string>, std::vector<uint8_t>> tables;  // body of each table entry kept
  std::map<std::string, int> settings;
  size_t listed = 0;
};

int tableIndexOf(uint8_t type) {
  switch (type) {
    case kTypeLayer: return kDirLayers;
    case kTypeLinetype: return kDirLinetypes;
    case kTypeStyle: return kDirStyles;
    default: return -1;
  }
}

std::string entryText(uint8_t type, const std::string& name) { return std::to_string(type) + " \"" + name + "\""; }

// Works out what to keep and in which order to write it. false with a
// reason when the library cannot be rewritten without changing what it
// defines.
bool makePlan(const LibraryScan& scan, Plan& plan, std::string& why) {
  if (scan.kind != 0) {
    why = "only symbol libraries are compacted (this one is of kind " + std::to_string(scan.kind) + ")";
    return false;
  }
  if (!formatWritable(scan.version)) {
    why = "its format version " + std::to_string(scan.version) + " cannot be written";
    return false;
  }
  for (const auto& [name, value] : scan.settings) {
    if (value.size() != 1 || (name != "RBUF" && name != "C" && name != "FR" && name != "R" && name != "L")) {
      why = "its setting \"" + name + "\" cannot be written again";
      return false;
    }
    plan.settings[name] = value[0];
  }
  // Without these the library codes with older limits a new library never has.
  if (!plan.settings.count("RBUF") || !plan.settings.count("C")) {
    why = "it lacks the RBUF or C setting every new library has, so its streams would decode differently";
    return false;
  }
  const std::map<std::string, ScannedRecord> tree = treeBlocks(scan);
  std::map<std::string, ScannedRecord> tables[4];
  for (int entry : {kDirLayers, kDirLinetypes, kDirStyles}) tables[entry] = tableEntries(scan, entry);
  auto tableFor = [&](uint8_t type) -> std::map<std::string, ScannedRecord>* {
    switch (type) {
      case kTypeLayer: return &tables[kDirLayers];
      case kTypeLinetype: return &tables[kDirLinetypes];
      case kTypeStyle: return &tables[kDirStyles];
      default: return nullptr;
    }
  };

  // Gather: listed blocks, then what they need, transitively.
  std::vector<uint64_t> pending;
  for (const auto& [name, r] : tree)
    if (!(r.attributes & kAttrDeleted)) pending.push_back(r.offset);
  while (!pending.empty()) {
    const uint64_t offset = pending.back();
    pending.pop_back();
    if (plan.blocks.count(offset)) continue;
    Kept k;
    std::string problem;
    uint64_t at;
    if (!scan.parseAt(offset, k.record, problem, at) || k.record.type != kTypeBlock) {
      why = "the block record at " + std::to_string(offset) + " does not parse: " + problem;
      return false;
    }
    auto t = tree.find(k.record.name);
    k.live = t != tree.end() && t->second.offset == offset;
    k.listed = k.live && !(k.record.attributes & kAttrDeleted);
    PlainStream plain = scan.plainPayload(k.record);
    if (!plain.ok) {
      why = "block \"" + k.record.name + "\": " + plain.problem;
      return false;
    }
    k.stream = std::move(plain.bytes);
    if (k.live && k.record.dependencyOffset != 0) {
      ScannedRecord d;
      if (!scan.parseAt(k.record.dependencyOffset, d, problem, at) || d.type != kTypeDependency) {
        why = "block \"" + k.record.name + "\": its dependency record does not parse";
        return false;
      }
      k.dependencies = d.entries;
      for (const auto& [type, name] : d.entries) {
        if (type == kTypeBlock) {
          auto n = tree.find(name);
          if (n == tree.end()) {
            why = "block \"" + k.record.name + "\" needs block \"" + name + "\", which the library lacks";
            return false;
          }
          pending.push_back(n->second.offset);
        } else if (auto* table = tableFor(type)) {
          auto e = table->find(name);
          if (e == table->end()) {
            why = "block \"" + k.record.name + "\" needs " + entryText(type, name) + ", which the library lacks";
            return false;
          }
          plan.tables[{type, name}] = scan.rawPayload(e->second);
        } else if (type != kTypeApplication) {
          why = "block \"" + k.record.name + "\" needs " + entryText(type, name) + ", which has no table";
          return false;
        }
      }
    }
    if (k.record.prototypeOffset != 0) pending.push_back(k.record.prototypeOffset);
    if (k.listed) ++plan.listed;
    plan.blocks.emplace(offset, std::move(k));
  }

  // Order: a block after its prototype and its nested blocks; older copies
  // of a name (kept as prototypes) before the live one, oldest first.
  std::map<std::string, std::vector<uint64_t>> copies;  // name -> offsets, ascending
  for (const auto& [offset, k] : plan.blocks) copies[k.record.name].push_back(offset);
  std::set<uint64_t> done, active;
  std::function<bool(uint64_t)> visit = [&](uint64_t offset) {
    if (done.count(offset)) return true;
    if (!active.insert(offset).second) {
      why = "block \"" + plan.blocks.at(offset).record.name + "\" is nested in itself";
      return false;
    }
    const Kept& k = plan.blocks.at(offset);
    if (k.record.prototypeOffset != 0 && !visit(k.record.prototypeOffset)) return false;
    for (uint64_t older : copies[k.record.name])
      if (older < offset && !visit(older)) return false;
    // A nested block written in its parent's commit shares the parent's
    // dependency record, which names the nested block itself too.
    for (const auto& [type, name] : k.dependencies)
      if (type == kTypeBlock && name != k.record.name && !visit(tree.at(name).offset)) return false;
    active.erase(offset);
    done.insert(offset);
    plan.order.push_back(offset);
    return true;
  };
  for (const auto& [offset, k] : plan.blocks)
    if (!visit(offset)) return false;
  // A copy replaced by the next one must not need a password the next lacks.
  for (const auto& [name, offsets] : copies)
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
      const ScannedRecord& a = plan.blocks.at(offsets[i]).record;
      const ScannedRecord& b = plan.blocks.at(offsets[i + 1]).record;
      const uint16_t ha = (a.attributes & kAttrPassword) ? a.passwordHash : 0;
      const uint16_t hb = (b.attributes & kAttrPassword) ? b.passwordHash : 0;
      if (ha != 0 && ha != hb) {
        why = "block \"" + name + "\" has copies under different passwords";
        return false;
      }
    }
  return true;
}

// Writes the plan into a new library at `path`. false with a reason.
bool writePlan(const Plan& plan, const std::string& path, std::map<uint64_t, uint32_t>& moved, std::string& why) {
  HostMessages said;
  auto fail = [&](const std::string& what) {
    why = what;
    const std::string t = said.text();
    if (!t.empty()) why += ": " + t;
    freeRecords(&gShell.itemList);
    closeLibrary(1);
    return false;
  };
  gShell.cmdEcho = 0;
  NewLibrarySettings settings;
  settings.realCount = static_cast<int16_t>(plan.settings.at("RBUF"));
  settings.compType = static_cast<int16_t>(plan.settings.at("C"));
  settings.quantOn = plan.settings.count("FR") ? 1 : 0;
  settings.quant = static_cast<int16_t>(plan.settings.count("FR") ? plan.settings.at("FR") : 5);
  settings.dxfBuf = static_cast<int16_t>(plan.settings.count("R") ? plan.settings.at("R") : 1);
  gShell.newLibrary = settings;
  if (!createLibrary(path.c_str(), 0)) return fail("cannot create " + path);
  if (!openLibrary(path.c_str(), 0)) return fail("cannot open " + path);
  std::set<std::pair<uint8_t, std::string>> written;
  for (uint64_t offset : plan.order) {
    const Kept& k = plan.blocks.at(offset);
    FILE* work = gLibrary.workFile;
    freeRecords(&gShell.itemList);
    auto withBody = [&](int type, const std::string& name, const std::vector<uint8_t>& body) {
      if (std::fseek(work, 0, SEEK_END) != 0) return false;
      LibRecord* r = addRecord(&gShell.itemList, type, name, nullptr);
      r->offset = static_cast<int32_t>(std::ftell(work));
      r->length = static_cast<uint32_t>(body.size());
      return body.empty() || std::fwrite(body.data(), 1, body.size(), work) == body.size();
    };
    if (!withBody(kDjBlock, k.record.name, k.stream)) return fail("cannot write the work file");
    // Only the live copy carries its dependencies; an older copy is kept for
    // its stream alone.
    if (k.live)
      for (const auto& [type, name] : k.dependencies) {
        // Table entries go in with the first block that needs them; nested
        // blocks are in already, and so is the block itself when it shares
        // its parent's list (found as just written, never written twice).
        auto body = plan.tables.find({type, name});
        if (body != plan.tables.end() && !written.count({type, name})) {
          if (!withBody(type, name, body->second)) return fail("cannot write the work file");
        } else {
          addRecord(&gShell.itemList, type, name, nullptr);
        }
      }
    gShell.passwordHash = (k.record.attributes & kAttrPassword) ? k.record.passwordHash : 0;
    gShell.protoOffset = k.record.prototypeOffset != 0 ? moved.at(k.record.prototypeOffset) : 0;
    gShell.errorCode = 0;
    if (!commitRecords(&gShell.itemList, 0)) return fail("cannot write block \"" + k.record.name + "\"");
    moved[offset] = gLibrary.directory[kDirIndex].offset;
    if (k.live)
      for (const auto& [type, name] : k.dependencies) written.insert({type, name});
    if (k.live && (k.record.attributes & kAttrDeleted) &&
        markBlock(kDjBlock, k.record.name.c_str(), kAttrDeleted, kAttrDeleted, moved[offset]) < 0)
      return fail("cannot mark block \"" + k.record.name + "\" deleted");
  }
  freeRecords(&gShell.itemList);
  gShell.passwordHash = 0;
  gShell.protoOffset = 0;
  if (!closeLibrary(0)) return fail("cannot finish " + path);
  return true;
}

// The new library defines every kept block as the old one did.
bool samePicture(const LibraryScan& before, const Plan& plan, const std::map<uint64_t, uint32_t>& moved,
                 const std::string& path, std::string& why) {
  LibraryScan after;
  std::string message;
  if (scanLibrary(path, after, message) != ScanStatus::kOk) {
    why = message;
    return false;
  }
  if (after.settings != before.settings) {
    why = "the settings differ";
    return false;
  }
  const std::map<std::string, ScannedRecord> oldTree = treeBlocks(before), newTree = treeBlocks(after);
  for (const auto& [offset, k] : plan.blocks) {
    if (!k.live) continue;
    const std::string& name = k.record.name;
    auto n = newTree.find(name);
    if (n == newTree.end() || n->second.offset != moved.at(offset)) {
      why = "block \"" + name + "\" is not where it was written";
      return false;
    }
    const ScannedRecord& r = n->second;
    PlainStream plain = after.plainPayload(r);
    if (!plain.ok || plain.bytes != k.stream) {
      why = "block \"" + name + "\" has another stream";
      return false;
    }
    if (r.attributes != k.record.attributes || r.passwordHash != k.record.passwordHash) {
      why = "block \"" + name + "\" has other attributes";
      return false;
    }
    if ((r.prototypeOffset == 0) != (k.record.prototypeOffset == 0) ||
        (r.prototypeOffset != 0 && after.plainPayload([&] {
                                          ScannedRecord p;
                                          std::string w;
                                          uint64_t at;
                                          after.parseAt(r.prototypeOffset, p, w, at);
                                          return p;
                                        }())
                                           .bytes != plan.blocks.at(k.record.prototypeOffset).stream)) {
      why = "block \"" + name + "\" is coded against another prototype";
      return false;
    }
    ScannedRecord d;
    std::string w;
    uint64_t at;
    std::vector<std::pair<uint8_t, std::string>> deps;
    if (r.dependencyOffset != 0 && after.parseAt(r.dependencyOffset, d, w, at)) deps = d.entries;
    if (deps != k.dependencies) {
      why = "block \"" + name + "\" needs other records";
      return false;
    }
  }
  for (int entry : {kDirLayers, kDirLinetypes, kDirStyles}) {
    const std::map<std::string, ScannedRecord> entries = tableEntries(after, entry);
    for (const auto& [key, body] : plan.tables) {
      if (tableIndexOf(key.first) != entry) continue;
      auto e = entries.find(key.second);
      if (e == entries.end() || after.rawPayload(e->second) != body) {
        why = entryText(key.first, key.second) + " differs";
        return false;
      }
    }
  }
  size_t listed = 0;
  for (const auto& [name, r] : newTree)
    if (!(r.attributes & kAttrDeleted)) ++listed;
  if (listed != plan.listed) {
    why = "the new library lists " + std::to_string(listed) + " blocks instead of " + std::to_string(plan.listed);
    return false;
  }
  return true;
}

}  // namespace

int runCompact(int argc, char** argv) {
  std::string library, output;
  if (const int status = parseLibraryAndOutput(argc, argv, "compact", kUsage, "a file", library, output)) return status;
  if (library.empty()) return usageError(nullptr);
  const std::string path = resolvePath(libraryPath(library));
  std::string target = output.empty() ? path : resolvePath(output);
  struct stat original {
  }, existing{};
  if (::stat(path.c_str(), &original) != 0) {
    std::fprintf(stderr, "vektool: cannot open %s\n", library.c_str());
    return 1;
  }
  const bool inPlace = ::stat(target.c_str(), &existing) == 0 && existing.st_dev == original.st_dev &&
                       existing.st_ino == original.st_ino;
  if (inPlace) target = path;

  // Read the original through the product's open (which repairs an
  // interrupted write first) under its shared lock, check it and plan. In
  // place, then hold it under its exclusive lock and go on only when it is
  // still the file that was read; a writer that came in between makes us
  // read it again.
  LibraryScan scan;
  Plan plan;
  std::string why;
  int held = -1;
  for (int attempt = 0;; ++attempt) {
    scan = LibraryScan();
    plan = Plan();
    {
      HostMessages quiet;
      gShell.cmdEcho = 1;
      const bool opened = openLibrary(path.c_str(), 1) == 1;
      std::string message;
      const ScanStatus s = opened ? scanLibrary(path, scan, message) : ScanStatus::kUnreadable;
      closeLibrary(1);
      if (!opened || s != ScanStatus::kOk) {
        std::fprintf(stderr, "vektool: cannot read library %s: %s\n", library.c_str(),
                     opened ? message.c_str() : quiet.text().c_str());
        return 1;
      }
    }
    if (::stat(path.c_str(), &original) != 0) {
      std::fprintf(stderr, "vektool: cannot open %s\n", library.c_str());
      return 1;
    }
    if (checkLibraryFile(path, true) != 0) {
      std::fprintf(stderr, "vektool: %s is damaged (see vektool check); it is left as it is\n", library.c_str());
      return 1;
    }
    if (!makePlan(scan, plan, why)) {
      std::fprintf(stderr, "vektool: %s cannot be compacted: %s\n", library.c_str(), why.c_str());
      return 1;
    }
    if (!inPlace) break;
    held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    HostMessages waiting;
    if (held < 0 || !lockLibraryFile(held, true, library)) {
      std::fprintf(stderr, "vektool: cannot lock %s %s\n", library.c_str(), waiting.text().c_str());
      if (held >= 0) ::close(held);
      return 1;
    }
    LibraryScan now;
    std::string message;
    struct stat st {
    }, named{};
    if (::fstat(held, &st) == 0 && ::stat(path.c_str(), &named) == 0 && st.st_ino == original.st_ino &&
        named.st_ino == original.st_ino && st.st_dev == named.st_dev && !journalExists(path) &&
        scanLibrary(path, now, message) == ScanStatus::kOk && now.bytes == scan.bytes)
      break;
    ::close(held);
    held = -1;
    if (attempt == 4) {
      std::fprintf(stderr, "vektool: %s keeps changing while it is read; nothing was done\n", library.c_str());
      return 1;
    }
  }
  auto release = [&] {
    if (held >= 0) ::close(held);
    held = -1;
  };

  const size_t slash = target.find_last_of('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".compact-XXXXXX.VEK";
  const int tempFd = ::mkstemps(temp.data(), 4);
  if (tempFd < 0) {
    std::fprintf(stderr, "vektool: cannot make a file beside %s\n", target.c_str());
    release();
    return 1;
  }
  ::close(tempFd);
  std::map<uint64_t, uint32_t> moved;
  bool ok = writePlan(plan, temp, moved, why);
  if (ok && checkLibraryFile(temp, true) != 0) ok = false, why = "the new library does not pass vektool check";
  if (ok && !samePicture(scan, plan, moved, temp, why)) ok = false;
  // The new file takes over the original's permissions (a new target follows the umask).
  if (ok) {
    mode_t mode;
    if (inPlace) {
      mode = original.st_mode & 07777;
      if (::chown(temp.c_str(), original.st_uid, original.st_gid) != 0) {
        // Not allowed to give it away: it stays ours, with the same mode bits.
      }
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::chmod(temp.c_str(), mode) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
      ok = false, why = "cannot put the new library in place of " + target;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    ::unlink(journalPathFor(temp).c_str());
    release();
    std::fprintf(stderr, "vektool: %s was not compacted: %s\n", library.c_str(), why.c_str());
    return 1;
  }
  syncParentFolder(target);
  release();
  struct stat after {};
  ::stat(target.c_str(), &after);
  std::printf("%s: %lld bytes before, %lld after (%zu blocks listed, %zu block records kept)\n", target.c_str(),
              static_cast<long long>(original.st_size), static_cast<long long>(after.st_size), plan.listed,
              plan.blocks.size());
  return 0;
}
