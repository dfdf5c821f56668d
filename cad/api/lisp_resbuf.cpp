#include "cad/api/lisp_resbuf.h"

#include <new>

#include "cad/lisp/interpreter.h"

namespace cad {

using lisp::Type;
using lisp::Value;
using lisp::ValuePtr;

namespace {

// Appends nodes to a chain under construction.
class ChainBuilder {
 public:
  resbuf* add(int type) {
    resbuf* rb = acutNewRb(type);
    if (!rb) throw std::bad_alloc();
    if (tail_)
      tail_->rbnext = rb;
    else
      head_.reset(rb);
    tail_ = rb;
    return rb;
  }
  void addString(int type, const std::string& s) {
    resbuf* rb = add(type);
    rb->resval.rstring = acad__strdup(s.c_str());
    if (!rb->resval.rstring) throw std::bad_alloc();
  }
  ResbufChain take() {
    tail_ = nullptr;
    return std::move(head_);
  }

 private:
  ResbufChain head_;
  resbuf* tail_ = nullptr;
};

// A proper list of two or three numbers: a point.
bool pointItems(const ValuePtr& v, std::vector<ValuePtr>& items) {
  if (!lisp::isCons(v)) return false;
  items.clear();
  ValuePtr p = v;
  while (lisp::isCons(p)) {
    if (!p->car() || !p->car()->isNumber()) return false;
    items.push_back(p->car());
    if (items.size() > 3) return false;
    p = p->cdr();
  }
  return lisp::isNil(p) && items.size() >= 2;
}

void addValue(ChainBuilder& out, const ValuePtr& v, int depth) {
  if (depth > 10000) throw ValueConversionError("list nested too deeply");
  if (lisp::isNil(v)) {
    out.add(RTNIL);
    return;
  }
  switch (v->type()) {
    case Type::Int: {
      const int32_t i = v->asInt();
      if (i >= -32768 && i <= 32767) {
        out.add(RTSHORT)->resval.rint = static_cast<short>(i);
      } else {
        out.add(RTLONG)->resval.rlong = i;
      }
      return;
    }
    case Type::Real: out.add(RTREAL)->resval.rreal = v->asReal(); return;
    case Type::Str: out.addString(RTSTR, v->text()); return;
    case Type::Sym:
      if (v->text() == "T") {
        out.add(RTT);
        return;
      }
      throw ValueConversionError("bad argument type: " + lisp::Interpreter::printValue(v));
    case Type::Ename:
    case Type::PickSet: {
      resbuf* rb = out.add(v->type() == Type::Ename ? RTENAME : RTPICKS);
      rb->resval.rlname[0] = v->words()[0];
      rb->resval.rlname[1] = v->words()[1];
      return;
    }
    case Type::Cons: {
      std::vector<ValuePtr> items;
      if (pointItems(v, items)) {
        resbuf* rb = out.add(items.size() == 2 ? RTPOINT : RT3DPOINT);
        for (size_t i = 0; i < items.size(); ++i) rb->resval.rpoint[i] = items[i]->asNumber();
        return;
      }
      out.add(RTLB);
      ValuePtr p = v;
      while (lisp::isCons(p)) {
        addValue(out, p->car(), depth + 1);
        p = p->cdr();
      }
      if (lisp::isNil(p)) {
        out.add(RTLE);
      } else {
        addValue(out, p, depth + 1);
        out.add(RTDOTE);
      }
      return;
    }
    default: throw ValueConversionError("bad argument type: " + lisp::Interpreter::printValue(v));
  }
}

ValuePtr pointValue(const resbuf* rb, int count) {
  std::vector<ValuePtr> items;
  for (int i = 0; i < count; ++i) items.push_back(Value::real(rb->resval.rpoint[i]));
  return Value::list(items);
}

// The value of the node at `p` as the item of a list; DXF groups become
// (code . value). Advances `p` past what it read.
ValuePtr readItem(const resbuf*& p, int depth);

ValuePtr readList(const resbuf*& p, int depth) {
  // p is just past RTLB.
  lisp::ListBuilder items;
  ValuePtr last;
  while (p) {
    if (p->restype == RTLE) {
      p = p->rbnext;
      return items.take();
    }
    if (p->restype == RTDOTE) {
      // RTDOTE closes a dotted list: its last item is the tail.
      p = p->rbnext;
      if (items.empty()) return Value::nil();
      std::vector<ValuePtr> all = lisp::listItems(items.take());
      ValuePtr tail = all.back();
      all.pop_back();
      if (all.empty()) return tail;
      lisp::ListBuilder b;
      for (auto& x : all) b.add(x);
      b.setTail(tail);
      return b.take();
    }
    items.add(readItem(p, depth + 1));
  }
  return items.take();  // a list left open: what was there
}

ValuePtr readItem(const resbuf*& p, int depth) {
  const resbuf* rb = p;
  p = p->rbnext;
  if (depth > 10000) return Value::nil();
  switch (rb->restype) {
    case RTLB: return readList(p, depth);
    case RTNIL:
    case RTNONE: return Value::nil();
    case RTT: return Value::t();
    case RTVOID: return Value::symbol("");
    case RTSHORT: return Value::integer(rb->resval.rint);
    case RTLONG: return Value::integer(rb->resval.rlong);
    case RTREAL:
    case RTANG:
    case RTORINT: return Value::real(rb->resval.rreal);
    case RTSTR: return Value::string(rb->resval.rstring ? rb->resval.rstring : "");
    case RTPOINT: return pointValue(rb, 2);
    case RT3DPOINT: return pointValue(rb, 3);
    case RTENAME: return Value::entityName(rb->resval.rlname[0], rb->resval.rlname[1]);
    case RTPICKS: return Value::selectionSet(rb->resval.rlname[0], rb->resval.rlname[1]);
    case RTLE:
    case RTDOTE: return Value::nil();
    default: break;
  }
  // A DXF group of an entity or table list.
  const int code = rb->restype == RTDXF0 ? 0 : rb->restype;
  ValuePtr key = Value::integer(code);
  switch (resbufKind(rb->restype)) {
    case ValueKind::Point: {
      std::vector<ValuePtr> items{key};
      for (int i = 0; i < 3; ++i) items.push_back(Value::real(rb->resval.rpoint[i]));
      return Value::list(items);
    }
    case ValueKind::Real: return Value::cons(key, Value::real(rb->resval.rreal));
    case ValueKind::Short: return Value::cons(key, Value::integer(rb->resval.rint));
    case ValueKind::Long: return Value::cons(key, Value::integer(rb->resval.rlong));
    case ValueKind::String: return Value::cons(key, Value::string(rb->resval.rstring ? rb->resval.rstring : ""));
    case ValueKind::Name: return Value::cons(key, Value::entityName(rb->resval.rlname[0], rb->resval.rlname[1]));
    case ValueKind::Binary: {
      std::string hex;
      static const char* digits = "0123456789ABCDEF";
      for (short i = 0; i < rb->resval.rbinary.clen && rb->resval.rbinary.buf; ++i) {
        const unsigned char c = static_cast<unsigned char>(rb->resval.rbinary.buf[i]);
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      return Value::cons(key, Value::string(hex));
    }
    case ValueKind::None: return Value::list({key});  // (-3) starts extended data
  }
  return Value::nil();
}

}  // namespace

ResbufChain argumentsToResbuf(const std::vector<ValuePtr>& args) {
  ChainBuilder out;
  for (const ValuePtr& a : args) addValue(out, a, 0);
  return out.take();
}

ResbufChain valueToResbuf(const ValuePtr& value) {
  ChainBuilder out;
  addValue(out, value, 0);
  return out.take();
}

ValuePtr resbufToValue(const resbuf* chain) {
  if (!chain) return Value::nil();
  const resbuf* p = chain;
  return readItem(p, 0);
}

std::vector<ValuePtr> resbufToValues(const resbuf* chain) {
  std::vector<ValuePtr> values;
  for (const resbuf* p = chain; p;) values.push_back(readItem(p, 0));
  return values;
}

}  // namespace cad
