// Pieces shared by the evaluator's source files; not for the console.
#ifndef VEKMAR_CAD_LISP_INTERNAL_H
#define VEKMAR_CAD_LISP_INTERNAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cad/lisp/interpreter.h"

namespace cad::lisp {

std::string upperName(std::string_view s);  // ASCII only, whatever the locale

// Defines a built-in that takes min to max arguments (max -1: any number),
// the count checked before fn runs.
inline void def(Interpreter& in, const char* name, size_t min, long max, BuiltinFn fn) {
  in.defineBuiltin(name, [min, max, fn = std::move(fn)](Interpreter& i, const std::vector<ValuePtr>& a) {
    Interpreter::checkArgCount(a, min, max);
    return fn(i, a);
  });
}

// Counts one level of nesting; past the limit the evaluation fails cleanly.
class DepthGuard {
 public:
  explicit DepthGuard(Interpreter& in);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Interpreter& in_;
  bool outermost_;
};

// Dynamic binding: bind() saves a variable's value; the destructor puts the
// saved values back, also when an error unwinds.
class BindingGuard {
 public:
  explicit BindingGuard(Interpreter& in) : in_(in) {}
  ~BindingGuard();
  BindingGuard(const BindingGuard&) = delete;
  BindingGuard& operator=(const BindingGuard&) = delete;
  void bind(const std::string& name, ValuePtr value);
  void set(const std::string& name, ValuePtr value) { in_.setVariable(name, std::move(value)); }

 private:
  Interpreter& in_;
  std::vector<std::pair<std::string, ValuePtr>> saved_;
};

// Evaluates each form of a list; the last value (nil for none).
ValuePtr evalBody(Interpreter& in, const ValuePtr& forms);
// A function from (PARAMS BODY...) as defun and lambda take it.
ValuePtr makeLambda(const ValuePtr& definition, std::string name);

// Host-style equality (equal), with a tolerance for numbers.
bool valuesEqual(const ValuePtr& a, const ValuePtr& b, double fuzz);
// Identity (eq): same object, or same integer, symbol or name.
bool valuesEq(const ValuePtr& a, const ValuePtr& b);

// Writes text into the file `stream`, or on the command line when it is nil
// (princ, prin1, print, write-line, write-char); a closed file or one open
// for reading is a bad argument.
void writeOut(Interpreter& in, const ValuePtr& stream, std::string_view text);
// open, close, read-line, read-char, write-line, write-char, findfile and
// getenv.
void installFileFunctions(Interpreter& in);

// Character codes as ascii answers them and chr and write-char take them:
// the Windows code page's byte for its characters (1..255), the Unicode
// code point for others.
int32_t characterCode(uint32_t cp);
// Appends the character of a code; false when the code is none.
bool appendCodeCharacter(std::string& out, int32_t code);

// rtos and angtos formatting.
std::string formatDistance(double value, int mode, int precision, int dimzin);
std::string formatAngle(double radians, int mode, int precision);

}  // namespace cad::lisp

#endif
