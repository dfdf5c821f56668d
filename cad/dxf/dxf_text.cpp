#include "cad/dxf/dxf_text.h"

#include "cad/drawing/characters.h"

namespace cad::dxf {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Caret notation: "^J" is a line feed, "^ " a caret.
bool caret(std::string_view raw, size_t i, std::string& out) {
  if (raw[i] != '^' || i + 1 >= raw.size()) return false;
  char n = raw[i + 1];
  if (n == ' ') {
    out += '^';
    return true;
  }
  if (n >= '@' && n <= '_') {
    out += static_cast<char>(n - '@');
    return true;
  }
  return false;
}

}  // namespace

std::string decodeLegacy(std::string_view raw) {
  bool plain = true;
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == '^') {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c == '^' && caret(raw, i, out)) {
      ++i;
      continue;
    }
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      appendUtf8(out, windows1252(c));
  }
  return out;
}

std::string decodeUtf8(std::string_view raw) {
  if (raw.find('^') == std::string_view::npos) return std::string(raw);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '^' && caret(raw, i, out)) {
      ++i;
      continue;
    }
    out += raw[i];
  }
  return out;
}

void appendEncoded(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '^') {
        out += "^ ";
      } else if (c < 32) {
        out += '^';
        out += static_cast<char>(c + '@');
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    uint32_t cp = nextCharacter(s, i);
    // Characters of the code page are written as its bytes, others escaped.
    if (const int byte = windows1252Byte(cp); byte >= 0) {
      out += static_cast<char>(byte);
      continue;
    }
    if (cp > 0xFFFF) cp = '?';
    char buf[8];
    static const char* hex = "0123456789ABCDEF";
    buf[0] = '\\';
    buf[1] = 'U';
    buf[2] = '+';
    buf[3] = hex[(cp >> 12) & 15];
    buf[4] = hex[(cp >> 8) & 15];
    buf[5] = hex[(cp >> 4) & 15];
    buf[6] = hex[cp & 15];
    out.append(buf, 7);
  }
}

bool parseHex(std::string_view text, uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  value = v;
  return true;
}

void appendHex(std::string& out, uint64_t value) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value);
  while (n) out += buf[--n];
}

std::string escapeControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace cad::dxf
