// One group of an entity or table entry: a DXF group code and its typed value.
//
// Every object of a drawing is kept as the list of its groups, in the order
// the host's entget answers them. The value type follows the group code as
// DXF defines it; references to other objects are object ids of the same
// drawing (handles only appear in files).
#ifndef VEKMAR_CAD_DRAWING_GROUP_H
#define VEKMAR_CAD_DRAWING_GROUP_H

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cad/drawing/variable_value.h"

namespace cad {

// Index of an object in its drawing; 0 names nothing.
using ObjectId = uint32_t;

// A point group. `flat` points were given (or must be written) without z.
struct GroupPoint {
  Point3 xyz{0.0, 0.0, 0.0};
  bool flat = false;
  bool operator==(const GroupPoint&) const = default;
};

// A reference to another object. A handle read from a file that names no
// object of the drawing is kept in `dangling` so that it is written back.
struct ObjectRef {
  ObjectId id = 0;
  uint64_t dangling = 0;
  bool operator==(const ObjectRef&) const = default;
};

// Binary chunk (groups 310..319, 1004): raw bytes.
struct BinaryData {
  std::string bytes;
  bool operator==(const BinaryData&) const = default;
};

using GroupValue = std::variant<std::string, int16_t, int32_t, int64_t, double, GroupPoint, ObjectRef, BinaryData>;

// What a group code carries.
enum class GroupType { String, Short, Long, Int64, Real, Point, Ref, Binary, Handle };

// Type of the value of a DXF group code (as stored; point codes are the x
// codes). Handle: group 5 and 105, the object's own handle, kept as text.
GroupType groupType(int code);

// True for codes whose x coordinate starts a point (10..18, 110..119,
// 210..219, 1010..1019).
bool isPointCode(int code);

struct Group {
  int code = 0;
  GroupValue value;

  Group() = default;
  Group(int c, GroupValue v) : code(c), value(std::move(v)) {}

  static Group text(int c, std::string s) { return {c, std::move(s)}; }
  static Group shortInt(int c, int v) { return {c, static_cast<int16_t>(v)}; }
  static Group longInt(int c, int32_t v) { return {c, v}; }
  static Group real(int c, double v) { return {c, v}; }
  static Group point(int c, double x, double y, double z = 0.0, bool flat = false) {
    return {c, GroupPoint{{x, y, z}, flat}};
  }
  static Group ref(int c, ObjectId id) { return {c, ObjectRef{id, 0}}; }

  const std::string* str() const { return std::get_if<std::string>(&value); }
  // Integer value of a short, long or 64-bit group; 0 otherwise.
  int64_t integer() const;
  // Real value of a real group; 0 otherwise.
  double number() const;
  const GroupPoint* pt() const { return std::get_if<GroupPoint>(&value); }
  ObjectId refId() const {
    const auto* r = std::get_if<ObjectRef>(&value);
    return r ? r->id : 0;
  }
  bool operator==(const Group&) const = default;
};

using GroupList = std::vector<Group>;

// First group of a code in a list, or null.
const Group* findGroup(const GroupList& list, int code);
Group* findGroup(GroupList& list, int code);
// The string value of the first group of a code, or `fallback`.
std::string groupText(const GroupList& list, int code, const std::string& fallback = "");
int64_t groupInt(const GroupList& list, int code, int64_t fallback = 0);

// ASCII case folding, independent of the locale.
std::string upperAscii(std::string s);
std::string lowerAscii(std::string s);
bool equalNoCase(std::string_view a, std::string_view b);

}  // namespace cad

#endif
