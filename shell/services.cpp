#include "shell/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

resbuf* gPrevious = nullptr;  // predecessor remembered by the tracking searches

}  // namespace

// ---- System variables ----------------------------------------------------------

int16_t getVarShort(const char* name) {
  resbuf value{};
  if (acedGetVar(name, &value) != RTNORM) return 0;
  switch (value.restype) {
    case RTSTR:
      // Not a number; the string is ours to release.
      acad_free(value.resval.rstring);
      return 0;
    case RTLONG: return static_cast<int16_t>(value.resval.rlong);
    case RTREAL:
    case RTANG: {
      const double r = value.resval.rreal;
      return (r >= INT16_MIN && r <= INT16_MAX) ? static_cast<int16_t>(r) : 0;
    }
    default: return value.resval.rint;
  }
}

int16_t setVarShort(const char* name, int16_t value) {
  const int16_t previous = getVarShort(name);
  if (previous != value) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.rint = value;
    acedSetVar(name, &rb);
  }
  return previous;
}

std::optional<std::string> getVarString(const char* name) {
  resbuf value{};
  if (acedGetVar(name, &value) != RTNORM || value.restype != RTSTR) return std::nullopt;
  if (value.resval.rstring == nullptr) return std::nullopt;
  std::string text(value.resval.rstring);
  acad_free(value.resval.rstring);
  return text;
}

int setVarString(const char* name, const std::string& text) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.rstring = const_cast<char*>(text.c_str());  // the host only reads it
  return acedSetVar(name, &rb);
}

// ---- Paths ------------------------------------------------------------------------

PathParts splitPath(const char* path) {
  if (path == nullptr) return {};
  return splitPath(std::string_view(path));
}

PathParts splitPath(std::string_view path) {
  PathParts parts;
  std::string copy(path);
  toBackslashes(copy);
  const std::size_t slash = copy.rfind('\\');
  const std::size_t dot = copy.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    // The whole extension, however long: a path is never cut.
    parts.extension = copy.substr(dot + 1);
    copy.resize(dot);
  }
  std::size_t separator = slash;
  if (separator == std::string::npos) separator = copy.rfind(':');
  std::string name;
  if (separator != std::string::npos) {
    parts.directory = copy.substr(0, separator + 1);
    name = copy.substr(separator + 1);
  } else {
    name = copy;
  }
  if (!name.empty()) parts.name = std::move(name);
  return parts;
}

std::string& makePath(std::string& target, const char* dir, const char* name, const char* ext, bool force) {
  const PathParts have = splitPath(std::string_view(target));
  std::string result;

  if (dir != nullptr && (!have.directory || force)) {
    std::string d(dir);
    addTrailingSlash(d);
    result += d;
  } else if (have.directory) {
    result += *have.directory;
  }

  // The target's name comes without its extension already, and dots inside
  // it belong to the name ("plan.rev2.dwg" is "plan.rev2" + "dwg"). Only a
  // name argument may still carry an extension, which ext replaces.
  auto fromArgument = [&] {
    std::string n(name);
    const std::size_t dot = n.rfind('.');
    if (dot != std::string::npos) n.resize(dot);
    return n;
  };
  if (name != nullptr && (!have.name || force)) {
    result += fromArgument();
  } else if (have.name && !have.name->empty()) {
    result += *have.name;
  } else if (name != nullptr) {
    result += fromArgument();
  }

  if (ext != nullptr && (!have.extension || force)) {
    if (ext[0] != '.') result += '.';
    result += ext;
  } else if (have.extension) {
    result += '.';
    result += *have.extension;
  }

  toBackslashes(result);
  target = std::move(result);
  return target;
}

std::string& composePath(std::string& target, std::string_view path, unsigned parts) {
  const PathParts have = splitPath(path);
  std::string result;
  if ((parts & kPathDirectory) && have.directory) result += *have.directory;
  if ((parts & kPathName) && have.name) result += *have.name;
  if ((parts & kPathExtension) && have.extension) {
    result += '.';
    result += *have.extension;
  }
  toBackslashes(result);
  target = std::move(result);
  return target;
}

void toBackslashes(std::string& text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
}

void addTrailingSlash(std::string& text) {
  if (text.empty()) return;
  const char last = text.back();
  if (last == '\\' || last == '/' || last == ':') return;
  text += '\\';
}

