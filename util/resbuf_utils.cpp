// Services on host lists: value kinds, comparing, finding, copying, sorting,
// printing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "shell/services.h"
#include "util/util.h"

namespace {

// Group code ranges below 1000 and the kind of value each carries; codes
// in no range carry none.
struct GroupRange {
  short first, last;
  int kind;
};
constexpr GroupRange kGroupRanges[] = {
    {-3, -3, RTSHORT},
    {-2, -1, RTENAME},
    {0, 9, RTSTR},
    {10, 19, RT3DPOINT},
    {20, 49, RTREAL},
    {50, 59, RTANG},
    {60, 79, RTSHORT},
    {90, 99, RTLONG},
    {100, 105, RTSTR},
    {140, 149, RTREAL},
    {170, 179, RTSHORT},
    {210, 239, RT3DPOINT},
    {270, 289, kShortIntegerKind},
    {290, 299, kShortFlagKind},
    {300, 309, RTSTR},
    {310, 319, kBinaryKind},
    {320, 369, RTENAME},
    {370, 389, RTSHORT},
    {390, 399, RTENAME},
    {400, 409, RTSHORT},
    {410, 419, RTSTR},
    {420, 429, RTLONG},
    {430, 439, RTSTR},
    {440, 459, RTLONG},
    {460, 469, RTREAL},
    {470, 479, RTSTR},
    {500, 529, kUnstoredLongKind},
    {999, 999, RTSTR},
};

// A group code's kind from the ranges; extended data codes 1000..4999 but
// 1004 and 1071 carry what their code modulo 1000 carries.
constexpr int kindFromRanges(int code) {
  if (code >= 1000) {
    if (code == 1071) return RTLONG;
    if (code == 1004) return kBinaryKind;
    code %= 1000;
  }
  for (const GroupRange& r : kGroupRanges)
    if (code >= r.first && code <= r.last) return r.kind;
  return RTNONE;
}

// The codec's finer kinds are plain reals, shorts or nothing here.
constexpr int basicOfGroupKind(int kind) {
  switch (kind) {
    case RTANG: return RTREAL;
    case kShortIntegerKind:
    case kShortFlagKind: return RTSHORT;
    case kUnstoredLongKind: return RTNONE;
    default: return kind;
  }
}

// Both answers spread out code by code: the codec and the list comparisons
// ask for the kind of every group they meet, so each is one look-up.
constexpr int kLowestCode = -3;  // codes below carry nothing
struct CodeKinds {
  uint16_t kind, basic;
};
constexpr std::array<CodeKinds, 5000 - kLowestCode> kCodeKinds = [] {
  std::array<CodeKinds, 5000 - kLowestCode> kinds{};
  for (int code = kLowestCode; code < 5000; ++code) {
    const int kind = kindFromRanges(code);
    kinds[code - kLowestCode] = {static_cast<uint16_t>(kind), static_cast<uint16_t>(basicOfGroupKind(kind))};
  }
  return kinds;
}();

bool realsEqual(double a, double b, int ignoreReals) { return ignoreReals || a == b; }

char* hostCopyBytes(const char* bytes, short length) {
  if (!bytes || length <= 0) return nullptr;
  char* copy = static_cast<char*>(acad_malloc(size_t(length)));
  if (!copy) abortOutOfMemory();
  std::memcpy(copy, bytes, size_t(length));
  return copy;
}

void printOne(const resbuf* item) {
  int code = item->restype;
  const ads_u_val& v = item->resval;
  switch (basicKind(code)) {
    case RTREAL: report("(%d.%0.6g)", code, v.rreal); break;
    case RTPOINT: report("(%d.(%0.6g %0.6g))", code, v.rpoint[0], v.rpoint[1]); break;
    case RT3DPOINT: report("(%d.(%0.6g %0.6g %0.6g))", code, v.rpoint[0], v.rpoint[1], v.rpoint[2]); break;
    case RTSHORT: report("(%d.%d)", code, v.rint); break;
    case RTLONG: report("(%d.%ld)", code, long(v.rlong)); break;
    case RTSTR: report("(%d.\"%s\")", code, orEmpty(v.rstring)); break;
    case RTENAME: report("(%d.<%x>)", code, unsigned(v.rlname[0])); break;
    case kBinaryKind: {
      report("(%d.\"", code);
      if (v.rbinary.buf)
        for (short i = 0; i < v.rbinary.clen; ++i)
          report("%2.2X", unsigned(static_cast<unsigned char>(v.rbinary.buf[i])));
      report("\")");
      break;
    }
    case RTNONE:
      switch (code) {
        case RTVOID: report("(null)"); break;
        case RTLB: report("("); break;
        case RTLE: report(")"); break;
        case RTNIL: report("(nil)"); break;
        case RTT: report("T"); break;
        default: report("Unknown type: %d", code); break;
      }
      break;
    default: report("Unknown basic type: %d", code); break;
  }
}

}  // namespace

