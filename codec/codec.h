// The entity stream codec: host entity lists and table records to the byte
// stream of a block payload and back.
//
// Every real is stored as compactly as its value allows, every point and
// string through a cache of recent ones, and every entity as its changes
// against a recent entity of the same type (or a prototype block decoded
// first). The coder and the decoder keep identical caches (gCodec); they stay
// in step only when both see the same calls in the same order, starting from
// resetCodec at every block header.
//
// Bytes go to the open library's work file (gLibrary.workFile); while a
// prototype primes the caches they are read from the prototype's stream.
// Functions answer 1 on success and 0 after a message with gShell.errorCode
// set, unless told otherwise.
#ifndef VEKMAR_CODEC_CODEC_H
#define VEKMAR_CODEC_CODEC_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "util/util.h"

struct LibRecord;  // library/records.h

// ---- Value kinds --------------------------------------------------------------
// The kind of value a group code carries, as a host type number. Codes of
// 5000 and above are their own kind.
enum ValueKind : int {
  kKindNone = 5000,                          // cannot be coded
  kKindReal = RTREAL,                        // 5001
  kKind2DPoint = RTPOINT,                    // 5002
  kKindShort = RTSHORT,                      // 5003
  kKindAngle = RTANG,                        // 5004
  kKindString = RTSTR,                       // 5005
  kKindEntityName = RTENAME,                 // 5006
  kKind3DPoint = RT3DPOINT,                  // 5009
  kKindLong = RTLONG,                        // 5010
  kKindShortInteger = kShortIntegerKind,     // 5052: groups 270..289, coded like a short
  kKindShortFlag = kShortFlagKind,           // 5054: groups 290..299, coded like a short
  kKindLongUnsupported = kUnstoredLongKind,  // 5056: groups 500..529, refused by the coder
  kKindBinary = kBinaryKind                  // 5091: byte-strings (310..319, 1004)
};
int valueKind(int code);
// The value kinds a group can be coded with; any other kind is refused.
bool isCodableKind(int kind);

// ---- Byte layouts of the stream (docs/format.md, section 4) ----------------------
// The real type byte in front of every real.
enum : int {
  kRealDouble = 0,      // an f64 follows
  kRealZero = 1,        // 0.0; nothing follows
  kRealInt8 = 2,        // a signed byte follows
  kRealInt16 = 3,       // a signed 16-bit integer follows
  kRealFixed16 = 4,     // a signed 16-bit integer / 256 follows
  kRealFixed24 = 5,     // a signed 24-bit integer / 256 follows
  kRealFloat = 8,       // an f32 follows (REALLEN 4)
  kRealQuantFirst = 9,  // 9..24: fixed point of (type + QUANT - 9) bits
  kRealQuantLast = 24
};

// The first byte of a coded point: a point-cache entry (pointBase..), 0 for a
// new point with a real type per coordinate, or kPointPatterned + repeat
// flags + the type pattern that gives the coordinates' types.
enum : int {
  kPointNew = 0x00,
  kPointPatterned = 0x80,
  kPointRepeatMask = 0x60,  // which coordinates repeat the previous point:
  kRepeatXZ = 0x20,         //   x and z
  kRepeatYZ = 0x40,         //   y and z
  kRepeatZ = 0x60,          //   z alone
  kPointPatternMask = 0x1F,
  kNoTypePattern = 31  // the coordinates carry their real types
};

// The first byte of an entity record: its high DXFBUF bits tell the record
// apart (all ones: an exact repeat of history code 256 - byte; zero: the
// changed groups with their codes; otherwise change pattern (bits - 1)), its
// low 8 - DXFBUF bits carry the history code. 0 is a full record.
inline int entityKindShift(int dxfBuf) { return 8 - dxfBuf; }

// ---- Limits of the stream --------------------------------------------------------
enum : int {
  kRealCodeBase = 25,  // real types 25.. refer to the real cache
  kMaxPointSlots = 127,
  kMaxTypePatterns = 31,
  kMaxStringSlots = 127,
  kMaxHistorySlots = 127,
  kMaxChangePatterns = 6,
  kMaxPatternCodes = 6,
  kMaxLiteralString = 32767,  // longest string a coded string can carry
  kMinBinary = 1,             // byte-string lengths readers accept
  kMaxBinary = 128,
  kMaxHeaderText = 255  // the block header's text has a u8 length
};
constexpr double kEmptyMarker = -464.0289;  // value of an empty real cache entry
constexpr double kLargestReal = 1e30;       // reals are bounded to this for 4-byte storage

// Entity codes the codec itself looks at.
enum : int {
  kEntLine = 1,
  kEntText = 7,
  kEntShape = 4,
  kEntPoint = 2,
  kEntBlock = 12,
  kEntEndBlk = 13,
  kEntInsert = 14,
  kEntAttdef = 15,
  kEntAttrib = 16,
  kEntSeqend = 17,
  kEntPolyline = 19,
  kEntVertex = 20,
  kEnt3DFace = 22,
  kEntDimension = 23,
  kEntMText = 28,
  kEntImage = 250,
  kEntOle2Frame = 251,
  kEntHatch = 252,
  kEntLwPolyline = 253,
  kEntUnknown = 254  // a type name the table does not hold
};

// ---- Codec state ------------------------------------------------------------------
struct HistoryEntry {
  resbuf* list = nullptr;  // owned; none for an empty entry
  int16_t entityCode = 0;
  int32_t count = 0;  // number of groups
};

