// LAYER, LINETYPE, STYLE, LOAD and THICKNESS: the commands that make and
// change symbol table entries.
//
// Each command stages its changes and applies them when it ends, so a
// command that is cancelled or refuses a word leaves the tables as they were
// (files that LINETYPE _Create writes are written at once, as the host does).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "cad/api/wcmatch.h"
#include "cad/commands/command_flow.h"
#include "cad/drawing/subclass.h"

namespace cad {

namespace {

std::string fmt(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

bool hasWildcard(const std::string& s) { return s.find_first_of("*?#@[~`") != std::string::npos; }

// Names of live entries of a table.
std::vector<std::string> entryNames(const Drawing& d, const char* table) {
  std::vector<std::string> names;
  for (ObjectId id : d.tableEntries(table)) {
    const DrawingObject* o = d.object(id);
    if (o && !o->erased) names.push_back(groupText(o->groups, 2));
  }
  return names;
}

double realOf(const GroupList& g, int code, double fallback) {
  const Group* x = findGroup(g, code);
  return x ? x->number() : fallback;
}

void setGroup(GroupList& g, Group value) {
  if (Group* x = findGroup(g, value.code)) {
    *x = std::move(value);
    return;
  }
  g.push_back(std::move(value));
}

// ---- LAYER -------------------------------------------------------------------------

// Layers created or changed by one LAYER (or VPLAYER default) command.
class LayerStage {
 public:
  // The staged groups of an existing or staged layer; null when neither.
  GroupList* find(const std::string& name) {
    auto it = changed_.find(name);
    if (it != changed_.end()) return &it->second;
    Drawing& d = drawingNow();
    const DrawingObject* o = d.object(d.tableEntry("LAYER", name));
    if (!o || o->erased) return nullptr;
    order_.push_back(groupText(o->groups, 2));
    return &(changed_[order_.back()] = o->groups);
  }
  GroupList* make(const std::string& name) {
    if (GroupList* g = find(name)) return g;
    if (!validSymbolName(name)) {
      complain("\nInvalid layer name.");
      return nullptr;
    }
    order_.push_back(name);
    return &(changed_[name] = GroupList{Group::text(0, "LAYER"), Group::text(2, name), Group::shortInt(70, 0),
                                        Group::shortInt(62, 7), Group::text(6, "Continuous")});
  }
  // The layers a name list names (wildcards against existing and staged names).
  std::vector<std::string> resolve(const std::string& list) {
    std::vector<std::string> out;
    std::vector<std::string> known = entryNames(drawingNow(), "LAYER");
    for (const auto& n : order_) known.push_back(n);
    for (const std::string& n : splitNames(list)) {
      if (hasWildcard(n)) {
        for (const std::string& k : known)
          if (wildcardMatch(k, n, true) && find(k)) out.push_back(k);
        continue;
      }
      if (find(n))
        out.push_back(n);
      else
        complain("\nCannot find layer \"" + n + "\".");
    }
    return out;
  }
  void commit() {
    Drawing& d = drawingNow();
    for (const std::string& n : order_) {
      auto it = changed_.find(n);
      if (it == changed_.end()) continue;
      d.setTableEntry("LAYER", it->second);
      changed_.erase(it);
    }
    if (!current.empty()) setVarText("CLAYER", current);
  }
  std::string current;  // layer to make current at the end

 private:
  std::map<std::string, GroupList, NoCaseLess> changed_;
  std::vector<std::string> order_;
};

std::optional<int> colorNumber(const CommandWord& w) {
  if (auto i = wordInteger(w)) {
    if (*i >= 1 && *i <= 255) return *i;
    return std::nullopt;
  }
  if (w.type != RTSTR) return std::nullopt;
  const int k = matchKeyword(w.text, {"RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE"});
  if (k < 0) return std::nullopt;
  return k + 1;
}

std::string currentLayer() { return varText("CLAYER"); }

Flow layerCommand() {
  LayerStage stage;
  inform("\nCurrent layer:  \"" + currentLayer() + "\"");
  const std::vector<std::string> options = {"?",     "Make",  "Set",    "New",  "ON",   "OFF",
                                            "Color", "Ltype", "Freeze", "Thaw", "LOck", "Unlock"};
  for (;;) {
    CommandWord w = co_await ask("Enter an option [?/Make/Set/New/ON/OFF/Color/Ltype/Freeze/Thaw/LOck/Unlock]: ");
    if (isEnter(w)) {
      stage.commit();
      co_return CommandStep::Done;
    }
    const int k = matchKeyword(w, options);
    if (k < 0) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    const std::string& option = options[static_cast<size_t>(k)];
    if (option == "?") {
      for (const std::string& n : entryNames(drawingNow(), "LAYER")) inform("\n  " + n);
      continue;
    }
    if (option == "New") {
      CommandWord n = co_await ask("Enter name list for new layer(s): ");
      const auto text = wordText(n);
      if (!text) co_return CommandStep::Failed;
      for (const std::string& name : splitNames(*text))
        if (!stage.make(name)) co_return CommandStep::Failed;
      continue;
    }
    if (option == "Make" || option == "Set") {
      const std::string nPrompt =
          option == "Make" ? "Enter name for new layer (becomes the current layer) <" + currentLayer() + ">: "
                           : "Enter layer name to make current or <select object>: ";
      CommandWord n = co_await ask(nPrompt);
      const auto text = wordText(n);
      if (!text) co_return CommandStep::Failed;
      if (text->empty()) continue;
      GroupList* g = option == "Make" ? stage.make(*text) : stage.find(*text);
      if (!g) {
        if (option == "Set") complain("\nCannot find layer \"" + *text + "\".");
        co_return CommandStep::Failed;
      }
      if (groupInt(*g, 70) & 1) {
        complain("\nCannot set current layer to a frozen layer.");
        continue;
      }
      stage.current = groupText(*g, 2);
      continue;
    }
    if (option == "Color") {
      CommandWord c = co_await ask("Enter color name or number (1-255): ");
      const auto color = colorNumber(c);
      if (!color) {
        complain("\nInvalid color.");
        co_return CommandStep::Failed;
      }
      const std::string nPrompt =
          "Enter name list of layer(s) for color " + std::to_string(*color) + " <" + currentLayer() + ">: ";
      CommandWord n = co_await ask(nPrompt);
      const auto text = wordText(n);
      if (!text) co_return CommandStep::Failed;
      for (const std::string& name : stage.resolve(text->empty() ? currentLayer() : *text)) {
        GroupList* g = stage.find(name);
        const bool off = groupInt(*g, 62, 7) < 0;
        setGroup(*g, Group::shortInt(62, off ? -*color : *color));
      }
      continue;
    }
    if (option == "Ltype") {
      CommandWord l = co_await ask("Enter a loaded linetype name or [?] <Continuous>: ");
      auto lt = wordText(l);
      if (!lt) co_return CommandStep::Failed;
      std::string ltype = lt->empty() ? "Continuous" : withoutUnderscore(*lt);
      Drawing& d = drawingNow();
      const ObjectId id = d.tableEntry("LTYPE", ltype);
      if (!id || equalNoCase(ltype, "BYLAYER") || equalNoCase(ltype, "BYBLOCK")) {
        complain("\nLinetype " + ltype + " not found.  Use LINETYPE command to load it.");
        co_return CommandStep::Failed;
      }
      ltype = groupText(d.object(id)->groups, 2, ltype);
      const std::string nPrompt =
          "Enter name list of layer(s) for linetype \"" + ltype + "\" <" + currentLayer() + ">: ";
      CommandWord n = co_await ask(nPrompt);
      const auto text = wordText(n);
      if (!text) co_return CommandStep::Failed;
      for (const std::string& name : stage.resolve(text->empty() ? currentLayer() : *text))
        setGroup(*stage.find(name), Group::text(6, ltype));
      continue;
    }
    // Freeze, Thaw, ON, OFF, LOck, Unlock: a name list.
    static const std::map<std::string, std::string> kVerb = {{"Freeze", "freeze"}, {"Thaw", "thaw"},
                                                             {"ON", "turn on"},    {"OFF", "turn off"},
                                                             {"LOck", "lock"},     {"Unlock", "unlock"}};
    const std::string nPrompt = "Enter name list of layer(s) to " + kVerb.at(option) + ": ";
    CommandWord n = co_await ask(nPrompt);
    const auto text = wordText(n);
    if (!text) co_return CommandStep::Failed;
    if (text->empty()) continue;
    const std::string current = stage.current.empty() ? currentLayer() : stage.current;
    for (const std::string& name : stage.resolve(*text)) {
      GroupList* g = stage.find(name);
      int flags = static_cast<int>(groupInt(*g, 70));
      int color = static_cast<int>(groupInt(*g, 62, 7));
      if (option == "Freeze") {
        if (equalNoCase(name, current)) {
          complain("\nCannot freeze layer " + name + ".  It is the CURRENT layer.");
          continue;
        }
        flags |= 1;
      } else if (option == "Thaw") {
        flags &= ~1;
      } else if (option == "LOck") {
        flags |= 4;
      } else if (option == "Unlock") {
        flags &= ~4;
      } else if (option == "ON") {
        color = std::abs(color);
      } else {
        color = -std::abs(color);
      }
      setGroup(*g, Group::shortInt(70, flags));
      setGroup(*g, Group::shortInt(62, color == 0 ? 7 : color));
    }
  }
}

// ---- LINETYPE --------------------------------------------------------------------------

struct LinetypeDef {
  std::string name;
  std::string description;
  std::vector<double> dashes;
};

// The definitions of a linetype file: "*NAME,description" lines, each followed
// by its "A,dash,dash,..." pattern line; ";;" starts a comment. Complex
// elements in brackets are skipped.
std::vector<LinetypeDef> readLinFile(const std::string& path) {
  std::vector<LinetypeDef> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  LinetypeDef* open = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t comment = line.find(";;");
    if (comment != std::string::npos) line.erase(comment);
    if (line.empty()) continue;
    if (line[0] == '*') {
      const size_t comma = line.find(',');
      LinetypeDef def;
      def.name = line.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
      while (!def.name.empty() && def.name.back() == ' ') def.name.pop_back();
      if (comma != std::string::npos) def.description = line.substr(comma + 1);
      out.push_back(std::move(def));
      open = &out.back();
      continue;
    }
    if (!open) continue;
    std::string body = line;
    if (body.size() >= 2 && (body[0] == 'A' || body[0] == 'a') && body[1] == ',') body.erase(0, 2);
    int depth = 0;
    std::string item;
    auto flush = [&] {
      if (!item.empty()) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(v)) open->dashes.push_back(v);
      }
      item.clear();
    };
    for (char c : body) {
      if (c == '[') ++depth;
      if (depth > 0) {
        if (c == ']') --depth;
        continue;
      }
      if (c == ',')
        flush();
      else if (c != ' ')
        item += c;
    }
    flush();
    open = nullptr;
  }
  return out;
}

