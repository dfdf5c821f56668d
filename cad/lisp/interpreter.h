// The console's LISP interpreter: reader, evaluator and printer of the host's
// LISP dialect.
//
// Variables are dynamically scoped, as in the host: a function's parameters
// and its locals (the names after "/" in defun) are bound on entry and the
// previous values restored on exit. Functions are the values of symbols, so
// (defun foo ...) sets FOO and defineBuiltin sets the symbol of its name.
//
// Errors inside the interpreter are LispError exceptions; they never leave
// evalText, which answers them in EvalResult. The console prints
// "; error: " + EvalResult::error, as the host does.
#ifndef VEKMAR_CAD_LISP_INTERPRETER_H
#define VEKMAR_CAD_LISP_INTERPRETER_H

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cad/lisp/value.h"

namespace cad::lisp {

// An error of LISP code. what() is the host's message without "; error: ",
// e.g. "bad argument type: numberp: \"a\"", "divide by zero".
class LispError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// (exit [code]) and (quit [code]): the program asks to end with `code`. It
// unwinds like an error (no *error* handler sees it) and leaves evalText
// as this exception, for the console to end the session.
class ExitRequest : public std::exception {
 public:
  explicit ExitRequest(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "quit / exit abort"; }

 private:
  int code_;
};

struct EvalResult {
  bool ok = true;
  ValuePtr value = Value::nil();  // result of the last expression (nil if none)
  std::string error;              // when !ok: the message, without "; error: "
  // When !ok: a *error* function of the user received the message (the host
  // then prints nothing itself).
  bool handled = false;
  // When !ok: the text ended inside a list or a string; the console may read
  // another line and evaluate the whole text again.
  bool incomplete = false;
  // Set when the text called (exit [code]): the status to end with. The
  // expressions after it did not run.
  std::optional<int> exitCode;

  std::string errorLine() const { return "; error: " + error; }
};

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // ---- Evaluation -----------------------------------------------------------
  // Reads and evaluates every expression of `text` in turn; stops at the
  // first error. `onResult` (optional) sees the result of each expression.
  // `sourceName` names the text in syntax errors (a file; empty: none).
  // Expressions run as they are read: a console that gathers lines should
  // ask needsMoreInput before evaluating, so nothing runs twice.
  EvalResult evalText(std::string_view text, const std::function<void(const ValuePtr&)>& onResult = {},
                      std::string_view sourceName = {});
  // True when `text` stops inside a list or a string: more lines follow.
  static bool needsMoreInput(std::string_view text);

  // For built-ins: evaluate a form / call a function value (a SUBR, a USUBR,
  // a symbol naming one, or a (LAMBDA ...) list). Throw LispError.
  ValuePtr eval(const ValuePtr& form);
  ValuePtr call(const ValuePtr& function, const std::vector<ValuePtr>& args);

  // ---- Printing -------------------------------------------------------------
  // The host's printed form, as prin1 and the console show it: strings in
  // double quotes with escapes, nil, T, 12, 2.5, (1 . 2), <Entity name: 7ff...>.
  // An empty answer is the quiet result of (princ): print nothing.
  static std::string printValue(const ValuePtr& v);
  static std::string printValue(const Value& v);
  // The form princ writes: strings as they are, the rest as printValue.
  static std::string princValue(const ValuePtr& v);
  // A real as the host prints it: 6 significant digits, always a decimal
  // point ("1.0", "0.333333", "1.23457e+006").
  static std::string formatReal(double r);

  // ---- Extension ------------------------------------------------------------
  // Defines (or replaces) a function callable from LISP under `name`
  // (case-insensitive). Used for the plug-in's functions and the host calls.
  void defineBuiltin(std::string_view name, BuiltinFn fn);
  void defineSpecialForm(std::string_view name, SpecialFn form);
  // Removes a function or variable: the symbol becomes nil.
  void undefine(std::string_view name) { setVariable(name, Value::nil()); }

