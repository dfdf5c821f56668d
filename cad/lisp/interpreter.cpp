// The evaluator: symbol lookup, calls, user functions with dynamic binding,
// and the text-level entry point of the console.
#include "cad/lisp/interpreter.h"

#include <pthread.h>

#include <algorithm>
#include <new>

#include "cad/lisp/internal.h"
#include "cad/lisp/reader.h"

namespace cad::lisp {

std::string upperName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// The lowest frame address evaluation may reach on this thread: the bottom
// of the thread's stack plus a reserve for the error path and for the calls
// between two checks. Asked once per thread (for the main thread the C
// library reads /proc to answer).
const char* stackFloor() {
  thread_local const char* floor = nullptr;
  if (floor) return floor;
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  const char* lowest = here - (size_t{4} << 20);  // when the stack cannot be asked
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && here > static_cast<const char*>(low)) {
      size_t reserve = std::max<size_t>(size_t{512} << 10, size / 8);
      size_t available = static_cast<size_t>(here - static_cast<const char*>(low));
      // An unlimited stack is not trusted beyond 256 MB.
      size_t budget = std::min(available > reserve ? available - reserve : 0, size_t{256} << 20);
      lowest = here - budget;
    }
    pthread_attr_destroy(&attr);
  }
  floor = lowest;
  return floor;
}

}  // namespace

DepthGuard::DepthGuard(Interpreter& in) : in_(in), outermost_(in.depth_ == 0) {
  if (outermost_) in_.stackFloor_ = stackFloor();
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  if (in_.depth_ >= in_.maxDepth_ || here < in_.stackFloor_) Interpreter::fail("Internal stack limit reached");
  ++in_.depth_;
}

DepthGuard::~DepthGuard() { --in_.depth_; }

BindingGuard::~BindingGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) in_.setVariable(it->first, it->second);
}

void BindingGuard::bind(const std::string& name, ValuePtr value) {
  saved_.emplace_back(name, in_.getVariable(name));
  in_.setVariable(name, std::move(value));
}

Interpreter::Interpreter() { installBuiltins(); }

Interpreter::~Interpreter() = default;

void Interpreter::fail(const std::string& message) { throw LispError(message); }

void Interpreter::badArgument(std::string_view predicate, const ValuePtr& v) {
  fail("bad argument type: " + std::string(predicate) + " " + printValue(v));
}

void Interpreter::checkArgCount(const std::vector<ValuePtr>& args, size_t min, long max) {
  if (args.size() < min) fail("too few arguments");
  if (max >= 0 && args.size() > static_cast<size_t>(max)) fail("too many arguments");
}

int32_t Interpreter::intArg(const ValuePtr& v) {
  if (!v || v->type() != Type::Int) badArgument("fixnump:", v);
  return v->asInt();
}

double Interpreter::numberArg(const ValuePtr& v) {
  if (!v || !v->isNumber()) badArgument("numberp:", v);
  return v->asNumber();
}

const std::string& Interpreter::stringArg(const ValuePtr& v) {
  if (!v || !v->isString()) badArgument("stringp", v);
  return v->text();
}

void Interpreter::pollInterrupt() {
  if (interrupted_ && interrupted_()) fail("Function cancelled");
}

void Interpreter::defineBuiltin(std::string_view name, BuiltinFn fn) {
  auto b = std::make_shared<Builtin>();
  b->name = upperName(name);
  b->fn = std::move(fn);
  std::string key = b->name;
  setVariable(key, Value::builtin(std::move(b)));
}

void Interpreter::defineSpecialForm(std::string_view name, SpecialFn form) {
  auto b = std::make_shared<Builtin>();
  b->name = upperName(name);
  b->form = std::move(form);
  std::string key = b->name;
  setVariable(key, Value::builtin(std::move(b)));
}

ValuePtr Interpreter::getVariable(std::string_view name) const {
  std::string key = upperName(name);
  auto it = globals_.find(key);
  return it == globals_.end() ? Value::nil() : it->second;
}

void Interpreter::setVariable(std::string_view name, ValuePtr value) {
  std::string key = upperName(name);
  if (isNil(value))
    globals_.erase(key);
  else
    globals_[key] = std::move(value);
}

std::vector<std::string> Interpreter::functionNames() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : globals_)
    if (value && value->isFunction()) names.push_back(name);
  return names;
}

ValuePtr Interpreter::eval(const ValuePtr& form) {
  if (!form) return Value::nil();
  switch (form->type()) {
    case Type::Sym: {
      if (form->text().empty()) return form;
      auto it = globals_.find(form->text());
      return it == globals_.end() ? Value::nil() : it->second;
    }
    case Type::Cons: return evalCall(form);
    default: return form;
  }
}

ValuePtr Interpreter::resolveFunction(const ValuePtr& head, const ValuePtr& value) {
  if (value->isFunction()) return value;
  // A quoted lambda list, as mapcar and apply are often given.
  if (value->isCons() && isSymbolNamed(value->car(), "LAMBDA")) return makeLambda(value->cdr(), "");
  if (head && head->isSymbol()) fail("no function definition: " + head->text());
  fail("bad function: " + printValue(value));
}

