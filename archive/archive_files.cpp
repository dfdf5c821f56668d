/*
 * Creates and deletes temporary files and folders, and tests names and paths before they are used.
 * Both creating routines report failure as an empty string, while the tests return 1 or 0. Whoever
 * holds a scratch folder's path has to see to its removal.
 */
#include "archive/archive_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/platform.h"

ScratchFolder::ScratchFolder() {
  std::string pattern = platformTempFolder() + "vekmarXXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder() { removeScratchFolder(path_); }

std::string ScratchFolder::release() {
  std::string p;
  // The swap leaves path_ empty, so the destructor removes nothing and the caller owns the folder.
  p.swap(path_);
  return p;
}

void removeScratchFolder(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string reserveSiblingName(const std::string& target, const char* extension) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string suffix = std::string(".") + extension;
  std::string name = folder + ".vekmar-XXXXXX" + suffix;
  // The X's are replaced in place; the call needs the length of what follows them, 4 for ".VEK".
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

int validScriptWord(const std::string& text) {
  if (text.empty()) return 0;
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7F) return 0;
    if (c == '"' || c == '\'' || c == ';' || c == '(' || c == ')') return 0;
  }
  return 1;
}

int safeRelativeName(const std::string& name) {
  if (name.empty()) return 0;
  if (name.size() >= 2 && name[1] == ':') return 0;
  if (name[0] == '\\' || name[0] == '/') return 0;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A trailing separator is refused too: "A/" ends in an empty part.
    if (part.empty() || part == "." || part == "..") return 0;
    if (part.find(':') != std::string::npos) return 0;
    if (end == std::string::npos) return 1;
    start = end + 1;
  }
}

int staysInside(const std::string& folder, const std::string& path) {
  if (path.compare(0, folder.size(), folder) != 0) return 0;
  size_t at = folder.size();
  for (;;) {
    const size_t slash = path.find('/', at);
    // With folder "/a/" and path "/a/b/c" this tests "/a/b", then "/a/b/c". A component that lstat
    // cannot find passes, and links in the folder's own path are not looked at.
    const std::string prefix = path.substr(0, slash);
    struct stat st;
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return 0;
    if (slash == std::string::npos) return 1;
    at = slash + 1;
  }
}
