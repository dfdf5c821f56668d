// Folders, file dates, file search and copying file bytes, on the platform
// layer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "shell/services.h"
#include "util/platform.h"
#include "util/util.h"

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

int makeFolders(const std::string& path) {
  size_t first = 0;
  // A network path's server and share are no folders to make.
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    int separators = 0;
    for (first = 2; first < path.size() && separators < 2; ++first)
      if (isSeparator(path[first])) ++separators;
  }
  for (size_t i = first; i < path.size(); ++i) {
    if (!isSeparator(path[i])) continue;
    std::string folder = path.substr(0, i);
    // An empty part (a path from the root) or a bare drive is no folder to make.
    if (folder.empty() || folder.back() == ':' || isSeparator(folder.back())) continue;
    if (!platformIsFolder(folder)) platformMakeFolder(folder);
  }
  return 1;
}

uint32_t fileWriteDate(const std::string& name) {
  uint16_t date = 0, time = 0;
  if (!platformFileDosTime(name, &date, &time)) return 0;
  return (uint32_t(date) << 16) | time;
}

int setFileDate(const std::string& name, uint32_t dosDateTime) {
  return platformSetFileDosTime(name, uint16_t(dosDateTime >> 16), uint16_t(dosDateTime & 0xFFFF));
}

FileEntry* findFiles(const char* folders, const char* pattern, int attributes, int options) {
  std::string namePattern = (pattern && *pattern) ? pattern : "*.*";
  std::replace(namePattern.begin(), namePattern.end(), '/', '\\');
  std::string patternFolder;
  size_t cut = namePattern.find_last_of("\\:");
  if (cut != std::string::npos) {
    patternFolder = namePattern.substr(0, cut + 1);
    namePattern.erase(0, cut + 1);
    if (namePattern.empty()) namePattern = "*.*";
  }

  std::vector<std::string> folderList;
  std::string all = folders ? folders : "";
  if (all.empty()) {
    folderList.push_back("");
  } else {
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) folderList.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }

  FileEntry* head = nullptr;
  FileEntry** tail = &head;
  bool wantFolders = (attributes & kFindFolders) != 0;
  for (std::string folder : folderList) {
    addTrailingSlash(folder);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    std::string searchFolder = folder + patternFolder;
    std::vector<PlatformEntry> entries;
    platformListFolder(searchFolder, namePattern, entries);
    for (const PlatformEntry& entry : entries) {
      if (entry.readOnly && !(attributes & kFindReadOnly)) continue;
      if (entry.hidden && !(attributes & kFindHidden)) continue;
      if (entry.folder != wantFolders) continue;
      // No short names on this system: the long name stands for both.
      FileEntry* node = new FileEntry;
      node->text = (options & kFindNameOnly) ? entry.name : searchFolder + entry.name;
      *tail = node;
      tail = &node->next;
    }
  }
  return head;
}

void freeFileList(FileEntry* list) {
  while (list) {
    FileEntry* next = list->next;
    delete list;
    list = next;
  }
}

int findFile(const char* name, std::string& outPath) {
  outPath.clear();
  if (!name) return RTERROR;
  char found[kHostMaxPath] = {0};
  int rc = acedFindFile(name, found);
  if (rc == RTNORM) {
    found[kHostMaxPath - 1] = '\0';
    outPath = found;
  }
  return rc;
}

int copyFileBytes(FILE* target, FILE* source, uint32_t limit) {
  if (limit == 0) return 0;
  if (!target || !source) return -1;
  char block[256];
  uint32_t remaining = limit;
  while (remaining > 0) {
    size_t want = remaining < sizeof block ? remaining : sizeof block;
    size_t got = std::fread(block, 1, want, source);
    if (got == 0) break;
    if (std::fwrite(block, 1, got, target) != got) {
      report("\nERROR: Cannot write to file");
      return -1;
    }
    remaining -= uint32_t(got);
    if (got < want) break;
  }
  return 0;
}