ValuePtr Interpreter::evalCall(const ValuePtr& form) {
  DepthGuard depth(*this);
  pollInterrupt();
  const ValuePtr& head = form->car();
  ValuePtr fn;
  if (head->isSymbol()) {
    auto it = globals_.find(head->text());
    if (it == globals_.end()) fail("no function definition: " + head->text());
    fn = resolveFunction(head, it->second);
  } else if (head->isCons()) {
    fn = resolveFunction(nullptr, eval(head));
  } else {
    fail("bad function: " + printValue(head));
  }

  if (fn->type() == Type::Subr) {
    const auto& b = std::get<std::shared_ptr<const Builtin>>(fn->data);
    if (b->form) return b->form(*this, form->cdr());
  }
  std::vector<ValuePtr> args;
  for (const Value* p = form->cdr().get(); p->isCons(); p = p->cdr().get()) args.push_back(eval(p->car()));
  return call(fn, args);
}

ValuePtr Interpreter::call(const ValuePtr& function, const std::vector<ValuePtr>& args) {
  DepthGuard depth(*this);  // built-ins like apply call back without evalCall
  ValuePtr fn = function ? function : Value::nil();
  if (fn->isSymbol())
    fn = resolveFunction(fn, getVariable(fn->text()));
  else
    fn = resolveFunction(nullptr, fn);
  if (fn->type() == Type::Subr) {
    std::shared_ptr<const Builtin> b = std::get<std::shared_ptr<const Builtin>>(fn->data);
    if (!b->fn) fail("bad function: " + printValue(fn));  // special forms take forms, not values
    return b->fn(*this, args);
  }
  std::shared_ptr<const UserFunction> f = std::get<std::shared_ptr<const UserFunction>>(fn->data);
  return apply(*f, args);
}

ValuePtr Interpreter::apply(const UserFunction& f, const std::vector<ValuePtr>& args) {
  if (args.size() < f.params.size()) fail("too few arguments");
  if (args.size() > f.params.size()) fail("too many arguments");
  DepthGuard depth(*this);
  BindingGuard bindings(*this);
  for (size_t i = 0; i < f.params.size(); ++i) bindings.bind(f.params[i], args[i]);
  for (const std::string& local : f.locals) bindings.bind(local, Value::nil());
  return evalBody(*this, f.body);
}

ValuePtr evalBody(Interpreter& in, const ValuePtr& forms) {
  ValuePtr result = Value::nil();
  for (const Value* p = forms.get(); p && p->isCons(); p = p->cdr().get()) result = in.eval(p->car());
  return result;
}

ValuePtr makeLambda(const ValuePtr& definition, std::string name) {
  // definition: (PARAMS BODY...); PARAMS: (a b / c d)
  if (!isCons(definition)) Interpreter::fail("too few arguments");
  const ValuePtr& params = definition->car();
  if (!isList(params)) Interpreter::badArgument("listp", params);
  auto f = std::make_shared<UserFunction>();
  f->name = std::move(name);
  bool afterSlash = false;
  const Value* p = params.get();
  for (; p->isCons(); p = p->cdr().get()) {
    const ValuePtr& item = p->car();
    if (!item->isSymbol() || item->text().empty()) Interpreter::badArgument("symbolp", item);
    if (item->text() == "/") {
      if (afterSlash) Interpreter::fail("bad argument list: " + Interpreter::printValue(params));
      afterSlash = true;
      continue;
    }
    (afterSlash ? f->locals : f->params).push_back(item->text());
  }
  if (!p->isNil()) Interpreter::fail("bad argument list: " + Interpreter::printValue(params));
  f->body = definition->cdr();
  return Value::function(std::move(f));
}

bool Interpreter::needsMoreInput(std::string_view text) {
  Reader reader(text);
  try {
    ValuePtr form;
    while (reader.next(form)) {}
  } catch (const SyntaxError& e) {
    return e.incomplete;
  }
  return false;
}

EvalResult Interpreter::evalText(std::string_view text, const std::function<void(const ValuePtr&)>& onResult,
                                 std::string_view sourceName) {
  EvalResult result;
  Reader reader(text, sourceName);
  bool outermost = textDepth_ == 0;
  ++textDepth_;
  try {
    ValuePtr form;
    while (reader.next(form)) {
      result.value = eval(form);
      if (onResult) onResult(result.value);
    }
  } catch (const SyntaxError& e) {
    result.ok = false;
    result.error = e.what();
    result.incomplete = e.incomplete;
  } catch (const LispError& e) {
    result.ok = false;
    result.error = e.what();
  } catch (const ExitRequest& e) {
    // Only the outermost text ends the session; a nested one passes it on.
    if (!outermost) {
      --textDepth_;
      throw;
    }
    result.exitCode = e.code();
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.error = "insufficient memory";
  } catch (const std::exception& e) {
    // A builtin of the console's that threw something of its own.
    result.ok = false;
    result.error = e.what();
  }
  --textDepth_;
  if (!result.ok) {
    result.value = Value::nil();
    if (outermost) runErrorHandler(result);
  }
  return result;
}

void Interpreter::runErrorHandler(EvalResult& result) {
  // A user's *error* function gets the message instead of the console.
  ValuePtr handler = getVariable("*ERROR*");
  if (!handler->isFunction() && !(handler->isCons() && isSymbolNamed(handler->car(), "LAMBDA"))) return;
  result.handled = true;
  try {
    call(handler, {Value::string(result.error)});
  } catch (const LispError& e) {
    // The handler failed itself: report that error, as the host does.
    result.handled = false;
    result.error = e.what();
  } catch (const std::bad_alloc&) {
    result.handled = false;
    result.error = "insufficient memory";
  }
}

}  // namespace cad::lisp