bool hasExtension(std::string_view path) { return splitPath(path).extension.has_value(); }

bool hasExtension(std::string_view path, std::string_view ext) {
  const std::optional<std::string> have = splitPath(path).extension;
  return have && equalsNoCase(*have, ext);
}

// ---- Names ------------------------------------------------------------------------

void upperCaseName(std::string& text) {
  for (char& c : text) c = upperCaseByte(c);
}

bool argumentTooLong(const char* text) { return text != nullptr && std::strlen(text) > kMaxArgumentLength; }

char upperCaseByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperCaseByte(a[i]) != upperCaseByte(b[i])) return false;
  return true;
}

// ---- Memory -----------------------------------------------------------------------

void* allocBlock(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* allocZeroed(std::size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

char* dupString(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void freeBlock(void* block) { std::free(block); }

char* hostDupString(const char* text) {
  if (text == nullptr) return nullptr;
  return acad__strdup(text);
}

void* hostAlloc(std::size_t size) { return acad_malloc(size); }

void hostFree(void* block) {
  if (block != nullptr) acad_free(block);
}

char* replaceHostString(char** slot, const char* text) {
  if (slot == nullptr || text == nullptr) return nullptr;
  char* copy = hostDupString(text);
  if (copy == nullptr) return nullptr;  // keep the old string rather than lose it
  hostFree(*slot);
  *slot = copy;
  return copy;
}

void abortOutOfMemory() {
  acrx_abort("\nVEKMAR: out of memory.");
  std::abort();  // the host's abort does not return; make sure of it
}

// ---- resbuf chains ------------------------------------------------------------------

resbuf* listLast(resbuf* list) {
  if (list == nullptr) return nullptr;
  while (list->rbnext != nullptr) list = list->rbnext;
  return list;
}

resbuf* listFindType(resbuf* list, int type) {
  resbuf* before = nullptr;
  for (resbuf* node = list; node != nullptr; node = node->rbnext) {
    if (node->restype == type) {
      gPrevious = before;
      return node;
    }
    before = node;
  }
  gPrevious = nullptr;
  return nullptr;
}

resbuf* listFindTypeQuiet(resbuf* list, int type) {
  for (resbuf* node = list; node != nullptr; node = node->rbnext) {
    if (node->restype == type) return node;
  }
  return nullptr;
}

resbuf* listLastTracked(resbuf* list) {
  resbuf* before = nullptr;
  resbuf* node = list;
  if (node != nullptr) {
    while (node->rbnext != nullptr) {
      before = node;
      node = node->rbnext;
    }
  }
  gPrevious = before;
  return node;
}

resbuf* listPrevious() { return gPrevious; }

void rememberPrevious(resbuf* node) { gPrevious = node; }

resbuf* listAppend(resbuf** target, resbuf** source) {
  if (target == nullptr || source == nullptr) return nullptr;
  resbuf* chain = *source;
  if (*target == nullptr) {
    *target = chain;
  } else {
    listLast(*target)->rbnext = chain;
  }
  *source = nullptr;
  return chain;
}

resbuf* listAppendReal(resbuf** target, double value, int type) {
  if (target == nullptr) return nullptr;
  resbuf* node = acutNewRb(RTREAL);
  if (node == nullptr) return nullptr;
  node->restype = static_cast<short>(type);
  node->resval.rreal = value;
  resbuf* chain = node;
  listAppend(target, &chain);
  return node;
}

// ---- Messages ------------------------------------------------------------------------

namespace {

ReportSink gReportSink = nullptr;
void* gReportContext = nullptr;

}  // namespace

void setReportSink(ReportSink sink, void* context) {
  gReportSink = sink;
  gReportContext = sink != nullptr ? context : nullptr;
}

void report(const char* format, ...) {
  // Formatted once into a buffer on the stack, which holds nearly every
  // message; only a longer one is formatted again into one its size.
  char line[512];
  std::string longer;
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  const char* text = line;
  if (n >= static_cast<int>(sizeof line)) {
    longer.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, ap);
    text = longer.c_str();
  }
  va_end(ap);
  if (n <= 0) return;
  if (gReportSink != nullptr) {
    gReportSink(gReportContext, text);
  } else {
    // As one string, so that a '%' in the formatted text stays as it is.
    acutPrintf("%s", text);
  }
}
