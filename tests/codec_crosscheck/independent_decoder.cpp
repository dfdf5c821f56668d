#include "codec_crosscheck/independent_decoder.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

namespace indep {

// ---- Value kinds -------------------------------------------------------------------

Kind kindOf(int code) {
  if (code >= 5000) {
    switch (code) {
      case 5001: return Kind::Real;
      case 5002: return Kind::Point2;
      case 5003: return Kind::Short;
      case 5004: return Kind::Angle;
      case 5005: return Kind::String;
      case 5006: return Kind::Name;
      case 5009: return Kind::Point3;
      case 5010: return Kind::Long;
      default: return Kind::None;
    }
  }
  if (code >= 1000) {
    if (code == 1071) return Kind::Long;
    if (code == 1004) return Kind::Binary;
    code %= 1000;
  }
  if (code == -1 || code == -2) return Kind::Name;
  if (code == -3) return Kind::Short;
  if (code >= 0 && code <= 9) return Kind::String;
  if (code >= 10 && code <= 19) return Kind::Point3;
  if (code >= 20 && code <= 49) return Kind::Real;
  if (code >= 50 && code <= 59) return Kind::Angle;
  if (code >= 60 && code <= 79) return Kind::Short;
  if (code >= 90 && code <= 99) return Kind::Long;
  if (code >= 100 && code <= 105) return Kind::String;
  if (code >= 140 && code <= 149) return Kind::Real;
  if (code >= 170 && code <= 179) return Kind::Short;
  if (code >= 210 && code <= 239) return Kind::Point3;
  if (code >= 270 && code <= 299) return Kind::Short;
  if (code >= 300 && code <= 309) return Kind::String;
  if (code >= 310 && code <= 319) return Kind::Binary;
  if (code >= 320 && code <= 369) return Kind::Name;
  if (code >= 370 && code <= 389) return Kind::Short;
  if (code >= 390 && code <= 399) return Kind::Name;
  if (code >= 400 && code <= 409) return Kind::Short;
  if (code >= 410 && code <= 419) return Kind::String;
  if (code >= 420 && code <= 429) return Kind::Long;
  if (code >= 430 && code <= 439) return Kind::String;
  if (code >= 440 && code <= 459) return Kind::Long;
  if (code >= 460 && code <= 469) return Kind::Real;
  if (code >= 470 && code <= 479) return Kind::String;
  if (code >= 500 && code <= 529) return Kind::Unsupported;
  if (code == 999) return Kind::String;
  return Kind::None;
}

// ---- Building and comparing ------------------------------------------------------------

Group str(int code, const std::string& text) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.text = text;
  return g;
}
Group real(int code, double v) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.real = v;
  return g;
}
Group pt(int code, double x, double y, double z) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.point[0] = x;
  g.value.point[1] = y;
  g.value.point[2] = z;
  return g;
}
Group sh(int code, int v) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.integer = v;
  return g;
}
Group lg(int code, int32_t v) { return sh(code, v); }
Group nm(int code, int32_t a, int32_t b) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.name[0] = a;
  g.value.name[1] = b;
  return g;
}
Group bin(int code, const std::vector<uint8_t>& bytes) {
  Group g{code, {}};
  g.value.kind = kindOf(code);
  g.value.bytes = bytes;
  return g;
}

bool sameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Real:
    case Kind::Angle: return a.real == b.real;
    case Kind::Point2: return a.point[0] == b.point[0] && a.point[1] == b.point[1];
    case Kind::Point3: return a.point[0] == b.point[0] && a.point[1] == b.point[1] && a.point[2] == b.point[2];
    case Kind::Short: return static_cast<int16_t>(a.integer) == static_cast<int16_t>(b.integer);
    case Kind::Long: return a.integer == b.integer;
    case Kind::Name: return a.name[0] == b.name[0] && a.name[1] == b.name[1];
    case Kind::String: return a.text == b.text;
    case Kind::Binary: return a.bytes == b.bytes;
    default: return true;
  }
}

