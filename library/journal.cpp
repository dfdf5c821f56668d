#include "library/journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr char kMagic[8] = {'V', 'E', 'K', 'J', 'R', 'N', 'L', 0};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr size_t kEntryHeadSize = 12;  // position, size
// No region a close patches is anywhere near this; a larger size is damage.
constexpr uint32_t kMaxEntrySize = 1u << 20;

// FNV-1a, 32 bits: enough to tell a torn or stale journal from a whole one.
uint32_t check(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

void store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void store64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t load32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// pread or pwrite of all n bytes, across short transfers and signals.
template <typename Buffer, typename Call>
bool transferAll(int fd, Buffer p, size_t n, uint64_t at, Call call) {
  while (n > 0) {
    ssize_t done = call(fd, p, n, static_cast<off_t>(at));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
    at += static_cast<uint64_t>(done);
  }
  return true;
}

bool preadAll(int fd, uint8_t* p, size_t n, uint64_t at) { return transferAll(fd, p, n, at, ::pread); }
bool pwriteAll(int fd, const uint8_t* p, size_t n, uint64_t at) { return transferAll(fd, p, n, at, ::pwrite); }

bool fsyncRetrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

uint32_t freshSalt() {
  uint32_t salt = 0;
  if (::getrandom(&salt, sizeof salt, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof salt))
    salt = static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(::getpid()) << 16);
  return salt;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (r == 0) break;
    out.insert(out.end(), buffer, buffer + r);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::string journalPathFor(const std::string& librarySystemPath) { return librarySystemPath + "-journal"; }

int journalExists(const std::string& librarySystemPath) {
  struct stat st;
  return ::lstat(journalPathFor(librarySystemPath).c_str(), &st) == 0 ? 1 : 0;
}

int syncParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const bool ok = fsyncRetrying(fd);
  ::close(fd);
  return ok ? 1 : 0;
}

int journalBegin(Journal& j, const std::string& librarySystemPath, uint64_t originalLength) {
  journalClose(j);
  j.path = journalPathFor(librarySystemPath);
  // Same owner-only mode as the work file: the journal holds library bytes.
  j.fd = ::open(j.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (j.fd < 0) return 0;
  uint8_t header[kHeaderSize] = {0};
  std::memcpy(header, kMagic, sizeof kMagic);
  store32(header + 8, kVersion);
  store64(header + 16, originalLength);
  store32(header + 24, freshSalt());
  j.seed = check(header, 28);
  store32(header + 28, j.seed);
  j.nameSynced = false;
  if (!writeAll(j.fd, header, sizeof header)) {
    journalClose(j);
    ::unlink(j.path.c_str());
    return 0;
  }
  return 1;
}

int journalRecord(Journal& j, int libraryFd, uint64_t position, uint32_t size) {
  if (j.fd < 0 || size == 0 || size > kMaxEntrySize) return 0;
  std::vector<uint8_t> entry(kEntryHeadSize + size + 4);
  store64(entry.data(), position);
  store32(entry.data() + 8, size);
  if (!preadAll(libraryFd, entry.data() + kEntryHeadSize, size, position)) return 0;
  store32(entry.data() + kEntryHeadSize + size, check(entry.data(), kEntryHeadSize + size, j.seed));
  return writeAll(j.fd, entry.data(), entry.size()) ? 1 : 0;
}

int journalSync(Journal& j) {
  if (j.fd < 0 || !fsyncRetrying(j.fd)) return 0;
  if (!j.nameSynced && !syncParentFolder(j.path)) return 0;
  j.nameSynced = true;
  return 1;
}

void journalClose(Journal& j) {
  if (j.fd >= 0) ::close(j.fd);
  j.fd = -1;
}

int journalFinish(Journal& j) {
  journalClose(j);
  if (j.path.empty()) return 1;
  if (::unlink(j.path.c_str()) != 0 && errno != ENOENT) return 0;
  // The command is complete once the name is gone. Should the folder's sync
  // fail and the name come back after a power loss, the rollback it causes
  // still gives the state before the command, which is allowed; cutting the
  // library back now would not be.
  syncParentFolder(j.path);
  j.path.clear();
  return 1;
}

int journalRollBack(const std::string& librarySystemPath, int libraryFd) {
  const std::string path = journalPathFor(librarySystemPath);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 1 : 0;
  // Only a plain file is ours to read and remove.
  if (!S_ISREG(st.st_mode)) return 0;
  std::vector<uint8_t> data;
  if (!readWholeFile(path, data)) return 0;

  const bool whole = data.size() >= kHeaderSize && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0 &&
                     load32(data.data() + 8) == kVersion && load32(data.data() + 28) == check(data.data(), 28);
  if (whole) {
    const uint32_t seed = load32(data.data() + 28);
    const uint64_t originalLength = load64(data.data() + 16);
    size_t at = kHeaderSize;
    while (data.size() - at >= kEntryHeadSize + 4) {
      const uint8_t* e = data.data() + at;
      const uint64_t position = load64(e);
      const uint32_t size = load32(e + 8);
      if (size == 0 || size > kMaxEntrySize || data.size() - at < kEntryHeadSize + size + 4) break;
      if (load32(e + kEntryHeadSize + size) != check(e, kEntryHeadSize + size, seed)) break;
      if (!pwriteAll(libraryFd, e + kEntryHeadSize, size, position)) return 0;
      at += kEntryHeadSize + size + 4;
    }
    struct stat lib;
    if (::fstat(libraryFd, &lib) != 0) return 0;
    if (static_cast<uint64_t>(lib.st_size) > originalLength &&
        ::ftruncate(libraryFd, static_cast<off_t>(originalLength)) != 0)
      return 0;
    if (!fsyncRetrying(libraryFd)) return 0;
  }
  // An incomplete header: the journal was being made, and nothing reaches
  // the library before it is complete and synced.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return 0;
  return syncParentFolder(path);
}