int groupCodeKind(int code) {
  if (code >= 5000 || code < kLowestCode) return RTNONE;
  return kCodeKinds[code - kLowestCode].kind;
}

int basicKind(int code) {
  if (code >= 5000) {
    switch (code) {
      case RTREAL:
      case RTANG:
      case RTORINT: return RTREAL;
      case RTPOINT: return RTPOINT;
      case RT3DPOINT: return RT3DPOINT;
      case RTSHORT: return RTSHORT;
      case RTLONG: return RTLONG;
      case RTSTR:
      case RTDXF0: return RTSTR;
      case RTENAME:
      case RTPICKS: return RTENAME;
      default: return RTNONE;
    }
  }
  return code < kLowestCode ? static_cast<int>(RTNONE) : kCodeKinds[code - kLowestCode].basic;
}

int itemsEqual(const resbuf* a, const resbuf* b, int ignoreReals, int compareCodes) {
  if (!a || !b) return (!a && !b) ? 1 : 0;
  int kind = basicKind(a->restype);
  if (compareCodes) {
    if (a->restype != b->restype) return 0;
  } else if (kind != basicKind(b->restype)) {
    return 0;
  }
  const ads_u_val& x = a->resval;
  const ads_u_val& y = b->resval;
  switch (kind) {
    case RTSTR:
      if (!x.rstring || !y.rstring) return (!x.rstring && !y.rstring) ? 1 : 0;
      return std::strcmp(x.rstring, y.rstring) == 0 ? 1 : 0;
    case RTNONE: return 1;
    case RTREAL: return realsEqual(x.rreal, y.rreal, ignoreReals) ? 1 : 0;
    case RTPOINT:
    case RT3DPOINT: {
      int n = kind == RTPOINT ? 2 : 3;
      for (int i = 0; i < n; ++i)
        if (!realsEqual(x.rpoint[i], y.rpoint[i], ignoreReals)) return 0;
      return 1;
    }
    case RTSHORT: return x.rint == y.rint ? 1 : 0;
    case RTLONG: return x.rlong == y.rlong ? 1 : 0;
    case RTENAME: return (x.rlname[0] == y.rlname[0] && x.rlname[1] == y.rlname[1]) ? 1 : 0;
    case kBinaryKind:
      if (x.rbinary.clen != y.rbinary.clen) return 0;
      if (x.rbinary.clen <= 0) return 1;
      if (!x.rbinary.buf || !y.rbinary.buf) return (!x.rbinary.buf && !y.rbinary.buf) ? 1 : 0;
      return std::memcmp(x.rbinary.buf, y.rbinary.buf, size_t(x.rbinary.clen)) == 0 ? 1 : 0;
    default: report("Unrecognized ctype for rbeq: %d", kind); return 1;
  }
}

resbuf* findAppData(resbuf* list, const char* application, int code, int n) {
  if (!application) return nullptr;
  if (n < 1) n = 1;
  resbuf* before = nullptr;
  resbuf* item = list;
  // The header of the application's section.
  for (; item; before = item, item = item->rbnext) {
    if (item->restype == 1001 && item->resval.rstring && std::strcmp(item->resval.rstring, application) == 0) break;
  }
  if (!item) {
    rememberPrevious(nullptr);
    return nullptr;
  }
  if (code == 0) {
    rememberPrevious(before);
    return item;
  }
  int seen = 0;
  for (before = item, item = item->rbnext; item && item->restype != 1001; before = item, item = item->rbnext) {
    if (item->restype == code && ++seen == n) {
      rememberPrevious(before);
      return item;
    }
  }
  rememberPrevious(nullptr);
  return nullptr;
}

