// The entity type table: type names, their one-byte codes in the stream and
// the host release that introduced them. Rows are searched in order, so the
// first of two rows of one name (BLOCK, CLASS) is the one a name finds.
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "shell/services.h"

namespace {

struct EntityTypeRow {
  const char* name;
  int16_t code;
  int16_t secondCode;
  uint8_t release;
};

constexpr EntityTypeRow kEntityTypes[] = {
    {"LINE", 1, 1, 0},           {"POINT", 2, 2, 0},        {"CIRCLE", 3, 3, 0},       {"SHAPE", 4, 4, 0},
    {"ELLIPSE", 5, 5, 5},        {"SPLINE", 6, 6, 5},       {"TEXT", 7, 7, 0},         {"ARC", 8, 8, 0},
    {"TRACE", 9, 9, 0},          {"REGION", 10, 10, 5},     {"SOLID", 11, 11, 0},      {"BLOCK", 12, 12, 0},
    {"ENDBLK", 13, 13, 0},       {"INSERT", 14, 14, 0},     {"ATTDEF", 15, 15, 0},     {"ATTRIB", 16, 16, 0},
    {"SEQEND", 17, 17, 0},       {"POLYLINE", 19, 19, 0},   {"VERTEX", 20, 20, 0},     {"3DLINE", 21, 21, 1},
    {"3DFACE", 22, 22, 1},       {"DIMENSION", 23, 23, 1},  {"VIEWPORT", 24, 24, 4},   {"3DSOLID", 25, 25, 5},
    {"RAY", 26, 26, 5},          {"XLINE", 27, 27, 5},      {"MTEXT", 28, 28, 5},      {"LEADER", 29, 29, 5},
    {"TOLERANCE", 30, 30, 5},    {"MLINE", 31, 31, 5},      {"DICTIONARY", 32, 32, 5}, {"MLINESTYLE", 33, 33, 5},
    {"CLASS", 34, 34, 5},        {"BODY", 35, 35, 5},       {"GROUP", 36, 36, 5},      {"OB_ZOMBIE", 100, 100, 5},
    {"OB_XRECORD", 101, 101, 5}, {"LWPOLYLINE", 253, 0, 6}, {"OLE2FRAME", 251, 0, 6},  {"HATCH", 252, 0, 6},
    {"IMAGE", 250, 0, 6},        {"SPACE", -1, 0, 0},       {"BLOCK", -9, 0, 0},       {"LAYER", -5, 0, 0},
    {"LTYPE", -4, 0, 0},         {"STYLE", -6, 0, 0},       {"VIEW", -7, 0, 0},        {"VPORT", -3, 0, 3},
    {"UCS", -8, 0, 3},           {"APPID", -20, 0, 4},      {"CLASS", -21, 0, 5},
};

}  // namespace

int entityCodeOf(const char* name, bool second) {
  static std::string lastName;
  static bool lastSecond = false;
  static int lastAnswer = -32768;
  if (!name) name = "";
  if (lastAnswer != -32768 && second == lastSecond && lastName == name) return lastAnswer;
  int answer = kEntUnknown;
  const std::string_view wanted(name);
  for (const EntityTypeRow& row : kEntityTypes) {
    if (equalsNoCase(row.name, wanted)) {
      answer = second ? row.secondCode : row.code;
      break;
    }
  }
  lastName = name;
  lastSecond = second;
  lastAnswer = answer;
  return answer;
}

const char* entityNameOf(int code, bool second) {
  static int lastCode = -32768;
  static bool lastSecond = false;
  static const char* lastAnswer = nullptr;
  if (code == lastCode && second == lastSecond) return lastAnswer;
  const char* answer = nullptr;
  for (const EntityTypeRow& row : kEntityTypes) {
    if ((second ? row.secondCode : row.code) == code) {
      answer = row.name;
      break;
    }
  }
  lastCode = code;
  lastSecond = second;
  lastAnswer = answer;
  return answer;
}

int entityRelease(int code) {
  static int lastCode = -32768;
  static int lastAnswer = 5;
  if (code == lastCode) return lastAnswer;
  int answer = 5;
  for (const EntityTypeRow& row : kEntityTypes) {
    if (row.code == code) {
      answer = row.release;
      break;
    }
  }
  lastCode = code;
  lastAnswer = answer;
  return answer;
}
