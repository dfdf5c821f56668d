// The console's LISP: what expressions answer and print, the errors users
// see, the reader's positions, the console's hooks, and lists too large or
// too deep for naive recursion.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cad/lisp/interpreter.h"
#include "cad/lisp/reader.h"
#include "support/temp_folder.h"

namespace {

using cad::lisp::EvalResult;
using cad::lisp::Interpreter;
using cad::lisp::LispError;
using cad::lisp::Value;
using cad::lisp::ValuePtr;

// The console's view of one text: the printed result or the error line.
std::string run(Interpreter& in, const std::string& text) {
  EvalResult r = in.evalText(text);
  return r.ok ? Interpreter::printValue(r.value) : r.errorLine();
}

struct Case {
  const char* text;
  const char* printed;
};

void checkTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Interpreter in;  // a fresh one each, so no case leans on another
    EXPECT_EQ(run(in, c.text), c.printed) << c.text;
  }
}

TEST(LispEval, ValuesPrintAsTheHostPrintsThem) {
  checkTable({
      {"42", "42"},
      {"-7", "-7"},
      {"2.5", "2.5"},
      {"1.0", "1.0"},
      {"(/ 1.0 3)", "0.333333"},
      {"100000.0", "100000.0"},
      {"1234567.0", "1.23457e+006"},
      {"1e10", "1.0e+010"},
      {"0.00001", "1.0e-005"},
      {"-.5", "-0.5"},
      {"3000000000", "3.0e+009"},  // beyond 32 bits reads as a real
      {"\"a\\\"b\\\\c\\nd\\te\"", "\"a\\\"b\\\\c\\nd\\te\""},
      {"\"\\101\\e\"", "\"A\\e\""},
      {"nil", "nil"},
      {"t", "T"},
      {"'abc", "ABC"},
      {"'(1 . 2)", "(1 . 2)"},
      {"'(1 2 . 3)", "(1 2 . 3)"},
      {"'(a (b \"c\") 1.5)", "(A (B \"c\") 1.5)"},
      {"'(1 . (2 . (3 . nil)))", "(1 2 3)"},
      {"''x", "(QUOTE X)"},
      {"'()", "nil"},
      {"(type 1)", "INT"},
      {"(type 1.0)", "REAL"},
      {"(type \"\")", "STR"},
      {"(type 'a)", "SYM"},
      {"(type '(1))", "LIST"},
      {"(type car)", "SUBR"},
      {"(type (lambda (x) x))", "USUBR"},
      {"(type nil)", "nil"},
      {"(defun f (x) x)", "F"},
      {"(princ)", ""},  // the quiet answer: the console prints nothing
      {"1 2 3", "3"},   // the last of several expressions
      {"; only a comment", "nil"},
      {"(+ 1 ;| inline |; 2)", "3"},
  });
}

TEST(LispEval, Arithmetic) {
  checkTable({
      {"(+ 1 2 3)", "6"},
      {"(+)", "0"},
      {"(*)", "0"},
      {"(- 5)", "-5"},
      {"(- 10 2 3)", "5"},
      {"(+ 1 2.5)", "3.5"},
      {"(/ 7 2)", "3"},
      {"(/ -7 2)", "-3"},
      {"(/ 7 2.0)", "3.5"},
      {"(+ 2147483647 1)", "-2147483648"},  // wraps like the host
      {"(* 65536 65536)", "0"},
      {"(/ -2147483648 -1)", "-2147483648"},
      {"(abs -2147483648)", "-2147483648"},
      {"(1+ 2147483647)", "-2147483648"},
      {"(1- 0.5)", "-0.5"},
      {"(rem 7 3)", "1"},
      {"(rem -7 3)", "-1"},
      {"(rem 7.5 2)", "1.5"},
      {"(min 3 1 2)", "1"},
      {"(max 1 2.0)", "2.0"},
      {"(min)", "0"},
      {"(fix 2.7)", "2"},
      {"(fix -2.7)", "-2"},
      {"(fix 1e20)", "1.0e+020"},
      {"(float 2)", "2.0"},
      {"(sqrt 2)", "1.41421"},
      {"(expt 2 10)", "1024"},
      {"(expt 2 -1)", "0"},
      {"(expt 2 31)", "-2147483648"},
      {"(expt 2.0 0.5)", "1.41421"},
      {"(~ 5)", "-6"},
      {"(logand 12 10)", "8"},
      {"(logior 12 10)", "14"},
      {"(lsh 1 4)", "16"},
      {"(gcd 12 18)", "6"},
      {"pi", "3.14159"},
      {"(atan 1 1)", "0.785398"},
      {"(distance '(0 0) '(3 4))", "5.0"},
      {"(polar '(1 1 5) 0 2)", "(3.0 1.0 5.0)"},
  });
}

