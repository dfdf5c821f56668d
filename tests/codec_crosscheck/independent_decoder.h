// A second, deliberately plain decoder of block streams.
//
// It shares no code with the product's codec: the stream is read from a byte
// buffer into ordinary C++ values, with its own caches, its own entity type
// table and its own value kinds. Streams written by the product's encoder are
// decoded here and compared with the entity lists they came from, so that a
// misreading shared by the product's encoder and decoder (which a round trip
// never shows) still surfaces.
#ifndef VEKMAR_TESTS_CODEC_CROSSCHECK_INDEPENDENT_DECODER_H
#define VEKMAR_TESTS_CODEC_CROSSCHECK_INDEPENDENT_DECODER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace indep {

// What a group code carries.
enum class Kind { None, String, Real, Angle, Point2, Point3, Short, Long, Name, Binary, Unsupported };
Kind kindOf(int code);

struct Value {
  Kind kind = Kind::None;
  double real = 0.0;                  // Real, Angle
  double point[3] = {0.0, 0.0, 0.0};  // Point2 (third unused), Point3
  int32_t integer = 0;                // Short, Long
  int32_t name[2] = {0, 0};           // Name
  std::string text;                   // String
  std::vector<uint8_t> bytes;         // Binary
};

struct Group {
  int code = 0;
  Value value;
};

using Entity = std::vector<Group>;

// Shortcuts for building entity lists.
Group str(int code, const std::string& text);
Group real(int code, double v);
Group pt(int code, double x, double y, double z);
Group sh(int code, int v);
Group lg(int code, int32_t v);
Group nm(int code, int32_t a, int32_t b);
Group bin(int code, const std::vector<uint8_t>& bytes);

bool sameValue(const Value& a, const Value& b);
std::string describe(const Group& g);
std::string describe(const Entity& e);

// The settings of a library that decide how its streams are read.
struct Settings {
  int realCount = 225;      // REALCOUNT
  bool hasCompType = true;  // the "C" setting is present
  int dxfBuf = 3;           // 1..3
  bool fixedPoint = false;
  int quant = 0;  // 0..8
  int formatVersion = 40;
};

struct Limits {
  int realCodeMax = 0;
  int historyBase = 0, historySize = 0, historyMax = 0;
  int pointBase = 0, pointCacheSize = 0, pointMax = 0;
  int stringLow = 0, stringCacheSize = 0;
  int patternCount = 0;
  int typePatternCount = 31;
};
Limits limitsFor(const Settings& s);

// How often each form was met; lets a test show it covered what it claims.
struct Counts {
  int realType[256] = {};      // by real type byte (cache references all at 25 too)
  std::vector<int> realTypes;  // every real in stream order: its type byte, or its pattern type
  int realFixedBits = 0;       // fixed-point coordinates taken from a point's bit buffer
  int pointNew = 0, pointCached = 0, pointWithPattern = 0;
  int pointRepeat20 = 0, pointRepeat40 = 0, pointRepeat60 = 0;
  int stringLiteral = 0, stringLong = 0, stringCached = 0;
  int codeEscaped = 0;  // group codes written as 255 + u16
  int shortWide = 0;    // shorts written as 255 + u16
  int fullRecords = 0, exactRepeats = 0, plainReferences = 0, patternReferences = 0;
  int typeEscaped = 0;  // entity types given by name
};

struct Block {
  int flags = 0;
  double base[3] = {0.0, 0.0, 0.0};
  std::string text;
  std::vector<Entity> entities;
};

// Decodes one block stream (header, records up to and including ENDBLK).
// Answers true and fills block, or false with a message naming the offset.
bool decodeBlock(const uint8_t* data, size_t size, const Settings& settings, Block& block, std::string& error,
                 Counts* counts = nullptr);

}  // namespace indep

#endif
