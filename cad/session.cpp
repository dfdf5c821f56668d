#include "cad/session.h"
#include "cad/drawing/group.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cad/api/system_variables.h"
#include "cad/commands/host_commands.h"
#include "cad/drawing/current.h"

namespace cad {

namespace {

// There is always a current drawing (the holder makes an empty one).
Drawing* drawingNow() { return &currentDrawing(); }

Session* gActive = nullptr;
volatile std::sig_atomic_t gBreak = 0;

std::string upper(std::string_view s) { return upperAscii(std::string(s)); }

bool sameName(std::string_view a, std::string_view b) { return a.size() == b.size() && upper(a) == upper(b); }

std::string withSlash(std::string folder) {
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string currentFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string("./") : withSlash(p.string());
}

// The error text as the host shows it on one line after "; error: ".
std::string errorText(std::string text) {
  size_t b = 0;
  while (b < text.size() && (text[b] == '\n' || text[b] == '\r')) ++b;
  size_t e = text.size();
  while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

// The current color as the host shows it ("BYLAYER", "BYBLOCK", "1") from
// the color number a drawing file keeps.
std::string colorText(int32_t color) {
  if (color == 256) return "BYLAYER";
  if (color == 0) return "BYBLOCK";
  return std::to_string(color);
}

// The color number for a CECOLOR text; nullopt for a text that names none.
std::optional<int16_t> colorNumber(const std::string& text) {
  static const char* const kNames[] = {"BYBLOCK", "RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE"};
  for (int i = 0; i < 8; ++i)
    if (sameName(text, kNames[i])) return static_cast<int16_t>(i);
  if (sameName(text, "BYLAYER")) return 256;
  if (text.empty() || text.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 255) return std::nullopt;
  return static_cast<int16_t>(n);
}

}  // namespace

// ---- Life ------------------------------------------------------------------------

Session::Session() : previous_(gActive) {
  gActive = this;
  registerHostCommands(commands_);
  ensureDrawingNamed();
}

Session::~Session() {
  try {
    unloadPlugin();
  } catch (...) {}
  gActive = previous_;
}

Session& Session::active() {
  if (!gActive) {
    static Session fallback;
    return fallback;
  }
  return *gActive;
}

// ---- Output and input -----------------------------------------------------------

void Session::print(std::string_view text) {
  if (output_) {
    output_(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::optional<std::string> Session::readInput(const std::string& prompt) {
  if (input_) return input_(prompt);
  print(prompt);
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> Session::takePendingInput() {
  auto v = std::move(pendingInput_);
  pendingInput_.reset();
  return v;
}

void Session::requestBreak() noexcept { gBreak = 1; }

bool Session::takeBreak() noexcept {
  if (!gBreak) return false;
  gBreak = 0;
  return true;
}

bool Session::breakRequested() noexcept { return gBreak != 0; }

// ---- Plug-in ----------------------------------------------------------------------

void Session::loadPlugin(Plugin plugin) {
  unloadPlugin();
  ensureDrawingNamed();
  plugin_ = std::move(plugin);
  plugin_.send(kHostMsgInitApp, &appPacket_);
  drawingLoaded();
}

void Session::unloadPlugin() {
  if (!plugin_) return;
  drawingUnloading();
  plugin_.send(kHostMsgUnloadApp, &appPacket_);
  plugin_ = Plugin();
  definitions_.clear();
  definitionsChanged();
}

std::string Session::releaseText() const {
  if (!releaseOverride_.empty()) {
    std::string r = releaseOverride_;
    if (r.find('.') == std::string::npos) r += ".0";
    return r;
  }
  const int release = plugin_ ? plugin_.release() : 0;
  return std::to_string(release > 0 ? release : 15) + ".0";
}

void Session::drawingLoaded() {
  if (plugin_) plugin_.send(kHostMsgLoadDwg, &appPacket_);
}

void Session::drawingUnloading() {
  if (plugin_) plugin_.send(kHostMsgUnloadDwg, &appPacket_);
  if (Drawing* d = drawingNow()) definitions_.erase(d->id());
  definitionsChanged();
}

// ---- Drawings -----------------------------------------------------------------------

void Session::ensureDrawingNamed() {
  if (drawingName_.empty()) {
    drawingName_ = "Drawing" + std::to_string(++untitledCount_) + ".dwg";
    drawingFolder_ = currentFolder();
    drawingTitled_ = false;
  }
}

void Session::newDrawing(const std::string& folder) {
  auto fresh = std::make_unique<Drawing>();
  if (plugin_) drawingUnloading();
  setCurrentDrawing(std::move(fresh));
  drawingName_ = "Drawing" + std::to_string(++untitledCount_) + ".dwg";
  drawingFolder_ = withSlash(folder);
  drawingTitled_ = false;
  drawingLoaded();
}

void Session::openDrawing(const std::string& path) {
  openDrawing(Drawing::readDxf(path), path);  // throws before anything changes
}

void Session::openDrawing(std::unique_ptr<Drawing> d, const std::string& path) {
  if (plugin_) drawingUnloading();
  setCurrentDrawing(std::move(d));
  setDrawingPath(path);
  drawingLoaded();
}

void Session::setDrawingPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  drawingName_ = p.filename().string();
  drawingFolder_ = withSlash(p.parent_path().string());
  drawingTitled_ = true;
}

Drawing* Session::drawing() const { return drawingNow(); }

// ---- Definitions -----------------------------------------------------------------------

std::vector<Session::Definition>* Session::definitionsOfCurrent() {
  Drawing* d = drawingNow();
  return d ? &definitions_[d->id()] : nullptr;
}

const std::vector<Session::Definition>* Session::definitionsOfCurrent() const {
  Drawing* d = drawingNow();
  if (!d) return nullptr;
  auto it = definitions_.find(d->id());
  return it == definitions_.end() ? nullptr : &it->second;
}

void Session::definitionsChanged() {
  if (definitionsListener_) definitionsListener_();
}

bool Session::defineFunction(std::string_view name, int code) {
  auto* defs = definitionsOfCurrent();
  if (!defs || name.empty() || code < 0 || code > INT16_MAX) return false;
  // A name is an identifier of LISP: no blanks, no parentheses, no quotes.
  for (char c : name)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '"' || c == '\'' || c == ';')
      return false;
  auto it = std::find_if(defs->begin(), defs->end(), [&](const Definition& d) { return sameName(d.name, name); });
  if (it != defs->end())
    it->code = code;  // defining a name again replaces its code
  else
    defs->push_back({std::string(name), code});
  definitionsChanged();
  return true;
}

bool Session::undefineFunction(std::string_view name, int code) {
  auto* defs = definitionsOfCurrent();
  if (!defs) return false;
  auto it = std::find_if(defs->begin(), defs->end(),
                         [&](const Definition& d) { return sameName(d.name, name) && d.code == code; });
  if (it == defs->end()) return false;
  defs->erase(it);
  definitionsChanged();
  return true;
}

std::optional<int> Session::functionCode(std::string_view name) const {
  const auto* defs = definitionsOfCurrent();
  if (!defs) return std::nullopt;
  for (const Definition& d : *defs)
    if (sameName(d.name, name)) return d.code;
  return std::nullopt;
}

std::vector<std::string> Session::definedNames() const {
  std::vector<std::string> names;
  if (const auto* defs = definitionsOfCurrent())
    for (const Definition& d : *defs) names.push_back(d.name);
  return names;
}

// ---- Calls --------------------------------------------------------------------------------

CallOutcome Session::call(std::string_view name, const resbuf* args) {
  const auto code = functionCode(name);
  if (!code) {
    CallOutcome o;
    o.ok = false;
    o.error = "no function definition: " + upper(name);
    return o;
  }
  return callCode(*code, args);
}

CallOutcome Session::callCode(int code, const resbuf* args) {
  if (!plugin_) {
    CallOutcome o;
    o.ok = false;
    o.error = "no plug-in loaded";
    return o;
  }
  auto frame = std::make_unique<Frame>();
  frame->code = code;
  // The plug-in may change the argument chain it is given (it upper-cases
  // names in place): it gets a copy of its own.
  frame->argsCopy = copyChain(args);
  Frame* f = frame.get();
  frames_.push_back(std::move(frame));
  // The handler's answer reaches the host in two ways: an acdbFail text, or a
  // plug-in that answers the invoke message with the handler's RTERROR.
  const int answer = plugin_.send(kHostMsgInvoke, &appPacket_);
  CallOutcome outcome = std::move(f->outcome);
  if (answer == RTERROR && !f->failed) {
    f->failed = true;
    outcome.error = "error in external function";
  }
  if (f->failed) {
    outcome.ok = false;
    outcome.result.reset();
    outcome.isVoid = false;
  }
  frames_.pop_back();
  return outcome;
}

int Session::currentFunctionCode() const { return frames_.empty() ? -1 : frames_.back()->code; }

resbuf* Session::currentArgs() const { return frames_.empty() ? nullptr : frames_.back()->argsCopy.get(); }

void Session::setResult(ResbufChain chain, bool isVoid) {
  if (frames_.empty()) return;
  CallOutcome& o = frames_.back()->outcome;
  o.result = std::move(chain);
  o.isVoid = isVoid;
}

void Session::setFailText(std::string text) {
  if (frames_.empty()) {
    print("\n; error: " + errorText(std::move(text)) + "\n");
    return;
  }
  frames_.back()->failed = true;
  frames_.back()->outcome.error = errorText(std::move(text));
}

// ---- System variables ------------------------------------------------------------------------

int Session::getVar(std::string_view name, resbuf* out) const {
  const VariableSpec* spec = findVariable(name);
  if (!spec) {
    out->restype = RTNONE;
    return RTERROR;
  }
  VariableValue value = spec->defaultValue;
  switch (spec->scope) {
    case VariableScope::Session: {
      auto it = sessionVariables_.find(spec->name);
      if (it != sessionVariables_.end()) value = it->second;
      break;
    }
    case VariableScope::Drawing:
      if (Drawing* d = drawingNow()) {
        auto it = d->variables().find(spec->name);
        if (it != d->variables().end()) value = it->second;
      }
      // A drawing file keeps the current color as a number.
      if (spec->name == "CECOLOR") {
        if (auto* c = std::get_if<int16_t>(&value)) value = colorText(*c);
        if (auto* c = std::get_if<int32_t>(&value)) value = colorText(*c);
      }
      break;
    case VariableScope::Computed: {
      const std::string& n = spec->name;
      Drawing* d = drawingNow();
      if (n == "ACADVER")
        value = releaseText();
      else if (n == "DWGNAME")
        value = drawingName_;
      else if (n == "DWGPREFIX")
        value = drawingFolder_;
      else if (n == "DWGTITLED")
        value = int16_t(drawingTitled_ ? 1 : 0);
      else if (n == "DBMOD")
        value = int16_t(d && d->modified() ? 1 : 0);
      else if (n == "CMDACTIVE")
        value = int16_t(commands_.active() ? 1 : 0);
      else if (n == "ACADPREFIX") {
        std::string joined;
        for (const std::string& s : support_) joined += withSlash(s) + ";";
        value = joined;
      } else if (n == "TEMPPREFIX") {
        const char* t = std::getenv("TMPDIR");
        value = withSlash(t && *t ? t : "/tmp");
      } else if (n == "LOGINNAME") {
        const char* u = std::getenv("USER");
        value = std::string(u ? u : "");
      }
      break;
    }
  }
  valueToResbuf(*spec, value, out);
  if (out->restype == RTSTR && !out->resval.rstring) return RTERROR;
  return RTNORM;
}

int Session::setVar(std::string_view name, const resbuf& in) {
  const VariableSpec* spec = findVariable(name);
  if (!spec) return RTERROR;
  if (spec->readOnly) return RTREJ;
  std::optional<VariableValue> value = valueFromResbuf(*spec, in);
  if (!value) return RTREJ;
  if (spec->scope == VariableScope::Session) {
    sessionVariables_[spec->name] = std::move(*value);
    return RTNORM;
  }
  // The current layer, linetype and text style must name an entry of their
  // table, as the host will not make a name current that the drawing lacks.
  static const struct {
    const char* variable;
    const char* table;
  } kNamed[] = {{"CLAYER", "LAYER"}, {"CELTYPE", "LTYPE"}, {"TEXTSTYLE", "STYLE"}};
  for (const auto& named : kNamed) {
    if (spec->name != named.variable) continue;
    const std::string& entry = std::get<std::string>(*value);
    if (spec->name == "CELTYPE" && (sameName(entry, "BYLAYER") || sameName(entry, "BYBLOCK"))) break;
    resbuf* found = acdbTblSearch(named.table, entry.c_str(), 0);
    if (!found) return RTREJ;
    acutRelRb(found);
  }
  if (spec->name == "CECOLOR") {
    const auto color = colorNumber(std::get<std::string>(*value));
    if (!color) return RTREJ;
    value = *color;
  }
  Drawing* d = drawingNow();
  if (!d) return RTERROR;
  d->variables()[spec->name] = std::move(*value);
  d->setModified(true);
  return RTNORM;
}

// ---- Files ---------------------------------------------------------------------------------

namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Finds `rel` (components separated by "/") below `base`, each component in
// any letter case; an exact match wins.
std::optional<std::filesystem::path> findBelow(const std::filesystem::path& base, const std::vector<std::string>& parts,
                                               bool wantFile = true) {
  namespace fs = std::filesystem;
  fs::path cur = base;
  std::error_code ec;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == "." || part == "..") {
      cur /= part;
      continue;
    }
    fs::path exact = cur / part;
    if (fs::exists(exact, ec)) {
      cur = exact;
    } else {
      std::optional<fs::path> found;
      std::string best;
      for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (equalNoCase(n, part) && (!found || n < best)) {
          found = it->path();
          best = n;
        }
      }
      if (!found) return std::nullopt;
      cur = *found;
    }
    if (!last && !fs::is_directory(cur, ec)) return std::nullopt;
  }
  if (fs::is_directory(cur, ec) == wantFile) return std::nullopt;
  return cur;
}

std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t b = 0; b <= path.size();) {
    size_t e = path.find('/', b);
    if (e == std::string::npos) e = path.size();
    if (e > b) parts.push_back(path.substr(b, e - b));
    b = e + 1;
  }
  return parts;
}

