#include "cad/lisp/value.h"

#include <utility>

namespace cad::lisp {

namespace {

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

Value::~Value() {
  // Free the cells of a long or deeply nested list one by one: the values we
  // hold the last reference to are detached and queued instead of being
  // destroyed recursively. Function bodies are lists too, and a body may hold
  // further functions.
  if (!isCons() && type() != Type::USubr) return;
  std::vector<ValuePtr> pending;
  auto detach = [&pending](ValuePtr& p) {
    if (p && p.use_count() == 1 && (p->isCons() || p->type() == Type::USubr))
      pending.push_back(std::move(p));
    else
      p.reset();
  };
  auto detachParts = [&detach](Value& v) {
    if (auto* c = std::get_if<Cons>(&v.data)) {
      detach(c->car);
      detach(c->cdr);
    } else if (auto* f = std::get_if<std::shared_ptr<const UserFunction>>(&v.data)) {
      // The last owner of a function may take its body apart.
      if (*f && f->use_count() == 1) detach(const_cast<UserFunction&>(**f).body);
    }
  };
  detachParts(*this);
  while (!pending.empty()) {
    ValuePtr v = std::move(pending.back());
    pending.pop_back();
    detachParts(*v);
  }  // v dies here with nothing left below it
}

const ValuePtr& Value::nil() {
  static const ValuePtr n = std::make_shared<Value>(Data{std::monostate{}});
  return n;
}

const ValuePtr& Value::t() {
  static const ValuePtr tv = std::make_shared<Value>(Data{Sym{"T"}});
  return tv;
}

ValuePtr Value::integer(int32_t i) { return std::make_shared<Value>(std::in_place_type<int32_t>, i); }
ValuePtr Value::real(double r) { return std::make_shared<Value>(std::in_place_type<double>, r); }
ValuePtr Value::string(std::string text) { return std::make_shared<Value>(Data{Str{std::move(text)}}); }

ValuePtr Value::symbol(std::string_view name) {
  std::string up = upperAscii(name);
  if (up == "NIL") return nil();
  if (up == "T") return t();
  return std::make_shared<Value>(Data{Sym{std::move(up)}});
}

ValuePtr Value::cons(ValuePtr car, ValuePtr cdr) {
  if (!car) car = nil();
  if (!cdr) cdr = nil();
  return std::make_shared<Value>(std::in_place_type<Cons>, Cons{std::move(car), std::move(cdr)});
}

ValuePtr Value::list(const std::vector<ValuePtr>& items) {
  ValuePtr out = nil();
  for (auto it = items.rbegin(); it != items.rend(); ++it) out = cons(*it, std::move(out));
  return out;
}

ValuePtr Value::list(std::initializer_list<ValuePtr> items) { return list(std::vector<ValuePtr>(items)); }

ValuePtr Value::entityName(int32_t w0, int32_t w1) { return std::make_shared<Value>(Data{EntityName{{w0, w1}}}); }

ValuePtr Value::selectionSet(int32_t w0, int32_t w1) { return std::make_shared<Value>(Data{SelectionSet{{w0, w1}}}); }

ValuePtr Value::builtin(std::shared_ptr<const Builtin> b) { return std::make_shared<Value>(Data{std::move(b)}); }

ValuePtr Value::function(std::shared_ptr<const UserFunction> f) { return std::make_shared<Value>(Data{std::move(f)}); }

ValuePtr Value::file(std::shared_ptr<FileStream> f) { return std::make_shared<Value>(Data{std::move(f)}); }

const std::string& Value::text() const {
  if (auto* s = std::get_if<Str>(&data)) return s->text;
  if (auto* y = std::get_if<Sym>(&data)) return y->name;
  if (auto* b = std::get_if<std::shared_ptr<const Builtin>>(&data)) return (*b)->name;
  if (auto* f = std::get_if<std::shared_ptr<const UserFunction>>(&data)) return (*f)->name;
  static const std::string empty;
  return empty;
}

const std::array<int32_t, 2>& Value::words() const {
  if (auto* e = std::get_if<EntityName>(&data)) return e->words;
  return std::get<SelectionSet>(data).words;
}

void ListBuilder::add(ValuePtr item) {
  ValuePtr cell = Value::cons(std::move(item), Value::nil());
  Value* raw = cell.get();
  if (!head_)
    head_ = std::move(cell);
  else
    last_->mutableCdr() = std::move(cell);
  last_ = raw;
}

void ListBuilder::setTail(ValuePtr tail) {
  if (!head_) {
    head_ = tail ? std::move(tail) : Value::nil();
    last_ = nullptr;
    return;
  }
  last_->mutableCdr() = tail ? std::move(tail) : Value::nil();
}

ValuePtr ListBuilder::take() {
  ValuePtr out = head_ ? std::move(head_) : Value::nil();
  head_.reset();
  last_ = nullptr;
  return out;
}

std::vector<ValuePtr> listItems(const ValuePtr& list) {
  std::vector<ValuePtr> out;
  for (const Value* p = list.get(); p && p->isCons(); p = p->cdr().get()) out.push_back(p->car());
  return out;
}

}  // namespace cad::lisp