TEST(LispEval, ComparisonsAndPredicates) {
  checkTable({
      {"(= 1 1.0)", "T"},
      {"(= 1 1 2)", "nil"},
      {"(= \"a\" \"a\")", "T"},
      {"(/= 1 2 1)", "T"},  // neighbours only, as in the host
      {"(/= 1 1)", "nil"},
      {"(< 1 2 3)", "T"},
      {"(< 1 3 2)", "nil"},
      {"(<= 1 1 2)", "T"},
      {"(> \"b\" \"a\")", "T"},
      {"(>= 2 2.0)", "T"},
      {"(eq 'a 'A)", "T"},
      {"(eq \"a\" \"a\")", "nil"},
      {"(eq '(1) '(1))", "nil"},
      {"(setq l '(1)) (eq l l)", "T"},
      {"(equal '(1 (2 \"x\")) '(1 (2 \"x\")))", "T"},
      {"(equal 1.0 1.05 0.1)", "T"},
      {"(equal 1.0 1.2 0.1)", "nil"},
      {"(equal '(1.0 2.0) '(1.01 1.99) 0.02)", "T"},
      {"(and 1 2)", "T"},
      {"(and 1 nil)", "nil"},
      {"(and)", "T"},
      {"(or nil 2)", "T"},
      {"(or)", "nil"},
      {"(not nil)", "T"},
      {"(null '(1))", "nil"},
      {"(atom '(1))", "nil"},
      {"(atom nil)", "T"},
      {"(listp nil)", "T"},
      {"(listp 1)", "nil"},
      {"(numberp 1.5)", "T"},
      {"(minusp -0.5)", "T"},
      {"(zerop 0.0)", "T"},
      {"(boundp 'undefined-thing)", "nil"},
      {"(setq x 1) (boundp 'x)", "T"},
  });
}

TEST(LispEval, Lists) {
  checkTable({
      {"(list 1 \"a\" 'b)", "(1 \"a\" B)"},
      {"(list)", "nil"},
      {"(cons 1 2)", "(1 . 2)"},
      {"(cons 1 '(2))", "(1 2)"},
      {"(car '(1 2))", "1"},
      {"(car nil)", "nil"},
      {"(cdr '(1 2))", "(2)"},
      {"(cadr '(1 2 3))", "2"},
      {"(caddr '(1 2 3))", "3"},
      {"(cddr '(1 2 3))", "(3)"},
      {"(caar '((1) 2))", "1"},
      {"(cdar '((1 . 5) 2))", "5"},
      {"(cadddr '(1 2 3 4))", "4"},
      {"(nth 2 '(a b c))", "C"},
      {"(nth 5 '(a b c))", "nil"},
      {"(length '(1 2 3))", "3"},
      {"(length nil)", "0"},
      {"(append '(1 2) nil '(3) '(4 . 5))", "(1 2 3 4 . 5)"},
      {"(append)", "nil"},
      {"(reverse '(1 2 3))", "(3 2 1)"},
      {"(last '(1 2 3))", "3"},
      {"(last nil)", "nil"},
      {"(assoc 8 '((0 . \"LINE\") (8 . \"0\")))", "(8 . \"0\")"},
      {"(assoc \"b\" '((\"a\" 1) (\"b\" 2)))", "(\"b\" 2)"},
      {"(assoc 9 '((0 . 1)))", "nil"},
      {"(member 2 '(1 2 3))", "(2 3)"},
      {"(member 4 '(1 2 3))", "nil"},
      {"(subst 'x 2 '(1 2 (2 3)))", "(1 X (X 3))"},
      {"(subst '(0 . 1) '(8 . \"0\") '((0 . \"LINE\") (8 . \"0\")))", "((0 . \"LINE\") (0 . 1))"},
      {"(mapcar '1+ '(1 2 3))", "(2 3 4)"},
      {"(mapcar '+ '(1 2) '(10 20 30))", "(11 22)"},
      {"(mapcar '(lambda (x) (* x x)) '(1 2 3))", "(1 4 9)"},
      {"(mapcar (function (lambda (x) (list x))) '(1 2))", "((1) (2))"},
      {"(apply '+ '(1 2 3))", "6"},
      {"(apply (lambda (a b) (- a b)) '(5 3))", "2"},
  });
}

