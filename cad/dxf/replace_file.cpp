#include "cad/dxf/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cad {

namespace {

mode_t currentUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The file a write to `path` means: the end of a chain of symbolic links,
// or `path` itself when it is no link (or a dangling one).
std::string writeTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// Gives the new file `fd` the mode, owner and group of `old`, as far as
// this process may.
void takeOver(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  if (now.st_uid != old.st_uid && ::fchown(fd, old.st_uid, old.st_gid) == 0) {
    now.st_uid = old.st_uid;
    now.st_gid = old.st_gid;
  }
  if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) now.st_gid = old.st_gid;
  // Another owner's set-user-id bit is not ours to carry; the old group's
  // bits would otherwise apply to whichever group the file now has.
  if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  ::fchmod(fd, mode);
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view content) {
  const std::string target = writeTarget(path);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A file its user made read-only is not replaced behind its back, although
  // the folder would allow the rename.
  if (replacing && ::access(target.c_str(), W_OK) != 0) return false;

  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  auto fail = [&] {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  };
  for (size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    done += static_cast<size_t>(n);
  }
  if (replacing)
    takeOver(fd, old);
  else
    ::fchmod(fd, 0666 & ~currentUmask());
  // On disk before the name moves: a crash leaves the old file or the new
  // one, never an empty file under the name.
  if (::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace cad
