// Platform file layer: Windows-style paths on a POSIX system.
#include "util/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "shell/services.h"

namespace {

std::map<char, std::string>& driveFolders() {
  static std::map<char, std::string> folders;
  return folders;
}

std::string driveFolder(char letter) {
  letter = upperCaseByte(letter);
  auto& folders = driveFolders();
  auto it = folders.find(letter);
  if (it != folders.end()) return it->second;
  std::string var = "VEKMAR_DRIVE_";
  var += letter;
  const char* env = std::getenv(var.c_str());
  if (env && *env) return env;
  return "/";
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool existsExactly(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The name in `folder` that equals `component` ignoring case; empty if none.
std::string findNoCase(const std::string& folder, const std::string& component) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!equalsNoCase(name, component)) continue;
    if (best.empty() || name < best) best = name;
  }
  ::closedir(dir);
  return best;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool wildMatchAt(const char* s, const char* p) {
  // Iterative match with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && upperCaseByte(*p) == upperCaseByte(*s))) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

}  // namespace

void setDriveFolder(char letter, const std::string& folder) {
  letter = upperCaseByte(letter);
  if (folder.empty())
    driveFolders().erase(letter);
  else
    driveFolders()[letter] = folder;
}

std::string resolvePath(const std::string& windowsPath) {
  if (windowsPath.empty()) return {};
  std::string path = windowsPath;
  std::replace(path.begin(), path.end(), '\\', '/');

  std::string base;  // the system path built so far
  size_t pos = 0;
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    pos = 2;
    if (pos < path.size() && path[pos] == '/') {
      base = driveFolder(path[0]);
      ++pos;
    }
  } else if (path[0] == '/') {
    base = "/";
    pos = 1;
  }
  bool trailing = path.back() == '/' && pos < path.size();

  bool missing = false;  // once a component is missing the rest stays as named
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string candidate = joinPath(base, component);
    if (!missing && component != "." && component != ".." && !existsExactly(candidate)) {
      std::string found = findNoCase(base, component);
      if (found.empty())
        missing = true;
      else
        candidate = joinPath(base, found);
    }
    base = candidate;
  }
  if (base.empty()) base = ".";  // "C:" alone: the current folder
  if (trailing && base.back() != '/') base += '/';
  return base;
}

FILE* platformOpen(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  // Keep what the C library knows; "D" (delete when closed) is done here,
  // other Windows hints ("t", "T", "S", "R", "N") mean nothing on this system.
  std::string systemMode;
  bool deleteOnClose = false;
  for (const char* m = mode; *m; ++m) {
    if (std::strchr("rwa+bx", *m))
      systemMode += *m;
    else if (*m == 'D')
      deleteOnClose = true;
  }
  std::string resolved = resolvePath(path);
  FILE* file = std::fopen(resolved.c_str(), systemMode.c_str());
  if (file && deleteOnClose) ::unlink(resolved.c_str());
  return file;
}

int platformExists(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st;
  return ::stat(resolvePath(path).c_str(), &st) == 0 ? 1 : 0;
}