TEST(LispEval, SpecialFormsAndFunctions) {
  checkTable({
      {"(setq a 1 b (+ a 1))", "2"},
      {"(progn 1 2 3)", "3"},
      {"(progn)", "nil"},
      {"(if t 1 2)", "1"},
      {"(if nil 1 2)", "2"},
      {"(if nil 1)", "nil"},
      {"(cond ((= 1 2) 'a) ((= 1 1) 'b) (t 'c))", "B"},
      {"(cond (5))", "5"},
      {"(cond ((= 1 2) 1))", "nil"},
      {"(setq i 0) (while (< i 5) (setq i (1+ i)))", "5"},
      {"(while nil 1)", "nil"},
      {"(setq n 0) (repeat 4 (setq n (+ n 2)))", "8"},
      {"(repeat 0 1)", "nil"},
      {"(setq s 0) (foreach x '(1 2 3) (setq s (+ s x)))", "6"},
      {"(setq x 'outer) (foreach x '(1 2) x) x", "OUTER"},
      {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (fact 10)", "3628800"},
      {"(defun c:hello () \"hi\") (c:hello)", "\"hi\""},
      {"(defun two (a b) (list a b)) (two 1 '(2))", "(1 (2))"},
      {"((lambda (x y) (+ x y)) 1 2)", "3"},
      {"(setq sq (lambda (x) (* x x))) (sq 5)", "25"},
      {"(eval '(+ 1 2))", "3"},
      {"(eval 'pi)", "3.14159"},
      {"(set 'z 5) z", "5"},
      {"(set (read \"w\") 6) w", "6"},
      {"(read \"(a b . c)\")", "(A B . C)"},
      {"(read \"12 13\")", "12"},
      {"(read \"\")", "nil"},
      {"(quote (1 2))", "(1 2)"},
  });
}

TEST(LispEval, DynamicScopeAndLocals) {
  Interpreter in;
  // Locals after "/" start as nil and the caller's values come back.
  EXPECT_EQ(run(in, "(setq y 'global v 'outer)"), "OUTER");
  EXPECT_EQ(run(in, "(defun f (v / y) (list v y (setq y 3)))"), "F");
  EXPECT_EQ(run(in, "(f 1)"), "(1 nil 3)");
  EXPECT_EQ(run(in, "(list v y)"), "(OUTER GLOBAL)");
  // A called function sees its caller's bindings (dynamic scope).
  EXPECT_EQ(run(in, "(defun inner () v) (defun outer (v) (inner)) (outer 'bound)"), "BOUND");
  // Also an error restores every binding on the way out.
  EXPECT_EQ(run(in, "(defun bad (v / y) (setq y 9) (car 1))"), "BAD");
  EXPECT_EQ(run(in, "(bad 5)"), "; error: bad argument type: consp 1");
  EXPECT_EQ(run(in, "(list v y)"), "(OUTER GLOBAL)");
}

TEST(LispEval, Strings) {
  checkTable({
      {"(strcat \"ab\" \"\" \"cd\")", "\"abcd\""},
      {"(strcat)", "\"\""},
      {"(strlen \"abc\" \"de\")", "5"},
      {"(strcase \"aBc\")", "\"ABC\""},
      {"(strcase \"aBc\" t)", "\"abc\""},
      {"(substr \"hello\" 2 3)", "\"ell\""},
      {"(substr \"hello\" 2)", "\"ello\""},
      {"(substr \"hello\" 9)", "\"\""},
      {"(substr \"hello\" 4 10)", "\"lo\""},
      {"(itoa -12)", "\"-12\""},
      {"(atoi \" 42abc\")", "42"},
      {"(atoi \"x\")", "0"},
      {"(atof \"3.5e2x\")", "350.0"},
      {"(atof \"-.25\")", "-0.25"},
      {"(atof \"\")", "0.0"},
      {"(chr 65)", "\"A\""},
      {"(ascii \"ABC\")", "65"},
      {"(ascii \"\")", "0"},
      // Characters past ASCII count as one and are never cut; codes up to
      // 255 are the Windows code page's (128 the euro sign), larger ones
      // Unicode code points.
      {"(strlen \"T\xC3\xBCr \xE2\x9C\x93\")", "5"},
      {"(substr \"T\xC3\xBCr \xE2\x9C\x93x\" 2 4)", "\"\xC3\xBCr \xE2\x9C\x93\""},
      {"(substr \"T\xC3\xBCr\" 3)", "\"r\""},
      {"(ascii \"\xC3\xBC\")", "252"},
      {"(ascii \"\xE2\x82\xAC\")", "128"},
      {"(ascii \"\xE2\x9C\x93\")", "10003"},
      {"(chr 252)", "\"\xC3\xBC\""},
      {"(chr 128)", "\"\xE2\x82\xAC\""},
      {"(chr 10003)", "\"\xE2\x9C\x93\""},
      {"(chr 0)", "\"\""},
      {"(rtos 15.5 2 2)", "\"15.50\""},
      {"(rtos -0.0001 2 2)", "\"0.00\""},
      {"(rtos 2.0 2 0)", "\"2\""},
      {"(rtos 1.5)", "\"1.5000\""},
      {"(rtos 15.0 1 4)", "\"1.5000E+01\""},
      {"(rtos 15.5 3 2)", "\"1'-3.50\\\"\""},
      {"(rtos 15.5 4 2)", "\"1'-3 1/2\\\"\""},
      {"(rtos 24.0 4 2)", "\"2'-0\\\"\""},
      {"(rtos 15.75 5 3)", "\"15 3/4\""},
      {"(rtos 0.5 5 2)", "\"1/2\""},
      {"(angtos pi 0 2)", "\"180.00\""},
      {"(angtos (- (/ pi 2)) 0 0)", "\"270\""},
      {"(angtos (/ pi 4) 1 4)", "\"45d0'0\\\"\""},
      {"(angtos pi 2 1)", "\"200.0g\""},
      {"(angtos 1.0 3 2)", "\"1.00r\""},
      {"(wcmatch \"LINE\" \"L*\")", "T"},
      {"(wcmatch \"line\" \"L*\")", "nil"},  // letter case matters
  });
}

TEST(LispEval, WildcardPatterns) {
  struct W {
    const char* text;
    const char* pattern;
    bool match;
  };
  const W cases[] = {
      {"ABC", "ABC", true},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"ABC", "*", true},
      {"", "*", true},
      {"", "?", false},
      {"A1", "@#", true},
      {"1A", "@#", false},
      {"A-B", "A.B", true},
      {"AXB", "A.B", false},
      {"B", "[ABC]", true},
      {"D", "[ABC]", false},
      {"D", "[~ABC]", true},
      {"M", "[A-Z]", true},
      {"m", "[A-Z]", false},
      {"ABC", "~ABC", false},
      {"ABD", "~ABC", true},
      {"DOOR", "WIN*,DOOR*", true},
      {"*", "`*", true},
      {"X", "`*", false},
      {"A,B", "A`,B", true},
      {"LAYER1", "*#", true},
      {"ABCABC", "*BC*BC", true},
      {"ABCAB", "*BC*BC", false},
      {"[", "[", true},  // an unclosed bracket is a plain character
  };
  for (const W& w : cases) {
    Interpreter in;
    std::string expr = std::string("(wcmatch ") + Interpreter::printValue(Value::string(w.text)) + " " +
                       Interpreter::printValue(Value::string(w.pattern)) + ")";
    EXPECT_EQ(run(in, expr), w.match ? "T" : "nil") << w.text << " ~ " << w.pattern;
  }
}

