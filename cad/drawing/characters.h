// The characters of the host's text. Text is UTF-8; a byte that begins no
// valid sequence (the shortest form of a character) is a Windows-1252
// character, as the names in libraries made on Windows are, and as
// drawings older than release 2007 hold them.
#ifndef VEKMAR_CAD_DRAWING_CHARACTERS_H
#define VEKMAR_CAD_DRAWING_CHARACTERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cad {

// The bytes of the UTF-8 sequence a byte begins (1 for ASCII, and for a
// byte that begins none).
size_t sequenceLength(uint8_t lead);
// The character that starts at s[i] (i < s.size()), and i moved past it.
uint32_t nextCharacter(std::string_view s, size_t& i);
// The number of characters of s.
size_t characterCount(std::string_view s);
// The byte offset of character `index` of s (s.size() past its end).
size_t characterOffset(std::string_view s, size_t index);

// The character a Windows-1252 byte stands for (a byte the code page
// leaves empty stands for itself).
uint32_t windows1252(uint8_t byte);
// The Windows-1252 byte of a character, or -1 when the code page lacks it.
// (Code points 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code page leaves
// empty, are their own bytes.)
int windows1252Byte(uint32_t cp);

// Appends cp (at most 0x10FFFF) as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

}  // namespace cad

#endif
