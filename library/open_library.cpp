#include "library/open_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "library/dependency_cache.h"
#include "library/file_layout.h"
#include "library/journal.h"
#include "library/library_lock.h"
#include "shell/edition.h"
#include "shell/services.h"
#include "shell/state.h"
#include "util/platform.h"

OpenLibrary gLibrary;
void (*gLibraryClosedHook)() = nullptr;

namespace {

// Settings as they are read from the 'M' chain, before they take effect.
struct ReadSettings {
  int realCount = 50;
  int dxfBuf = 1;
  bool hasCompType = false;
  int compressionType = 0;
  bool fixedPoint = false;
  int quant = 0;
  int kind = 0;
};

}  // namespace

void clearLastSearch() {
  OpenLibrary& L = gLibrary;
  L.lastAttributes = 0;
  L.lastLinks[0] = L.lastLinks[1] = L.lastLinks[2] = 0;
  L.linkPosition = 0;
  L.lastDependencyOffset = 0;
  L.lastPasswordHash = 0;
  L.lastPrototypeOffset = 0;
  L.lastPasswordRefused = false;
}

namespace {

// Forgets everything an open leaves behind, but not the settings and limits,
// which stay in force until the next successful open.
void resetOpenState() {
  OpenLibrary& L = gLibrary;
  L.libraryFile = nullptr;
  L.workFile = nullptr;
  L.writable = false;
  L.formatVersion = 0;
  std::memset(L.signatureText, 0, sizeof L.signatureText);
  L.path.clear();
  for (int i = 0; i < kDirectoryEntries; ++i) {
    L.directory[i].letter = static_cast<uint8_t>(kDirectoryLetters[i]);
    L.directory[i].offset = 0;
  }
  L.libraryKind = 0;
  L.fileDate = 0;
  L.openLength = 0;
  clearLastSearch();
  L.lastOriginalSize = 0;
  L.lastStoredSize = 0;
  L.storedSizePosition = 0;
  L.conversions = 0;
  L.readOnlyForced = false;
  L.nameArg.clear();
  clearPatches();
  L.systemPath.clear();
  for (int i = 0; i < kDirectoryEntries; ++i) L.openDirectory[i] = L.directory[i];
  journalClose(L.journal);
  L.journal.path.clear();
  L.creating = false;
}

// A failed open releases both files at once, so that no later close can
// write a directory into something that is not a library.
int16_t abandonOpen() {
  if (gLibrary.libraryFile != nullptr) std::fclose(gLibrary.libraryFile);
  gLibrary.libraryFile = nullptr;
  if (gLibrary.workFile != nullptr) std::fclose(gLibrary.workFile);
  gLibrary.workFile = nullptr;
  gLibrary.writable = false;
  clearPatches();
  return 0;
}

int16_t corrupted() {
  report("\nCorrupted library file.");
  gShell.errorCode = 1;
  return abandonOpen();
}

int16_t headerError() {
  report("\nERROR: Cannot read library header: \"%s\".", gLibrary.nameArg.c_str());
  return abandonOpen();
}

bool hasFolderPart(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string withExtension(const std::string& name) { return hasExtension(name) ? name : name + ".VEK"; }

// Reads a string system variable; the host's copy is released here.
int getStringVar(const char* name, std::string& out) {
  resbuf rb{};
  if (acedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR || rb.resval.rstring == nullptr) {
    if (rb.restype == RTSTR && rb.resval.rstring != nullptr) acad_free(rb.resval.rstring);
    return 0;
  }
  out = rb.resval.rstring;
  acad_free(rb.resval.rstring);
  return 1;
}

// Looks for a setting record in the 'M' chain. 1 found (file at its count
// byte), 0 missing, -1 damaged chain (message printed by the caller).
int findSetting(const char* name, uint64_t fileLength) {
  FILE* f = gLibrary.libraryFile;
  uint64_t offset = gLibrary.directory[kDirMisc].offset;
  uint64_t limit = fileLength;  // every link points to an earlier record
  while (offset != 0) {
    if (offset < static_cast<uint64_t>(kFirstRecordPosition) || offset >= limit) return -1;
    if (!seekTo(f, offset)) return -1;
    ChainRecord r;
    if (readChainRecord(f, r) != 1 || r.type != kTypeSetting) return -1;
    if (r.name == name) return 1;
    limit = offset;
    offset = r.nextLink;
  }
  return 0;
}

// 1 value read, 0 missing, -1 corrupted chain, -2 bad count byte.
int readSetting(const char* name, uint64_t fileLength, uint8_t& value) {
  int found = findSetting(name, fileLength);
  if (found <= 0) return found;
  uint8_t count = 0;
  if (getU8(&count, 1, gLibrary.libraryFile) != 1) return -1;
  if (count != 1) return -2;
  if (getU8(&value, 1, gLibrary.libraryFile) != 1) return -1;
  return 1;
}

bool syncStream(FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::fsync(fileno(f)) == 0;
}

bool writePatch(FILE* f, const LibraryPatch& p) {
  if (!seekTo(f, p.position)) return false;
  if (p.size == 1) {
    uint8_t v = static_cast<uint8_t>(p.value);
    return putU8(&v, 1, f) == 1;
  }
  return putU32(&p.value, 1, f) == 1;
}

bool writeDirectory(FILE* f) {
  if (!seekTo(f, kDirectoryPosition)) return false;
  for (const DirectoryEntry& e : gLibrary.directory) {
    if (putU8(&e.letter, 1, f) != 1 || putU32(&e.offset, 1, f) != 1) return false;
  }
  return true;
}

// Creates a private work file that no other process can name: the name is
// removed at once, so the file disappears when closed or when the process
// ends, crash or not.
FILE* createWorkFileInCurrentFolder() {
  char name[] = "./VEKXXXXXX";
  int fd = ::mkstemp(name);  // exclusive, mode 0600
  if (fd < 0) return nullptr;
  ::unlink(name);
  FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

// Locks the freshly opened library and makes sure it is whole: 1 ready; 0
// failed (message printed); -1 the caller opens it again (it was replaced
// while we waited for the lock, or a reader has just repaired it).
int settleLibrary(FILE* f, const std::string& systemPath, const std::string& name, bool writable) {
  const int fd = ::fileno(f);
  if (!lockLibraryFile(fd, writable, name)) return 0;
  struct stat held, named;
  if (::fstat(fd, &held) != 0) return 0;
  if (::stat(systemPath.c_str(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino) return -1;
  if (!journalExists(systemPath)) return 1;
  auto repaired = [&](bool ok) {
    if (!ok) {
      report("\nERROR: Library %s was left unfinished by an interrupted write and cannot be repaired.", name.c_str());
      return false;
    }
    if (gShell.cmdEcho != 0)
      report("\nLibrary %s was restored to its state before an interrupted write.", name.c_str());
    return true;
  };
  if (writable) return repaired(journalRollBack(systemPath, fd) == 1) ? 1 : 0;
  // A reader holds only a shared lock: it repairs through a descriptor of its
  // own under the exclusive lock, then starts again.
  unlockLibraryFile(fd);
  const int rw = ::open(systemPath.c_str(), O_RDWR | O_CLOEXEC);
  if (rw < 0) {
    report(
        "\nERROR: Library %s was left unfinished by an interrupted write; it must be opened for writing "
        "once to be repaired.",
        name.c_str());
    return 0;
  }
  bool ok = lockLibraryFile(rw, true, name) != 0;
  ok = ok && repaired(!journalExists(systemPath) || journalRollBack(systemPath, rw) == 1);
  ::close(rw);
  return ok ? -1 : 0;
}

bool directoryChanged() {
  for (int i = 0; i < kDirectoryEntries; ++i)
    if (gLibrary.directory[i].offset != gLibrary.openDirectory[i].offset ||
        gLibrary.directory[i].letter != gLibrary.openDirectory[i].letter)
      return true;
  return false;
}

// Writes the queued patches and the directory of an open library under its
// journal. false on any failure; the caller then takes the change back.
bool writeChanges(FILE* f, int fd) {
  // What was appended goes to the system now; it becomes durable with the
  // last sync, and until then the journal takes it back after a crash.
  if (std::ferror(f) != 0 || std::fflush(f) != 0) return false;
  if (gLibrary.creating) return writeDirectory(f) && syncStream(f);
  if (streamLength(f) == gLibrary.openLength && gLibrary.patches.empty() && !directoryChanged()) return true;
  if (gLibrary.journal.fd < 0 && !journalBegin(gLibrary.journal, gLibrary.systemPath, gLibrary.openLength))
    return false;
  bool ok = true;
  for (size_t i = 0; ok && i < gLibrary.patches.size(); ++i)
    ok = journalRecord(gLibrary.journal, fd, gLibrary.patches[i].position, gLibrary.patches[i].size) == 1;
  ok = ok && journalRecord(gLibrary.journal, fd, kDirectoryPosition, kDirectoryEntries * 5) == 1;
  ok = ok && journalSync(gLibrary.journal) == 1;
  for (size_t i = 0; ok && i < gLibrary.patches.size(); ++i) ok = writePatch(f, gLibrary.patches[i]);
  ok = ok && writeDirectory(f) && syncStream(f) && std::ferror(f) == 0;
  return ok && journalFinish(gLibrary.journal) == 1;
}

// Takes back everything of the command in the library held through fd: from
// the journal when there is one, else by cutting off what was appended.
bool takeBackChanges(int fd) {
  if (gLibrary.creating) return true;
  if (!gLibrary.journal.path.empty()) {
    journalClose(gLibrary.journal);
    const bool ok = journalRollBack(gLibrary.systemPath, fd) == 1;
    if (ok) gLibrary.journal.path.clear();
    return ok;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) <= gLibrary.openLength) return true;
  return ::ftruncate(fd, static_cast<off_t>(gLibrary.openLength)) == 0 && ::fsync(fd) == 0;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------

uint64_t tellPosition(FILE* file) {
  off_t p = ::ftello(file);
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

int seekTo(FILE* file, uint64_t position) {
  if (file == nullptr || position > static_cast<uint64_t>(INT64_MAX)) return 0;
  return ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0 ? 1 : 0;
}

uint64_t streamLength(FILE* file) {
  if (file == nullptr) return 0;
  off_t here = ::ftello(file);
  if (::fseeko(file, 0, SEEK_END) != 0) return 0;
  off_t end = ::ftello(file);
  if (here >= 0) ::fseeko(file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int checkAppendRoom(uint64_t bytes) {
  uint64_t end = streamLength(gLibrary.libraryFile);
  if (end + bytes > kMaxLibrarySize) {
    report("\nERROR: Library file %s would grow past 4 GiB.", gLibrary.nameArg.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  return 1;
}

namespace {
uint64_t patchKey(uint64_t position, uint8_t size) { return (position << 3) | size; }
}  // namespace

void queuePatch(uint64_t position, uint8_t size, uint32_t value) {
  OpenLibrary& L = gLibrary;
  const auto [it, added] = L.patchIndex.try_emplace(patchKey(position, size), L.patches.size());
  if (added) {
    L.patches.push_back(LibraryPatch{position, size, value});
    return;
  }
  LibraryPatch& p = L.patches[it->second];
  L.replacedPatches.emplace_back(it->second, p.value);
  p.value = value;
}

uint32_t patchedValue(uint64_t position, uint8_t size, uint32_t fileValue) {
  const auto it = gLibrary.patchIndex.find(patchKey(position, size));
  return it == gLibrary.patchIndex.end() ? fileValue : gLibrary.patches[it->second].value;
}

PatchMark markPatches() { return PatchMark{gLibrary.patches.size(), gLibrary.replacedPatches.size()}; }

void dropPatchesSince(const PatchMark& mark) {
  OpenLibrary& L = gLibrary;
  while (L.replacedPatches.size() > mark.replaced) {
    const auto [entry, old] = L.replacedPatches.back();
    L.patches[entry].value = old;
    L.replacedPatches.pop_back();
  }
  while (L.patches.size() > mark.queued) {
    L.patchIndex.erase(patchKey(L.patches.back().position, L.patches.back().size));
    L.patches.pop_back();
  }
}

void clearPatches() {
  gLibrary.patches.clear();
  gLibrary.patchIndex.clear();
  gLibrary.replacedPatches.clear();
}

CodingLimits computeCodingLimits(int realCount, bool hasCompType, int dxfBuf) {
  CodingLimits c;
  const int n = realCount;
  c.realCodeBase = 25;
  c.realCodeMax = static_cast<int16_t>(24 + n);
  if (hasCompType) {
    c.historyBase = 1;
    c.pointBase = 1;
    if (n < 128) {
      c.historySize = static_cast<int16_t>(2 * (n / 3));
      c.pointCacheSize = static_cast<int16_t>(n / 3);
      c.stringLow = -25;
      c.stringCacheSize = 25;
    } else {
      c.historySize = 127;
      c.pointCacheSize = 127;
      c.stringLow = -127;
      c.stringCacheSize = 127;
    }
    // The prototype buffer bounds how far back the history can reach.
    if (dxfBuf == 3 && c.historySize > 31) c.historySize = 31;
    if (dxfBuf == 2 && c.historySize > 63) c.historySize = 63;
    c.historyMax = c.historySize;
    c.pointMax = c.pointCacheSize;
  } else {
    c.historyBase = 25;
    c.historySize = 60;
    c.historyMax = 84;
    c.pointBase = 25;
    c.pointCacheSize = 15;
    c.pointMax = 39;
    c.stringLow = -25;
    c.stringCacheSize = 25;
  }
  c.stringHigh = -1;
  c.patternBase = 1;
  c.patternCount = static_cast<int16_t>((1 << dxfBuf) - 2);
  c.typePatternCount = 31;
  return c;
}

std::string libraryPath(const std::string& name) {
  std::string path = withExtension(name);
  if (!hasFolderPart(path)) {
    char found[kHostMaxPath] = {0};
    if (acedFindFile(path.c_str(), found) == RTNORM && found[0] != 0) path = found;
  }
  return path;
}

// ---- Work file -------------------------------------------------------------------

int openWorkFile() {
  if (gLibrary.workFile != nullptr) closeWorkFile();
  FILE* f = platformTempFile("VEK", true, nullptr);
  if (f == nullptr) f = createWorkFileInCurrentFolder();
  if (f == nullptr) {
    std::string first = platformTempFolder() + "VEKXXXXXX";
    report("\nCould not open temporary file %s.", first.c_str());
    return 0;
  }
  gLibrary.workFile = f;
  return 1;
}

int closeWorkFile() {
  FILE* f = gLibrary.workFile;
  if (f != nullptr) {
    bool bad = std::ferror(f) != 0;
    if (std::fclose(f) != 0) bad = true;
    if (bad) report("Error closing temporary file.");
  }
  gLibrary.workFile = nullptr;
  return 1;
}

// ---- Open ------------------------------------------------------------------------

int16_t openLibrary(const char* name, int readOnly) {
  if (gLibrary.libraryFile != nullptr || gLibrary.workFile != nullptr) closeLibrary(1);
  resetOpenState();
  const std::string arg = name != nullptr ? name : "";
  gLibrary.nameArg = arg;
  if (kEdition.reader) readOnly = 1;  // the reader edition never writes a library
  gLibrary.writable = readOnly == 0;

  // A library is opened for the current drawing: a host that cannot name
  // the drawing and its folder has none to work on.
  std::string dwgName, dwgPrefix;
  if (!getStringVar("DWGNAME", dwgName)) {
    report("\nERROR: Cannot get system variable DWGNAME.");
    return 0;
  }
  if (!getStringVar("DWGPREFIX", dwgPrefix)) {
    report("\nERROR: Cannot get system variable DWGPREFIX.");
    return 0;
  }
  gShell.lastLibrary = arg;

  std::string path = libraryPath(arg);
  uint16_t dosDate = 0, dosTime = 0;

  FILE* f = nullptr;
  for (int attempt = 0;; ++attempt) {
    f = platformOpen(path, readOnly ? "rb" : "r+b");
    if (f == nullptr) {
      if (gShell.cmdEcho == 0 && !platformExists(path)) return 0;
      report("\nCannot open library file: %s. ", arg.c_str());
      return 0;
    }
    gLibrary.systemPath = resolvePath(path);
    const int settled = settleLibrary(f, gLibrary.systemPath, arg, readOnly == 0);
    if (settled == 1) break;
    std::fclose(f);
    if (settled == 0) return 0;
    if (attempt == 16) {
      report("\nERROR: Library %s keeps being replaced by another process.", arg.c_str());
      return 0;
    }
  }
  // The date is the one of the file now held, not of one it replaced.
  if (!platformFileDosTime(path, &dosDate, &dosTime)) dosDate = dosTime = 0;
  gLibrary.libraryFile = f;
  gLibrary.path = path;
  if (!openWorkFile()) return abandonOpen();

  const uint64_t length = streamLength(f);
  char* sig = gLibrary.signatureText;
  size_t got = std::fread(sig, 1, 5, f);
  sig[got] = 0;
  if (got < 5 || std::memcmp(sig, kSignatureTag, 3) != 0) {
    report("\nERROR: Not a symbol library file.");
    return abandonOpen();
  }
  int version = formatVersionOf(sig + 3);
  if (version < 0 || sig[3] > '4') {
    report("\nERROR: Cannot read version \"%s\" library file.", sig);
    return abandonOpen();
  }
  if (gLibrary.writable && sig[3] < '4') {
    report("\nERROR: Cannot write to version \"%s\" library file.", sig);
    return abandonOpen();
  }
  if (version < 20) {
    report("\nERROR: Cannot read version \"%s\" library file.", sig);
    return abandonOpen();
  }
  gLibrary.formatVersion = static_cast<int16_t>(version);

  if (length < static_cast<uint64_t>(kFirstRecordPosition) || !seekTo(f, kDirectoryPosition)) return headerError();
  for (DirectoryEntry& e : gLibrary.directory) {
    if (getU8(&e.letter, 1, f) != 1 || getU32(&e.offset, 1, f) != 1) return headerError();
  }
  if (gLibrary.directory[kDirBlocks].letter != 'B' || gLibrary.directory[kDirLayers].letter != 'L' ||
      gLibrary.directory[kDirDependencies].letter != 'D')
    return headerError();
  for (const DirectoryEntry& e : gLibrary.directory) {
    if (e.offset != 0 && (e.offset < kFirstRecordPosition || e.offset >= length)) return corrupted();
  }

  ReadSettings s;
  uint8_t v = 0;
  int r = readSetting("RBUF", length, v);
  if (r == -1) return corrupted();
  if (r == -2) return headerError();
  if (r == 1) {
    // Fewer than 3 entries leave no point cache; above 231 the real codes
    // 25..24+N would run into the escape codes.
    if (v < 3 || v > 231) return headerError();
    s.realCount = v;
  }
  r = readSetting("R", length, v);
  if (r == -1) return corrupted();
  if (r == -2) return headerError();
  if (r == 1) {
    if (v < 1 || v > 3) {
      report("Library file error: invalid value for RBAD.");
      return abandonOpen();
    }
    s.dxfBuf = v;
  }
  r = readSetting("C", length, v);
  if (r == -1) return corrupted();
  if (r == -2) return headerError();
  if (r == 1) {
    if (v > 2) {
      report("Unrecognized compression type in library.");
      return abandonOpen();
    }
    s.hasCompType = true;
    s.compressionType = v;
  }
  r = readSetting("FR", length, v);
  if (r == -1) return corrupted();
  if (r == -2) return headerError();
  if (r == 1) {
    if (v > 8) return corrupted();
    s.fixedPoint = true;
    s.quant = v;
  }
  r = readSetting("L", length, v);
  if (r == -1) return corrupted();
  if (r == -2) return headerError();
  if (r == 1) {
    if (v > 2) return headerError();
    s.kind = v;
  }

  // The settings take effect only now that the whole header was accepted.
  if (s.realCount != gLibrary.realCacheSize || gShell.realCache.size() != static_cast<size_t>(s.realCount)) {
    try {
      std::vector<double> cache(static_cast<size_t>(s.realCount), 0.0);
      gShell.realCache.swap(cache);
    } catch (const std::bad_alloc&) {
      abortOutOfMemory();
    }
    gLibrary.realCacheSize = static_cast<int16_t>(s.realCount);
  }
  gLibrary.dxfBufCode = static_cast<int16_t>(s.dxfBuf);
  gLibrary.hasCompType = s.hasCompType;
  gLibrary.compressionType = static_cast<int16_t>(s.compressionType);
  gLibrary.fixedPoint = s.fixedPoint;
  gLibrary.quantExponent = static_cast<int16_t>(s.fixedPoint ? s.quant : 0);
  gLibrary.quantScale = static_cast<int16_t>(1 << gLibrary.quantExponent);
  gLibrary.libraryKind = static_cast<uint8_t>(s.kind);
  gLibrary.limits = computeCodingLimits(s.realCount, s.hasCompType, s.dxfBuf);
  // Without "C" the history codes run to 84, more than a prototype buffer of
  // 64 or 32 entities can back: such a library is read, never extended.
  if (!s.hasCompType && s.dxfBuf > 1) {
    gLibrary.readOnlyForced = true;
    gLibrary.writable = false;
  }

  gLibrary.fileDate = (static_cast<uint32_t>(dosDate) << 16) | dosTime;
  gLibrary.openLength = length;
  for (int i = 0; i < kDirectoryEntries; ++i) gLibrary.openDirectory[i] = gLibrary.directory[i];
  gLibrary.storedSizePosition = 0;
  gLibrary.conversions = 0;
  return 1;
}

// ---- Create ----------------------------------------------------------------------

namespace {

// The file a new library replaces, held under the exclusive lock for the
// replacement so that no writer appends to it meanwhile (a writer waiting
// for it finds the new file when it gets the lock), and repaired first if
// an interrupted write left a journal: that journal belongs to the old file
// and must never be applied to the new one.
struct ReplacedLibrary {
  int fd = -1;
  bool exists = false;
  struct stat st {};
  ~ReplacedLibrary() {
    if (fd >= 0) ::close(fd);
  }
};

// 1 ready (also when there is nothing to replace), 0 failed (message printed).
int holdReplacedLibrary(ReplacedLibrary& old, const std::string& target, const std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::stat(target.c_str(), &old.st) != 0) return 1;  // a new name
    old.exists = true;
    if (!S_ISREG(old.st.st_mode)) return 0;
    old.fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    // Without write permission nobody can be writing to it: no lock needed.
    if (old.fd < 0) return errno == EACCES || errno == EROFS ? 1 : 0;
    if (!lockLibraryFile(old.fd, true, name)) return 0;
    struct stat held, named;
    if (::fstat(old.fd, &held) == 0 && ::stat(target.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      old.st = held;
      if (journalExists(target) && !journalRollBack(target, old.fd)) return 0;
      return 1;
    }
    ::close(old.fd);  // replaced while we waited: hold the newer one
    old.fd = -1;
  }
  return 0;
}

}  // namespace

int16_t createLibrary(const char* name, int kind) {
  if (gLibrary.libraryFile != nullptr || gLibrary.workFile != nullptr) closeLibrary(1);
  resetOpenState();
  const std::string arg = name != nullptr ? name : "";
  gLibrary.nameArg = arg;
  const std::string path = withExtension(arg);
  // The new library is written under a private name in its folder and
  // renamed over the target only once complete: a full disk never leaves a
  // half-made library, nor destroys one of the same name.
  const std::string target = resolvePath(path);
  const size_t slash = target.find_last_of('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".VEKnewXXXXXX";

  auto fail = [&](bool remove) -> int16_t {
    if (gLibrary.libraryFile != nullptr) std::fclose(gLibrary.libraryFile);
    gLibrary.libraryFile = nullptr;
    gLibrary.writable = false;
    gLibrary.creating = false;
    if (remove) ::unlink(temp.c_str());
    report("\nCannot create library file: \"%s\".", arg.c_str());
    gShell.errorCode = 1;
    return 0;
  };
  if (kEdition.reader || kind < 0 || kind > 2 || target.empty()) return fail(false);
  ReplacedLibrary old;
  if (!holdReplacedLibrary(old, target, arg)) return fail(false);

  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(false);
  // A replaced library passes its permissions (and, where allowed, its owner
  // and group) on to the new one; a new one follows the umask.
  mode_t mode;
  if (old.exists) {
    mode = old.st.st_mode & 07777;
    if (::fchown(fd, old.st.st_uid, old.st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st.st_gid) != 0) {
      // Not allowed to give it away: it stays ours, with the same mode bits.
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  FILE* f = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (f == nullptr) {
    ::close(fd);
    return fail(true);
  }
  gLibrary.libraryFile = f;
  gLibrary.path = target;
  gLibrary.systemPath = temp;
  gLibrary.creating = true;
  gLibrary.writable = true;
  gLibrary.formatVersion = kWrittenFormatVersion;
  std::memcpy(gLibrary.signatureText, "VEK40", 5);

  uint8_t sig[kSignatureSize];
  buildSignature(sig);
  if (putU8(sig, kSignatureSize, f) != kSignatureSize || !writeDirectory(f)) return fail(true);

  const NewLibrarySettings& ns = gShell.newLibrary;
  auto addSetting = [&](const char* settingName, int value) {
    uint64_t pos = tellPosition(f);
    if (!writeSettingRecord(f, settingName, gLibrary.directory[kDirMisc].offset, static_cast<uint8_t>(value & 0xFF)))
      return false;
    gLibrary.directory[kDirMisc].offset = static_cast<uint32_t>(pos);
    return true;
  };
  bool ok = addSetting("RBUF", ns.realCount) && addSetting("C", ns.compType) &&
            (ns.quantOn == 0 || addSetting("FR", ns.quant)) && (ns.dxfBuf == 1 || addSetting("R", ns.dxfBuf)) &&
            addSetting("L", kind);
  if (!ok) return fail(true);
  gLibrary.libraryKind = static_cast<uint8_t>(kind);
  gShell.protoOffset = 0;
  gLibrary.openLength = streamLength(f);
  // A library whose directory never reached the disk is no library.
  if (!closeLibrary(0)) {
    gLibrary.creating = false;
    ::unlink(temp.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  gLibrary.creating = false;
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(true);
  syncParentFolder(target);
  return 1;
}

// ---- Close -------------------------------------------------------------------------

int beginLibraryChange() {
  if (gLibrary.libraryFile == nullptr || !gLibrary.writable) return 0;
  if (gLibrary.creating || gLibrary.journal.fd >= 0) return 1;
  if (journalBegin(gLibrary.journal, gLibrary.systemPath, gLibrary.openLength)) return 1;
  report("\nERROR: Cannot write the journal %s.", journalPathFor(gLibrary.systemPath).c_str());
  gShell.errorCode = 1;
  return 0;
}

int closeLibrary(int noDirectoryWrite) {
  int result = 1;
  FILE* f = gLibrary.libraryFile;
  if (f != nullptr) {
    const bool writing = gLibrary.writable && noDirectoryWrite == 0;
    // A second descriptor of the same open file keeps the lock while the
    // stream is closed, so that a change can still be taken back under it.
    const int fd = gLibrary.writable ? ::dup(::fileno(f)) : -1;
    bool takeBack = gLibrary.writable && noDirectoryWrite != 0;
    if (writing && !writeChanges(f, ::fileno(f))) {
      report("\nERROR closing library file.");
      result = 0;
      takeBack = true;
    }
    gLibrary.closeLength = streamLength(f);
    if (std::fclose(f) != 0 && writing) {
      if (result) report("\nERROR closing library file.");
      result = 0;
      takeBack = takeBack || !gLibrary.journal.path.empty();
    }
    gLibrary.libraryFile = nullptr;
    bool cleanly = result != 0;
    if (takeBack && fd >= 0) {
      cleanly = false;
      if (!takeBackChanges(fd))
        report("\nERROR: Cannot take back the unfinished change of library %s.", gLibrary.nameArg.c_str());
    }
    journalClose(gLibrary.journal);
    if (fd >= 0) ::close(fd);
    clearPatches();
    dependencyCacheLibraryClosed(cleanly);
    if (gLibraryClosedHook != nullptr) gLibraryClosedHook();
  }
  clearPatches();
  closeWorkFile();
  gShell.errorCode = result ? 0 : 1;
  return result;
}