TEST(LispErrors, TheHostsErrorLines) {
  checkTable({
      {"(foo 1)", "; error: no function definition: FOO"},
      {"(setq v 1) (v)", "; error: no function definition: V"},
      {"(1 2)", "; error: bad function: 1"},
      {"(+ 1 \"a\")", "; error: bad argument type: numberp: \"a\""},
      {"(+ 1 nil)", "; error: bad argument type: numberp: nil"},
      {"(strcat \"a\" 1)", "; error: bad argument type: stringp 1"},
      {"(itoa 1.5)", "; error: bad argument type: fixnump: 1.5"},
      {"(car 1)", "; error: bad argument type: consp 1"},
      {"(cadr '(1 . 2))", "; error: bad argument type: consp 2"},
      {"(length 5)", "; error: bad argument type: listp 5"},
      {"(length '(1 . 2))", "; error: bad list: (1 . 2)"},
      {"(setq 1 2)", "; error: bad argument type: symbolp 1"},
      {"(< 1 \"a\")", "; error: bad argument type: numberp: \"a\""},
      {"(car)", "; error: too few arguments"},
      {"(car '(1) '(2))", "; error: too many arguments"},
      {"(setq a)", "; error: too few arguments"},
      {"(if t)", "; error: too few arguments"},
      {"(if t 1 2 3)", "; error: too many arguments"},
      {"(defun f (a b) a) (f 1)", "; error: too few arguments"},
      {"(defun f (a) a) (f 1 2)", "; error: too many arguments"},
      {"(/ 1 0)", "; error: divide by zero"},
      {"(/ 1.5 0.0)", "; error: divide by zero"},
      {"(rem 5 0)", "; error: divide by zero"},
      {"(sqrt -4)", "; error: function undefined for argument: -4"},
      {"(substr \"abc\" 0)", "; error: bad argument value: positive 0"},
      {"(exit 256)", "; error: bad argument value: 256"},
      {"(quit \"1\")", "; error: bad argument type: fixnump: \"1\""},
      {"(setq t 1)", "; error: attempt to set a constant: T"},
      {"(defun 1 () 1)", "; error: bad argument type: symbolp 1"},
      {"(lambda (1) 1)", "; error: bad argument type: symbolp 1"},
      {"(load \"no/such/file/anywhere\")", "; error: LOAD failed: \"no/such/file/anywhere\""},
      {"(read \"(1\")", "; error: malformed list on input (line 1, column 1)"},
      {"(setvar \"CLAYER\" \"0\")", "; error: variable setting rejected: \"CLAYER\" \"0\""},
  });
}

