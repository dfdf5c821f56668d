// Text helpers.
#include <cstring>
#include <string>

#include "util/util.h"

std::string& copyBounded(std::string& target, const char* text, size_t n) {
  if (!text) {
    target.clear();
    return target;
  }
  size_t length = ::strnlen(text, n);
  target.assign(text, length);
  return target;
}

char* copyBounded(char* target, const char* text, size_t n) {
  if (!target) return target;
  size_t length = text ? ::strnlen(text, n) : 0;
  if (length) std::memcpy(target, text, length);
  target[length] = '\0';
  return target;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

const char* endOf(const char* text) { return text + std::strlen(text); }

char* endOf(char* text) { return text + std::strlen(text); }
