// The LISP reader: text to values, one expression at a time.
#ifndef VEKMAR_CAD_LISP_READER_H
#define VEKMAR_CAD_LISP_READER_H

#include <string>
#include <string_view>

#include "cad/lisp/interpreter.h"
#include "cad/lisp/value.h"

namespace cad::lisp {

// A syntax error: what() is the message with its position,
// e.g. "malformed list on input (line 2, column 7)".
class SyntaxError : public LispError {
 public:
  SyntaxError(const std::string& message, int line, int column, bool incomplete)
      : LispError(message), line(line), column(column), incomplete(incomplete) {}
  int line;         // 1-based
  int column;       // 1-based, in bytes
  bool incomplete;  // the text ended inside a list or a string
};

class Reader {
 public:
  // `text` must outlive the reader. `sourceName` prefixes positions.
  explicit Reader(std::string_view text, std::string_view sourceName = {});
  // Reads the next expression into `out`; false when only blanks and
  // comments are left. Throws SyntaxError. Nesting is read without
  // recursion, so any depth of parentheses is safe.
  bool next(ValuePtr& out);

 private:
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  int get();
  void skipBlanks();
  ValuePtr readAtom();
  ValuePtr readString();
  [[noreturn]] void error(const std::string& message, int line, int column, bool incomplete = false) const;

  std::string_view text_;
  std::string source_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// A token that reads as a number: an integer in 32-bit range, otherwise a
// real (the host reads integers beyond that range as reals). Null if the
// token is no number.
ValuePtr parseNumber(std::string_view token);

}  // namespace cad::lisp

#endif
