#include "cad/lisp/reader.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace cad::lisp {

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool endsToken(int c) { return c < 0 || isBlank(c) || c == '(' || c == ')' || c == '\'' || c == '"' || c == ';'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ValuePtr parseNumber(std::string_view token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  size_t digits = 0, fraction = 0;
  bool dot = false, exponent = false;
  while (i < token.size() && isDigit(token[i])) ++i, ++digits;
  if (i < token.size() && token[i] == '.') {
    dot = true;
    ++i;
    while (i < token.size() && isDigit(token[i])) ++i, ++fraction;
  }
  if (digits + fraction == 0) return nullptr;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < token.size() && isDigit(token[i])) ++i, ++expDigits;
    if (expDigits == 0) return nullptr;
  }
  if (i != token.size()) return nullptr;

  std::string_view body = token;
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (!dot && !exponent) {
    int64_t magnitude = 0;
    bool fits = true;
    for (char c : token.substr(negative || token[0] == '+' ? 1 : 0)) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > int64_t{1} << 31) {
        fits = false;
        break;
      }
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (fits && value >= INT32_MIN && value <= INT32_MAX) return Value::integer(static_cast<int32_t>(value));
  }
  // from_chars wants digits before a '.', and no sign other than '-'.
  std::string text(body);
  size_t start = text[0] == '-' ? 1 : 0;
  if (text[start] == '.') text.insert(start, "0");
  double r = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow as the largest magnitude there is.
    auto e = text.find_first_of("eE");
    bool tiny = e != std::string::npos && text[e + 1] == '-';
    r = tiny ? 0.0 : (negative ? -1.0 : 1.0) * 1.7976931348623157e308;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return nullptr;
  }
  return Value::real(r);
}

Reader::Reader(std::string_view text, std::string_view sourceName) : text_(text), source_(sourceName) {}

int Reader::get() {
  int c = peek();
  if (c < 0) return c;
  ++pos_;
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  return c;
}

void Reader::error(const std::string& message, int line, int column, bool incomplete) const {
  std::string where = source_.empty() ? "" : source_ + ", ";
  throw SyntaxError(
      message + " (" + where + "line " + std::to_string(line) + ", column " + std::to_string(column) + ")", line,
      column, incomplete);
}

void Reader::skipBlanks() {
  for (;;) {
    int c = peek();
    if (isBlank(c)) {
      get();
    } else if (c == ';') {
      int line = line_, column = column_;
      get();
      if (peek() == '|') {
        // ;| block comment |;
        get();
        for (;;) {
          int d = get();
          if (d < 0) error("malformed comment on input", line, column, true);
          if (d == '|' && peek() == ';') {
            get();
            break;
          }
        }
      } else {
        while (peek() >= 0 && peek() != '\n') get();
      }
    } else {
      return;
    }
  }
}

ValuePtr Reader::readString() {
  int line = line_, column = column_;
  get();  // the opening quote
  std::string out;
  for (;;) {
    int c = get();
    if (c < 0) error("malformed string on input", line, column, true);
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    int e = get();
    switch (e) {
      case -1: error("malformed string on input", line, column, true);
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'e': out.push_back('\x1b'); break;
      default:
        if (e >= '0' && e <= '7') {
          int code = e - '0';
          for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k) code = code * 8 + (get() - '0');
          out.push_back(static_cast<char>(code & 0xFF));
        } else {
          out.push_back(static_cast<char>(e));  // \\, \" and any other character itself
        }
    }
  }
  return Value::string(std::move(out));
}

ValuePtr Reader::readAtom() {
  size_t start = pos_;
  while (!endsToken(peek())) get();
  std::string_view token = text_.substr(start, pos_ - start);
  if (ValuePtr n = parseNumber(token)) return n;
  return Value::symbol(token);
}

bool Reader::next(ValuePtr& out) {
  struct Frame {
    bool quote;  // a ' waiting for its datum; otherwise an open list
    int line, column;
    ListBuilder items;
    int dot = 0;  // 1: after " . ", 2: the tail is read
  };
  std::vector<Frame> stack;

  for (;;) {
    skipBlanks();
    int line = line_, column = column_;
    int c = peek();
    ValuePtr datum;
    if (c < 0) {
      if (stack.empty()) return false;
      const Frame& outer = stack.front();
      if (outer.quote && stack.size() == 1) error("malformed quote on input", outer.line, outer.column, true);
      for (const Frame& f : stack)
        if (!f.quote) error("malformed list on input", f.line, f.column, true);
      error("malformed list on input", outer.line, outer.column, true);
    } else if (c == '(') {
      get();
      stack.push_back(Frame{false, line, column, {}, 0});
      continue;
    } else if (c == '\'') {
      get();
      stack.push_back(Frame{true, line, column, {}, 0});
      continue;
    } else if (c == ')') {
      get();
      if (stack.empty()) error("extra right paren on input", line, column);
      if (stack.back().quote) error("malformed quote on input", stack.back().line, stack.back().column);
      if (stack.back().dot == 1) error("invalid dotted pair", line, column);
      datum = stack.back().items.take();
      stack.pop_back();
    } else if (c == '"') {
      datum = readString();
    } else if (c == '.' && endsToken(pos_ + 1 < text_.size() ? static_cast<unsigned char>(text_[pos_ + 1]) : -1)) {
      get();
      if (stack.empty() || stack.back().quote || stack.back().items.empty() || stack.back().dot != 0)
        error("invalid dotted pair", line, column);
      stack.back().dot = 1;
      continue;
    } else {
      datum = readAtom();
    }

    // A datum is complete: wrap it in pending quotes, then place it.
    while (!stack.empty() && stack.back().quote) {
      datum = Value::list({Value::symbol("QUOTE"), datum});
      stack.pop_back();
    }
    if (stack.empty()) {
      out = std::move(datum);
      return true;
    }
    Frame& f = stack.back();
    if (f.dot == 0) {
      f.items.add(std::move(datum));
    } else if (f.dot == 1) {
      f.items.setTail(std::move(datum));
      f.dot = 2;
    } else {
      error("invalid dotted pair", line, column);
    }
  }
}

}  // namespace cad::lisp
