#include "cad/dxf/dxf_text.h"

namespace cad::dxf {

namespace {

// Windows-1252 bytes 0x80..0x9F (0 where the code page has no character).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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

uint32_t windows1252(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80] != 0) return kCp1252High[byte - 0x80];
  return byte;
}

uint32_t nextCharacter(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  uint32_t cp = c;
  size_t len = 0;
  if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    len = 1;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    len = 2;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    len = 3;
  }
  bool ok = len > 0;
  for (size_t k = 1; ok && k <= len; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
      ok = false;
    else
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if (!ok) {
    ++i;
    return windows1252(c);
  }
  i += len + 1;
  return cp;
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
    // (0x81, 0x8D, 0x8F, 0x90, 0x9D have no character: they stand for themselves.)
    if ((cp >= 0xA0 && cp <= 0xFF) || (cp >= 0x80 && cp < 0xA0 && !kCp1252High[cp - 0x80])) {
      out += static_cast<char>(cp);
      continue;
    }
    bool inPage = false;
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] && kCp1252High[k] == cp) {
        out += static_cast<char>(0x80 + k);
        inPage = true;
        break;
      }
    if (inPage) continue;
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
