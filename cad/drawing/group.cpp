#include "cad/drawing/group.h"

#include "cad/drawing/drawing.h"

namespace cad {

GroupType groupType(int code) {
  if (code == 5 || code == 105) return GroupType::Handle;
  if (code < 0) return code == -1 || code == -2 ? GroupType::Ref : GroupType::String;
  if (code < 10) return GroupType::String;
  if (code < 60) return GroupType::Real;
  if (code < 80) return GroupType::Short;
  if (code < 90) return GroupType::String;
  if (code < 100) return GroupType::Long;
  if (code < 110) return GroupType::String;
  if (code < 150) return GroupType::Real;
  if (code < 160) return GroupType::String;
  if (code < 170) return GroupType::Int64;
  if (code < 180) return GroupType::Short;
  if (code >= 210 && code < 240) return GroupType::Real;
  if (code >= 270 && code < 300) return GroupType::Short;
  if (code >= 300 && code < 310) return GroupType::String;
  if (code >= 310 && code < 320) return GroupType::Binary;
  if (code >= 320 && code < 370) return GroupType::Ref;
  if (code >= 370 && code < 390) return GroupType::Short;
  if (code >= 390 && code < 400) return GroupType::Ref;
  if (code >= 400 && code < 410) return GroupType::Short;
  if (code >= 410 && code < 420) return GroupType::String;
  if (code >= 420 && code < 430) return GroupType::Long;
  if (code >= 430 && code < 440) return GroupType::String;
  if (code >= 440 && code < 460) return GroupType::Long;
  if (code >= 460 && code < 470) return GroupType::Real;
  if (code >= 470 && code < 480) return GroupType::String;
  if (code == 480 || code == 481) return GroupType::Ref;
  if (code == 1004) return GroupType::Binary;
  if (code == 1071) return GroupType::Long;
  if (code >= 1010 && code < 1060) return GroupType::Real;
  if (code >= 1060 && code < 1071) return GroupType::Short;
  return GroupType::String;
}

bool isPointCode(int code) {
  return (code >= 10 && code <= 18) || (code >= 110 && code <= 119) || (code >= 210 && code <= 219) ||
         (code >= 1010 && code <= 1019);
}

int64_t Group::integer() const {
  if (auto* s = std::get_if<int16_t>(&value)) return *s;
  if (auto* l = std::get_if<int32_t>(&value)) return *l;
  if (auto* q = std::get_if<int64_t>(&value)) return *q;
  return 0;
}

double Group::number() const {
  if (auto* d = std::get_if<double>(&value)) return *d;
  return static_cast<double>(integer());
}

const Group* findGroup(const GroupList& list, int code) {
  for (const auto& g : list)
    if (g.code == code) return &g;
  return nullptr;
}

Group* findGroup(GroupList& list, int code) {
  for (auto& g : list)
    if (g.code == code) return &g;
  return nullptr;
}

std::string groupText(const GroupList& list, int code, const std::string& fallback) {
  const Group* g = findGroup(list, code);
  return g && g->str() ? *g->str() : fallback;
}

int64_t groupInt(const GroupList& list, int code, int64_t fallback) {
  const Group* g = findGroup(list, code);
  return g ? g->integer() : fallback;
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

static inline unsigned char foldc(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldc(static_cast<unsigned char>(a[i])) != foldc(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = foldc(static_cast<unsigned char>(a[i]));
    unsigned char y = foldc(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace cad