GroupList linetypeEntry(const LinetypeDef& def) {
  double total = 0.0;
  for (double d : def.dashes) total += std::fabs(d);
  GroupList g{Group::text(0, "LTYPE"), Group::text(2, def.name),
              Group::shortInt(70, 0),  Group::text(3, def.description),
              Group::shortInt(72, 65), Group::shortInt(73, static_cast<int>(def.dashes.size())),
              Group::real(40, total)};
  for (double d : def.dashes) {
    g.push_back(Group::real(49, d));
    g.push_back(Group::shortInt(74, 0));
  }
  return g;
}

std::string linPath(const std::string& name) {
  std::string p = slashes(name);
  if (!hasExtension(p)) p += ".lin";
  return p;
}

Flow linetypeCommand() {
  std::map<std::string, GroupList, NoCaseLess> loaded;  // staged entries
  std::vector<std::string> order;
  std::string celtype;
  const std::vector<std::string> options = {"?", "Create", "Load", "Set"};
  for (;;) {
    CommandWord w = co_await ask("Enter an option [?/Create/Load/Set]: ");
    if (isEnter(w)) {
      Drawing& d = drawingNow();
      for (const std::string& n : order) d.setTableEntry("LTYPE", loaded[n]);
      if (!celtype.empty()) setVarText("CELTYPE", celtype);
      co_return CommandStep::Done;
    }
    const int k = matchKeyword(w, options);
    if (k < 0) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    if (k == 0) {
      for (const std::string& n : entryNames(drawingNow(), "LTYPE")) inform("\n  " + n);
      continue;
    }
    if (k == 1) {  // Create
      CommandWord n = co_await ask("Enter name of linetype to create: ");
      const auto name = wordText(n);
      if (!name || !validSymbolName(*name)) {
        complain("\nInvalid linetype name.");
        co_return CommandStep::Failed;
      }
      CommandWord f = co_await askText("Enter name of linetype file to create or append to <standard>: ");
      auto file = wordText(f);
      if (!file) co_return CommandStep::Failed;
      const std::string path = linPath(file->empty() ? "standard" : *file);
      std::vector<LinetypeDef> existing = readLinFile(path);
      bool replace = false;
      for (const LinetypeDef& e : existing)
        if (equalNoCase(e.name, *name)) replace = true;
      if (replace) {
        const std::string yPrompt = *name + " already exists in this file.  Overwrite? <N>: ";
        CommandWord y = co_await ask(yPrompt);
        const auto yes = wordYesNo(y, false);
        if (!yes) {
          invalidKeyword();
          co_return CommandStep::Failed;
        }
        if (!*yes) continue;
      }
      CommandWord t = co_await askText("Descriptive text: ");
      const auto description = wordText(t);
      if (!description) co_return CommandStep::Failed;
      // The pattern may come in several pieces: a piece ending in "," asks
      // for more.
      std::string pattern;
      for (;;) {
        const std::string pPrompt = pattern.empty() ? "Enter linetype pattern (on next line):\nA," : "A," + pattern;
        CommandWord p = co_await ask(pPrompt);
        const auto piece = wordText(p);
        if (!piece) co_return CommandStep::Failed;
        pattern += *piece;
        if (pattern.empty() || pattern.back() != ',') break;
      }
      LinetypeDef def{*name, *description, {}};
      {
        std::stringstream items(pattern);
        std::string item;
        while (std::getline(items, item, ',')) {
          char* end = nullptr;
          const double v = std::strtod(item.c_str(), &end);
          if (item.empty() || !end || *end != '\0' || !std::isfinite(v)) {
            complain("\nInvalid linetype pattern.");
            co_return CommandStep::Failed;
          }
          def.dashes.push_back(v);
        }
      }
      // Write the file again with this definition in place of an old one.
      std::string text;
      {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        bool skipping = false;
        while (std::getline(in, line)) {
          std::string l = line;
          if (!l.empty() && l.back() == '\r') l.pop_back();
          if (!l.empty() && l[0] == '*') {
            const size_t comma = l.find(',');
            skipping = equalNoCase(l.substr(1, comma == std::string::npos ? std::string::npos : comma - 1), *name);
          }
          if (!skipping) text += l + "\n";
        }
      }
      text += "*" + *name + "," + *description + "\nA," + pattern + "\n";
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      if (!out) {
        complain("\nCannot write linetype file " + path + ".");
        co_return CommandStep::Failed;
      }
      inform("\nNew definition written to file.");
      continue;
    }
    if (k == 2) {  // Load
      CommandWord n = co_await ask("Enter linetype(s) to load: ");
      const auto names = wordText(n);
      if (!names) co_return CommandStep::Failed;
      CommandWord f = co_await askText("Enter name of linetype file <standard>: ");
      const auto file = wordText(f);
      if (!file) co_return CommandStep::Failed;
      const std::string wanted = file->empty() ? "standard" : *file;
      const auto path = findWithExtensions(slashes(wanted), {".lin"});
      if (!path) {
        complain("\nCannot find file \"" + linPath(wanted) + "\".");
        co_return CommandStep::Failed;
      }
      const std::vector<LinetypeDef> defs = readLinFile(*path);
      for (const std::string& pattern : splitNames(*names)) {
        bool any = false;
        for (const LinetypeDef& def : defs) {
          if (!(hasWildcard(pattern) ? wildcardMatch(def.name, pattern, true) : equalNoCase(def.name, pattern)))
            continue;
          any = true;
          if (drawingNow().tableEntry("LTYPE", def.name) || loaded.count(def.name)) {
            const std::string yPrompt = "Linetype " + def.name + " is already loaded.  Reload it? <Y>: ";
            CommandWord y = co_await ask(yPrompt);
            const auto yes = wordYesNo(y, true);
            if (!yes) {
              invalidKeyword();
              co_return CommandStep::Failed;
            }
            if (!*yes) continue;
          }
          if (!loaded.count(def.name)) order.push_back(def.name);
          loaded[def.name] = linetypeEntry(def);
          inform("\nLinetype " + def.name + " loaded.");
        }
        if (!any) complain("\nLinetype " + pattern + " not found in " + *path + ".");
      }
      continue;
    }
    // Set
    const std::string nPrompt = "Specify linetype name or [?] <" + varText("CELTYPE") + ">: ";
    CommandWord n = co_await ask(nPrompt);
    const auto text = wordText(n);
    if (!text) co_return CommandStep::Failed;
    if (text->empty()) continue;
    const std::string name = withoutUnderscore(*text);
    if (equalNoCase(name, "BYLAYER") || equalNoCase(name, "BYBLOCK")) {
      celtype = upperAscii(name);
      continue;
    }
    const ObjectId id = drawingNow().tableEntry("LTYPE", name);
    if (!id && !loaded.count(name)) {
      complain("\nLinetype " + name + " not found.  Use the Load option to load it.");
      co_return CommandStep::Failed;
    }
    celtype = id ? groupText(drawingNow().object(id)->groups, 2, name) : name;
  }
}

