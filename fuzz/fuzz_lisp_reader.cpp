// Reads arbitrary bytes as LISP text, as the console reads what is typed
// and what a loaded file holds. Whatever the bytes, each expression reads or
// the reader throws its SyntaxError; any other way out is a fault. What an
// expression prints as must read again, and print as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cad/lisp/interpreter.h"
#include "cad/lisp/reader.h"

namespace {

using cad::lisp::Interpreter;
using cad::lisp::Reader;
using cad::lisp::SyntaxError;
using cad::lisp::ValuePtr;

// The printed form of the one expression `text` holds.
std::string reprinted(const std::string& text) {
  Reader reader(text);
  ValuePtr value;
  try {
    if (!reader.next(value)) {
      std::fprintf(stderr, "a printed value reads as nothing: %s\n", text.c_str());
      std::abort();
    }
  } catch (const SyntaxError& e) {
    std::fprintf(stderr, "a printed value does not read: %s\n%s\n", e.what(), text.c_str());
    std::abort();
  }
  return Interpreter::printValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Reader reader(text, "fuzz");
  ValuePtr value;
  for (int n = 0; n < 64; ++n) {
    try {
      if (!reader.next(value)) return 0;
    } catch (const SyntaxError&) {
      return 0;
    }
    // Printing may settle a value once (a real prints with the digits the
    // host shows), then it must stay.
    const std::string settled = reprinted(Interpreter::printValue(value));
    if (reprinted(settled) != settled) {
      std::fprintf(stderr, "printed otherwise when read again: %s\n", settled.c_str());
      std::abort();
    }
  }
  return 0;
}
