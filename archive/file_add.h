// Adding files to an archive (vekadd).
#ifndef VEKMAR_ARCHIVE_FILE_ADD_H
#define VEKMAR_ARCHIVE_FILE_ADD_H

#include <string>

// The item name a file is stored under: NAME_DWG for a drawing, NAME.EXT for
// any other file, NAME. for a file without extension (folder not kept);
// empty without a name part.
std::string archiveItemName(const std::string& path);

// Called between the directory write and the storedSize patch; answering 0
// leaves the patch out, as a stop between the two steps would.
extern int (*gBeforeStoredSizePatch)();

#endif  // VEKMAR_ARCHIVE_FILE_ADD_H