// ---- STYLE -----------------------------------------------------------------------------

std::string lowerExtension(const std::string& path) {
  if (!hasExtension(path)) return "";
  return lowerAscii(path.substr(slashes(path).rfind('.')));
}

Flow styleCommand() {
  Drawing* d = &drawingNow();
  const std::string currentStyle = varText("TEXTSTYLE");
  const std::string wPrompt = "Enter name of text style or [?] <" + currentStyle + ">: ";
  CommandWord w = co_await ask(wPrompt);
  auto given = wordText(w);
  if (!given) co_return CommandStep::Failed;
  std::string name = given->empty() ? currentStyle : *given;
  if (!validSymbolName(name)) {
    complain("\nInvalid style name.");
    co_return CommandStep::Failed;
  }
  GroupList style{Group::text(0, "STYLE"), Group::text(2, name), Group::shortInt(70, 0), Group::real(40, 0.0),
                  Group::real(41, 1.0),    Group::real(50, 0.0), Group::shortInt(71, 0), Group::real(42, 0.2),
                  Group::text(3, "txt"),   Group::text(4, "")};
  d = &drawingNow();
  if (const DrawingObject* o = d->object(d->tableEntry("STYLE", name))) {
    style = o->groups;
    name = groupText(style, 2, name);
    inform("\nExisting style.");
  } else {
    inform("\nNew style.");
  }
  const std::string fPrompt = "Specify full font name or font filename (TTF or SHX) <" + groupText(style, 3) + ">: ";
  CommandWord f = co_await askText(fPrompt);
  auto fontWord = wordText(f);
  if (!fontWord) co_return CommandStep::Failed;
  std::string font = fontWord->empty() ? groupText(style, 3) : *fontWord;
  std::string bigFont = fontWord->empty() ? groupText(style, 4) : "";
  if (const size_t comma = font.find(','); comma != std::string::npos) {
    bigFont = font.substr(comma + 1);
    font.erase(comma);
  }
  // The host's own font "txt" is always there; other fonts must be found.
  std::string found;
  const bool builtIn =
      equalNoCase(bareName(font), "txt") && (lowerExtension(font).empty() || lowerExtension(font) == ".shx");
  if (!builtIn) {
    const auto path = findWithExtensions(slashes(font), {".shx", ".ttf", ".pfb"});
    if (!path) {
      complain("\nCannot find font file \"" + font + "\".");
      co_return CommandStep::Failed;
    }
    found = *path;
  }
  if (!bigFont.empty() && !findWithExtensions(slashes(bigFont), {".shx"})) {
    complain("\nCannot find font file \"" + bigFont + "\".");
    co_return CommandStep::Failed;
  }
  const std::string ext = lowerExtension(found.empty() ? font : found);
  const bool offersVertical = ext != ".ttf" && ext != ".pfb";

  double height = realOf(style, 40, 0.0);
  const std::string hPrompt = "Specify height of text <" + fmt(height) + ">: ";
  CommandWord h = co_await ask(hPrompt);
  if (!isEnter(h)) {
    const auto v = wordReal(h);
    if (!v || *v < 0) {
      requiresNumber();
      co_return CommandStep::Failed;
    }
    height = *v;
  }
  double width = realOf(style, 41, 1.0);
  const std::string wfPrompt = "Specify width factor <" + fmt(width) + ">: ";
  CommandWord wf = co_await ask(wfPrompt);
  if (!isEnter(wf)) {
    const auto v = wordReal(wf);
    if (!v || *v <= 0) {
      complain("\nValue must be positive and nonzero.");
      co_return CommandStep::Failed;
    }
    width = *v;
  }
  CommandWord ob = co_await ask("Specify obliquing angle <0>: ");
  double oblique = realOf(style, 50, 0.0);
  if (!isEnter(ob)) {
    const auto v = wordAngle(ob);
    if (!v || *v < -85.0 || *v > 85.0) {
      complain("\nRequires an angle between -85 and 85 degrees.");
      co_return CommandStep::Failed;
    }
    oblique = *v;
  }
  int generation = static_cast<int>(groupInt(style, 71));
  CommandWord bw = co_await ask("Display text backwards? [Yes/No] <N>: ");
  const auto backwards = wordYesNo(bw, (generation & 2) != 0);
  if (!backwards) {
    invalidKeyword();
    co_return CommandStep::Failed;
  }
  CommandWord ud = co_await ask("Display text upside-down? [Yes/No] <N>: ");
  const auto upsideDown = wordYesNo(ud, (generation & 4) != 0);
  if (!upsideDown) {
    invalidKeyword();
    co_return CommandStep::Failed;
  }
  generation = (*backwards ? 2 : 0) | (*upsideDown ? 4 : 0);
  int flags = static_cast<int>(groupInt(style, 70)) & ~4;
  if (offersVertical) {
    CommandWord v = co_await ask("Vertical? [Yes/No] <N>: ");
    const auto vertical = wordYesNo(v, false);
    if (!vertical) {
      invalidKeyword();
      co_return CommandStep::Failed;
    }
    if (*vertical) flags |= 4;
  }
  setGroup(style, Group::shortInt(70, flags));
  setGroup(style, Group::real(40, height));
  setGroup(style, Group::real(41, width));
  setGroup(style, Group::real(50, oblique));
  setGroup(style, Group::shortInt(71, generation));
  setGroup(style, Group::text(3, font));
  setGroup(style, Group::text(4, bigFont));
  if (height > 0) setGroup(style, Group::real(42, height));
  if (!drawingNow().setTableEntry("STYLE", style)) {
    complain("\nCannot create style " + name + ".");
    co_return CommandStep::Failed;
  }
  setVarText("TEXTSTYLE", name);
  inform("\n" + name + " is now the current text style.");
  co_return CommandStep::Done;
}