std::string describe(const Group& g) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << g.code << " . ";
  const Value& v = g.value;
  switch (v.kind) {
    case Kind::Real:
    case Kind::Angle: out << v.real; break;
    case Kind::Point2: out << v.point[0] << " " << v.point[1]; break;
    case Kind::Point3: out << v.point[0] << " " << v.point[1] << " " << v.point[2]; break;
    case Kind::Short:
    case Kind::Long: out << v.integer; break;
    case Kind::Name: out << "<" << v.name[0] << "," << v.name[1] << ">"; break;
    case Kind::String: out << '"' << v.text << '"'; break;
    case Kind::Binary: out << "<" << v.bytes.size() << " bytes>"; break;
    default: out << "?"; break;
  }
  out << ")";
  return out.str();
}

std::string describe(const Entity& e) {
  std::string s = "(";
  for (const Group& g : e) s += describe(g);
  return s + ")";
}

// ---- Limits --------------------------------------------------------------------------

Limits limitsFor(const Settings& s) {
  Limits l;
  const int n = s.realCount;
  l.realCodeMax = 24 + n;
  if (s.hasCompType) {
    l.historyBase = 1;
    l.historySize = n < 128 ? 2 * (n / 3) : 127;
    if (s.dxfBuf == 3 && l.historySize > 31) l.historySize = 31;
    if (s.dxfBuf == 2 && l.historySize > 63) l.historySize = 63;
    l.historyMax = l.historySize;
    l.pointBase = 1;
    l.pointCacheSize = n < 128 ? n / 3 : 127;
    l.pointMax = l.pointCacheSize;
    l.stringLow = n < 128 ? -25 : -127;
    l.stringCacheSize = n < 128 ? 25 : 127;
  } else {
    l.historyBase = 25;
    l.historySize = 60;
    l.historyMax = 84;
    l.pointBase = 25;
    l.pointCacheSize = 15;
    l.pointMax = 39;
    l.stringLow = -25;
    l.stringCacheSize = 25;
  }
  l.patternCount = (1 << s.dxfBuf) - 2;
  return l;
}

// ---- Entity types ----------------------------------------------------------------------

namespace {

struct TypeRow {
  const char* name;
  int code;
};

const TypeRow kTypes[] = {
    {"LINE", 1},        {"POINT", 2},        {"CIRCLE", 3},       {"SHAPE", 4},       {"ELLIPSE", 5},
    {"SPLINE", 6},      {"TEXT", 7},         {"ARC", 8},          {"TRACE", 9},       {"REGION", 10},
    {"SOLID", 11},      {"BLOCK", 12},       {"ENDBLK", 13},      {"INSERT", 14},     {"ATTDEF", 15},
    {"ATTRIB", 16},     {"SEQEND", 17},      {"POLYLINE", 19},    {"VERTEX", 20},     {"3DLINE", 21},
    {"3DFACE", 22},     {"DIMENSION", 23},   {"VIEWPORT", 24},    {"3DSOLID", 25},    {"RAY", 26},
    {"XLINE", 27},      {"MTEXT", 28},       {"LEADER", 29},      {"TOLERANCE", 30},  {"MLINE", 31},
    {"DICTIONARY", 32}, {"MLINESTYLE", 33},  {"CLASS", 34},       {"BODY", 35},       {"GROUP", 36},
    {"OB_ZOMBIE", 100}, {"OB_XRECORD", 101}, {"LWPOLYLINE", 253}, {"OLE2FRAME", 251}, {"HATCH", 252},
    {"IMAGE", 250},     {"SPACE", -1},       {"BLOCK", -9},       {"LAYER", -5},      {"LTYPE", -4},
    {"STYLE", -6},      {"VIEW", -7},        {"VPORT", -3},       {"UCS", -8},        {"APPID", -20},
    {"CLASS", -21},
};

const char* nameOfCode(int code) {
  for (const TypeRow& row : kTypes)
    if (row.code == code) return row.name;
  return nullptr;
}

// ---- The decoder ---------------------------------------------------------------------------

constexpr double kEmpty = -464.0289;

struct Decoder {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  Settings settings;
  Limits limits;
  Counts* counts;
  std::string error;