// A folder of the search path, found whatever the letter case of its parts.
std::optional<std::filesystem::path> findFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return fs::path(folder);
  const fs::path base = !folder.empty() && folder[0] == '/' ? fs::path("/") : fs::path(".");
  return findBelow(base, pathParts(folder), false);
}

}  // namespace

std::optional<std::string> Session::findFile(std::string_view name) const {
  namespace fs = std::filesystem;
  std::string n(name);
  std::replace(n.begin(), n.end(), '\\', '/');
  // A drive letter has no meaning here: "C:/x" is taken as "/x", "C:x" as "x".
  if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':') n.erase(0, 2);
  if (n.empty()) return std::nullopt;
  const std::vector<std::string> parts = pathParts(n);
  if (parts.empty()) return std::nullopt;
  std::vector<fs::path> bases;
  if (n[0] == '/') {
    bases.push_back("/");
  } else {
    bases.push_back(currentFolder());
    if (!drawingFolder_.empty()) bases.push_back(drawingFolder_);
    for (const std::string& s : support_)
      if (auto folder = findFolder(s)) bases.push_back(*folder);
  }
  for (const fs::path& base : bases) {
    if (auto p = findBelow(base, parts)) {
      std::error_code ec;
      fs::path abs = fs::absolute(*p, ec);
      return (ec ? *p : abs).lexically_normal().string();
    }
  }
  return std::nullopt;
}

}  // namespace cad
