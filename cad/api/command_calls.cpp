// Commands: acedCommand and acedCmd hand their typed words to the command
// processor.
#include <cstdarg>
#include <vector>

#include "cad/api/guard.h"
#include "cad/session.h"

using cad::CommandWord;

namespace {

// Reads one word of the given type; false for a type a command cannot take.
bool wordFromNode(const resbuf& rb, CommandWord& w) {
  w = CommandWord();
  w.type = rb.restype;
  switch (rb.restype) {
    case RTSTR: w.text = rb.resval.rstring ? rb.resval.rstring : ""; return true;
    case RTSHORT: w.integer = rb.resval.rint; return true;
    case RTLONG: w.integer = rb.resval.rlong; return true;
    case RTREAL:
    case RTANG:
    case RTORINT: w.real = rb.resval.rreal; return true;
    case RTPOINT:
    case RT3DPOINT:
      w.point = {rb.resval.rpoint[0], rb.resval.rpoint[1], rb.restype == RT3DPOINT ? rb.resval.rpoint[2] : 0.0};
      return true;
    case RTENAME:
    case RTPICKS: w.name = {rb.resval.rlname[0], rb.resval.rlname[1]}; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

int acedCommand(int rtype, ...) {
  std::vector<CommandWord> words;
  va_list ap;
  va_start(ap, rtype);
  bool bad = false;
  // The list ends with 0 or RTNONE.
  try {
    for (int type = rtype; type != 0 && type != RTNONE && !bad; type = va_arg(ap, int)) {
      CommandWord w;
      w.type = type;
      switch (type) {
        case RTSTR: {
          const char* s = va_arg(ap, const char*);
          w.text = s ? s : "";
          break;
        }
        case RTSHORT:
        case RTLONG: w.integer = va_arg(ap, int); break;
        case RTREAL:
        case RTANG:
        case RTORINT: w.real = va_arg(ap, double); break;
        case RTPOINT:
        case RT3DPOINT: {
          const double* p = va_arg(ap, const double*);
          if (!p) {
            bad = true;
            break;
          }
          w.point = {p[0], p[1], type == RT3DPOINT ? p[2] : 0.0};
          break;
        }
        case RTENAME:
        case RTPICKS: {
          const int32_t* n = va_arg(ap, const int32_t*);
          if (!n) {
            bad = true;
            break;
          }
          w.name = {n[0], n[1]};
          break;
        }
        default:
          bad = true;  // a value of unknown size: the rest cannot be read
          break;
      }
      if (!bad) words.push_back(std::move(w));
    }
  } catch (...) {
    bad = true;  // no memory for the words
  }
  va_end(ap);
  if (bad) return RTERROR;
  return cad::guarded(RTERROR, [&] { return cad::Session::active().commands().run(words); });
}

int acedCmd(const resbuf* list) {
  std::vector<CommandWord> words;
  for (const resbuf* p = list; p && p->restype != RTNONE; p = p->rbnext) {
    CommandWord w;
    if (!wordFromNode(*p, w)) return RTERROR;
    words.push_back(std::move(w));
  }
  return cad::guarded(RTERROR, [&] { return cad::Session::active().commands().run(words); });
}

}  // extern "C"
