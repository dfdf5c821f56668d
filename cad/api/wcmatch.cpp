#include "cad/api/wcmatch.h"

#include <string>
#include <vector>

#include "host/host.h"

namespace cad {

namespace {

enum class Kind { Literal, Digit, Alpha, NonAlnum, AnyOne, Star, Set };

struct Item {
  Kind kind = Kind::Literal;
  char c = 0;
  bool negate = false;
  std::vector<std::pair<char, char>> ranges;  // Set members
};

char fold(char c, bool noCase) { return noCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One alternative of a pattern, tokenized; `end` is where it stops (the
// comma or the end of the pattern).
std::vector<Item> parse(std::string_view p, size_t& i, bool& negate) {
  std::vector<Item> items;
  negate = false;
  if (i < p.size() && p[i] == '~') {
    negate = true;
    ++i;
  }
  while (i < p.size() && p[i] != ',') {
    char c = p[i];
    Item it;
    if (c == '`') {
      if (i + 1 < p.size()) {
        it.c = p[i + 1];
        i += 2;
      } else {
        it.c = '`';
        ++i;
      }
    } else if (c == '#') {
      it.kind = Kind::Digit, ++i;
    } else if (c == '@') {
      it.kind = Kind::Alpha, ++i;
    } else if (c == '.') {
      it.kind = Kind::NonAlnum, ++i;
    } else if (c == '?') {
      it.kind = Kind::AnyOne, ++i;
    } else if (c == '*') {
      it.kind = Kind::Star, ++i;
    } else if (c == '[') {
      size_t j = i + 1;
      Item set;
      set.kind = Kind::Set;
      if (j < p.size() && p[j] == '~') {
        set.negate = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < p.size()) {
        char m = p[j];
        if (m == ']' && !first) {
          closed = true;
          break;
        }
        if (m == '`' && j + 1 < p.size()) m = p[++j];
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          char hi = p[j + 2];
          size_t skip = 2;
          if (hi == '`' && j + 3 < p.size()) hi = p[j + 3], skip = 3;
          set.ranges.emplace_back(m, hi);
          j += skip + 1;
        } else {
          set.ranges.emplace_back(m, m);
          ++j;
        }
        first = false;
      }
      if (closed) {
        it = std::move(set);
        i = j + 1;
      } else {
        it.c = '[';  // no closing bracket: a plain character
        ++i;
      }
    } else {
      it.c = c;
      ++i;
    }
    items.push_back(std::move(it));
  }
  return items;
}

bool one(const Item& it, char t, bool noCase) {
  switch (it.kind) {
    case Kind::Literal: return fold(it.c, noCase) == fold(t, noCase);
    case Kind::Digit: return isDigit(t);
    case Kind::Alpha: return isAlpha(t);
    case Kind::NonAlnum: return !isDigit(t) && !isAlpha(t);
    case Kind::AnyOne: return true;
    case Kind::Set: {
      bool in = false;
      for (auto [lo, hi] : it.ranges) {
        char x = fold(t, noCase);
        if (x >= fold(lo, noCase) && x <= fold(hi, noCase)) in = true;
      }
      return in != it.negate;
    }
    case Kind::Star: return true;
  }
  return false;
}

bool matchItems(std::string_view text, const std::vector<Item>& items, bool noCase) {
  // reach[j]: the first j items can match the text read so far.
  std::vector<char> reach(items.size() + 1, 0), next(items.size() + 1, 0);
  reach[0] = 1;
  for (size_t j = 0; j < items.size() && items[j].kind == Kind::Star; ++j) reach[j + 1] = 1;
  for (char t : text) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j < items.size(); ++j) {
      if (!reach[j]) continue;
      if (items[j].kind == Kind::Star) {
        next[j] = 1;      // the star takes this character
        next[j + 1] = 1;  // and may end after it
      } else if (one(items[j], t, noCase)) {
        next[j + 1] = 1;
      }
    }
    // A star can also match nothing after any reached position.
    for (size_t j = 0; j < items.size(); ++j)
      if (next[j] && items[j].kind == Kind::Star) next[j + 1] = 1;
    reach.swap(next);
  }
  return reach[items.size()] != 0;
}

}  // namespace

bool wildcardMatch(std::string_view text, std::string_view pattern, bool noCase) {
  size_t i = 0;
  while (true) {
    bool negate = false;
    std::vector<Item> items = parse(pattern, i, negate);
    if (matchItems(text, items, noCase) != negate) return true;
    if (i >= pattern.size()) return false;
    ++i;  // the comma
  }
}

}  // namespace cad

extern "C" int acutWcMatch(const char* text, const char* pattern) {
  if (!text || !pattern) return RTERROR;
  return cad::wildcardMatch(text, pattern) ? RTNORM : RTERROR;
}
