// The platform file layer: every file the plug-in opens, tests, removes,
// renames or lists goes through here.
//
// The plug-in thinks in Windows paths: "\" separators, drive letters, names in
// any letter case. This layer turns such a path into one the system can use:
//  - "\" becomes "/"; repeated separators collapse into one.
//  - Drive letters: "X:\rest" is "rest" below the folder mapped to drive X,
//    and "X:rest" (drive-relative) is "rest" below the current folder. The
//    folder of a drive is the one set with setDriveFolder, else the value of
//    the environment variable VEKMAR_DRIVE_X (X upper case) when it is set
//    and not empty, else the root "/". So "C:\A\B.TXT" is "/A/B.TXT" unless
//    drive C has been mapped elsewhere.
//  - Each component of the path that exists is found whatever its letter
//    case (ASCII case folding, independent of the locale; an exact match wins,
//    otherwise the first match in byte order of the names). The components
//    from the first one that does not exist on are kept as named, so a new
//    file or folder is created exactly as it was named, in the folder found.
//  - "." and ".." components are kept as they are.
// Native paths ("/tmp/x") pass through unchanged when they exist.
//
// Functions answer 1 for success and 0 for failure, unless said otherwise.
#ifndef VEKMAR_UTIL_PLATFORM_H
#define VEKMAR_UTIL_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Paths ------------------------------------------------------------------
// The system path for a Windows-style path (see above). A trailing separator
// is kept. The empty path stays empty.
std::string resolvePath(const std::string& windowsPath);

// Maps drive letter `letter` (either case) to `folder` (a system path); an
// empty folder removes the mapping, so the environment or "/" applies again.
void setDriveFolder(char letter, const std::string& folder);

// ---- Files --------------------------------------------------------------------
// std::fopen on the resolved path. Mode letters of the C library ("r", "w",
// "a", "+", "b", "x") are passed on; "D" removes the file's name once it is
// open, so that it disappears when closed; other letters are ignored.
FILE* platformOpen(const std::string& path, const char* mode);
// 1 when a file or folder of that name exists (in any letter case).
int platformExists(const std::string& path);
// 1 when the path names an existing folder.
int platformIsFolder(const std::string& path);
// Removes a file (not a folder).
int platformRemove(const std::string& path);
// Renames or moves a file; an existing target is replaced.
int platformRename(const std::string& from, const std::string& to);
// Creates one folder (the folders above it must exist). 1 also when the
// folder exists already.
int platformMakeFolder(const std::string& path);

// ---- Temporary files ----------------------------------------------------------
// The system's temporary folder: TMPDIR when it names an existing folder,
// else "/tmp". Always ends with "/".
std::string platformTempFolder();

// Creates a new, empty file with a unique unpredictable name
// "<temporary folder><prefix>XXXXXX" (created exclusively, mode 0600) and
// opens it with "w+b". When unlinkNow the file disappears when it is closed
// (or the process ends, however it ends) and outPath is left empty: it is
// made without a name where the file system can, else its name is removed
// at once. Otherwise outPath receives its name. nullptr on failure.
// The prefix must not contain "/".
FILE* platformTempFile(const std::string& prefix, bool unlinkNow, std::string* outPath);

// Like platformTempFile, but the file is closed again and its name returned
// (empty on failure). The file exists, empty, until the caller removes it.
std::string platformTempName(const std::string& prefix);

// ---- File dates ------------------------------------------------------------------
// DOS date: bits 15..9 year - 1980, 8..5 month, 4..0 day;
// DOS time: bits 15..11 hours, 10..5 minutes, 4..0 seconds / 2; local time.
// Times before 1980 give 1980-01-01 00:00:00, after 2107 the last DOS date.
int platformFileDosTime(const std::string& path, uint16_t* dosDate, uint16_t* dosTime);
// Sets the file's access and last-write times to the DOS date and time.
// 0 when the file does not exist, the date is not a valid DOS date or the
// times cannot be set.
int platformSetFileDosTime(const std::string& path, uint16_t dosDate, uint16_t dosTime);

// ---- Folder listing ----------------------------------------------------------------
struct PlatformEntry {
  std::string name;  // name within the folder
  bool folder = false;
  bool readOnly = false;  // no write permission for the owner
  bool hidden = false;    // name starts with "."
};

// Windows-style wildcard match, ASCII case-insensitive: "*" any run, "?" any
// one character; "*.*" matches every name, also one without a dot.
bool platformWildMatch(const std::string& name, const std::string& pattern);

// Appends to `out` the entries of `folder` (a Windows-style path; empty is the
// current folder) whose names match `pattern`, sorted by name (byte order).
// "." and ".." are never listed. 0 when the folder cannot be read.
int platformListFolder(const std::string& folder, const std::string& pattern, std::vector<PlatformEntry>& out);

#endif  // VEKMAR_UTIL_PLATFORM_H
