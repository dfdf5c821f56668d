// Replacing a file whole: the new content goes into a fresh file beside the
// old one, which is renamed over it only once complete.
#ifndef VEKMAR_CAD_DXF_REPLACE_FILE_H
#define VEKMAR_CAD_DXF_REPLACE_FILE_H

#include <string>
#include <string_view>

namespace cad {

// Makes `content` the content of the file `path`. A failed write never
// leaves half a file in place of the old one, and the old file stays as it
// was. The new file keeps what the user gave the old one: its permission
// bits and, as far as the process may set them, its owner and group (a
// group that cannot be kept takes its permission bits with it, so that no
// other group gains access); a symbolic link stays a link and the file it
// points to is replaced. A new file follows the umask. A file this process
// may not write is refused, as writing it in place would be. False when the
// file could not be written; errno tells why.
bool replaceFile(const std::string& path, std::string_view content);

}  // namespace cad

#endif  // VEKMAR_CAD_DXF_REPLACE_FILE_H