// ---- LOAD ------------------------------------------------------------------------------

Flow loadCommand() {
  CommandWord w = co_await askText("Enter name of shape file to load: ");
  auto text = wordText(w);
  if (!text || text->empty()) co_return CommandStep::Failed;
  // A style's "font,bigfont" pair may come here: the shape file is the first.
  std::string name = text->substr(0, text->find(','));
  const auto path = findWithExtensions(slashes(name), {".shx"});
  if (!path) {
    complain("\nCannot find file \"" + name + "\".");
    co_return CommandStep::Failed;
  }
  if (!readShapeTable(*path)) {
    complain("\n" + name + " is not a shape file.");
    co_return CommandStep::Failed;
  }
  if (!hasExtension(name)) name += ".shx";
  Drawing& d = drawingNow();
  for (ObjectId id : d.tableEntries("STYLE")) {
    const DrawingObject* o = d.object(id);
    if (o && !o->erased && (groupInt(o->groups, 70) & 1) &&
        equalNoCase(bareName(groupText(o->groups, 3)), bareName(name))) {
      inform("\n" + name + " is already loaded.");
      co_return CommandStep::Done;
    }
  }
  // Shape files are styles without a name.
  addUnnamedEntry(
      d, "STYLE",
      {Group::text(0, "STYLE"), Group::text(2, ""), Group::shortInt(70, 1), Group::real(40, 0.0), Group::real(41, 1.0),
       Group::real(50, 0.0), Group::shortInt(71, 0), Group::real(42, 0.2), Group::text(3, name), Group::text(4, "")});
  co_return CommandStep::Done;
}