struct ChangePattern {
  int16_t count = 0;
  int16_t codes[kMaxPatternCodes] = {0, 0, 0, 0, 0, 0};
};

struct CodecState {
  // Sizes in force, taken from gLibrary when the stream was reset and
  // bounded so that every code stays inside its field.
  int realSlots = 0;  // entries of gShell.realCache in use
  int realCodeMax = 0;
  int pointSlots = 0;
  int pointBase = 0;
  int pointMax = 0;
  int typePatternSlots = 0;
  int stringSlots = 0;
  int stringLow = 0;
  int historySlots = 0;
  int historyBase = 0;
  int historyMax = 0;
  int patternSlots = 0;
  int dxfBuf = 1;

  // Numbers and points.
  int16_t nextRealSlot = 0;
  uint8_t lastRealSlot = 0;
  int16_t lastRealType = 0;
  uint8_t pointCache[kMaxPointSlots][3] = {};
  bool pointIs2D[kMaxPointSlots] = {};  // coder: entry made by a two-coordinate point
  int16_t nextPointSlot = 0;
  int16_t previousPoint = 255;
  uint8_t typePatterns[kMaxTypePatterns][3] = {};
  int16_t nextTypePattern = 0;
  bool paperSpaceEntity = false;

  // Strings.
  std::string stringCache[kMaxStringSlots];
  bool stringUsed[kMaxStringSlots] = {};
  int16_t nextStringSlot = 0;

  // Entities.
  int16_t currentEntityCode = 0;
  bool subEntityFlag = false;
  bool hasExtendedData = false;
  HistoryEntry entityHistory[kMaxHistorySlots];
  int16_t nextHistorySlot = 0;
  ChangePattern changePatterns[kMaxChangePatterns];
  int16_t nextChangePattern = 0;
  double polylineWidths[2] = {0.0, 0.0};
  long flagsPosition = 0;
};

extern CodecState gCodec;

// ---- Numbers and points --------------------------------------------------------------
// A coded real held back instead of written: real type, data byte count, data.
struct RealHold {
  uint8_t realType = 0;
  uint8_t count = 0;
  uint8_t data[8] = {};
};

// Codes v; answers the real cache entry now holding it. With hold the real
// type and data are returned there and nothing is written.
int encodeReal(double v, bool fixedAllowed, RealHold* hold);
enum { kReadRealType = -1 };
// Decodes a real of the given type, or reads the type first (kReadRealType).
// 0.0 after a message when the type is invalid or the stream ends.
double decodeReal(int realType);
// Fixed point: n in b bits (no sign bit: the top stored bit is 1 for n >= 0).
// 0 when |trunc(v)| exceeds 0x7FFFFF (or v is not finite).
int quantise(double v, int32_t& n, int& bits);
double dequantise(int32_t n, int bits);
int appendBits(uint8_t* buffer, int bitPosition, const uint8_t* bytes, int bits);
int extractBits(uint8_t* out, int bits, const uint8_t* buffer, int bitPosition);
int encodePoint(const double* c, int dimension);
int decodePoint(double* c, int dimension);
// Adjusts a real, angle or point item of an entity about to be coded to the
// value the decoder will reconstruct. 0 after a message when a value is not
// a finite number (such an entity cannot be stored).
int prepareReal(resbuf* item, const resbuf* list);
void resetNumbers();

// ---- Groups and strings ------------------------------------------------------------------
enum { kNoCode = 0x7FFFFFFF };
int encodeGroup(const resbuf* item, bool writeCode);
// Decodes one group (with givenCode no code field is read). Answers the new
// item, or none at the end of the list (hostType 5000, *failed false) or
// after a message (*failed true).
resbuf* decodeGroup(int givenCode, bool first, int* hostType = nullptr, bool* failed = nullptr);
int encodeString(const char* text);
void rememberString(const char* text, size_t length);
void resetStrings();
int writeCodeField(int code);

// ---- Entity types ----------------------------------------------------------------------
int entityCodeOf(const char* name, bool second = false);
const char* entityNameOf(int code, bool second = false);
int entityRelease(int code);

// ---- Entities and blocks ------------------------------------------------------------------
void resetCodec();
int writeBlockHeader(int djType, int flags, const double point[3], const std::string& text);
// text may be none; it is emptied first.
int readBlockHeader(int djType, int* flags, double point[3], std::string* text, uint32_t prototype);
int writeEndMarker(int kind);
// Takes over the list: it ends up in the history or is released.
int encodeEntity(LibRecord* record, resbuf* list);
// 0, with the message naming the block, the type and why, for an entity the
// stream could carry but a library does not keep: one whose substance is an
// object the library does not store (an image's definition); 1 otherwise.
int entityKeptByLibrary(const LibRecord* record, const resbuf* list);
// keepCopy: the caller owns the list; otherwise it belongs to the history.
resbuf* decodeEntity(bool keepCopy);
resbuf* prepareEntity(resbuf* list, int32_t* count, bool dropDefaults);
resbuf* copyEntityList(const resbuf* list, int32_t* count, bool dropDefaults);
resbuf* countEntityList(resbuf* list, int32_t* count);
void rememberEntity(resbuf* list, int32_t count);
bool isDefaultGroup(const resbuf* item, const resbuf* list);

// Where dependencies of every written entity are collected (the record list's
// collector by default; tests and tools may replace it).
using DependencyCollector = int (*)(LibRecord** head, LibRecord* parent, const resbuf* items);
extern DependencyCollector gCollectDependencies;

#endif  // VEKMAR_CODEC_CODEC_H