TEST(LispExit, ExitEndsTheTextWithItsCodeAndNoErrorHandlerSeesIt) {
  struct ExitCase {
    const char* text;
    int code;
    const char* printed;  // what ran before the exit
  } cases[] = {
      {"(exit)", 0, ""},
      {"(quit 3)", 3, ""},
      {"(princ \"a\") (exit 2) (princ \"b\")", 2, "a"},
      // From inside a function, under a user's error handler.
      {"(defun *error* (m) (princ \"handler\")) (defun f () (princ \"f\") (exit 7) (princ \"x\")) (f)", 7, "f"},
      {"(if (not (car nil)) (exit 4))", 4, ""},
  };
  for (const ExitCase& c : cases) {
    Interpreter in;
    std::string out;
    in.setOutput([&out](std::string_view s) { out += s; });
    const EvalResult r = in.evalText(c.text);
    EXPECT_TRUE(r.ok) << c.text << ": " << r.error;
    ASSERT_TRUE(r.exitCode.has_value()) << c.text;
    EXPECT_EQ(*r.exitCode, c.code) << c.text;
    EXPECT_EQ(out, c.printed) << c.text;
  }
}

TEST(LispErrors, AnErrorStopsTheTextAndTheConsoleGoesOn) {
  Interpreter in;
  std::string out;
  in.setOutput([&out](std::string_view s) { out += s; });
  EvalResult r = in.evalText("(princ \"a\") (car 1) (princ \"b\")");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.incomplete);
  EXPECT_EQ(r.error, "bad argument type: consp 1");
  EXPECT_TRUE(r.value->isNil());
  EXPECT_EQ(out, "a");
  EXPECT_EQ(run(in, "(+ 1 2)"), "3");
}

TEST(LispErrors, UserErrorHandlerReceivesTheMessage) {
  Interpreter in;
  std::string out;
  in.setOutput([&out](std::string_view s) { out += s; });
  run(in, "(defun *error* (msg) (princ (strcat \"caught: \" msg)))");
  EvalResult r = in.evalText("(/ 1 0)");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(out, "caught: divide by zero");
  // A handler that fails itself: its own error is reported.
  run(in, "(defun *error* (msg) (car msg))");
  r = in.evalText("(/ 1 0)");
  EXPECT_FALSE(r.handled);
  EXPECT_EQ(r.errorLine(), "; error: bad argument type: consp \"divide by zero\"");
}

TEST(LispReader, SyntaxErrorsNameThePosition) {
  struct S {
    const char* text;
    const char* error;
    bool incomplete;
  };
  const S cases[] = {
      {"(+ 1 2", "malformed list on input (line 1, column 1)", true},
      {"(list\n  (car '(1)\n  2)", "malformed list on input (line 1, column 1)", true},
      {"\n\n  \"abc", "malformed string on input (line 3, column 3)", true},
      {"'(1 2))", "extra right paren on input (line 1, column 7)", false},
      {"(1\n . 2 3)", "invalid dotted pair (line 2, column 6)", false},
      {"( . 2)", "invalid dotted pair (line 1, column 3)", false},
      {"(1 . )", "invalid dotted pair (line 1, column 6)", false},
      {"'", "malformed quote on input (line 1, column 1)", true},
      {"(')", "malformed quote on input (line 1, column 2)", false},
      {"(a ;| never closed", "malformed comment on input (line 1, column 4)", true},
  };
  for (const S& s : cases) {
    Interpreter in;
    EvalResult r = in.evalText(s.text);
    EXPECT_FALSE(r.ok) << s.text;
    EXPECT_EQ(r.error, s.error) << s.text;
    EXPECT_EQ(r.incomplete, s.incomplete) << s.text;
    EXPECT_EQ(Interpreter::needsMoreInput(s.text), s.incomplete) << s.text;
  }
  EXPECT_FALSE(Interpreter::needsMoreInput("(a \"(\" ; (\n)"));
}

