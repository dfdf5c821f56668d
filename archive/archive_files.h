// Private files of the archive commands: scratch folders and files that no
// other session can see or replace, new archives built beside their target
// and put in its place only when complete, and the checks that keep names
// stored in an archive from reaching outside the folder they are written to.
#ifndef VEKMAR_ARCHIVE_ARCHIVE_FILES_H
#define VEKMAR_ARCHIVE_ARCHIVE_FILES_H

#include <cstdint>
#include <string>

// A new folder of the system's temporary folder, readable by the user only,
// removed with everything in it when the object goes (or by release()).
// Its path is empty when it could not be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }  // ends with "/"
  // Takes the folder over: it is no longer removed here.
  std::string release();

 private:
  std::string path_;
};
// Removes a scratch folder made by ScratchFolder and what it holds.
void removeScratchFolder(const std::string& path);

// A unique name in the folder of `target` (a system path), created empty
// and exclusively, for a file that is renamed over `target` once complete.
// Empty when none could be made.
std::string reserveSiblingName(const std::string& target, const char* extension);

// 1 when the text may stand in a script line as one word: not empty, no
// white space, no control character and none of the characters the script
// reader or the LISP reader give a meaning (" ' ; ( )).
int validScriptWord(const std::string& text);

// 1 when a relative item name (either separator) stays inside the folder it
// is written below: no drive letter, no leading separator, no "." or ".."
// component and no empty component.
int safeRelativeName(const std::string& name);

// 1 when no existing component of `path` below `folder` (both system paths,
// folder ending in "/") is a symbolic link, so that writing `path` stays
// inside `folder`.
int staysInside(const std::string& folder, const std::string& path);

#endif  // VEKMAR_ARCHIVE_ARCHIVE_FILES_H
