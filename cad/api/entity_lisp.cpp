#include "cad/api/entity_lisp.h"

#include <cstring>

#include "cad/api/entity_resbuf.h"
#include "cad/drawing/current.h"

namespace cad {

using lisp::Interpreter;
using lisp::Value;
using lisp::ValuePtr;

namespace {

struct Owned {
  resbuf* head = nullptr;
  explicit Owned(resbuf* h = nullptr) : head(h) {}
  ~Owned() { acutRelRb(head); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

ValuePtr groupValue(const resbuf* rb) {
  int code = rb->restype;
  if (code == RTDXF0) code = 0;
  ValuePtr key = Value::integer(code);
  if (isPointCode(code))
    return Value::cons(key, Value::list({Value::real(rb->resval.rpoint[0]), Value::real(rb->resval.rpoint[1]),
                                         Value::real(rb->resval.rpoint[2])}));
  switch (groupType(code)) {
    case GroupType::String:
    case GroupType::Handle: return Value::cons(key, Value::string(rb->resval.rstring ? rb->resval.rstring : ""));
    case GroupType::Short: return Value::cons(key, Value::integer(rb->resval.rint));
    case GroupType::Long:
    case GroupType::Int64: return Value::cons(key, Value::integer(rb->resval.rlong));
    case GroupType::Real: return Value::cons(key, Value::real(rb->resval.rreal));
    case GroupType::Ref: return Value::cons(key, Value::entityName(rb->resval.rlname[0], rb->resval.rlname[1]));
    case GroupType::Binary: {
      std::string hex;
      static const char* digits = "0123456789ABCDEF";
      for (short i = 0; i < rb->resval.rbinary.clen; ++i) {
        auto b = static_cast<unsigned char>(rb->resval.rbinary.buf[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
      }
      return Value::cons(key, Value::string(hex));
    }
    case GroupType::Point: break;
  }
  return Value::cons(key, Value::nil());
}

// LISP item (code . value) or (code x y [z]) as one resbuf node; null when it
// is not a group.
resbuf* itemNode(const ValuePtr& item, bool filter) {
  if (!lisp::isCons(item) || !item->car() || item->car()->type() != lisp::Type::Int) return nullptr;
  int code = item->car()->asInt();
  const ValuePtr& v = item->cdr();
  resbuf* rb = acutNewRb(filter && code == 0 ? RTDXF0 : code);
  if (!rb) return nullptr;
  auto fail = [&]() -> resbuf* {
    acutRelRb(rb);
    return nullptr;
  };
  if (isPointCode(code) && lisp::isCons(v)) {
    auto items = lisp::listItems(v);
    if (items.size() < 2 || items.size() > 3) return fail();
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]->isNumber()) return fail();
      rb->resval.rpoint[i] = items[i]->asNumber();
    }
    return rb;
  }
  if (!v) return fail();
  switch (v->type()) {
    case lisp::Type::Str:
      if (groupType(code) != GroupType::String && groupType(code) != GroupType::Handle) return fail();
      rb->resval.rstring = acad__strdup(v->text().c_str());
      if (!rb->resval.rstring) return fail();
      return rb;
    case lisp::Type::Int:
    case lisp::Type::Real: {
      GroupType t = groupType(code);
      if (t == GroupType::Short)
        rb->resval.rint = static_cast<short>(v->asNumber());
      else if (t == GroupType::Long || t == GroupType::Int64)
        rb->resval.rlong = static_cast<int32_t>(v->asNumber());
      else if (t == GroupType::Real)
        rb->resval.rreal = v->asNumber();
      else
        return fail();
      return rb;
    }
    case lisp::Type::Ename:
      if (groupType(code) != GroupType::Ref) return fail();
      rb->resval.rlname[0] = v->words()[0];
      rb->resval.rlname[1] = v->words()[1];
      return rb;
    default: return fail();
  }
}

// An entity list (or filter list) of LISP as a resbuf chain; throws the
// host's argument error for a malformed one.
resbuf* listChain(const ValuePtr& list, bool filter) {
  if (!lisp::isCons(list)) Interpreter::badArgument("listp", list);
  resbuf* head = nullptr;
  resbuf** tail = &head;
  auto append = [&](resbuf* rb) {
    *tail = rb;
    tail = &rb->rbnext;
  };
  for (const ValuePtr& item : lisp::listItems(list)) {
    if (lisp::isCons(item) && item->car() && item->car()->type() == lisp::Type::Int && item->car()->asInt() == -3) {
      resbuf* marker = acutNewRb(-3);
      if (!marker) break;
      append(marker);
      for (const ValuePtr& app : lisp::listItems(item->cdr())) {
        auto parts = lisp::listItems(app);
        if (parts.empty() || !parts[0]->isString()) {
          acutRelRb(head);
          Interpreter::badArgument("listp", app);
        }
        resbuf* name = acutNewRb(1001);
        name->resval.rstring = acad__strdup(parts[0]->text().c_str());
        append(name);
        for (size_t i = 1; i < parts.size(); ++i) {
          resbuf* rb = itemNode(parts[i], false);
          if (!rb) {
            acutRelRb(head);
            Interpreter::fail("bad DXF group: " + Interpreter::printValue(parts[i]));
          }
          append(rb);
        }
      }
      continue;
    }
    resbuf* rb = itemNode(item, filter);
    if (!rb) {
      acutRelRb(head);
      Interpreter::fail("bad DXF group: " + Interpreter::printValue(item));
    }
    append(rb);
  }
  return head;
}

void nameArg(const ValuePtr& v, ads_name out) {
  if (!v || v->type() != lisp::Type::Ename) Interpreter::badArgument("lentityp", v);
  out[0] = v->words()[0];
  out[1] = v->words()[1];
}

void setArg(const ValuePtr& v, ads_name out) {
  if (!v || v->type() != lisp::Type::PickSet) Interpreter::badArgument("lselsetp", v);
  out[0] = v->words()[0];
  out[1] = v->words()[1];
}

ValuePtr nameValue(const ads_name n) { return Value::entityName(n[0], n[1]); }

// A coordinate system argument of trans: 0/1/2/3, an entity, a normal.
bool systemArg(const ValuePtr& v, resbuf& rb) {
  rb.rbnext = nullptr;
  if (v && v->type() == lisp::Type::Int) {
    rb.restype = RTSHORT;
    rb.resval.rint = static_cast<short>(v->asInt());
    return true;
  }
  if (v && v->type() == lisp::Type::Ename) {
    rb.restype = RTENAME;
    rb.resval.rlname[0] = v->words()[0];
    rb.resval.rlname[1] = v->words()[1];
    return true;
  }
  auto items = lisp::listItems(v);
  if (lisp::isCons(v) && items.size() == 3) {
    rb.restype = RT3DPOINT;
    for (size_t i = 0; i < 3; ++i) {
      if (!items[i]->isNumber()) return false;
      rb.resval.rpoint[i] = items[i]->asNumber();
    }
    return true;
  }
  return false;
}

}  // namespace

ValuePtr entityListValue(const resbuf* chain) {
  lisp::ListBuilder out;
  const resbuf* rb = chain;
  while (rb) {
    if (rb->restype == -3) {
      lisp::ListBuilder apps;
      rb = rb->rbnext;
      while (rb && rb->restype == 1001) {
        lisp::ListBuilder app;
        app.add(Value::string(rb->resval.rstring ? rb->resval.rstring : ""));
        rb = rb->rbnext;
        while (rb && rb->restype >= 1000 && rb->restype != 1001) {
          app.add(groupValue(rb));
          rb = rb->rbnext;
        }
        apps.add(app.take());
      }
      out.add(Value::cons(Value::integer(-3), apps.take()));
      continue;
    }
    out.add(groupValue(rb));
    rb = rb->rbnext;
  }
  return out.take();
}

void installEntityFunctions(Interpreter& in) {
  in.defineBuiltin("entget", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 2);
    ads_name e;
    nameArg(a[0], e);
    Owned apps;
    if (a.size() > 1 && !lisp::isNil(a[1])) {
      resbuf** tail = &apps.head;
      for (const auto& s : lisp::listItems(a[1])) {
        if (!s->isString()) Interpreter::badArgument("stringp", s);
        resbuf* rb = acutNewRb(RTSTR);
        rb->resval.rstring = acad__strdup(s->text().c_str());
        *tail = rb;
        tail = &rb->rbnext;
      }
    }
    Owned g(a.size() > 1 ? acdbEntGetX(e, apps.head) : acdbEntGet(e));
    return g.head ? entityListValue(g.head) : Value::nil();
  });
  auto makeOrMod = [](bool make) {
    return [make](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
      Interpreter::checkArgCount(a, make ? 0 : 1, 1);
      if (a.empty() || lisp::isNil(a[0])) {
        if (make) acdbEntMake(nullptr);
        return Value::nil();
      }
      Owned chain(listChain(a[0], false));
      int rc = make ? acdbEntMake(chain.head) : acdbEntMod(chain.head);
      if (rc == RTKWORD) return Value::string(lastAnonymousBlockName());
      return rc == RTNORM ? a[0] : Value::nil();
    };
  };
  in.defineBuiltin("entmake", makeOrMod(true));
  in.defineBuiltin("entmod", makeOrMod(false));
  in.defineBuiltin("entnext", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 0, 1);
    ads_name e{0, 0}, r;
    if (!a.empty() && !lisp::isNil(a[0])) nameArg(a[0], e);
    return acdbEntNext(a.empty() || lisp::isNil(a[0]) ? nullptr : e, r) == RTNORM ? nameValue(r) : Value::nil();
  });
  in.defineBuiltin("entlast", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 0, 0);
    ads_name r;
    return acdbEntLast(r) == RTNORM ? nameValue(r) : Value::nil();
  });
  in.defineBuiltin("entdel", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 1);
    ads_name e;
    nameArg(a[0], e);
    return acdbEntDel(e) == RTNORM ? a[0] : Value::nil();
  });
  in.defineBuiltin("handent", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 1);
    ads_name r;
    return acdbHandEnt(Interpreter::stringArg(a[0]).c_str(), r) == RTNORM ? nameValue(r) : Value::nil();
  });
  in.defineBuiltin("tblsearch", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 2, 3);
    Owned g(acdbTblSearch(Interpreter::stringArg(a[0]).c_str(), Interpreter::stringArg(a[1]).c_str(),
                          a.size() > 2 && !lisp::isNil(a[2])));
    return g.head ? entityListValue(g.head) : Value::nil();
  });
  in.defineBuiltin("tblnext", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 2);
    Owned g(acdbTblNext(Interpreter::stringArg(a[0]).c_str(), a.size() > 1 && !lisp::isNil(a[1])));
    return g.head ? entityListValue(g.head) : Value::nil();
  });
  in.defineBuiltin("regapp", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 1);
    return acdbRegApp(Interpreter::stringArg(a[0]).c_str()) == RTNORM ? a[0] : Value::nil();
  });
  in.defineBuiltin("ssget", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 0, 4);
    std::string mode;
    size_t next = 0;
    if (!a.empty() && a[0]->isString()) {
      mode = a[0]->text();
      next = 1;
    }
    Owned filter;
    // The filter list is the last argument when it is a list of groups.
    if (a.size() > next && lisp::isCons(a.back()) && lisp::isCons(a.back()->car()))
      filter.head = listChain(a.back(), true);
    ads_name r;
    if (acedSSGet(mode.empty() ? nullptr : mode.c_str(), nullptr, nullptr, filter.head, r) != RTNORM)
      return Value::nil();
    return Value::selectionSet(r[0], r[1]);
  });
  in.defineBuiltin("sslength", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 1, 1);
    ads_name s;
    setArg(a[0], s);
    int32_t n = 0;
    return acedSSLength(s, &n) == RTNORM ? Value::integer(n) : Value::nil();
  });
  in.defineBuiltin("ssname", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 2, 2);
    ads_name s, r;
    setArg(a[0], s);
    return acedSSName(s, static_cast<int32_t>(Interpreter::numberArg(a[1])), r) == RTNORM ? nameValue(r) : Value::nil();
  });
  in.defineBuiltin("ssadd", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 0, 2);
    ads_name e{0, 0}, s{0, 0}, r;
    if (!a.empty()) nameArg(a[0], e);
    if (a.size() > 1) setArg(a[1], s);
    if (acedSSAdd(a.empty() ? nullptr : e, a.size() > 1 ? s : nullptr, r) != RTNORM) return Value::nil();
    return Value::selectionSet(r[0], r[1]);
  });
  in.defineBuiltin("trans", [](Interpreter&, const std::vector<ValuePtr>& a) -> ValuePtr {
    Interpreter::checkArgCount(a, 3, 4);
    auto p = lisp::listItems(a[0]);
    if (!lisp::isCons(a[0]) || p.size() < 2 || p.size() > 3) Interpreter::badArgument("pointp", a[0]);
    ads_point pt{0, 0, 0}, out;
    for (size_t i = 0; i < p.size(); ++i) pt[i] = Interpreter::numberArg(p[i]);
    resbuf from, to;
    if (!systemArg(a[1], from)) Interpreter::badArgument("coordinate system", a[1]);
    if (!systemArg(a[2], to)) Interpreter::badArgument("coordinate system", a[2]);
    bool disp = a.size() > 3 && !lisp::isNil(a[3]);
    if (acedTrans(pt, &from, &to, disp, out) != RTNORM) return Value::nil();
    return Value::list({Value::real(out[0]), Value::real(out[1]), Value::real(out[2])});
  });
}

}  // namespace cad
