#include "library/library_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "host/host.h"
#include "shell/services.h"

namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

// 1 taken, 0 held by another, -1 cannot be had at all.
int tryLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  lock.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (::fcntl(fd, kSetLock, &lock) == 0) return 1;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EACCES) ? 0 : -1;
  }
}

}  // namespace

double libraryLockTimeout() {
  const char* text = std::getenv("VEKMAR_LOCK_TIMEOUT");
  if (text == nullptr || *text == 0) return 30.0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(seconds) || seconds < 0) return 30.0;
  return seconds;
}

int lockLibraryFile(int fd, bool exclusive, const std::string& name) {
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  int r = tryLock(fd, type);
  if (r == 1) return 1;
  if (r < 0) {
    // A file system without locks: the library is still usable, but
    // nothing guards it against a second writer.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 1;
    report("\nERROR: Cannot lock library %s.", name.c_str());
    return 0;
  }
  report("\nLibrary %s is in use by another process; waiting...", name.c_str());
  using Clock = std::chrono::steady_clock;
  const double limit = libraryLockTimeout();
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  auto pause = std::chrono::milliseconds(2);
  while (Clock::now() < deadline) {
    if (acedUsrBrk()) {
      report("\nWaiting for library %s cancelled.", name.c_str());
      return 0;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
    r = tryLock(fd, type);
    if (r == 1) return 1;
    if (r < 0) break;
  }
  report("\nERROR: Library %s is still in use by another process; gave up after %g s.", name.c_str(), limit);
  return 0;
}

void unlockLibraryFile(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  while (::fcntl(fd, kSetLock, &lock) != 0 && errno == EINTR) {}
}
