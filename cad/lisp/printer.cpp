// The host's printed forms of values.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "cad/lisp/interpreter.h"

namespace cad::lisp {

namespace {

void appendQuoted(std::string& out, const std::string& s) {
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case 0x1b: out += "\\e"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string hexName(const std::array<int32_t, 2>& w) {
  uint64_t n = (uint64_t{static_cast<uint32_t>(w[0])} << 32) | static_cast<uint32_t>(w[1]);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIx64, n);
  return buf;
}

std::string address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

// Everything but cons cells.
void appendAtom(std::string& out, const Value& v, bool princ) {
  switch (v.type()) {
    case Type::Nil: out += "nil"; break;
    case Type::Int: out += std::to_string(v.asInt()); break;
    case Type::Real: out += Interpreter::formatReal(v.asReal()); break;
    case Type::Str:
      if (princ)
        out += v.text();
      else
        appendQuoted(out, v.text());
      break;
    case Type::Sym: out += v.text(); break;
    case Type::Ename: out += "<Entity name: " + hexName(v.words()) + ">"; break;
    case Type::PickSet: out += "<Selection set: " + hexName(v.words()) + ">"; break;
    case Type::Subr: {
      const auto& b = std::get<std::shared_ptr<const Builtin>>(v.data);
      out += "#<SUBR @" + address(b.get()) + " " + b->name + ">";
      break;
    }
    case Type::USubr: {
      const auto& f = std::get<std::shared_ptr<const UserFunction>>(v.data);
      out += "#<USUBR @" + address(f.get()) + " " + (f->name.empty() ? "-lambda-" : f->name) + ">";
      break;
    }
    case Type::File:
      out += "#<file ";
      appendQuoted(out, v.stream().name);
      out += ">";
      break;
    case Type::Cons: break;
  }
}

// Lists are printed with an explicit stack: neither long nor deeply nested
// lists recurse in C++.
std::string print(const Value& root, bool princ) {
  std::string out;
  enum Step : uint8_t { kValue, kRest, kClose };
  std::vector<std::pair<const Value*, Step>> todo;
  todo.emplace_back(&root, kValue);
  while (!todo.empty()) {
    auto [v, step] = todo.back();
    todo.pop_back();
    if (step == kClose) {
      out.push_back(')');
    } else if (step == kValue) {
      if (!v->isCons()) {
        appendAtom(out, *v, princ);
        continue;
      }
      out.push_back('(');
      todo.emplace_back(v, kRest);
      todo.emplace_back(v->car().get(), kValue);
    } else {  // kRest: the car of cell v is printed
      const Value* next = v->cdr().get();
      if (next->isCons()) {
        out.push_back(' ');
        todo.emplace_back(next, kRest);
        todo.emplace_back(next->car().get(), kValue);
      } else if (next->isNil()) {
        out.push_back(')');
      } else {
        out += " . ";
        todo.emplace_back(next, kClose);
        todo.emplace_back(next, kValue);
      }
    }
  }
  return out;
}

}  // namespace

std::string Interpreter::formatReal(double r) {
  if (std::isnan(r)) return "-1.#IND";
  if (std::isinf(r)) return r < 0 ? "-1.#INF" : "1.#INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", r);
  std::string s = buf;
  for (char& c : s)
    if (c == ',') c = '.';  // a process locale's decimal comma
  size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  if (e == std::string::npos) return mantissa;
  // The host writes three exponent digits: 1.0e+010.
  std::string exponent = s.substr(e + 2);
  while (exponent.size() < 3) exponent.insert(0, "0");
  return mantissa + "e" + s[e + 1] + exponent;
}

std::string Interpreter::printValue(const Value& v) { return print(v, false); }

std::string Interpreter::printValue(const ValuePtr& v) { return print(v ? *v : *Value::nil(), false); }

std::string Interpreter::princValue(const ValuePtr& v) { return print(v ? *v : *Value::nil(), true); }

}  // namespace cad::lisp
