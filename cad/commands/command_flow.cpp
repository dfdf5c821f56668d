/*
 * Runs commands written as coroutines and supplies the helpers they use to read words, variables
 * and drawing files. Starting a registered command runs its body to the first prompt; from there
 * each word passes from FlowCommand::take to Flow::feed, which resumes the body until it asks
 * again or ends. The prompt, the pending word and the result travel through the coroutine's
 * promise. Word helpers answer nullopt or -1 for input they refuse, leaving the message to the
 * caller, and the variable getters answer a fallback value. Echo depends on both CMDECHO and the
 * typed-input flag.
 */
#include "cad/commands/command_flow.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cad/drawing/current.h"
#include "cad/drawing/group.h"
#include "cad/session.h"

namespace cad {

// ---- Coroutine commands ---------------------------------------------------------

void Flow::promise_type::unhandled_exception() noexcept {
  // An exception leaving the body ends the command: the coroutine goes on to its final suspend
  // point, so feed sees it done and returns this result. The rethrow below is there to recover the
  // exception's type and message.
  result = CommandStep::Failed;
  try {
    throw;
  } catch (const std::exception& e) {
    complain(std::string("\n") + e.what());
  } catch (...) {
    complain("\nInternal error.");
  }
}

Flow& Flow::operator=(Flow&& o) noexcept {
  if (this != &o) {
    // Destroying the old frame runs the destructors of the locals it holds, so it must happen
    // before the handle is overwritten. Clearing the source's handle afterwards leaves one owner
    // per frame.
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Flow::~Flow() {
  if (h_) h_.destroy();
}

const std::string& Flow::prompt() const {
  static const std::string none;
  return h_ ? h_.promise().prompt : none;
}

// A finished or empty flow answers its result without resuming, because resuming a coroutine at
// its final suspend point is undefined behaviour.
CommandStep Flow::feed(const CommandWord& w) {
  if (done()) return result();
  // The promise borrows the word only while the resume lasts. Ask::await_resume copies it before
  // the body continues, so a command may keep its answer after the caller's word is gone.
  h_.promise().word = &w;
  h_.resume();
  h_.promise().word = nullptr;
  return h_.done() ? h_.promise().result : CommandStep::More;
}

// Runs at each co_await, just before control returns to registerFlow's factory or to feed. It
// copies the text into the promise, so the prompt can still be read while the command waits.
void Ask::await_suspend(Flow::Handle h) {
  promise = &h.promise();
  promise->prompt = text;
  promise->wholeLine = wholeLine;
  if (commandEcho() && !typedCommandInput()) acutPrintf("\n%s", text);
}

namespace {

std::string echoText(const CommandWord& w) {
  char buf[128];
  switch (w.type) {
    case RTREAL:
    case RTANG:
    case RTORINT: std::snprintf(buf, sizeof buf, "%g", w.real); return buf;
    case RTPOINT: std::snprintf(buf, sizeof buf, "%g,%g", w.point[0], w.point[1]); return buf;
    case RT3DPOINT: std::snprintf(buf, sizeof buf, "%g,%g,%g", w.point[0], w.point[1], w.point[2]); return buf;
    // Entity names and selection sets have no text form in wordText, so the fallback string stands
    // for them.
    default:
      // Texts and whole numbers echo as the command reads them.
      return wordText(w).value_or("<Entity name>");
  }
}

class FlowCommand : public Command {
 public:
  explicit FlowCommand(Flow f) : flow_(std::move(f)) {}
  std::string prompt() const override { return flow_.prompt(); }
  bool takesLine() const override { return flow_.takesLine(); }
  // The answer is echoed before the word is fed, so it lands after its own prompt and ahead of the
  // next prompt that the resumed body prints.
  CommandStep take(const CommandWord& word) override {
    if (commandEcho() && !typedCommandInput()) {
      const std::string t = echoText(word);
      if (!t.empty()) acutPrintf("%s", t.c_str());
    }
    return flow_.feed(word);
  }
  bool done() const { return flow_.done(); }

 private:
  Flow flow_;
};

bool gTyped = false;

}  // namespace

void registerFlow(CommandProcessor& p, const std::string& name, Flow (*body)()) {
  p.registerCommand(name, [body](CommandProcessor&) -> std::unique_ptr<Command> {
    // Calling the body already executes it up to its first prompt. If it ended without asking
    // anything, the null return tells the processor that no command stays active.
    auto c = std::make_unique<FlowCommand>(body());
    if (c->done()) return nullptr;
    return c;
  });
}

// ---- Echo ---------------------------------------------------------------------------

void setTypedCommandInput(bool typed) { gTyped = typed; }
bool typedCommandInput() { return gTyped; }

bool commandEcho() { return varShort("CMDECHO", 1) != 0; }

void inform(const std::string& text) {
  if (commandEcho()) acutPrintf("%s", text.c_str());
}

// The text goes in as an argument, not as the format, so a percent sign in a path or an exception
// message prints as it stands.
void complain(const std::string& text) { acutPrintf("%s", text.c_str()); }

void invalidKeyword() { complain("\nInvalid option keyword."); }
void invalidPoint() { complain("\nInvalid point."); }
void requiresNumber() { complain("\nRequires numeric value."); }

// ---- Words ------------------------------------------------------------------------------

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::optional<double> parseReal(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole trimmed text must be a number: "2.5" passes, while "2.5x" stops strtod early and is
  // refused. The finite check turns away "inf", "nan" and overflowing input such as "1e999".
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool isEnter(const CommandWord& w) { return w.type == RTSTR && (w.text.empty() || w.text == "\n"); }

std::optional<std::string> wordText(const CommandWord& w) {
  switch (w.type) {
    case RTSTR: return w.text == "\n" ? std::string() : w.text;
    case RTSHORT:
    case RTLONG: return std::to_string(w.integer);
    case RTREAL:
    case RTANG:
    case RTORINT: {
      char buf[64];
      // Sixteen significant digits keep 0.1 as "0.1"; seventeen would show 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.16g", w.real);
      return std::string(buf);
    }
    default: return std::nullopt;
  }
}

std::optional<double> wordReal(const CommandWord& w) {
  switch (w.type) {
    case RTSHORT:
    case RTLONG: return static_cast<double>(w.integer);
    case RTREAL:
    case RTANG:
    case RTORINT: return std::isfinite(w.real) ? std::optional<double>(w.real) : std::nullopt;
    case RTSTR: return parseReal(w.text);
    default: return std::nullopt;
  }
}

std::optional<int> wordInteger(const CommandWord& w) {
  if (w.type == RTSHORT || w.type == RTLONG) return w.integer;
  const auto r = wordReal(w);
  // Text and reals count when they hold a whole number: "2.0" gives 2, "2.5" gives nullopt. The
  // range test comes before the cast, which would be undefined for a value outside int.
  if (!r || std::floor(*r) != *r || std::fabs(*r) > 2147483647.0) return std::nullopt;
  return static_cast<int>(*r);
}

std::optional<Point3> wordPoint(const CommandWord& w) {
  if (w.type == RTPOINT || w.type == RT3DPOINT) return w.point;
  if (w.type != RTSTR) return std::nullopt;
  Point3 p{0.0, 0.0, 0.0};
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
      const size_t e = w.text.find(',', b);
      out.push_back(w.text.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + 1;
    }
    return out;
  }();
  // Two parts leave z at 0, so "1,2" becomes (1, 2, 0). An empty part, as in "1,,3", is refused by
  // parseReal.
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto v = parseReal(parts[i]);
    if (!v) return std::nullopt;
    p[i] = *v;
  }
  return p;
}

std::optional<double> wordAngle(const CommandWord& w) {
  // RTANG is radians whatever AUNITS says, so it is converted before the variable is consulted. In
  // the switch below, 100 grads times 0.9 gives 90 degrees.
  if (w.type == RTANG) return w.real * 180.0 / M_PI;
  const auto v = wordReal(w);
  if (!v) return std::nullopt;
  switch (varShort("AUNITS", 0)) {
    case 3: return *v * 180.0 / M_PI;
    case 2: return *v * 0.9;
    default: return *v;
  }
}

// The first keyword that fits wins, so the order of the list decides between overlapping ones.
// Blank text or a lone "_" matches nothing.
int matchKeyword(const std::string& text, const std::vector<std::string>& keywords) {
  std::string in = upperAscii(trim(text));
  if (!in.empty() && in[0] == '_') in.erase(0, 1);
  if (in.empty()) return -1;
  for (size_t i = 0; i < keywords.size(); ++i) {
    const std::string& k = keywords[i];
    const std::string full = upperAscii(k);
    std::string abbrev;
    size_t lastCapital = 0;
    for (size_t j = 0; j < k.size(); ++j)
      if (!std::islower(static_cast<unsigned char>(k[j]))) {
        abbrev += k[j];
        lastCapital = j;
      }
    if (in == full || in == abbrev) return static_cast<int>(i);
    // A longer prefix must reach the last capital. For "LOck" that is index 1, so "LOC" matches
    // and "L" does not; for "eXit", "EX" matches here and "X" matched above as the abbreviation.
    if (in.size() > lastCapital && in.size() <= full.size() && full.compare(0, in.size(), in) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int matchKeyword(const CommandWord& w, const std::vector<std::string>& keywords) {
  if (w.type != RTSTR) return -1;
  return matchKeyword(w.text, keywords);
}

std::optional<bool> wordYesNo(const CommandWord& w, bool def) {
  if (isEnter(w)) return def;
  const int k = matchKeyword(w, {"Yes", "No"});
  if (k < 0) return std::nullopt;
  return k == 0;
}

std::optional<CommandStep> unlessYes(const CommandWord& w, bool def) {
  const auto yes = wordYesNo(w, def);
  if (!yes) {
    invalidKeyword();
    return CommandStep::Failed;
  }
  if (!*yes) return CommandStep::Done;
  return std::nullopt;
}

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t b = 0;
  for (;;) {
    const size_t e = text.find(',', b);
    std::string n = trim(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (!n.empty()) out.push_back(n);
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

std::string withoutUnderscore(const std::string& text) {
  return !text.empty() && text[0] == '_' ? text.substr(1) : text;
}

// ---- Variables ------------------------------------------------------------------------

int16_t varShort(const char* name, int16_t fallback) {
  resbuf rb{};
  if (acedGetVar(name, &rb) != RTNORM) return fallback;
  if (rb.restype == RTSHORT) return rb.resval.rint;
  // acedGetVar allocates string values and the caller must release them, even when the type is not
  // the one wanted.
  if (rb.restype == RTSTR) acad_free(rb.resval.rstring);
  return fallback;
}

double varReal(const char* name, double fallback) {
  resbuf rb{};
  if (acedGetVar(name, &rb) != RTNORM) return fallback;
  if (rb.restype == RTREAL) return rb.resval.rreal;
  if (rb.restype == RTSHORT) return rb.resval.rint;
  if (rb.restype == RTSTR) acad_free(rb.resval.rstring);
  return fallback;
}

Point3 varPoint(const char* name) {
  resbuf rb{};
  if (acedGetVar(name, &rb) != RTNORM) return {0.0, 0.0, 0.0};
  if (rb.restype == RTPOINT || rb.restype == RT3DPOINT)
    return {rb.resval.rpoint[0], rb.resval.rpoint[1], rb.restype == RT3DPOINT ? rb.resval.rpoint[2] : 0.0};
  if (rb.restype == RTSTR) acad_free(rb.resval.rstring);
  return {0.0, 0.0, 0.0};
}

std::string varText(const char* name) {
  resbuf rb{};
  if (acedGetVar(name, &rb) != RTNORM) return "";
  if (rb.restype != RTSTR) return "";
  // The copy is taken before the buffer is released.
  std::string s = rb.resval.rstring ? rb.resval.rstring : "";
  acad_free(rb.resval.rstring);
  return s;
}

void putVar(const char* name, VariableValue value) {
  // Writes straight into the drawing's variable table and marks the drawing modified, bypassing
  // the checks acedSetVar makes.
  Drawing& d = drawingNow();
  d.variables()[name] = std::move(value);
  d.setModified(true);
}

int setVarText(const char* name, const std::string& value) {
  resbuf rb{};
  rb.restype = RTSTR;
  // The resbuf field is a non-const pointer, hence the cast; the buffer still belongs to the
  // caller's string and must not be freed through rb.
  rb.resval.rstring = const_cast<char*>(value.c_str());
  return acedSetVar(name, &rb);
}

// ---- Drawings --------------------------------------------------------------------------

Drawing& drawingNow() { return currentDrawing(); }

// The fallbacks 1 and 2 each make the test false, so a variable that cannot be read means model
// space.
bool inPaperSpace() { return varShort("TILEMODE", 1) == 0 && varShort("CVPORT", 2) == 1; }

int currentSpace(Drawing& d) { return inPaperSpace() ? d.paperSpace() : d.modelSpace(); }

std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool hasExtension(const std::string& path) {
  const std::string p = slashes(path);
  const size_t slash = p.rfind('/');
  const size_t dot = p.rfind('.');
  // The dot must follow the last separator and have something after it: "a.b/c" and "plan." have
  // no extension.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < p.size();
}

std::string bareName(const std::string& path) {
  std::string p = slashes(path);
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) p.erase(0, slash + 1);
  // Handles a drive prefix with no separator, as in "C:plan.dwg".
  if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
  const size_t dot = p.rfind('.');
  // Only the last extension goes, so "plan.v2.dwg" gives "plan.v2"; a name that starts with its
  // only dot is kept whole.
  if (dot != std::string::npos && dot > 0) p.erase(dot);
  return p;
}

std::optional<std::string> findWithExtensions(const std::string& name, const std::vector<std::string>& extensions) {
  if (name.empty()) return std::nullopt;
  Session& s = Session::active();
  if (hasExtension(name)) return s.findFile(name);
  // Extensions are tried in the order given, so earlier ones take precedence, and the name exactly
  // as written comes last.
  for (const std::string& e : extensions)
    if (auto f = s.findFile(name + e)) return f;
  return s.findFile(name);
}

std::unique_ptr<Drawing> readDrawingFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    complain("\nCannot open drawing file \"" + path + "\".");
    return nullptr;
  }
  char head[6] = {};
  // A file shorter than six bytes fails the count test below and goes on to the DXF reader, which
  // judges it.
  in.read(head, sizeof head);
  // A binary drawing starts with its release code ("AC1015").
  if (in.gcount() == 6 && head[0] == 'A' && head[1] == 'C' && std::isdigit(static_cast<unsigned char>(head[2])) &&
      std::isdigit(static_cast<unsigned char>(head[3])) && std::isdigit(static_cast<unsigned char>(head[4])) &&
      std::isdigit(static_cast<unsigned char>(head[5]))) {
    complain("\n" + path + " is a binary DWG drawing; this host reads and writes DXF drawings only.");
    return nullptr;
  }
  try {
    // Only DrawingFileError becomes a message here; another exception type passes on to the
    // caller.
    return Drawing::readDxf(path);
  } catch (const DrawingFileError& e) {
    complain(std::string("\nInvalid drawing file: ") + e.what());
  }
  return nullptr;
}

bool writeDrawingFile(const Drawing& d, const std::string& path) {
  try {
    d.writeDxf(path);
    return true;
  } catch (const DrawingFileError& e) {
    complain(std::string("\nCannot write drawing file: ") + e.what());
  } catch (const std::exception& e) {
    complain(std::string("\nCannot write drawing file ") + path + ": " + e.what());
  }
  return false;
}

}  // namespace cad