TEST(LispReader, NumbersSymbolsAndNames) {
  using cad::lisp::parseNumber;
  EXPECT_EQ(parseNumber("2147483647")->asInt(), 2147483647);
  EXPECT_EQ(parseNumber("-2147483648")->asInt(), -2147483648);
  EXPECT_EQ(parseNumber("2147483648")->type(), cad::lisp::Type::Real);
  EXPECT_EQ(parseNumber("+5")->asInt(), 5);
  EXPECT_DOUBLE_EQ(parseNumber("5.")->asReal(), 5.0);
  EXPECT_DOUBLE_EQ(parseNumber("1e400")->asReal(), 1.7976931348623157e308);
  EXPECT_EQ(parseNumber("1+"), nullptr);
  EXPECT_EQ(parseNumber("-"), nullptr);
  EXPECT_EQ(parseNumber("1e"), nullptr);
  EXPECT_EQ(parseNumber("."), nullptr);

  Interpreter in;
  EXPECT_EQ(run(in, "'(1+ -x a.b |c)"), "(1+ -X A.B |C)");
  EXPECT_EQ(Interpreter::printValue(Value::entityName(0x7ff, 0x1a2b)), "<Entity name: 7ff00001a2b>");
  EXPECT_EQ(Interpreter::printValue(Value::selectionSet(0, 3)), "<Selection set: 3>");
  EXPECT_EQ(Interpreter::printValue(Value::string("\x01")), "\"\\001\"");
  EXPECT_EQ(Interpreter::princValue(Value::list({Value::string("a b"), Value::integer(1)})), "(a b 1)");
}

TEST(LispHooks, OutputFunctions) {
  Interpreter in;
  std::string out;
  in.setOutput([&out](std::string_view s) { out += s; });
  EXPECT_EQ(run(in, "(princ \"a\\nb\")"), "\"a\\nb\"");
  EXPECT_EQ(run(in, "(prin1 \"c\")"), "\"c\"");
  EXPECT_EQ(run(in, "(print 'd)"), "D");
  EXPECT_EQ(run(in, "(prompt \"e\")"), "nil");
  EXPECT_EQ(run(in, "(terpri)"), "nil");
  EXPECT_EQ(run(in, "(princ 1.5)"), "1.5");
  EXPECT_EQ(out, "a\nb\"c\"\nD e\n1.5");
}

TEST(LispHooks, VariablesCommandsAndBuiltins) {
  Interpreter in;
  std::string lastSet;
  in.setGetVarHook([](const std::string& name) -> ValuePtr {
    if (name == "CMDECHO") return Value::integer(1);
    if (name == "LUPREC") return Value::integer(2);
    return Value::nil();
  });
  in.setSetVarHook([&lastSet](const std::string& name, const ValuePtr& v) -> ValuePtr {
    if (name == "ACADVER") throw LispError("variable setting rejected: \"ACADVER\"");
    lastSet = name + "=" + Interpreter::printValue(v);
    return v;
  });
  std::vector<std::string> words;
  in.setCommandHook([&words](Interpreter&, const std::vector<ValuePtr>& args) {
    for (const ValuePtr& a : args) words.push_back(Interpreter::princValue(a));
    return Value::nil();
  });
  in.defineBuiltin("vekecho", [](Interpreter&, const std::vector<ValuePtr>& args) {
    Interpreter::checkArgCount(args, 1, 2);
    return Value::list(args);
  });

  EXPECT_EQ(run(in, "(getvar \"CMDECHO\")"), "1");
  EXPECT_EQ(run(in, "(getvar \"NOSUCH\")"), "nil");
  EXPECT_EQ(run(in, "(getvar 1)"), "; error: bad argument type: stringp 1");
  EXPECT_EQ(run(in, "(rtos 1.0)"), "\"1.00\"");  // precision from LUPREC
  EXPECT_EQ(run(in, "(setvar \"CMDECHO\" 0)"), "0");
  EXPECT_EQ(lastSet, "CMDECHO=0");
  EXPECT_EQ(run(in, "(setvar \"ACADVER\" \"1\")"), "; error: variable setting rejected: \"ACADVER\"");
  EXPECT_EQ(run(in, "(command \"_.LINE\" '(0 0) \"\")"), "nil");
  EXPECT_EQ(words, (std::vector<std::string>{"_.LINE", "(0 0)", ""}));
  EXPECT_EQ(run(in, "(VekEcho 1 \"a\")"), "(1 \"a\")");
  EXPECT_EQ(run(in, "(mapcar 'vekecho '(1 2))"), "((1) (2))");
  EXPECT_EQ(run(in, "(vekecho)"), "; error: too few arguments");
  in.undefine("vekecho");
  EXPECT_EQ(run(in, "(vekecho 1)"), "; error: no function definition: VEKECHO");
}

