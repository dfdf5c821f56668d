// Values of the console's LISP: nil, integers, reals, strings, symbols, cons
// cells, entity and selection-set names, built-in and user functions, and
// open files.
//
// A value is held through ValuePtr (shared ownership). By convention a
// ValuePtr is never null: nil is the singleton Value::nil(); every function
// here also accepts a null pointer and treats it as nil.
//
// Lists are immutable once they are visible to LISP code: the builders below
// (cons, list, ListBuilder) are the only writers of car/cdr.
//
// A value may hold a list millions of cells long, or nested that deep: its
// destruction walks the cells iteratively, so neither freeing nor printing
// (see Interpreter::printValue) can overflow the C++ stack.
#ifndef VEKMAR_CAD_LISP_VALUE_H
#define VEKMAR_CAD_LISP_VALUE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cad::lisp {

class Interpreter;
struct Value;
using ValuePtr = std::shared_ptr<Value>;

// The host's type names, as (type x) answers them: nil, INT, REAL, STR, SYM,
// LIST, ENAME, PICKSET, SUBR, USUBR, FILE.
enum class Type : uint8_t { Nil, Int, Real, Str, Sym, Cons, Ename, PickSet, Subr, USubr, File };

// A function written in C++. `args` are the evaluated arguments. Errors are
// reported by throwing LispError (interpreter.h), e.g. through
// Interpreter::badArgument or Interpreter::checkArgCount.
using BuiltinFn = std::function<ValuePtr(Interpreter&, const std::vector<ValuePtr>& args)>;
// A special form: gets the unevaluated argument forms (a list, maybe nil).
using SpecialFn = std::function<ValuePtr(Interpreter&, const ValuePtr& forms)>;

struct Builtin {
  std::string name;  // upper case
  BuiltinFn fn;      // set for ordinary functions
  SpecialFn form;    // set instead for special forms (quote, setq, if...)
};

// A function made by defun or lambda.
struct UserFunction {
  std::string name;                 // upper case; empty for a lambda
  std::vector<std::string> params;  // upper case
  std::vector<std::string> locals;  // the names after "/", upper case
  ValuePtr body;                    // list of forms
};

struct Cons {
  ValuePtr car;
  ValuePtr cdr;
};
struct Str {
  std::string text;
};
struct Sym {
  std::string name;  // upper case; empty for the quiet symbol (princ) answers
};
// The host's ads_name: two 32-bit words.
struct EntityName {
  std::array<int32_t, 2> words{};
};
struct SelectionSet {
  std::array<int32_t, 2> words{};
};

// A file of (open NAME MODE). (close) closes it; so does the end of the
// last value that holds it.
struct FileStream {
  std::string name;  // as given to open
  bool writing = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::string ahead;  // bytes read past the last character read, next to come
};

struct Value {
  // The alternatives are in the order of Type.
  using Data =
      std::variant<std::monostate, int32_t, double, Str, Sym, Cons, EntityName, SelectionSet,
                   std::shared_ptr<const Builtin>, std::shared_ptr<const UserFunction>, std::shared_ptr<FileStream>>;
  Data data;

  explicit Value(Data d) : data(std::move(d)) {}
  template <class T, class... A>
  explicit Value(std::in_place_type_t<T> t, A&&... a) : data(t, std::forward<A>(a)...) {}
  ~Value();
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  // ---- Makers --------------------------------------------------------------
  static const ValuePtr& nil();
  static const ValuePtr& t();  // the symbol T
  static ValuePtr boolean(bool b) { return b ? t() : nil(); }
  static ValuePtr integer(int32_t i);
  static ValuePtr real(double r);
  static ValuePtr string(std::string text);
  static ValuePtr symbol(std::string_view name);  // upper-cased (ASCII); "NIL" gives nil
  static ValuePtr cons(ValuePtr car, ValuePtr cdr);
  static ValuePtr list(const std::vector<ValuePtr>& items);
  static ValuePtr list(std::initializer_list<ValuePtr> items);
  static ValuePtr entityName(int32_t w0, int32_t w1);
  static ValuePtr selectionSet(int32_t w0, int32_t w1);
  static ValuePtr builtin(std::shared_ptr<const Builtin> b);
  static ValuePtr function(std::shared_ptr<const UserFunction> f);
  static ValuePtr file(std::shared_ptr<FileStream> f);

  // ---- Questions -----------------------------------------------------------
  Type type() const { return static_cast<Type>(data.index()); }
  bool isNil() const { return type() == Type::Nil; }
  bool isCons() const { return type() == Type::Cons; }
  bool isNumber() const { return type() == Type::Int || type() == Type::Real; }
  bool isString() const { return type() == Type::Str; }
  bool isSymbol() const { return type() == Type::Sym; }
  bool isFunction() const { return type() == Type::Subr || type() == Type::USubr; }

  int32_t asInt() const { return std::get<int32_t>(data); }
  double asReal() const { return std::get<double>(data); }
  double asNumber() const { return type() == Type::Int ? asInt() : asReal(); }
  const std::string& text() const;              // string contents or symbol name
  const std::array<int32_t, 2>& words() const;  // entity or selection-set name
  FileStream& stream() const { return *std::get<std::shared_ptr<FileStream>>(data); }
  const ValuePtr& car() const { return std::get<Cons>(data).car; }
  const ValuePtr& cdr() const { return std::get<Cons>(data).cdr; }
  // Builder access only (see the note at the top).
  ValuePtr& mutableCdr() { return std::get<Cons>(data).cdr; }
};

inline bool isNil(const ValuePtr& v) { return !v || v->isNil(); }
inline bool isCons(const ValuePtr& v) { return v && v->isCons(); }
// nil or a cons cell
inline bool isList(const ValuePtr& v) { return isNil(v) || v->isCons(); }
inline bool isSymbolNamed(const ValuePtr& v, std::string_view upperName) {
  return v && v->isSymbol() && v->text() == upperName;
}

// Appends at the end of a list under construction in constant time.
class ListBuilder {
 public:
  void add(ValuePtr item);
  // Ends the list with `tail` instead of nil (a dotted list); call last.
  void setTail(ValuePtr tail);
  ValuePtr take();  // the list; the builder is empty afterwards
  bool empty() const { return !head_; }

 private:
  ValuePtr head_;
  Value* last_ = nullptr;  // the last cell of head_'s chain (not owning)
};

// The elements of a proper list; a dotted or non-list tail is ignored.
std::vector<ValuePtr> listItems(const ValuePtr& list);

}  // namespace cad::lisp

#endif