  // Value of a symbol (nil when unbound) and assignment (nil unbinds).
  ValuePtr getVariable(std::string_view name) const;
  void setVariable(std::string_view name, ValuePtr value);
  // The names (upper case) of the symbols that hold a function, for
  // completing what is typed.
  std::vector<std::string> functionNames() const;

  // ---- Hooks the console installs --------------------------------------------
  // Where princ, prin1, print, prompt and terpri write. Default: nowhere.
  void setOutput(std::function<void(std::string_view)> sink) { output_ = std::move(sink); }
  void write(std::string_view text) const {
    if (output_) output_(text);
  }
  // (getvar NAME): the value, or nil for an unknown variable. NAME as given.
  void setGetVarHook(std::function<ValuePtr(const std::string& name)> hook) { getVar_ = std::move(hook); }
  // (setvar NAME VALUE): answers the value set; throws LispError to refuse.
  void setSetVarHook(std::function<ValuePtr(const std::string& name, const ValuePtr& value)> hook) {
    setVar_ = std::move(hook);
  }
  // (command ...): gets the evaluated words; usually answers nil.
  void setCommandHook(BuiltinFn hook) { defineBuiltin("command", std::move(hook)); }
  // Polled in loops and calls; true means the user pressed Ctrl-C: the
  // evaluation ends with "Function cancelled". The check should consume the
  // flag it reads (answer true once per Ctrl-C).
  void setInterruptCheck(std::function<bool()> check) { interrupted_ = std::move(check); }
  // (load NAME) and (findfile NAME): the path of a file, or "" when there is
  // none of that name. The default takes NAME as it is.
  void setFileFinder(std::function<std::string(const std::string& name)> finder) { findFile_ = std::move(finder); }
  std::string findFile(const std::string& name) const;
  // Calls and evaluations nested deeper than this, or deep enough to use up
  // most of the thread's stack, end with "Internal stack limit reached"
  // instead of overflowing the C++ stack.
  void setMaxDepth(int depth) { maxDepth_ = depth; }
  int maxDepth() const { return maxDepth_; }

  // ---- Helpers for built-ins (all throw LispError) ---------------------------
  [[noreturn]] static void fail(const std::string& message);
  // "bad argument type: PREDICATE VALUE"; give the predicate as the host
  // writes it, with its colon where the host has one ("numberp:", "stringp").
  [[noreturn]] static void badArgument(std::string_view predicate, const ValuePtr& v);
  // "too few arguments" / "too many arguments"; max < 0: no upper bound.
  static void checkArgCount(const std::vector<ValuePtr>& args, size_t min, long max);
  static int32_t intArg(const ValuePtr& v);                // fixnump:
  static double numberArg(const ValuePtr& v);              // numberp:
  static const std::string& stringArg(const ValuePtr& v);  // stringp

  // Checks the interrupt flag now.
  void pollInterrupt();

 private:
  friend class DepthGuard;
  ValuePtr evalCall(const ValuePtr& form);
  ValuePtr apply(const UserFunction& f, const std::vector<ValuePtr>& args);
  ValuePtr resolveFunction(const ValuePtr& head, const ValuePtr& headValue);
  void installBuiltins();
  void runErrorHandler(EvalResult& result);

  std::unordered_map<std::string, ValuePtr> globals_;
  std::function<void(std::string_view)> output_;
  std::function<ValuePtr(const std::string&)> getVar_;
  std::function<ValuePtr(const std::string&, const ValuePtr&)> setVar_;
  std::function<bool()> interrupted_;
  std::function<std::string(const std::string&)> findFile_;
  int maxDepth_ = 100000;
  int depth_ = 0;
  const char* stackFloor_ = nullptr;  // set when evaluation starts (DepthGuard)
  int textDepth_ = 0;                 // nesting of evalText (only the outermost runs *error*)
};

}  // namespace cad::lisp

#endif