TEST(LispHooks, InterruptEndsALoop) {
  Interpreter in;
  int polls = 0;
  in.setInterruptCheck([&polls] { return ++polls > 1000; });
  EXPECT_EQ(run(in, "(while t (setq x 1))"), "; error: Function cancelled");
  polls = 0;
  EXPECT_EQ(run(in, "(defun spin (n) (spin n)) (spin 1)"), "; error: Function cancelled");
}

class LispLoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.made()); }
  std::string write(const std::string& name, const std::string& text) { return temp_.write(name, text); }
  TempFolder temp_{"lisp_load_"};
  const std::filesystem::path dir_ = temp_.path();
};

TEST_F(LispLoad, LoadsAFileAndAnswersItsLastValue) {
  Interpreter in;
  std::string path = write("tools.lsp", "; helpers\n(defun sq (x) (* x x))\n(setq loaded 'yes)\n");
  std::string base = path.substr(0, path.size() - 4);
  EXPECT_EQ(run(in, "(load " + Interpreter::printValue(Value::string(base)) + ")"), "YES");
  EXPECT_EQ(run(in, "(sq 7)"), "49");
  EXPECT_EQ(run(in, "(load \"missing-file\" 'fallback)"), "FALLBACK");

  // An unfinished file is an error with its place, never "more input".
  std::string bad = write("bad.lsp", "(defun f ()\n  (list 1\n");
  EvalResult r = in.evalText("(load " + Interpreter::printValue(Value::string(bad)) + ")");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.incomplete);
  EXPECT_EQ(r.error, "malformed list on input (" + bad + ", line 1, column 1)");

  // The console's finder decides where names are looked for (load adds
  // ".lsp" to a name without an extension); findfile asks it too.
  in.setFileFinder([this](const std::string& name) {
    const std::filesystem::path p = dir_ / name;
    return std::filesystem::exists(p) ? p.string() : std::string();
  });
  EXPECT_EQ(run(in, "(load \"tools\")"), "YES");
  EXPECT_EQ(run(in, "(findfile \"tools.lsp\")"), Interpreter::printValue(Value::string((dir_ / "tools.lsp").string())));
  EXPECT_EQ(run(in, "(findfile \"tools\")"), "nil");
}

TEST_F(LispLoad, FilesAreWrittenAndReadLineByLineAndCharacterByCharacter) {
  Interpreter in;
  std::string out;
  in.setOutput([&out](std::string_view text) { out += text; });
  const std::string name = Interpreter::printValue(Value::string((dir_ / "list.txt").string()));
  // Written: lines, values, characters (252 is the code page's ü).
  EXPECT_EQ(run(in, "(setq f (open " + name + " \"w\"))"), "#<file " + name + ">");
  EXPECT_EQ(run(in, "(type f)"), "FILE");
  EXPECT_EQ(run(in, "(write-line \"DOOR1\" f) (princ 42 f) (prin1 \"q\" f) (write-char 252 f) (close f)"), "nil");
  EXPECT_EQ(out, "") << "nothing on the command line";
  EXPECT_EQ(run(in, "(write-line \"x\" f)"), "; error: bad argument type: streamp #<file " + name + ">");
  // Appended, with a CR LF line end as another program may write it.
  EXPECT_EQ(run(in, "(setq f (open " + name + " \"A\")) (princ \"\\r\\nend\\r\\n\" f) (close f)"), "nil");
  EXPECT_EQ(
      run(in, "(setq f (open " + name + " \"r\")) (list (read-line f) (read-line f) (read-line f) (read-line f))"),
      "(\"DOOR1\" \"42\\\"q\\\"\xC3\xBC\" \"end\" nil)");
  EXPECT_EQ(run(in, "(princ 1 f)"), "; error: bad argument type: streamp #<file " + name + ">") << "open for reading";
  EXPECT_EQ(run(in, "(close f) (setq f (open " + name +
                        " \"r\")) (repeat 8 (read-char f)) (list (read-char f) (read-char f) (read-char f))"),
            "(34 113 34)");
  EXPECT_EQ(run(in, "(list (read-char f) (read-char f) (read-char f))"), "(252 10 101)")
      << "a UTF-8 character is one code, CR LF one line end";
  EXPECT_EQ(run(in, "(close f)"), "nil");
  // What cannot be opened answers nil; a mode that is none is an error.
  EXPECT_EQ(run(in, "(open " + Interpreter::printValue(Value::string((dir_ / "no" / "x.txt").string())) + " \"w\")"),
            "nil");
  EXPECT_EQ(run(in, "(open " + name + " \"x\")"), "; error: bad argument value: \"x\"");
  EXPECT_EQ(run(in, "(close 1)"), "; error: bad argument type: streamp 1");
}

