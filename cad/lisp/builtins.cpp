// The built-in functions and special forms of the console's LISP.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cad/drawing/characters.h"
#include "cad/lisp/internal.h"
#include "cad/lisp/interpreter.h"
#include "cad/lisp/reader.h"
#include "host/host.h"

namespace cad::lisp {

namespace {

using Args = std::vector<ValuePtr>;
using I = Interpreter;
constexpr double kPi = 3.14159265358979323846;

std::vector<ValuePtr> formItems(const ValuePtr& forms) { return listItems(forms); }

// A max of -1 stands for no upper limit, as foreach passes it.
void checkForms(const std::vector<ValuePtr>& forms, size_t min, long max) { I::checkArgCount(forms, min, max); }

const ValuePtr& symbolArg(const ValuePtr& v) {
  // The helpers here count on badArgument not returning: the lines after such a check use the
  // value without testing it again.
  if (!v || !v->isSymbol() || v->text().empty()) I::badArgument("symbolp", v);
  return v;
}

void listArg(const ValuePtr& v) {
  if (!isList(v)) I::badArgument("listp", v);
}

// ---- Numbers --------------------------------------------------------------

struct Num {
  // Tells which of the two fields holds the value; the other is set to zero.
  bool isInt;
  int32_t i;
  double r;
  // Every 32-bit integer fits a double exactly, so mixing the two kinds loses nothing at this
  // point.
  double d() const { return isInt ? i : r; }
};

Num num(const ValuePtr& v) {
  if (!v || !v->isNumber()) I::badArgument("numberp:", v);
  if (v->type() == Type::Int) return {true, v->asInt(), 0};
  return {false, 0, v->asReal()};
}

ValuePtr make(const Num& n) { return n.isInt ? Value::integer(n.i) : Value::real(n.r); }

// The sum is formed unsigned because signed overflow is undefined in C++. It wraps instead:
// 2147483647 + 1 gives -2147483648. The two functions below work the same way.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

[[noreturn]] void divideByZero() { I::fail("divide by zero"); }

// The result is an integer only when both operands are; otherwise both are taken as doubles. So 7
// / 2 is 3 and 7 / 2.0 is 3.5. The '%' stands for rem.
Num arith(char op, const Num& a, const Num& b) {
  if (a.isInt && b.isInt) {
    switch (op) {
      case '+': return {true, wrapAdd(a.i, b.i), 0};
      case '-': return {true, wrapSub(a.i, b.i), 0};
      case '*': return {true, wrapMul(a.i, b.i), 0};
      case '/':
        if (b.i == 0) divideByZero();
        if (b.i == -1) return {true, wrapSub(0, a.i), 0};  // INT_MIN / -1 wraps
        return {true, a.i / b.i, 0};
      case '%':
        if (b.i == 0) divideByZero();
        // Dividing by -1 leaves no remainder, and the smallest integer % -1 would overflow in C++.
        if (b.i == -1) return {true, 0, 0};
        return {true, a.i % b.i, 0};
    }
  }
  double x = a.d(), y = b.d();
  switch (op) {
    case '+': return {false, 0, x + y};
    case '-': return {false, 0, x - y};
    case '*': return {false, 0, x * y};
    case '/':
      // A zero divisor is an error for reals too, rather than giving an infinity.
      if (y == 0) divideByZero();
      return {false, 0, x / y};
    // Reached for '%' only. The remainder takes the sign of the dividend: -7.5 and 2 give -1.5.
    default:
      if (y == 0) divideByZero();
      return {false, 0, std::fmod(x, y)};
  }
}

// + - * / rem: a fold from the left; no arguments give 0, as in the host.
BuiltinFn folder(char op) {
  // Whether a step is done in integers is decided step by step, so the order of the arguments
  // matters: (/ 7 2 2.0) is 3 and then 1.5, while (/ 7 2.0 2) is 1.75.
  return [op](Interpreter&, const Args& a) -> ValuePtr {
    if (a.empty()) return Value::integer(0);
    Num acc = num(a[0]);
    if (a.size() == 1) {
      // A lone argument is negated by "-" and returned unchanged by the others, so (/ 4) is 4. It
      // has passed the number check either way.
      if (op == '-') acc = arith('-', Num{true, 0, 0}, acc);
      return make(acc);
    }
    for (size_t k = 1; k < a.size(); ++k) acc = arith(op, acc, num(a[k]));
    return make(acc);
  };
}

[[noreturn]] void undefinedFor(const ValuePtr& v) { I::fail("function undefined for argument: " + I::printValue(v)); }

ValuePtr expt(const ValuePtr& base, const ValuePtr& power) {
  Num b = num(base), p = num(power);
  if (b.isInt && p.isInt) {
    // A negative power of an integer is a fraction cut to an integer: 2 to the power -1 would be
    // 0.5 and gives 0. Only the bases 1 and -1 keep a nonzero result, and 0 would divide by zero.
    if (p.i < 0) {
      if (b.i == 0) divideByZero();
      if (b.i == 1) return Value::integer(1);
      if (b.i == -1) return Value::integer(p.i % 2 ? -1 : 1);
      return Value::integer(0);
    }
    // Repeated squaring, one round per bit of the power. For 3 to the 5th, the bits 101 multiply
    // in 3 and 81 and skip 9, giving 243. Large results wrap, and a power of 0 gives 1 for any
    // base.
    int32_t result = 1, factor = b.i;
    for (uint32_t e = static_cast<uint32_t>(p.i); e; e >>= 1) {
      if (e & 1) result = wrapMul(result, factor);
      factor = wrapMul(factor, factor);
    }
    return Value::integer(result);
  }
  double r = std::pow(b.d(), p.d());
  // NaN from two proper numbers means there is no real result, as for -8 to the power 0.5. A NaN
  // that was passed in goes through without an error.
  if (std::isnan(r) && !std::isnan(b.d()) && !std::isnan(p.d())) undefinedFor(base);
  return Value::real(r);
}

ValuePtr fix(const ValuePtr& v) {
  Num n = num(v);
  if (n.isInt) return v;
  // Cuts towards zero, so -2.7 becomes -2 and not -3.
  double t = std::trunc(n.r);
  // Beyond the integer range the host keeps the real.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return Value::real(t);
  // NaN fails the range test above as well, so only values that an int32_t can hold reach this
  // cast.
  return Value::integer(static_cast<int32_t>(t));
}

ValuePtr minMax(const Args& a, bool wantMax) {
  if (a.empty()) return Value::integer(0);
  Num best = num(a[0]);
  // One real argument makes the result real even when an integer wins: (max 3 2.5) is 3.0.
  bool anyReal = !best.isInt;
  for (size_t k = 1; k < a.size(); ++k) {
    Num n = num(a[k]);
    anyReal = anyReal || !n.isInt;
    // Two integers are compared as integers, any other pair as doubles. The test is strict, so the
    // first of equal values stays.
    bool better = (n.isInt && best.isInt) ? (wantMax ? n.i > best.i : n.i < best.i)
                                          : (wantMax ? n.d() > best.d() : n.d() < best.d());
    if (better) best = n;
  }
  if (anyReal) return Value::real(best.d());
  return make(best);
}

// -1, 0, 1 for numbers or strings; other pairs are refused like the host does.
int compare(const ValuePtr& a, const ValuePtr& b) {
  if (a->isString() && b->isString()) {
    // Strings are ordered by their bytes, so case matters and "B" comes before "a". The result is
    // reduced to -1, 0 or 1 below because strcmp promises only the sign.
    int c = std::strcmp(a->text().c_str(), b->text().c_str());
    return (c > 0) - (c < 0);
  }
  // A string against something else is refused here; the reverse, a number first and a string
  // second, is refused by num(b).
  if (a->isString()) I::badArgument("stringp", b);
  Num x = num(a), y = num(b);
  if (x.isInt && y.isInt) return (x.i > y.i) - (x.i < y.i);
  return (x.d() > y.d()) - (x.d() < y.d());
}

bool sameForEquals(const ValuePtr& a, const ValuePtr& b) {
  // An integer and a real count as the same when their values agree: (= 1 1.0) is T. A number
  // against a string goes to valuesEq and is simply different, where compare would raise an error.
  if ((a->isNumber() && b->isNumber()) || (a->isString() && b->isString())) return compare(a, b) == 0;
  return valuesEq(a, b);
}

BuiltinFn comparer(bool (*test)(int)) {
  // Checks neighbours from the left and stops at the first pair that fails, so arguments after
  // that pair are not type-checked. (< 1 3 2) fails on 3 and 2.
  return [test](Interpreter&, const Args& a) -> ValuePtr {
    for (size_t k = 0; k + 1 < a.size(); ++k)
      if (!test(compare(a[k], a[k + 1]))) return Value::nil();
    if (a.size() == 1) compare(a[0], a[0]);  // still type-checks a lone argument
    return Value::t();
  };
}

std::vector<double> pointArg(const ValuePtr& v) {
  std::vector<double> out;
  // Collects numbers up to the first other item. The length check below then refuses a list such
  // as (1 2 "a"), which has two numbers but three items.
  for (const ValuePtr& item : listItems(v)) {
    if (!item->isNumber()) break;
    out.push_back(item->asNumber());
  }
  if (!isCons(v) || (out.size() != 2 && out.size() != 3) || listItems(v).size() != out.size())
    I::badArgument("2D/3D point:", v);
  return out;
}

// ---- Lists ----------------------------------------------------------------

ValuePtr cxr(const std::string& path, const ValuePtr& arg) {
  ValuePtr v = arg;
  // The letters apply from right to left, as in the name: CADR has the path "AD", so (1 2 3) first
  // becomes (2 3) and then 2.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // The car and cdr of nil are nil, so a path longer than the list ends here without an error.
    if (v->isNil()) return v;
    if (!v->isCons()) I::badArgument("consp", v);
    v = *it == 'A' ? v->car() : v->cdr();
  }
  return v;
}

// Length of a proper list; a dotted list is refused.
size_t properLength(const ValuePtr& list) {
  listArg(list);
  size_t n = 0;
  const Value* p = list.get();
  for (; p->isCons(); p = p->cdr().get()) ++n;
  // Walking stops at the first cell that is no pair; anything but nil there means a dotted list.
  if (!p->isNil()) I::fail("bad list: " + I::printValue(list));
  return n;
}

ValuePtr substitute(Interpreter& in, const ValuePtr& replacement, const ValuePtr& old, const ValuePtr& tree) {
  // The whole subtree is compared before its parts, so a match is replaced as a unit and the
  // replacement itself is not searched.
  if (valuesEqual(tree, old, 0)) return replacement;
  if (!tree->isCons()) return tree;
  DepthGuard depth(in);  // nesting in the car recurses; the cdr is walked
  ListBuilder out;
  const ValuePtr* p = &tree;
  for (; (*p)->isCons(); p = &(*p)->cdr()) out.add(substitute(in, replacement, old, (*p)->car()));
  // Puts the tail of a dotted list back, so that (1 . 2) does not turn into (1).
  if (!(*p)->isNil()) out.setTail(*p);
  return out.take();
}

// ---- Strings --------------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// atoi: optional blanks and sign, then digits; clamped to the 32-bit range.
int32_t parseIntPrefix(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Clamping at each digit keeps v far from overflow however long the text is. The limit is
    // 2147483648, one above the largest integer, so that -2147483648 can still be reached; the
    // positive case is cut once more below.
    if (v > int64_t{1} << 31) v = int64_t{1} << 31;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// atof: the longest number at the start of the text; 0.0 when there is none.
double parseRealPrefix(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  // The scan from here on marks the longest stretch that looks like a number, sign included. In
  // "12.5abc" it is "12.5".
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  size_t end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t digits = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // An exponent counts only with at least one digit, so "2e" and "2e+x" end after the 2.
    if (j > digits) end = j;
  }
  // parseNumber has the last word: if it refuses the stretch, a shorter one is tried, one
  // character less each time.
  for (size_t len = end - start; len > 0; --len)
    if (ValuePtr n = parseNumber(std::string_view(s).substr(start, len))) return n->asNumber();
  return 0.0;
}

// Changes only the ASCII letters. The bytes of other UTF-8 characters are all above that range and
// pass through intact.
std::string caseFolded(std::string s, bool lower) {
  for (char& c : s) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

ValuePtr substr(const Args& a) {
  const std::string& s = I::stringArg(a[0]);
  int32_t start = I::intArg(a[1]);
  if (start < 1) I::fail("bad argument value: positive " + std::to_string(start));
  // Positions count from 1 in LISP and from 0 here.
  size_t from = static_cast<size_t>(start) - 1;
  // Stands for "up to the end" and stays so when the length is missing or nil.
  size_t count = std::string::npos;
  if (a.size() > 2 && !isNil(a[2])) {
    int32_t n = I::intArg(a[2]);
    if (n < 0) I::fail("bad argument value: non-negative " + std::to_string(n));
    count = static_cast<size_t>(n);
  }
  // Counted in characters, so that a character past ASCII is never cut.
  const size_t begin = characterOffset(s, from);
  // A start beyond the end gives an empty string, not an error.
  if (begin >= s.size()) return Value::string("");
  const std::string_view rest = std::string_view(s).substr(begin);
  // The length is turned into bytes within the rest of the string: for "abcd" with start 2 and
  // length 2, the rest is "bcd" and its first two characters give "bc".
  return Value::string(
      std::string(rest.substr(0, count == std::string::npos ? rest.size() : characterOffset(rest, count))));
}

// ---- Output ---------------------------------------------------------------

ValuePtr quiet() {
  // One symbol, made on first use and shared by later calls; the output functions return it when
  // called without arguments.
  static const ValuePtr q = Value::symbol("");
  return q;
}

}  // namespace

// The counterpart of appendCodeCharacter. A character the code page has gives its byte, so the
// euro sign is 128 and not 8364; others give their code point.
int32_t characterCode(uint32_t cp) {
  const int byte = windows1252Byte(cp);
  return static_cast<int32_t>(byte >= 0 ? static_cast<uint32_t>(byte) : cp);
}

bool appendCodeCharacter(std::string& out, int32_t code) {
  // Codes 1 to 255 are read as code page bytes, so 128 gives the euro sign and not the control
  // character at that code point.
  if (code > 0 && code <= 0xFF) {
    appendUtf8(out, windows1252(static_cast<uint8_t>(code)));
    return true;
  }
  // The range from D800 to DFFF is left out because surrogates are not characters. For these
  // codes, zero, negative values and anything above 10FFFF, the result is false and out is
  // unchanged.
  if (code > 0xFF && code <= 0x10FFFF && (code < 0xD800 || code >= 0xE000)) {
    appendUtf8(out, static_cast<uint32_t>(code));
    return true;
  }
  return false;
}

bool valuesEq(const ValuePtr& a, const ValuePtr& b) {
  if (a == b) return true;
  // A null pointer counts as nil.
  if (!a || !b) return isNil(a) && isNil(b);
  if (a->type() != b->type()) return false;
  switch (a->type()) {
    case Type::Nil: return true;
    case Type::Int: return a->asInt() == b->asInt();
    case Type::Sym: return a->text() == b->text();
    case Type::Ename:
    case Type::PickSet: return a->words() == b->words();
    case Type::Subr:
      // Functions are the same when they share one definition object; their contents are not
      // compared.
      return std::get<std::shared_ptr<const Builtin>>(a->data) == std::get<std::shared_ptr<const Builtin>>(b->data);
    case Type::USubr:
      return std::get<std::shared_ptr<const UserFunction>>(a->data) ==
             std::get<std::shared_ptr<const UserFunction>>(b->data);
    case Type::File: return &a->stream() == &b->stream();
    // Reals, strings and lists are the same only as one object, which the first line has already
    // tested. Two separately made strings "a" are therefore not eq, though they are equal.
    default: return false;
  }
}

bool valuesEqual(const ValuePtr& a, const ValuePtr& b, double fuzz) {
  // Compared with an explicit stack: deep lists do not recurse.
  std::vector<std::pair<const Value*, const Value*>> todo;
  todo.emplace_back(a ? a.get() : Value::nil().get(), b ? b.get() : Value::nil().get());
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    // One object equals itself, so parts shared by both lists are not walked.
    if (x == y) continue;
    if (x->isNumber() && y->isNumber()) {
      double d = std::fabs(x->asNumber() - y->asNumber());
      // The fuzz applies once a real is involved: 1 and 1.05 agree within 0.1, while the integers
      // 1 and 2 differ even with a fuzz of 5. The condition is written so that NaN equals nothing
      // but the very same object.
      if (x->type() == Type::Int && y->type() == Type::Int ? x->asInt() != y->asInt() : !(d <= fuzz)) return false;
      continue;
    }
    if (x->type() != y->type()) return false;
    switch (x->type()) {
      case Type::Cons:
        todo.emplace_back(x->cdr().get(), y->cdr().get());
        // Pushed last and so taken first: elements are compared from the front of the list.
        todo.emplace_back(x->car().get(), y->car().get());
        break;
      case Type::Str:
      case Type::Sym:
        if (x->text() != y->text()) return false;
        break;
      case Type::Ename:
      case Type::PickSet:
        if (x->words() != y->words()) return false;
        break;
      case Type::Nil: break;
      default: return false;  // functions: only the same object
    }
  }
  return true;
}

