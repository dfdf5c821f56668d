#include "library/dependency_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/position_reader.h"
#include "library/records.h"
#include "util/platform.h"

bool gDependencyCacheEnabled = true;

namespace {

struct Entry {
  uint8_t type;
  std::string name;
  bool operator==(const Entry&) const = default;
};

struct Summary {
  uint16_t count = 0;
  uint32_t nextLink = 0;
  std::vector<Entry> entries;
  bool operator==(const Summary&) const = default;
};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  timespec changed{};
};

enum class State {
  none,          // nothing remembered
  resting,       // remembered; true for the file while it has `identity`
  inCommit,      // checked at the start of this commit; our appends are noted
  awaitingClose  // after a commit: the close's own writes are yet to come
};

struct Cache {
  State state = State::none;
  FileIdentity identity;
  std::unordered_map<uint32_t, Summary> records;
};
Cache gCache;
bool gCommitting = false;  // between dependencyCacheBeginCommit and ...EndCommit

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modified = st.st_mtim;
  id.changed = st.st_ctim;
  return id;
}

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
         sameTime(a.changed, b.changed);
}

// The open library as the file system sees it, once the stream's pending
// writes are out. false when it cannot be told.
bool currentIdentity(FileIdentity& id) {
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr || std::fflush(f) != 0) return false;
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) return false;
  id = identityOf(st);
  return true;
}

void forget() {
  gCache.state = State::none;
  gCache.records.clear();
}

bool inside(uint64_t offset, uint64_t length) {
  return offset >= static_cast<uint64_t>(kFirstRecordPosition) && offset < length;
}

// One dependency record as the file holds it; false for anything the walk in
// the file would not read without complaint.
bool readSummary(PositionReader& in, uint32_t offset, Summary& s) {
  uint8_t header[7];
  if (!in.read(offset, header, sizeof header) || header[0] != kTypeDependency) return false;
  s.count = loadU16(header + 1);
  s.nextLink = loadU32(header + 3);
  s.entries.clear();
  s.entries.reserve(s.count);
  uint64_t at = offset + sizeof header;
  for (unsigned i = 0; i < s.count; ++i) {
    uint8_t typeAndLength[2];
    if (!in.read(at, typeAndLength, 2)) return false;
    if (typeAndLength[0] > kMaxDependencyEntryType || typeAndLength[1] > kMaxNameLength) return false;
    char name[kMaxNameLength];
    if (typeAndLength[1] > 0 && !in.read(at + 2, name, typeAndLength[1])) return false;
    s.entries.push_back(Entry{typeAndLength[0], std::string(name, typeAndLength[1])});
    at += 2u + typeAndLength[1];
  }
  return true;
}

// Reads the whole chain from the directory's 'D' head. Only a chain that
// reads cleanly to its end is remembered: a damaged one is left to the walk
// in the file, which reports it where it meets it.
bool rebuild(uint64_t length) {
  forget();
  FileIdentity id;
  if (!currentIdentity(id) || static_cast<uint64_t>(id.size) != length) return false;
  PositionReader in(gLibrary.libraryFile);
  uint64_t offset = gLibrary.directory[kDirDependencies].offset;
  uint64_t previous = UINT64_MAX;
  while (offset != 0) {
    if (!inside(offset, length) || offset >= previous) return false;
    Summary s;
    if (!readSummary(in, static_cast<uint32_t>(offset), s)) {
      gCache.records.clear();
      return false;
    }
    previous = offset;
    const uint32_t next = s.nextLink;
    gCache.records.emplace(static_cast<uint32_t>(offset), std::move(s));
    offset = next;
  }
  gCache.identity = id;
  gCache.state = State::inCommit;
  return true;
}