TEST_F(LispLoad, AFileLoadingItselfStopsCleanly) {
  Interpreter in;
  std::string path = write("self.lsp", "");
  write("self.lsp", "(load " + Interpreter::printValue(Value::string(path)) + ")");
  EXPECT_EQ(run(in, "(load " + Interpreter::printValue(Value::string(path)) + ")"),
            "; error: Internal stack limit reached");
}

// Lists nested `depth` deep: (((...(nil)...))).
ValuePtr nested(int depth) {
  ValuePtr v = Value::nil();
  for (int k = 0; k < depth; ++k) v = Value::list({v});
  return v;
}

TEST(LispDeep, LongListsPrintAndFreeWithoutRecursion) {
  Interpreter in;
  cad::lisp::ListBuilder b;
  for (int k = 0; k < 300000; ++k) b.add(Value::integer(k % 10));
  in.setVariable("l", b.take());
  EXPECT_EQ(run(in, "(length (append l l))"), "600000");
  EXPECT_EQ(run(in, "(equal l (reverse l))"), "nil");
  EvalResult r = in.evalText("l");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Interpreter::printValue(r.value).size(), 2 * 300000 + 1);
  r = {};
  EXPECT_EQ(run(in, "(setq l nil)"), "nil");  // frees the cells one by one
}

TEST(LispDeep, DeeplyNestedListsPrintCompareAndFree) {
  const int depth = 200000;
  Interpreter in;
  in.setVariable("d", nested(depth));
  in.setVariable("e", nested(depth));
  EXPECT_EQ(run(in, "(equal d e)"), "T");
  EXPECT_EQ(run(in, "(equal d (list e))"), "nil");
  std::string printed = Interpreter::printValue(in.getVariable("d"));
  EXPECT_EQ(printed.size(), depth * 2 + 3u);
  EXPECT_EQ(printed.substr(depth - 2, 7), "((nil))");
  in.setVariable("d", Value::nil());
  in.setVariable("e", Value::nil());

  // A function whose body holds a function, and so on.
  ValuePtr f = Value::nil();
  for (int k = 0; k < depth; ++k) {
    auto fn = std::make_shared<cad::lisp::UserFunction>();
    fn->body = Value::list({f});
    f = Value::function(std::move(fn));
  }
  in.setVariable("f", f);
  f = nullptr;
  EXPECT_EQ(run(in, "(type f)"), "USUBR");
  EXPECT_EQ(run(in, "(setq f nil)"), "nil");
}

TEST(LispDeep, DeepRecursionIsACleanError) {
  Interpreter in;
  EXPECT_EQ(run(in, "(defun down (n) (if (= n 0) 0 (1+ (down (1- n))))) (down 300)"), "300");
  EXPECT_EQ(run(in, "(down 100000000)"), "; error: Internal stack limit reached");
  EXPECT_EQ(run(in, "(down 10)"), "10");  // and the interpreter is still usable
  in.setVariable("d", nested(150000));
  EXPECT_EQ(run(in, "(length (subst 1 nil d))"), "; error: Internal stack limit reached");
  EXPECT_EQ(run(in, "(length (subst 1 nil (list (list nil))))"), "1");

  // Text nested deeper than any limit: read without recursion, and
  // evaluated until the limit.
  const size_t depth = 150000;
  std::string text = std::string(depth, '(') + std::string(depth, ')');
  EXPECT_EQ(run(in, text), "; error: Internal stack limit reached");
  EXPECT_EQ(run(in, "'" + text), std::string(depth - 1, '(') + "nil" + std::string(depth - 1, ')'));
  in.setMaxDepth(50);
  EXPECT_EQ(run(in, "(down 100)"), "; error: Internal stack limit reached");
}

}  // namespace