// Fills the interpreter with its names. Special forms receive their arguments unevaluated and
// decide themselves what to evaluate; functions added with def receive values, with the two
// numbers giving the least and greatest argument count and -1 for no limit. Several of the
// functions capture this, so they must not be called after the interpreter is gone.
void Interpreter::installBuiltins() {
  Interpreter& in = *this;
  // Unit settings of the drawing through the getvar hook, with the host's defaults.
  auto setting = [this](const char* name, int fallback) {
    // Asked at each call, not once at installation, so a changed setting takes effect at once.
    // Without a hook, without a value or with a value that is no integer, the fallback is used.
    ValuePtr v = getVar_ ? getVar_(name) : nullptr;
    return v && v->type() == Type::Int ? v->asInt() : fallback;
  };
  // T is an ordinary variable in the table; it is setq and set that refuse to assign it. PI has no
  // such check.
  setVariable("T", Value::t());
  setVariable("PI", Value::real(kPi));

  // ---- Special forms --------------------------------------------------------
  defineSpecialForm("quote", [](Interpreter&, const ValuePtr& forms) {
    auto f = formItems(forms);
    checkForms(f, 1, 1);
    return f[0];
  });
  defineSpecialForm("function", [](Interpreter&, const ValuePtr& forms) {
    auto f = formItems(forms);
    checkForms(f, 1, 1);
    // A quoted lambda list becomes a function right here; anything else is returned unevaluated,
    // as quote does.
    if (f[0]->isCons() && isSymbolNamed(f[0]->car(), "LAMBDA")) return makeLambda(f[0]->cdr(), "");
    return f[0];
  });
  defineSpecialForm("setq", [](Interpreter& i, const ValuePtr& forms) {
    ValuePtr result = Value::nil();
    const Value* p = forms.get();
    if (!p->isCons()) I::fail("too few arguments");
    // Each round takes two cells, the name and its value. A pair is assigned before the next is
    // evaluated, so (setq a 1 b a) sets b to 1, and (setq a 1 b) has already set a when it fails.
    for (; p->isCons(); p = p->cdr().get()) {
      const ValuePtr& target = symbolArg(p->car());
      if (target->text() == "T") I::fail("attempt to set a constant: T");
      p = p->cdr().get();
      if (!p->isCons()) I::fail("too few arguments");
      result = i.eval(p->car());
      i.setVariable(target->text(), result);
    }
    return result;
  });
  defineSpecialForm("progn", [](Interpreter& i, const ValuePtr& forms) { return evalBody(i, forms); });
  defineSpecialForm("if", [](Interpreter& i, const ValuePtr& forms) {
    auto f = formItems(forms);
    checkForms(f, 2, 3);
    if (!isNil(i.eval(f[0]))) return i.eval(f[1]);
    // A missing else branch gives nil.
    return f.size() > 2 ? i.eval(f[2]) : Value::nil();
  });
  defineSpecialForm("cond", [](Interpreter& i, const ValuePtr& forms) {
    for (const Value* p = forms.get(); p->isCons(); p = p->cdr().get()) {
      const ValuePtr& clause = p->car();
      if (!clause->isCons()) I::badArgument("consp", clause);
      ValuePtr test = i.eval(clause->car());
      if (isNil(test)) continue;
      // A clause with nothing after its test returns the value of the test, which was evaluated
      // only once.
      return clause->cdr()->isCons() ? evalBody(i, clause->cdr()) : test;
    }
    return Value::nil();
  });
  defineSpecialForm("while", [](Interpreter& i, const ValuePtr& forms) {
    if (!isCons(forms)) I::fail("too few arguments");
    ValuePtr result = Value::nil();
    while (!isNil(i.eval(forms->car()))) {
      // Checked in every round so that an endless loop can be stopped. The result is that of the
      // last round, or nil when there was none.
      i.pollInterrupt();
      result = evalBody(i, forms->cdr());
    }
    return result;
  });
  defineSpecialForm("repeat", [](Interpreter& i, const ValuePtr& forms) {
    if (!isCons(forms)) I::fail("too few arguments");
    // The count is evaluated once, before the first round. Zero or a negative number runs the body
    // not at all and gives nil.
    int32_t n = I::intArg(i.eval(forms->car()));
    ValuePtr result = Value::nil();
    for (int32_t k = 0; k < n; ++k) {
      i.pollInterrupt();
      result = evalBody(i, forms->cdr());
    }
    return result;
  });
  defineSpecialForm("foreach", [](Interpreter& i, const ValuePtr& forms) {
    auto f = formItems(forms);
    checkForms(f, 2, -1);
    const std::string& name = symbolArg(f[0])->text();
    // Evaluated before the name is bound, so the expression still sees an outer variable of the
    // same name, as in (foreach x x ...).
    ValuePtr list = i.eval(f[1]);
    listArg(list);
    ValuePtr body = forms->cdr()->cdr();
    ValuePtr result = Value::nil();
    BindingGuard binding(i);
    binding.bind(name, Value::nil());
    // A plain pointer is enough because list holds the cells, even when the body assigns something
    // else to the variable the list came from.
    for (const Value* p = list.get(); p->isCons(); p = p->cdr().get()) {
      i.pollInterrupt();
      binding.set(name, p->car());
      result = evalBody(i, body);
    }
    return result;
  });
  defineSpecialForm("defun", [](Interpreter& i, const ValuePtr& forms) {
    if (!isCons(forms) || !isCons(forms->cdr())) I::fail("too few arguments");
    const ValuePtr& name = symbolArg(forms->car());
    // The parameter list and body go on as they stand; nothing in them is evaluated now. Defining
    // a function sets a variable, so it replaces a value of the same name.
    i.setVariable(name->text(), makeLambda(forms->cdr(), name->text()));
    return name;
  });
  defineSpecialForm("lambda", [](Interpreter&, const ValuePtr& forms) { return makeLambda(forms, ""); });
  defineSpecialForm("and", [](Interpreter& i, const ValuePtr& forms) {
    // Stops at the first nil, and the forms after it are not evaluated. The result is T, not the
    // last value, and also T without forms.
    for (const Value* p = forms.get(); p->isCons(); p = p->cdr().get())
      if (isNil(i.eval(p->car()))) return Value::nil();
    return Value::t();
  });
  defineSpecialForm("or", [](Interpreter& i, const ValuePtr& forms) {
    // Stops at the first form that is not nil and returns T, not that form's value. Without forms
    // the result is nil.
    for (const Value* p = forms.get(); p->isCons(); p = p->cdr().get())
      if (!isNil(i.eval(p->car()))) return Value::t();
    return Value::nil();
  });

  // ---- Predicates and identity ---------------------------------------------
  auto isNull = [](Interpreter&, const Args& a) { return Value::boolean(isNil(a[0])); };
  def(in, "not", 1, 1, isNull);
  def(in, "null", 1, 1, isNull);
  // nil is not a pair, so it counts as an atom.
  def(in, "atom", 1, 1, [](Interpreter&, const Args& a) { return Value::boolean(!a[0]->isCons()); });
  def(in, "listp", 1, 1, [](Interpreter&, const Args& a) { return Value::boolean(isList(a[0])); });
  def(in, "numberp", 1, 1, [](Interpreter&, const Args& a) { return Value::boolean(a[0]->isNumber()); });
  def(in, "minusp", 1, 1, [](Interpreter&, const Args& a) { return Value::boolean(num(a[0]).d() < 0); });
  def(in, "zerop", 1, 1, [](Interpreter&, const Args& a) { return Value::boolean(num(a[0]).d() == 0); });
  def(in, "boundp", 1, 1, [](Interpreter& i, const Args& a) {
    // nil would be refused by symbolArg, so it is answered first. A variable holding nil counts as
    // unbound.
    if (isNil(a[0])) return Value::nil();
    return Value::boolean(!isNil(i.getVariable(symbolArg(a[0])->text())));
  });
  def(in, "eq", 2, 2, [](Interpreter&, const Args& a) { return Value::boolean(valuesEq(a[0], a[1])); });
  def(in, "equal", 2, 3, [](Interpreter&, const Args& a) {
    // The sign of the fuzz is dropped; a negative one would make even equal reals differ.
    double fuzz = a.size() > 2 ? std::fabs(I::numberArg(a[2])) : 0.0;
    return Value::boolean(valuesEqual(a[0], a[1], fuzz));
  });
  def(in, "type", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    // Indexed by the numeric value of Type, so the order must follow that enumeration. The first
    // entry belongs to nil, which is answered below without the table.
    static const char* const names[] = {"",      "INT",     "REAL", "STR",   "SYM", "LIST",
                                        "ENAME", "PICKSET", "SUBR", "USUBR", "FILE"};
    if (a[0]->isNil()) return Value::nil();
    return Value::symbol(names[static_cast<int>(a[0]->type())]);
  });

  // ---- Lists ------------------------------------------------------------------
  def(in, "list", 0, -1, [](Interpreter&, const Args& a) { return Value::list(a); });
  def(in, "cons", 2, 2, [](Interpreter&, const Args& a) { return Value::cons(a[0], a[1]); });
  // Registers the 30 names from CAR to CDDDDR. The bits are read from the highest down, 1 for D
  // and 0 for A: length 2 with bits 01 gives "AD" and so CADR.
  for (int len = 1; len <= 4; ++len) {
    for (int bits = 0; bits < (1 << len); ++bits) {
      std::string path;
      for (int k = len - 1; k >= 0; --k) path += (bits >> k) & 1 ? 'D' : 'A';
      def(in, ("C" + path + "R").c_str(), 1, 1, [path](Interpreter&, const Args& a) { return cxr(path, a[0]); });
    }
  }
  def(in, "nth", 2, 2, [](Interpreter&, const Args& a) -> ValuePtr {
    int32_t n = I::intArg(a[0]);
    listArg(a[1]);
    const Value* p = a[1].get();
    if (n < 0) return Value::nil();
    // Counting starts at 0, so (nth 1 list) is the second element. An index past the end runs out
    // of pairs and gives nil, as a negative one does.
    for (; n > 0 && p->isCons(); --n) p = p->cdr().get();
    return p->isCons() ? p->car() : Value::nil();
  });
  def(in, "length", 1, 1, [](Interpreter&, const Args& a) {
    size_t n = properLength(a[0]);
    return Value::integer(static_cast<int32_t>(n));
  });
  def(in, "append", 0, -1, [](Interpreter&, const Args& a) {
    ListBuilder out;
    for (size_t k = 0; k < a.size(); ++k) {
      listArg(a[k]);
      if (k + 1 == a.size()) {
        out.setTail(a[k]);  // the last list is shared, not copied
        break;
      }
      // The cells of all lists but the last are copied, which leaves the arguments themselves
      // unchanged.
      for (const Value* p = a[k].get(); p->isCons(); p = p->cdr().get()) out.add(p->car());
    }
    return out.take();
  });
  def(in, "reverse", 1, 1, [](Interpreter&, const Args& a) {
    listArg(a[0]);
    ValuePtr out = Value::nil();
    // Each element goes in front of those before it: (1 2 3) grows as (1), (2 1), (3 2 1). The
    // cells are new, the elements shared.
    for (const Value* p = a[0].get(); p->isCons(); p = p->cdr().get()) out = Value::cons(p->car(), out);
    return out;
  });
  def(in, "last", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    listArg(a[0]);
    const Value* p = a[0].get();
    if (!p->isCons()) return Value::nil();
    while (p->cdr()->isCons()) p = p->cdr().get();
    // Returns the last element itself, not a list holding it.
    return p->car();
  });
  def(in, "assoc", 2, 2, [](Interpreter&, const Args& a) -> ValuePtr {
    listArg(a[1]);
    // Items that are not pairs are passed over. Keys are compared by content, so strings can serve
    // as keys, and the first match hides later ones.
    for (const Value* p = a[1].get(); p->isCons(); p = p->cdr().get())
      if (p->car()->isCons() && valuesEqual(p->car()->car(), a[0], 0)) return p->car();
    return Value::nil();
  });
  def(in, "member", 2, 2, [](Interpreter&, const Args& a) -> ValuePtr {
    listArg(a[1]);
    // Walks pointers to the shared pointers, so that the rest of the list can be returned without
    // a copy: (member 2 '(1 2 3)) gives (2 3).
    for (const ValuePtr* p = &a[1]; (*p)->isCons(); p = &(*p)->cdr())
      if (valuesEqual((*p)->car(), a[0], 0)) return *p;
    return Value::nil();
  });
  def(in, "subst", 3, 3, [](Interpreter& i, const Args& a) {
    listArg(a[2]);
    return substitute(i, a[0], a[1], a[2]);
  });
  def(in, "mapcar", 2, -1, [](Interpreter& i, const Args& a) {
    std::vector<const Value*> lists;
    for (size_t k = 1; k < a.size(); ++k) {
      listArg(a[k]);
      lists.push_back(a[k].get());
    }
    ListBuilder out;
    Args callArgs(lists.size());
    for (;;) {
      for (size_t k = 0; k < lists.size(); ++k) {
        // The shortest list ends the mapping. This is found before the call, so the function is
        // not run with an incomplete set of arguments.
        if (!lists[k]->isCons()) return out.take();
        callArgs[k] = lists[k]->car();
        lists[k] = lists[k]->cdr().get();
      }
      i.pollInterrupt();
      out.add(i.call(a[0], callArgs));
    }
  });
  def(in, "apply", 2, 2, [](Interpreter& i, const Args& a) {
    listArg(a[1]);
    // The elements have been evaluated already and are passed on as they are.
    return i.call(a[0], listItems(a[1]));
  });

  // ---- Arithmetic -----------------------------------------------------------
  def(in, "+", 0, -1, folder('+'));
  def(in, "-", 0, -1, folder('-'));
  def(in, "*", 0, -1, folder('*'));
  def(in, "/", 0, -1, folder('/'));
  def(in, "rem", 0, -1, folder('%'));
  def(in, "1+", 1, 1, [](Interpreter&, const Args& a) { return make(arith('+', num(a[0]), Num{true, 1, 0})); });
  def(in, "1-", 1, 1, [](Interpreter&, const Args& a) { return make(arith('-', num(a[0]), Num{true, 1, 0})); });
  def(in, "abs", 1, 1, [](Interpreter&, const Args& a) {
    Num n = num(a[0]);
    // Negating through wrapSub avoids undefined overflow; -2147483648 has no positive counterpart
    // and stays as it is.
    if (n.isInt) return Value::integer(n.i < 0 ? wrapSub(0, n.i) : n.i);
    return Value::real(std::fabs(n.r));
  });
  def(in, "min", 0, -1, [](Interpreter&, const Args& a) { return minMax(a, false); });
  def(in, "max", 0, -1, [](Interpreter&, const Args& a) { return minMax(a, true); });
  def(in, "fix", 1, 1, [](Interpreter&, const Args& a) { return fix(a[0]); });
  def(in, "float", 1, 1, [](Interpreter&, const Args& a) { return Value::real(num(a[0]).d()); });
  def(in, "sqrt", 1, 1, [](Interpreter&, const Args& a) {
    double x = num(a[0]).d();
    if (x < 0) undefinedFor(a[0]);
    return Value::real(std::sqrt(x));
  });
  def(in, "expt", 2, 2, [](Interpreter&, const Args& a) { return expt(a[0], a[1]); });
  def(in, "exp", 1, 1, [](Interpreter&, const Args& a) { return Value::real(std::exp(num(a[0]).d())); });
  def(in, "log", 1, 1, [](Interpreter&, const Args& a) {
    double x = num(a[0]).d();
    // Refuses zero as well as negative numbers, and NaN through the negated test.
    if (!(x > 0)) undefinedFor(a[0]);
    return Value::real(std::log(x));
  });
  def(in, "sin", 1, 1, [](Interpreter&, const Args& a) { return Value::real(std::sin(num(a[0]).d())); });
  def(in, "cos", 1, 1, [](Interpreter&, const Args& a) { return Value::real(std::cos(num(a[0]).d())); });
  def(in, "atan", 1, 2, [](Interpreter&, const Args& a) {
    double y = num(a[0]).d();
    // With two arguments their signs pick the quadrant: (atan 1 -1) is three quarters of pi, while
    // (atan -1) is minus one quarter.
    return Value::real(a.size() > 1 ? std::atan2(y, num(a[1]).d()) : std::atan(y));
  });
  def(in, "~", 1, 1, [](Interpreter&, const Args& a) { return Value::integer(~I::intArg(a[0])); });
  def(in, "logand", 0, -1, [](Interpreter&, const Args& a) {
    if (a.empty()) return Value::integer(0);
    // All bits set, so that the first argument comes through unchanged. The case without arguments
    // returns before this and gives 0.
    int32_t v = -1;
    for (const ValuePtr& x : a) v &= I::intArg(x);
    return Value::integer(v);
  });
  def(in, "logior", 0, -1, [](Interpreter&, const Args& a) {
    int32_t v = 0;
    for (const ValuePtr& x : a) v |= I::intArg(x);
    return Value::integer(v);
  });
  def(in, "lsh", 0, 2, [](Interpreter&, const Args& a) {
    // Shifting is done unsigned, so a right shift brings in zeros instead of the sign: (lsh -1
    // -28) is 15.
    uint32_t v = a.empty() ? 0 : static_cast<uint32_t>(I::intArg(a[0]));
    int32_t s = a.size() > 1 ? I::intArg(a[1]) : 0;
    // C++ leaves shifts by 32 or more undefined; here all bits have been moved out and the result
    // is 0.
    if (s >= 32 || s <= -32)
      v = 0;
    else if (s > 0)
      v <<= s;
    else if (s < 0)
      v >>= -s;
    return Value::integer(static_cast<int32_t>(v));
  });
  def(in, "gcd", 2, 2, [](Interpreter&, const Args& a) {
    // The 64-bit type is needed because the absolute value of -2147483648 does not fit 32 bits.
    // The signs play no part in the result.
    int64_t x = std::llabs(I::intArg(a[0])), y = std::llabs(I::intArg(a[1]));
    // Euclid's method: 12 and 18 become 18 and 12, then 12 and 6, then 6 and 0, giving 6. With a
    // zero argument the other one is returned.
    while (y) {
      int64_t t = x % y;
      x = y;
      y = t;
    }
    return Value::integer(static_cast<int32_t>(x));
  });

  // ---- Comparisons ----------------------------------------------------------
  def(in, "=", 1, -1, [](Interpreter&, const Args& a) {
    // Everything is compared with the first argument; a lone argument gives T without a type
    // check.
    for (size_t k = 1; k < a.size(); ++k)
      if (!sameForEquals(a[0], a[k])) return Value::nil();
    return Value::t();
  });
  def(in, "/=", 1, -1, [](Interpreter&, const Args& a) {
    // As in the host: neighbours are compared, not every pair.
    for (size_t k = 0; k + 1 < a.size(); ++k)
      if (sameForEquals(a[k], a[k + 1])) return Value::nil();
    return Value::t();
  });
  def(in, "<", 1, -1, comparer([](int c) { return c < 0; }));
  def(in, ">", 1, -1, comparer([](int c) { return c > 0; }));
  def(in, "<=", 1, -1, comparer([](int c) { return c <= 0; }));
  def(in, ">=", 1, -1, comparer([](int c) { return c >= 0; }));

  // ---- Geometry -------------------------------------------------------------
  def(in, "distance", 2, 2, [](Interpreter&, const Args& a) {
    auto p = pointArg(a[0]), q = pointArg(a[1]);
    double dx = q[0] - p[0], dy = q[1] - p[1];
    // The Z difference counts only when both points have one; otherwise the distance is measured
    // in the XY plane.
    double dz = p.size() == 3 && q.size() == 3 ? q[2] - p[2] : 0.0;
    return Value::real(std::sqrt(dx * dx + dy * dy + dz * dz));
  });
  def(in, "angle", 2, 2, [](Interpreter&, const Args& a) {
    auto p = pointArg(a[0]), q = pointArg(a[1]);
    double r = std::atan2(q[1] - p[1], q[0] - p[0]);
    // atan2 answers between -pi and pi. Negative angles are moved up by a full turn, so straight
    // down is three halves of pi rather than minus one half.
    return Value::real(r < 0 ? r + 2 * kPi : r);
  });
  def(in, "polar", 3, 3, [](Interpreter&, const Args& a) {
    auto p = pointArg(a[0]);
    double ang = num(a[1]).d(), dist = num(a[2]).d();
    // The angle is in radians and turns in the XY plane. The coordinates come out as reals even
    // for integer input, and a Z of the base point is carried over unchanged below.
    std::vector<ValuePtr> out{Value::real(p[0] + dist * std::cos(ang)), Value::real(p[1] + dist * std::sin(ang))};
    if (p.size() == 3) out.push_back(Value::real(p[2]));
    return Value::list(out);
  });

  // ---- Strings ----------------------------------------------------------------
  def(in, "strcat", 0, -1, [](Interpreter&, const Args& a) {
    std::string out;
    for (const ValuePtr& s : a) out += I::stringArg(s);
    return Value::string(std::move(out));
  });
  def(in, "strlen", 0, -1, [](Interpreter&, const Args& a) {
    size_t n = 0;
    // Counts characters, not bytes, and adds up all arguments: (strlen "ab" "c") is 3.
    for (const ValuePtr& s : a) n += characterCount(I::stringArg(s));
    return Value::integer(static_cast<int32_t>(n));
  });
  def(in, "strcase", 1, 2, [](Interpreter&, const Args& a) {
    // Upper case is the default; a second argument other than nil asks for lower case.
    return Value::string(caseFolded(I::stringArg(a[0]), a.size() > 1 && !isNil(a[1])));
  });
  def(in, "substr", 2, 3, [](Interpreter&, const Args& a) { return substr(a); });
  def(in, "itoa", 1, 1, [](Interpreter&, const Args& a) { return Value::string(std::to_string(I::intArg(a[0]))); });
  def(in, "atoi", 1, 1, [](Interpreter&, const Args& a) { return Value::integer(parseIntPrefix(I::stringArg(a[0]))); });
  def(in, "atof", 1, 1, [](Interpreter&, const Args& a) { return Value::real(parseRealPrefix(I::stringArg(a[0]))); });
  // Codes 1 to 255 are the characters of the Windows code page (chr 128
  // is the euro sign, as programs written for it expect); larger codes
  // are Unicode code points.
  def(in, "chr", 1, 1, [](Interpreter&, const Args& a) {
    std::string out;
    appendCodeCharacter(out, I::intArg(a[0]));  // no character: ""
    return Value::string(std::move(out));
  });
  def(in, "ascii", 1, 1, [](Interpreter&, const Args& a) {
    const std::string& s = I::stringArg(a[0]);
    if (s.empty()) return Value::integer(0);
    size_t at = 0;
    // Only the first character counts; the position that the call moves forward is not used again.
    return Value::integer(characterCode(nextCharacter(s, at)));
  });
  def(in, "wcmatch", 2, 2, [](Interpreter&, const Args& a) {
    // One matcher for the whole host: the one behind acutWcMatch.
    return Value::boolean(acutWcMatch(I::stringArg(a[0]).c_str(), I::stringArg(a[1]).c_str()) == RTNORM);
  });
  def(in, "rtos", 1, 3, [setting](Interpreter&, const Args& a) {
    double v = num(a[0]).d();
    // A missing or nil mode or precision comes from the drawing. Both are checked only afterwards,
    // so a value from the settings must lie in the range as well.
    int mode = a.size() > 1 && !isNil(a[1]) ? I::intArg(a[1]) : setting("LUNITS", 2);
    int prec = a.size() > 2 && !isNil(a[2]) ? I::intArg(a[2]) : setting("LUPREC", 4);
    if (mode < 1 || mode > 5) I::fail("bad argument value: " + std::to_string(mode));
    if (prec < 0 || prec > 8) I::fail("bad argument value: " + std::to_string(prec));
    return Value::string(formatDistance(v, mode, prec, setting("DIMZIN", 0)));
  });
  def(in, "angtos", 1, 3, [setting](Interpreter&, const Args& a) {
    double v = num(a[0]).d();
    // Works as in rtos, but modes start at 0 here, so the range check differs.
    int mode = a.size() > 1 && !isNil(a[1]) ? I::intArg(a[1]) : setting("AUNITS", 0);
    int prec = a.size() > 2 && !isNil(a[2]) ? I::intArg(a[2]) : setting("AUPREC", 0);
    if (mode < 0 || mode > 3) I::fail("bad argument value: " + std::to_string(mode));
    if (prec < 0 || prec > 8) I::fail("bad argument value: " + std::to_string(prec));
    return Value::string(formatAngle(v, mode, prec));
  });

  // ---- Evaluation and symbols --------------------------------------------
  def(in, "eval", 1, 1, [](Interpreter& i, const Args& a) { return i.eval(a[0]); });
  def(in, "set", 2, 2, [](Interpreter& i, const Args& a) {
    // Unlike setq, the name comes from an evaluated argument: with a holding the symbol b, (set a
    // 1) changes b.
    const std::string& name = symbolArg(a[0])->text();
    if (name == "T") I::fail("attempt to set a constant: T");
    i.setVariable(name, a[1]);
    return a[1];
  });
  def(in, "read", 0, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    if (a.empty() || isNil(a[0])) return Value::nil();
    const std::string& s = I::stringArg(a[0]);
    Reader reader(s);
    ValuePtr out;
    try {
      // Only the first expression is read and whatever follows it in the string is ignored. A
      // string without an expression gives nil.
      if (!reader.next(out)) return Value::nil();
    } catch (const SyntaxError& e) {
      I::fail(e.what());  // not "more input": the string is all there is
    }
    return out;
  });
  // A script ends with a status of its choosing: (exit 3). Without a code
  // the status is 0.
  auto quit = [](Interpreter&, const Args& a) -> ValuePtr {
    const int32_t code = a.empty() || isNil(a[0]) ? 0 : I::intArg(a[0]);
    if (code < 0 || code > 255) I::fail("bad argument value: " + std::to_string(code));
    // Leaves by exception, so it passes through any depth of nested calls and loads.
    throw ExitRequest(code);
  };
  def(in, "exit", 0, 1, quit);
  def(in, "quit", 0, 1, quit);
  // Accepted so that programs calling it keep running; nothing is done.
  def(in, "gc", 0, 0, [](Interpreter&, const Args&) { return Value::nil(); });

  // ---- Output ---------------------------------------------------------------
  // With a file, these write into it; otherwise on the command line.
  def(in, "princ", 0, 2, [](Interpreter& i, const Args& a) {
    if (a.empty()) return quiet();
    // princ and prin1 differ only in how the value is turned into text. Both return the value
    // itself, so they can sit inside a larger expression.
    writeOut(i, a.size() > 1 ? a[1] : Value::nil(), I::princValue(a[0]));
    return a[0];
  });
  def(in, "prin1", 0, 2, [](Interpreter& i, const Args& a) {
    if (a.empty()) return quiet();
    writeOut(i, a.size() > 1 ? a[1] : Value::nil(), I::printValue(a[0]));
    return a[0];
  });
  def(in, "print", 0, 2, [](Interpreter& i, const Args& a) {
    if (a.empty()) return quiet();
    // print adds a line feed before the value and a blank after it.
    writeOut(i, a.size() > 1 ? a[1] : Value::nil(), "\n" + I::printValue(a[0]) + " ");
    return a[0];
  });
  def(in, "prompt", 1, 1, [](Interpreter& i, const Args& a) {
    i.write(I::stringArg(a[0]));
    return Value::nil();
  });
  def(in, "terpri", 0, 0, [](Interpreter& i, const Args&) {
    i.write("\n");
    return Value::nil();
  });

  // ---- Host services through the console's hooks --------------------------
  def(in, "getvar", 1, 1, [this](Interpreter&, const Args& a) -> ValuePtr {
    const std::string& name = I::stringArg(a[0]);
    // Without a hook, reading a variable gives nil, whereas setvar below raises an error, since a
    // lost assignment should not pass silently.
    if (!getVar_) return Value::nil();
    ValuePtr v = getVar_(name);
    return v ? v : Value::nil();
  });
  def(in, "setvar", 2, 2, [this](Interpreter&, const Args& a) -> ValuePtr {
    const std::string& name = I::stringArg(a[0]);
    if (!setVar_) I::fail("variable setting rejected: " + printValue(a[0]) + " " + printValue(a[1]));
    ValuePtr v = setVar_(name, a[1]);
    return v ? v : Value::nil();
  });
  // The arguments are evaluated like those of any function and then ignored.
  def(in, "command", 0, -1, [](Interpreter&, const Args&) { return Value::nil(); });
  def(in, "load", 1, 2, [](Interpreter& i, const Args& a) -> ValuePtr {
    const std::string& name = I::stringArg(a[0]);
    // A name without an extension is first looked for as a LISP file.
    const bool hasExtension = name.find('.', name.find_last_of("/\\") + 1) != std::string::npos;
    std::string path;
    std::string text;
    {
      // Read whole and closed before evaluating: loads nest.
      std::ifstream file;
      // "tools" is tried as "tools.lsp" and then as "tools". A name with an extension makes the
      // first candidate empty, which is skipped.
      for (const std::string& candidate : {hasExtension ? std::string() : name + ".lsp", name}) {
        if (candidate.empty()) continue;
        path = i.findFile(candidate);
        if (!path.empty()) file.open(path, std::ios::binary);
        if (file.is_open()) break;
      }
      if (!file.is_open()) {
        // The second argument replaces the error only when no file could be opened; errors inside
        // the file are still raised.
        if (a.size() > 1) return a[1];
        I::fail("LOAD failed: " + printValue(a[0]));
      }
      text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    Reader reader(text, path);
    ValuePtr result = Value::nil(), form;
    // Each form is evaluated before the next is read, so what stands ahead of a syntax error has
    // already taken effect. The value of the last form is the result.
    try {
      while (reader.next(form)) result = i.eval(form);
    } catch (const SyntaxError& e) {
      I::fail(e.what());  // an unfinished file is an error, not a wait for more input
    }
    return result;
  });
  installFileFunctions(in);
}

}  // namespace cad::lisp
