// Wildcard matching: each alternative is compiled to tokens and matched by
// dynamic programming, so no pattern takes more than text x pattern steps.
#include "cad/lisp/wildcard.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace cad::lisp {

namespace {

bool isDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlphaChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Token {
  enum Kind { Literal, Digit, Alpha, Other, One, Star, Class } kind;
  unsigned char c = 0;
  bool negated = false;
  std::vector<std::pair<unsigned char, unsigned char>> ranges;

  bool matches(unsigned char ch) const {
    switch (kind) {
      case Literal: return ch == c;
      case Digit: return isDigitChar(ch);
      case Alpha: return isAlphaChar(ch);
      case Other: return !isDigitChar(ch) && !isAlphaChar(ch);
      case One: return true;
      case Class: {
        bool in = false;
        for (auto [lo, hi] : ranges) in = in || (ch >= lo && ch <= hi);
        return in != negated;
      }
      case Star: return true;
    }
    return false;
  }
};

// Parses a bracket expression starting after '['; false if it is not closed.
bool parseClass(std::string_view p, size_t& i, Token& t) {
  size_t k = i;
  t.kind = Token::Class;
  if (k < p.size() && p[k] == '~') {
    t.negated = true;
    ++k;
  }
  bool first = true;
  while (k < p.size()) {
    unsigned char c = static_cast<unsigned char>(p[k]);
    if (c == ']' && !first) {
      i = k + 1;
      return true;
    }
    first = false;
    if (c == '`' && k + 1 < p.size()) c = static_cast<unsigned char>(p[++k]);
    ++k;
    unsigned char hi = c;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      hi = static_cast<unsigned char>(p[k + 1]);
      if (hi == '`' && k + 2 < p.size()) hi = static_cast<unsigned char>(p[++k + 1]);
      k += 2;
    }
    t.ranges.emplace_back(c, hi);
  }
  return false;
}

std::vector<Token> compile(std::string_view p) {
  std::vector<Token> out;
  for (size_t i = 0; i < p.size();) {
    unsigned char c = static_cast<unsigned char>(p[i++]);
    Token t{Token::Literal, c, false, {}};
    switch (c) {
      case '#': t.kind = Token::Digit; break;
      case '@': t.kind = Token::Alpha; break;
      case '.': t.kind = Token::Other; break;
      case '?': t.kind = Token::One; break;
      case '*': t.kind = Token::Star; break;
      case '`':
        if (i < p.size()) t.c = static_cast<unsigned char>(p[i++]);
        break;
      case '[': {
        Token cls{Token::Class, 0, false, {}};
        size_t j = i;
        if (parseClass(p, j, cls)) {
          t = std::move(cls);
          i = j;
        }
        break;
      }
      default: break;
    }
    out.push_back(std::move(t));
  }
  return out;
}

bool matchTokens(std::string_view text, const std::vector<Token>& tokens) {
  // can[j]: the tokens so far can consume exactly the first j characters.
  std::vector<char> can(text.size() + 1, 0), next(text.size() + 1);
  can[0] = 1;
  for (const Token& t : tokens) {
    std::fill(next.begin(), next.end(), 0);
    if (t.kind == Token::Star) {
      char any = 0;
      for (size_t j = 0; j <= text.size(); ++j) next[j] = any = any || can[j];
    } else {
      for (size_t j = 0; j < text.size(); ++j)
        if (can[j] && t.matches(static_cast<unsigned char>(text[j]))) next[j + 1] = 1;
    }
    can.swap(next);
  }
  return can[text.size()];
}

}  // namespace

bool wildcardMatch(std::string_view text, std::string_view pattern) {
  // Split at the commas that are neither escaped nor inside brackets.
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size()) {
      if (pattern[i] == '`') {
        ++i;
        continue;
      }
      if (pattern[i] == '[') {
        Token cls{Token::Class, 0, false, {}};
        size_t j = i + 1;
        if (parseClass(pattern, j, cls)) i = j - 1;
        continue;
      }
      if (pattern[i] != ',') continue;
    }
    std::string_view alt = pattern.substr(start, i - start);
    bool negate = !alt.empty() && alt[0] == '~';
    if (negate) alt.remove_prefix(1);
    if (matchTokens(text, compile(alt)) != negate) return true;
    start = i + 1;
  }
  return false;
}

}  // namespace cad::lisp