resbuf* findNthType(resbuf* list, int code, int n) {
  if (n < 1) n = 1;
  int seen = 0;
  resbuf* before = nullptr;
  for (resbuf* item = list; item; before = item, item = item->rbnext) {
    if (item->restype == code && ++seen == n) {
      rememberPrevious(before);
      return item;
    }
  }
  rememberPrevious(nullptr);
  return nullptr;
}

int listLength(const resbuf* list) {
  int count = 0;
  for (; list; list = list->rbnext) ++count;
  return count;
}

resbuf* sortStrings(resbuf* list) {
  std::vector<resbuf*> items;
  for (resbuf* item = list; item; item = item->rbnext)
    if (basicKind(item->restype) == RTSTR) items.push_back(item);
  std::vector<char*> values;
  values.reserve(items.size());
  for (resbuf* item : items) values.push_back(item->resval.rstring);
  // Byte order, as unsigned bytes; an absent string sorts first.
  std::stable_sort(values.begin(), values.end(), [](const char* a, const char* b) {
    if (!a || !b) return !a && b;
    return std::strcmp(a, b) < 0;
  });
  for (size_t i = 0; i < items.size(); ++i) items[i]->resval.rstring = values[i];
  return list;
}

resbuf* newStringItem(int code, const char* text) {
  resbuf* item = acutNewRb(code);
  if (!item) return nullptr;
  item->resval.rstring = nullptr;
  if (text) {
    item->resval.rstring = acad__strdup(text);
    if (!item->resval.rstring) {
      acutRelRb(item);
      return nullptr;
    }
  }
  return item;
}

const char* stringOf(const resbuf* item) {
  if (!item || basicKind(item->restype) != RTSTR) return nullptr;
  return item->resval.rstring;
}

void releaseItemValue(resbuf* item, int markVoid) {
  if (!item) return;
  switch (basicKind(item->restype)) {
    case RTSTR:
      if (item->resval.rstring) acad_free(item->resval.rstring);
      break;
    case kBinaryKind:
      if (item->resval.rbinary.buf) acad_free(item->resval.rbinary.buf);
      break;
    default: break;
  }
  std::memset(&item->resval, 0, sizeof item->resval);
  if (markVoid) item->restype = RTVOID;
}

resbuf* copyItemValue(resbuf* target, const resbuf* source, int copyCode) {
  if (!target || !source || target == source) return target;
  releaseItemValue(target, 0);
  if (copyCode) target->restype = source->restype;
  switch (basicKind(source->restype)) {
    case RTSTR:
      target->resval.rstring = nullptr;
      if (source->resval.rstring) {
        target->resval.rstring = acad__strdup(source->resval.rstring);
        if (!target->resval.rstring) abortOutOfMemory();
      }
      break;
    case kBinaryKind:
      target->resval.rbinary.clen = source->resval.rbinary.clen;
      target->resval.rbinary.buf = hostCopyBytes(source->resval.rbinary.buf, source->resval.rbinary.clen);
      if (!target->resval.rbinary.buf) target->resval.rbinary.clen = 0;
      break;
    default: target->resval = source->resval; break;
  }
  return target;
}

resbuf* copyItem(const resbuf* item) {
  if (!item) return nullptr;
  resbuf* copy = acutNewRb(item->restype);
  if (!copy) return nullptr;
  // A fresh item owns nothing yet, whatever the host put in it.
  std::memset(&copy->resval, 0, sizeof copy->resval);
  copyItemValue(copy, item, 0);
  return copy;
}

void printItems(const resbuf* list, int onlyFirst) {
  int printed = 0;
  for (const resbuf* item = list; item; item = item->rbnext) {
    printOne(item);
    ++printed;
    if (onlyFirst) break;
    if (acedUsrBrk()) break;
    if (printed >= 1025) break;
  }
}

void printList(const resbuf* list) {
  report("\n");
  printItems(list, 0);
}

void freeListRing(ListRingNode** ring) {
  if (!ring || !*ring) return;
  ListRingNode* first = *ring;
  ListRingNode* node = first;
  do {
    ListRingNode* next = node->next;
    if (node->list) acutRelRb(node->list);
    delete node;
    node = next;
  } while (node && node != first);
  *ring = nullptr;
}