// ---- THICKNESS -----------------------------------------------------------------------

Flow thicknessCommand() {
  const std::string wPrompt = "Enter new value for THICKNESS <" + fmt(varReal("THICKNESS")) + ">: ";
  CommandWord w = co_await ask(wPrompt);
  if (isEnter(w)) co_return CommandStep::Done;
  const auto v = wordReal(w);
  if (!v) {
    requiresNumber();
    co_return CommandStep::Failed;
  }
  putVar("THICKNESS", *v);
  co_return CommandStep::Done;
}

}  // namespace

std::optional<std::vector<std::pair<int, std::string>>> readShapeTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t eof = data.find('\x1a');
  if (eof == std::string::npos) return std::nullopt;
  size_t pos = eof + 1;
  auto u16 = [&](uint16_t& v) {
    if (pos + 2 > data.size()) return false;
    v = static_cast<uint16_t>(static_cast<unsigned char>(data[pos]) | (static_cast<unsigned char>(data[pos + 1]) << 8));
    pos += 2;
    return true;
  };
  uint16_t first = 0, last = 0, count = 0;
  if (!u16(first) || !u16(last) || !u16(count)) return std::nullopt;
  for (uint16_t v : {first, last, count})
    if (v < 1 || v > 255) return std::nullopt;
  std::vector<std::pair<uint16_t, uint16_t>> pairs(count);
  for (auto& [number, length] : pairs)
    if (!u16(number) || !u16(length)) return std::nullopt;
  std::vector<std::pair<int, std::string>> out;
  size_t start = pos;
  for (const auto& [number, length] : pairs) {
    if (start >= data.size()) return std::nullopt;
    const size_t end = data.find('\0', start);
    if (end == std::string::npos || end - start > 31) return std::nullopt;
    out.emplace_back(number, data.substr(start, end - start));
    start += length;
  }
  return out;
}

void addUnnamedEntry(Drawing& d, const char* table, GroupList g) {
  // setTableEntry refuses entries without a name; the name index skips them.
  std::erase_if(g, [](const Group& x) { return x.code == 5 || x.code == 330; });
  addSubclassMarkers(g, ObjectKind::TableEntry);
  g.insert(g.begin() + 1, Group::ref(330, d.tableHeader(table)));
  DrawingObject o;
  o.type = table;
  o.kind = ObjectKind::TableEntry;
  o.groups = std::move(g);
  d.addToTable(table, d.newObject(std::move(o)));
  d.setModified(true);
}

void registerTableCommands(CommandProcessor& p) {
  registerFlow(p, "LAYER", layerCommand);
  registerFlow(p, "LINETYPE", linetypeCommand);
  registerFlow(p, "STYLE", styleCommand);
  registerFlow(p, "LOAD", loadCommand);
  registerFlow(p, "THICKNESS", thicknessCommand);
}

}  // namespace cad
