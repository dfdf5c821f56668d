// Text conversions of DXF files: code pages, \U+XXXX escapes, caret
// notation for control characters, handles.
#ifndef VEKMAR_CAD_DXF_DXF_TEXT_H
#define VEKMAR_CAD_DXF_DXF_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cad::dxf {

// A string of a file older than release 2007 (Windows-1252 bytes, ^J caret
// notation) as UTF-8. \U+XXXX escapes stay as they are: other programs keep
// them so, and the file is written back with them unchanged.
std::string decodeLegacy(std::string_view raw);
// A UTF-8 string of a release 2007+ file (caret notation decoded).
std::string decodeUtf8(std::string_view raw);
// A UTF-8 string written into a file older than release 2007: Windows-1252
// bytes, \U+XXXX for the characters the code page lacks, and caret notation
// for control characters.
void appendEncoded(std::string& out, std::string_view utf8);

// Text for a message: control bytes (and DEL) as \xNN, the rest as it is.
std::string escapeControls(std::string_view text);

bool parseHex(std::string_view text, uint64_t& value);
void appendHex(std::string& out, uint64_t value);

}  // namespace cad::dxf

#endif