int platformIsFolder(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st;
  return (::stat(resolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

int platformRemove(const std::string& path) {
  if (path.empty()) return 0;
  return ::unlink(resolvePath(path).c_str()) == 0 ? 1 : 0;
}

int platformRename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return 0;
  return std::rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0 ? 1 : 0;
}

int platformMakeFolder(const std::string& path) {
  if (path.empty()) return 0;
  std::string resolved = resolvePath(path);
  if (::mkdir(resolved.c_str(), 0777) == 0) return 1;
  struct stat st;
  return (errno == EEXIST && ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

std::string platformTempFolder() {
  std::string folder;
  const char* env = std::getenv("TMPDIR");
  struct stat st;
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
    folder = env;
  else
    folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

namespace {
// A prefix names a file in the temporary folder, never one elsewhere.
bool plainPrefix(const std::string& prefix) {
  return prefix.find('/') == std::string::npos && prefix.find('\\') == std::string::npos;
}

int makeTempFile(const std::string& prefix, std::string& name) {
  if (!plainPrefix(prefix)) return -1;
  std::string pattern = platformTempFolder() + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());  // O_EXCL, mode 0600
  if (fd < 0) return -1;
  name = buffer.data();
  return fd;
}

// A file in the temporary folder that never has a name, where the file
// system can make one: a process killed at any moment leaves nothing behind,
// where a named file killed before its unlink would stay. -1 where it cannot.
int makeUnnamedTempFile() {
#if defined(O_TMPFILE)
  return ::open(platformTempFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  return -1;
#endif
}
}  // namespace

FILE* platformTempFile(const std::string& prefix, bool unlinkNow, std::string* outPath) {
  if (outPath) outPath->clear();
  if (!plainPrefix(prefix)) return nullptr;  // refused whether or not the file gets a name
  if (unlinkNow) {
    const int unnamed = makeUnnamedTempFile();
    if (unnamed >= 0) {
      if (FILE* file = ::fdopen(unnamed, "w+b")) return file;
      ::close(unnamed);
    }
  }
  std::string name;
  int fd = makeTempFile(prefix, name);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "w+b");
  if (!file) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  if (unlinkNow)
    ::unlink(name.c_str());
  else if (outPath)
    *outPath = name;
  return file;
}

std::string platformTempName(const std::string& prefix) {
  std::string name;
  int fd = makeTempFile(prefix, name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

int platformFileDosTime(const std::string& path, uint16_t* dosDate, uint16_t* dosTime) {
  if (path.empty()) return 0;
  struct stat st;
  if (::stat(resolvePath(path).c_str(), &st) != 0) return 0;
  time_t t = st.st_mtime;
  struct tm local;
  if (!::localtime_r(&t, &local)) return 0;
  uint16_t date, time;
  int year = local.tm_year + 1900;
  if (year < 1980) {
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
  } else if (year > 2107) {
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    time = uint16_t((23 << 11) | (59 << 5) | 29);
  } else {
    date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  }
  if (dosDate) *dosDate = date;
  if (dosTime) *dosTime = time;
  return 1;
}

int platformSetFileDosTime(const std::string& path, uint16_t dosDate, uint16_t dosTime) {
  if (path.empty()) return 0;
  int day = dosDate & 31, month = (dosDate >> 5) & 15, year = 1980 + (dosDate >> 9);
  int hour = dosTime >> 11, minute = (dosTime >> 5) & 63, second = (dosTime & 31) * 2;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return 0;
  struct tm local;
  std::memset(&local, 0, sizeof local);
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  time_t t = ::mktime(&local);
  if (t == time_t(-1)) return 0;
  struct timespec times[2];
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, resolvePath(path).c_str(), times, 0) == 0 ? 1 : 0;
}

bool platformWildMatch(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  return wildMatchAt(name.c_str(), pattern.c_str());
}

int platformListFolder(const std::string& folder, const std::string& pattern, std::vector<PlatformEntry>& out) {
  std::string resolved = folder.empty() ? std::string(".") : resolvePath(folder);
  DIR* dir = ::opendir(resolved.c_str());
  if (!dir) return 0;
  std::vector<PlatformEntry> found;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!platformWildMatch(name, pattern)) continue;
    struct stat st;
    if (::stat(joinPath(resolved, name).c_str(), &st) != 0) continue;  // dangling link
    PlatformEntry entry;
    entry.name = name;
    entry.folder = S_ISDIR(st.st_mode);
    entry.readOnly = (st.st_mode & S_IWUSR) == 0;
    entry.hidden = name[0] == '.';
    found.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const PlatformEntry& a, const PlatformEntry& b) { return a.name < b.name; });
  out.insert(out.end(), found.begin(), found.end());
  return 1;
}