// The walk of the file, over the memory: the first record (newest first)
// with n entries that the list all holds. -1 when the memory lacks a record
// the walk would read.
int walk(LibRecord* head, int n, uint64_t length, uint32_t& found) {
  uint64_t offset = gLibrary.directory[kDirDependencies].offset;
  uint64_t previous = UINT64_MAX;
  while (offset != 0) {
    if (!inside(offset, length) || offset >= previous) return -1;
    auto it = gCache.records.find(static_cast<uint32_t>(offset));
    if (it == gCache.records.end()) return -1;
    const Summary& s = it->second;
    if (s.count == n) {
      bool held = true;
      for (const Entry& e : s.entries) {
        if (findRecord(head, e.type, e.name.c_str()) == nullptr) {
          held = false;
          break;
        }
      }
      if (held) {
        found = static_cast<uint32_t>(offset);
        return 1;
      }
    }
    previous = offset;
    offset = s.nextLink;
  }
  return 0;
}

bool sameAsFile(uint32_t offset, const Summary& remembered) {
  if (gLibrary.libraryFile == nullptr || std::fflush(gLibrary.libraryFile) != 0) return false;
  PositionReader in(gLibrary.libraryFile);
  Summary s;
  return readSummary(in, offset, s) && s == remembered;
}

}  // namespace

// The close has written the patches and the directory, which are no
// dependency records; what it leaves is the file the memory is true for.
void dependencyCacheLibraryClosed(bool closedCleanly) {
  if (gCache.state != State::awaitingClose) return;
  if (!closedCleanly) {
    forget();
    return;
  }
  struct stat st;
  FileIdentity id;
  if (::stat(resolvePath(gLibrary.path).c_str(), &st) == 0) id = identityOf(st);
  if (id.device == gCache.identity.device && id.inode == gCache.identity.inode && id.size == gCache.identity.size) {
    gCache.identity = id;
    gCache.state = State::resting;
  } else {
    forget();
  }
}

void dependencyCacheBeginCommit() {
  if (!gDependencyCacheEnabled || gLibrary.libraryKind != 0 || gLibrary.libraryFile == nullptr) {
    forget();
    return;
  }
  gCommitting = true;
  FileIdentity id;
  // awaitingClose: a second commit before the close, nothing written since.
  const bool known = gCache.state == State::resting || gCache.state == State::awaitingClose;
  if (known && currentIdentity(id) && sameIdentity(id, gCache.identity))
    gCache.state = State::inCommit;
  else
    forget();  // read again when a record is looked for
}

void dependencyCacheEndCommit(bool committed) {
  const bool committing = gCommitting;
  gCommitting = false;
  if (!committing || gCache.state != State::inCommit) {
    if (gCache.state == State::inCommit) forget();
    return;
  }
  FileIdentity id;
  if (!committed || !currentIdentity(id) || id.device != gCache.identity.device || id.inode != gCache.identity.inode) {
    forget();
    return;
  }
  gCache.identity = id;
  gCache.state = State::awaitingClose;
}

int dependencyCacheFind(LibRecord* head, int n, uint64_t length, uint32_t& offset) {
  if (!gDependencyCacheEnabled || gLibrary.libraryKind != 0) return -1;
  struct Outside {  // a look-up outside a commit keeps nothing it read
    ~Outside() {
      if (!gCommitting) forget();
    }
  } outside;
  bool fresh = false;
  if (gCache.state != State::inCommit || !gCommitting) {
    if (!rebuild(length)) return -1;
    fresh = true;
  }
  int r = walk(head, n, length, offset);
  if (r < 0 && !fresh) {
    if (!rebuild(length)) return -1;
    r = walk(head, n, length, offset);
  }
  if (r < 0) {
    forget();
    return -1;
  }
  if (r == 1 && !sameAsFile(offset, gCache.records[offset])) {
    forget();
    return -1;
  }
  return r;
}

void dependencyCacheNoteAppended(uint32_t offset, uint32_t nextLink, LibRecord* head) {
  if (!gCommitting || gCache.state != State::inCommit || gLibrary.libraryKind != 0) return;
  Summary s;
  s.nextLink = nextLink;
  for (LibRecord* r = head->next; r != head; r = r->next)
    s.entries.push_back(Entry{static_cast<uint8_t>(r->type), r->name});
  s.count = static_cast<uint16_t>(s.entries.size());
  gCache.records[offset] = std::move(s);
}