  std::vector<double> realCache;
  int nextReal = 0;
  int lastRealSlot = 0;
  int lastRealType = 0;

  std::vector<std::array<int, 3>> pointCache;
  int nextPoint = 0;
  int previousPoint = 255;
  std::array<int, 3> typePatterns[31];
  int nextTypePattern = 0;

  std::vector<std::optional<std::string>> strings;
  int nextString = 0;

  std::vector<std::optional<Entity>> history;
  int nextHistory = 0;
  std::vector<std::vector<int>> changePatterns;
  int nextChangePattern = 0;

  Decoder(const uint8_t* d, size_t n, const Settings& s, Counts* c)
      : data(d), size(n), settings(s), limits(limitsFor(s)), counts(c) {
    realCache.assign(s.realCount, kEmpty);
    pointCache.assign(limits.pointCacheSize, {255, 0, 0});
    for (auto& p : typePatterns) p = {255, 0, 0};
    strings.assign(limits.stringCacheSize, std::nullopt);
    history.assign(limits.historySize, std::nullopt);
    changePatterns.assign(limits.patternCount, {});
  }

  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at offset " + std::to_string(pos);
    return false;
  }
  bool ok() const { return error.empty(); }

  bool bytes(void* out, size_t n) {
    if (!ok()) return false;
    if (size - pos < n) return fail("stream ends early");
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
  }
  int u8() {
    uint8_t b = 0;
    bytes(&b, 1);
    return b;
  }
  int u16() {
    uint8_t b[2] = {0, 0};
    bytes(b, 2);
    return b[0] | (b[1] << 8);
  }
  uint32_t u32() {
    uint8_t b[4] = {0, 0, 0, 0};
    bytes(b, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }

  // -- numbers --

  double dequantise(uint32_t n, int b) const {
    if (b == 0) return 0.0;
    const uint32_t mask = b >= 32 ? 0xFFFFFFFFu : ((1u << b) - 1u);
    int64_t value;
    if ((n >> (b - 1)) & 1u)
      value = n & mask;
    else
      value = static_cast<int32_t>(n | ~mask);
    return static_cast<double>(value) / static_cast<double>(1 << settings.quant);
  }

  int store(double v) {
    const int slot = nextReal;
    realCache[slot] = v;
    nextReal = (nextReal + 1) % settings.realCount;
    lastRealSlot = slot;
    return slot;
  }

  // readType: the real type byte comes first; otherwise `type` is it.
  double decodeReal(bool readType, int type) {
    if (readType) type = u8();
    if (!ok()) return 0.0;
    lastRealType = type;
    if (counts) {
      counts->realType[type]++;
      counts->realTypes.push_back(type);
    }
    if (type >= 25 && type <= limits.realCodeMax) {
      lastRealSlot = type - 25;
      if (counts && type != 25) counts->realType[25]++;
      return realCache[type - 25];
    }
    double v = 0.0;
    switch (type) {
      case 0: {
        uint8_t b[8];
        if (!bytes(b, 8)) return 0.0;
        std::memcpy(&v, b, 8);
        break;
      }
      case 1: v = 0.0; break;
      case 2: v = static_cast<int8_t>(u8()); break;
      case 3: v = static_cast<int16_t>(u16()); break;
      case 4: v = static_cast<int16_t>(u16()) / 256.0; break;
      case 5: {
        uint8_t b[3];
        if (!bytes(b, 3)) return 0.0;
        int32_t t = b[0] | (b[1] << 8) | (b[2] << 16);
        if (t & 0x800000) t -= 0x1000000;
        v = t / 256.0;
        break;
      }
      case 8: {
        uint8_t b[4];
        if (!bytes(b, 4)) return 0.0;
        float f;
        std::memcpy(&f, b, 4);
        v = f;
        break;
      }
      default:
        if (type >= 9 && type <= 24 && settings.fixedPoint) {
          const int b = type + settings.quant - 9;
          const int count = b <= 0 ? 1 : (b - 1) / 8 + 1;
          uint32_t n = 0;
          for (int i = 0; i < count; ++i) n |= static_cast<uint32_t>(u8()) << (8 * i);
          if (!ok()) return 0.0;
          v = dequantise(n, b);
        } else {
          fail("unrecognized real type " + std::to_string(type));
          return 0.0;
        }
    }
    if (!ok()) return 0.0;
    store(v);
    return v;
  }

  static int fold(int t) { return t >= 25 ? 25 : t; }

  bool decodePoint(double* c, int dim) {
    const int header = u8();
    if (!ok()) return false;
    const int8_t signedHeader = static_cast<int8_t>(header);
    if (signedHeader >= limits.pointBase && signedHeader <= limits.pointMax) {
      const int entry = signedHeader - limits.pointBase;
      if (pointCache[entry][0] == 255) return fail("point cache entry empty");
      for (int d = 0; d < dim; ++d) c[d] = realCache[pointCache[entry][d]];
      if (counts) counts->pointCached++;
      return true;
    }
    if (header < 0x80 && header != 0) return fail("invalid point header " + std::to_string(header));
    const int flags = header & 0x60;
    const int p = header == 0 ? 31 : (header & 0x1F);
    bool repeated[3] = {false, false, false};
    if (flags == 0x20) repeated[0] = repeated[2] = true;
    if (flags == 0x40) repeated[1] = repeated[2] = true;
    if (flags == 0x60) repeated[2] = true;
    if (counts) {
      counts->pointNew++;
      if (p != 31) counts->pointWithPattern++;
      if (flags == 0x20) counts->pointRepeat20++;
      if (flags == 0x40) counts->pointRepeat40++;
      if (flags == 0x60) counts->pointRepeat60++;
    }
    if (flags != 0 && previousPoint == 255) return fail("repeat flags without a previous point");
    int pattern[3] = {255, 255, 255};
    if (p != 31) {
      if (typePatterns[p][0] == 255) return fail("type pattern " + std::to_string(p) + " empty");
      for (int d = 0; d < 3; ++d) pattern[d] = typePatterns[p][d];
    }
    // Fixed-point coordinates of a patterned point come packed in one bit buffer.
    std::vector<uint8_t> bits;
    int bitPos = 0;
    if (settings.fixedPoint && p != 31) {
      int total = 0;
      for (int d = 0; d < dim; ++d)
        if (!repeated[d] && pattern[d] >= 9 && pattern[d] <= 24) total += pattern[d] + settings.quant - 9;
      bits.resize((total + 7) / 8);
      if (!bits.empty() && !this->bytes(bits.data(), bits.size())) return false;
    }
    int types[3] = {255, 255, 255};
    int entries[3] = {0, 0, 0};
    for (int d = 0; d < dim; ++d) {
      if (repeated[d]) continue;
      if (p == 31 || pattern[d] == 25) {
        c[d] = decodeReal(true, 0);
        types[d] = lastRealType;
      } else if (settings.fixedPoint && pattern[d] >= 9 && pattern[d] <= 24) {
        const int b = pattern[d] + settings.quant - 9;
        uint32_t n = 0;
        for (int i = 0; i < b; ++i, ++bitPos)
          if ((bits[bitPos / 8] >> (bitPos % 8)) & 1) n |= 1u << i;
        c[d] = dequantise(n, b);
        store(c[d]);
        if (counts) {
          counts->realFixedBits++;
          counts->realTypes.push_back(pattern[d]);
        }
        types[d] = pattern[d];
      } else {
        c[d] = decodeReal(false, pattern[d]);
        types[d] = pattern[d];
      }
      if (!ok()) return false;
      entries[d] = lastRealSlot;
    }
    for (int d = 0; d < dim; ++d) {
      if (!repeated[d]) continue;
      types[d] = 25;
      entries[d] = pointCache[previousPoint][d];
      c[d] = realCache[entries[d]];
    }
    for (int d = 0; d < dim; ++d) pointCache[nextPoint][d] = entries[d];
    if (p == 31) {
      typePatterns[nextTypePattern] = {fold(types[0]), fold(types[1]), dim == 3 ? fold(types[2]) : 25};
      nextTypePattern = (nextTypePattern + 1) % limits.typePatternCount;
    }
    previousPoint = nextPoint;
    nextPoint = (nextPoint + 1) % limits.pointCacheSize;
    return true;
  }

  // -- strings and groups --

  bool decodeString(std::string& out) {
    int c = static_cast<int8_t>(u8());
    if (!ok()) return false;
    int length = c;
    if (c == -128) {
      const int l = static_cast<int16_t>(u16());
      if (!ok()) return false;
      if (l < 0)
        c = l;
      else
        length = l;
      if (counts && l >= 0) counts->stringLong++;
    }
    if (c < 0 && c != -128) {
      if (c < limits.stringLow) return fail("string code " + std::to_string(c) + " out of range");
      const int entry = c - limits.stringLow;
      if (!strings[entry]) return fail("string cache entry empty");
      out = *strings[entry];
      if (counts) counts->stringCached++;
      return true;
    }
    out.assign(static_cast<size_t>(length), '\0');
    if (length > 0 && !bytes(out.data(), out.size())) return false;
    if (out.find('\0') != std::string::npos) return fail("zero byte inside a string");
    strings[nextString] = out;
    nextString = (nextString + 1) % limits.stringCacheSize;
    if (counts) counts->stringLiteral++;
    return true;
  }

  int codeField() {
    const int b = u8();
    if (b != 255) return b;
    if (counts) counts->codeEscaped++;
    return static_cast<int16_t>(u16());
  }

  bool decodeValue(int code, Value& v) {
    v.kind = kindOf(code);
    switch (v.kind) {
      case Kind::Real:
      case Kind::Angle: v.real = decodeReal(true, 0); break;
      case Kind::Point2: decodePoint(v.point, 2); break;
      case Kind::Point3: decodePoint(v.point, 3); break;
      case Kind::Short: {
        const int b = u8();
        if (b == 255) {
          v.integer = static_cast<int16_t>(u16());
          if (counts) counts->shortWide++;
        } else {
          v.integer = b;
        }
        break;
      }
      case Kind::Long: v.integer = static_cast<int32_t>(u32()); break;
      case Kind::Name:
        v.name[0] = static_cast<int32_t>(u32());
        v.name[1] = static_cast<int32_t>(u32());
        break;
      case Kind::String: decodeString(v.text); break;
      case Kind::Binary: {
        const int n = u16();
        if (!ok()) return false;
        if (n < 1 || n > 128) return fail("byte-string length " + std::to_string(n));
        v.bytes.resize(n);
        bytes(v.bytes.data(), v.bytes.size());
        break;
      }
      default: return fail("group " + std::to_string(code) + " has no codable kind");
    }
    return ok();
  }

  // The entity type group of a full record: its code field carries the
  // entity code instead of the group code 0.
  bool decodeTypeGroup(Group& g) {
    const int c = codeField();
    if (!ok()) return false;
    const int escape = settings.formatVersion >= 40 ? 254 : 25;
    g.code = 0;
    g.value.kind = Kind::String;
    if (c == escape) {
      if (counts) counts->typeEscaped++;
      return decodeString(g.value.text);
    }
    // A type that should have been given by name is a writer fault.
    if (settings.formatVersion < 40 && (c == 5 || c == 6 || c == 10 || c == 11 || c > 24))
      return fail("entity code " + std::to_string(c) + " not escaped below format 40");
    const char* name = nameOfCode(c);
    if (!name) return fail("unrecognized entity code " + std::to_string(c));
    g.value.text = name;
    return true;
  }

  void remember(const Entity& e) {
    history[nextHistory] = e;
    nextHistory = (nextHistory + 1) % limits.historySize;
  }

  bool decodeEntity(Entity& out) {
    const int header = u8();
    if (!ok()) return false;
    if (header == 0) {
      if (counts) counts->fullRecords++;
      out.clear();
      Group type;
      if (!decodeTypeGroup(type)) return false;
      out.push_back(type);
      for (;;) {
        const int code = codeField();
        if (!ok()) return false;
        if (code == 0) break;
        Group g;
        g.code = code;
        if (!decodeValue(code, g.value)) return false;
        out.push_back(g);
      }
      remember(out);
      return true;
    }
    const int dxf = settings.dxfBuf;
    const int top = header >> (8 - dxf);
    const int all = (1 << dxf) - 1;
    int historyCode = 0;
    int pattern = -1;
    bool exact = false;
    if (dxf == 1) {
      exact = header >= 0x80;
      historyCode = exact ? 256 - header : header;
    } else if (top == all) {
      exact = true;
      historyCode = 256 - header;
    } else if (top != 0) {
      pattern = top - 1;
      historyCode = header & ((1 << (8 - dxf)) - 1);
    } else {
      historyCode = header;
    }
    if (historyCode < limits.historyBase || historyCode > limits.historyMax)
      return fail("header byte " + std::to_string(header) + " names no history entry");
    const int entry = historyCode - limits.historyBase;
    if (!history[entry]) return fail("history entry " + std::to_string(entry) + " empty");
    if (exact) {
      if (counts) counts->exactRepeats++;
      out = *history[entry];
      return true;
    }
    out = *history[entry];
    std::vector<int> codesRead;
    auto replace = [&](int code) -> bool {
      Value v;
      if (!decodeValue(code, v)) return false;
      for (Group& g : out)
        if (g.code == code) {
          g.value = v;
          return true;
        }
      return fail("changed group " + std::to_string(code) + " not in the history entry");
    };
    if (pattern >= 0) {
      if (counts) counts->patternReferences++;
      if (pattern >= limits.patternCount || changePatterns[pattern].empty())
        return fail("change pattern " + std::to_string(pattern) + " unknown");
      for (int code : changePatterns[pattern])
        if (!replace(code)) return false;
    } else {
      if (counts) counts->plainReferences++;
      for (;;) {
        const int code = codeField();
        if (!ok()) return false;
        if (code == 0) break;
        if (!replace(code)) return false;
        codesRead.push_back(code);
      }
      if (dxf != 1 && !codesRead.empty() && codesRead.size() <= 6) {
        changePatterns[nextChangePattern] = codesRead;
        nextChangePattern = (nextChangePattern + 1) % limits.patternCount;
      }
    }
    remember(out);
    return true;
  }
};

}  // namespace

bool decodeBlock(const uint8_t* data, size_t size, const Settings& settings, Block& block, std::string& error,
                 Counts* counts) {
  Decoder dec(data, size, settings, counts);
  block = Block{};
  block.flags = dec.u8();
  dec.decodePoint(block.base, 3);
  const int n = dec.u8();
  block.text.assign(static_cast<size_t>(n), '\0');
  if (n > 0) dec.bytes(block.text.data(), block.text.size());
  while (dec.ok()) {
    Entity e;
    if (!dec.decodeEntity(e)) break;
    block.entities.push_back(e);
    if (!e.empty() && e[0].code == 0 && e[0].value.text == "ENDBLK") {
      if (dec.pos != size) dec.fail("bytes left after ENDBLK");
      break;
    }
  }
  error = dec.error;
  return dec.ok();
}

}  // namespace indep
