// Files from LISP: open and close, lines and characters read and written,
// and the look-ups findfile and getenv.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "cad/drawing/characters.h"
#include "cad/lisp/internal.h"
#include "cad/lisp/interpreter.h"

namespace cad::lisp {

namespace {

using Args = std::vector<ValuePtr>;
using I = Interpreter;

// The stream of a file argument that is open for reading or for writing.
FileStream& openStream(const ValuePtr& v, bool writing) {
  if (!v || v->type() != Type::File || !v->stream().file || v->stream().writing != writing)
    I::badArgument("streamp", v);
  return v->stream();
}

// The next byte of a file being read, EOF at its end.
int nextByte(FileStream& s) {
  if (s.ahead.empty()) return std::fgetc(s.file.get());
  const int c = static_cast<unsigned char>(s.ahead.front());
  s.ahead.erase(0, 1);
  return c;
}

}  // namespace

void writeOut(Interpreter& in, const ValuePtr& stream, std::string_view text) {
  if (isNil(stream)) {
    in.write(text);
    return;
  }
  std::FILE* f = openStream(stream, true).file.get();
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
    I::fail("cannot write to file " + Interpreter::printValue(stream));
}

std::string Interpreter::findFile(const std::string& name) const {
  if (findFile_) return findFile_(name);
  return std::ifstream(name, std::ios::binary) ? name : std::string();
}

void installFileFunctions(Interpreter& in) {
  // (open NAME MODE): MODE "r" reads, "w" writes anew, "a" appends; nil
  // when the file cannot be opened.
  def(in, "open", 2, 2, [](Interpreter&, const Args& a) -> ValuePtr {
    const std::string& name = I::stringArg(a[0]);
    const std::string& mode = I::stringArg(a[1]);
    const char* how = mode == "r" || mode == "R"   ? "rb"
                      : mode == "w" || mode == "W" ? "wb"
                      : mode == "a" || mode == "A" ? "ab"
                                                   : nullptr;
    if (how == nullptr) I::fail("bad argument value: " + Interpreter::printValue(a[1]));
    auto stream = std::make_shared<FileStream>();
    stream->name = name;
    stream->writing = how[0] != 'r';
    stream->file.reset(std::fopen(name.c_str(), how));
    if (!stream->file) return Value::nil();
    return Value::file(std::move(stream));
  });
  def(in, "close", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    if (!a[0] || a[0]->type() != Type::File || !a[0]->stream().file) I::badArgument("streamp", a[0]);
    FileStream& s = a[0]->stream();
    // A write that did not reach the disk fails here, where it can be told.
    const bool written = std::fclose(s.file.release()) == 0;
    if (!written && s.writing) I::fail("cannot write to file " + Interpreter::printValue(a[0]));
    return Value::nil();
  });
  // (read-line FILE): the next line without its line end, nil at the end.
  def(in, "read-line", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    FileStream& s = openStream(a[0], false);
    std::string line;
    int c;
    while ((c = nextByte(s)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) return Value::nil();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Value::string(std::move(line));
  });
  // (read-char FILE): the code of the next character (10 for a line end,
  // also where the file has CR LF), nil at the end.
  def(in, "read-char", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    FileStream& s = openStream(a[0], false);
    const int c = nextByte(s);
    if (c == EOF) return Value::nil();
    std::string bytes(1, static_cast<char>(c));
    if (c == '\r') {
      const int next = nextByte(s);
      if (next == '\n') return Value::integer('\n');
      if (next != EOF) s.ahead.insert(0, 1, static_cast<char>(next));
      return Value::integer('\r');
    }
    // The rest of a UTF-8 sequence belongs to the same character.
    const size_t want = sequenceLength(static_cast<uint8_t>(c));
    while (bytes.size() < want) {
      const int next = nextByte(s);
      if (next == EOF) break;
      bytes += static_cast<char>(next);
      if ((next & 0xC0) != 0x80) break;
    }
    size_t at = 0;
    const uint32_t cp = nextCharacter(bytes, at);
    // What does not belong to this character comes next.
    s.ahead.insert(0, bytes.substr(at));
    return Value::integer(characterCode(cp));
  });
  def(in, "write-line", 1, 2, [](Interpreter& i, const Args& a) -> ValuePtr {
    const std::string& text = I::stringArg(a[0]);
    writeOut(i, a.size() > 1 ? a[1] : Value::nil(), text + "\n");
    return a[0];
  });
  // (write-char CODE [FILE]): the character as chr makes it.
  def(in, "write-char", 1, 2, [](Interpreter& i, const Args& a) -> ValuePtr {
    const int32_t code = I::intArg(a[0]);
    std::string out;
    if (!appendCodeCharacter(out, code)) I::fail("bad argument value: " + std::to_string(code));
    writeOut(i, a.size() > 1 ? a[1] : Value::nil(), out);
    return a[0];
  });
  // (findfile NAME): the file's path as found on the support path, or nil.
  def(in, "findfile", 1, 1, [](Interpreter& i, const Args& a) -> ValuePtr {
    const std::string path = i.findFile(I::stringArg(a[0]));
    return path.empty() ? Value::nil() : Value::string(path);
  });
  def(in, "getenv", 1, 1, [](Interpreter&, const Args& a) -> ValuePtr {
    const char* v = std::getenv(I::stringArg(a[0]).c_str());
    return v ? Value::string(v) : Value::nil();
  });
}

}  // namespace cad::lisp
