// Resbuf lists and the host heap: acutNewRb, acutBuildList, acutRelRb,
// acad_malloc, acad_free, acad__strdup, acrx_abort.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cad/api/resbuf_util.h"
#include "cad/drawing/group.h"

namespace cad {

ValueKind resbufKind(int t) {
  switch (t) {
    case RTREAL:
    case RTANG:
    case RTORINT: return ValueKind::Real;
    case RTPOINT:
    case RT3DPOINT: return ValueKind::Point;
    case RTSHORT: return ValueKind::Short;
    case RTLONG: return ValueKind::Long;
    case RTSTR: return ValueKind::String;
    case RTENAME:
    case RTPICKS: return ValueKind::Name;
    case RTVOID:
    case RTLB:
    case RTLE:
    case RTDOTE:
    case RTNIL:
    case RTT:
    case RTNONE: return ValueKind::None;
    case RTDXF0: return ValueKind::String;
    default: break;
  }
  if (t >= 5000) return ValueKind::None;
  if (t == -4) return ValueKind::String;  // selection filter operators "<OR"...
  if (t < 0) return t == -1 || t == -2 ? ValueKind::Name : ValueKind::None;
  // Group codes take the value type the drawing database gives them; codes
  // that carry no defined value own nothing, so releasing them frees nothing.
  // Extended data: 1071 is a long, 1004 binary, every other code between 1000
  // and 4999 carries what its code modulo 1000 carries.
  if (t >= 1000) {
    if (t == 1071) return ValueKind::Long;
    if (t == 1004) return ValueKind::Binary;
    t %= 1000;
  }
  const bool defined = t <= 79 || (t >= 90 && t <= 149) || (t >= 160 && t <= 179) || (t >= 210 && t <= 239) ||
                       (t >= 270 && t <= 481) || t == 999;
  return defined ? storedKind(t) : ValueKind::None;
}

ValueKind storedKind(int code) {
  if (isPointCode(code)) return ValueKind::Point;
  switch (groupType(code)) {
    case GroupType::String:
    case GroupType::Handle: return ValueKind::String;
    case GroupType::Short: return ValueKind::Short;
    case GroupType::Long:
    case GroupType::Int64: return ValueKind::Long;
    case GroupType::Real: return ValueKind::Real;
    case GroupType::Ref: return ValueKind::Name;
    case GroupType::Binary: return ValueKind::Binary;
    case GroupType::Point: return ValueKind::Point;
  }
  return ValueKind::None;
}

void ChainDeleter::operator()(resbuf* chain) const { acutRelRb(chain); }

ResbufChain newNode(int restype) {
  resbuf* rb = acutNewRb(restype);
  if (!rb) throw std::bad_alloc();
  return ResbufChain(rb);
}

namespace {

// Copies the value of one node into a fresh node; false when memory ran out.
bool copyValue(const resbuf* from, resbuf* to) {
  switch (resbufKind(from->restype)) {
    case ValueKind::String:
      if (from->resval.rstring) {
        to->resval.rstring = acad__strdup(from->resval.rstring);
        if (!to->resval.rstring) return false;
      }
      return true;
    case ValueKind::Binary: {
      const short len = from->resval.rbinary.clen;
      to->resval.rbinary.clen = len;
      if (from->resval.rbinary.buf && len > 0) {
        auto* buf = static_cast<char*>(acad_malloc(static_cast<size_t>(len)));
        if (!buf) return false;
        std::memcpy(buf, from->resval.rbinary.buf, static_cast<size_t>(len));
        to->resval.rbinary.buf = buf;
      }
      return true;
    }
    default: to->resval = from->resval; return true;
  }
}

}  // namespace

ResbufChain copyChain(const resbuf* chain) {
  ResbufChain head;
  resbuf* tail = nullptr;
  for (const resbuf* p = chain; p; p = p->rbnext) {
    resbuf* node = acutNewRb(p->restype);
    if (!node) throw std::bad_alloc();
    if (!copyValue(p, node)) {
      acutRelRb(node);
      throw std::bad_alloc();
    }
    if (tail)
      tail->rbnext = node;
    else
      head.reset(node);
    tail = node;
  }
  return head;
}

}  // namespace cad

using cad::resbufKind;
using cad::ValueKind;

extern "C" {

void* acad_malloc(size_t size) { return std::malloc(size ? size : 1); }

void acad_free(void* block) { std::free(block); }

char* acad__strdup(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(acad_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void acrx_abort(const char* format, ...) {
  std::fflush(stdout);
  std::fputs("\nFatal error: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::abort();
}

resbuf* acutNewRb(int type) {
  auto* rb = static_cast<resbuf*>(std::calloc(1, sizeof(resbuf)));
  if (rb) rb->restype = static_cast<short>(type);
  return rb;
}

int acutRelRb(resbuf* list) {
  while (list) {
    resbuf* next = list->rbnext;
    switch (resbufKind(list->restype)) {
      case ValueKind::String: acad_free(list->resval.rstring); break;
      case ValueKind::Binary: acad_free(list->resval.rbinary.buf); break;
      default: break;
    }
    std::free(list);
    list = next;
  }
  return RTNORM;
}

// acutBuildList(type, value, type, value, ..., 0). Value arguments by kind:
// reals as double, shorts as int, longs as int32_t, strings as const char*,
// points as const double*, names as const int32_t*; list markers, RTNIL, RTT
// and RTVOID take none. A binary group takes a length (int) and a pointer.
resbuf* acutBuildList(int rtype, ...) {
  va_list ap;
  va_start(ap, rtype);
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  bool failed = false;
  for (int type = rtype; type != 0; type = va_arg(ap, int)) {
    resbuf* node = acutNewRb(type);
    if (!node) {
      failed = true;
      break;
    }
    if (tail)
      tail->rbnext = node;
    else
      head = node;
    tail = node;
    switch (resbufKind(type)) {
      case ValueKind::Real: node->resval.rreal = va_arg(ap, double); break;
      case ValueKind::Point: {
        const double* p = va_arg(ap, const double*);
        if (p) {
          node->resval.rpoint[0] = p[0];
          node->resval.rpoint[1] = p[1];
          node->resval.rpoint[2] = type == RTPOINT ? 0.0 : p[2];
        }
        break;
      }
      case ValueKind::Short: node->resval.rint = static_cast<short>(va_arg(ap, int)); break;
      case ValueKind::Long: node->resval.rlong = va_arg(ap, int32_t); break;
      case ValueKind::String: {
        const char* s = va_arg(ap, const char*);
        if (s && !(node->resval.rstring = acad__strdup(s))) failed = true;
        break;
      }
      case ValueKind::Name: {
        const int32_t* n = va_arg(ap, const int32_t*);
        if (n) {
          node->resval.rlname[0] = n[0];
          node->resval.rlname[1] = n[1];
        }
        break;
      }
      case ValueKind::Binary: {
        const int len = va_arg(ap, int);
        const char* data = va_arg(ap, const char*);
        if (len > 0 && data) {
          auto* buf = static_cast<char*>(acad_malloc(static_cast<size_t>(len)));
          if (!buf) {
            failed = true;
            break;
          }
          std::memcpy(buf, data, static_cast<size_t>(len));
          node->resval.rbinary.buf = buf;
          node->resval.rbinary.clen = static_cast<short>(len);
        }
        break;
      }
      case ValueKind::None: break;
    }
    if (failed) break;
  }
  va_end(ap);
  if (failed) {
    acutRelRb(head);
    return nullptr;
  }
  return head;
}

}  // extern "C"
