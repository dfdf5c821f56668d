// INSERT, XREF, ERASE and WBLOCK: the commands that move blocks and entities
// between drawings and drawing files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "cad/api/entity_resbuf.h"
#include "cad/api/wcmatch.h"
#include "cad/commands/command_flow.h"

namespace cad {

namespace {

// An entity's groups without what belongs to its drawing: owner, reactors
// and references to other objects. The handle stays, to name the entity in
// messages; making the entity gives it a new one.
GroupList portable(const GroupList& g) {
  GroupList out;
  for (size_t i = 0; i < g.size(); ++i) {
    const int c = g[i].code;
    if (c == 102 && g[i].str() && !g[i].str()->empty() && (*g[i].str())[0] == '{') {
      while (++i < g.size() && g[i].code != 102) {}
      continue;
    }
    if (c == -1 || groupType(c) == GroupType::Ref) continue;
    out.push_back(g[i]);
  }
  return out;
}

// Copies blocks and entities of one drawing into another, bringing along
// the layers, linetypes, text styles, applications and nested blocks they
// need. What the target already has is kept as it is. A name the target
// cannot hold is repaired, and an entry the source lacks is made, as a
// drawing file is read: every entity that can be made comes along, and one
// that cannot is named with the reason.
class Importer {
 public:
  // `source` names the source in messages (a file), empty for none.
  Importer(Drawing& dst, const Drawing& src, std::string source = "")
      : dst_(dst), src_(src), source_(std::move(source)) {}

  // The live entity lists of a block of the source, sub-entities included.
  std::vector<GroupList> entities(int block, bool viewports = false) const {
    std::vector<GroupList> out;
    for (ObjectId id : src_.block(block).entities) {
      const DrawingObject* o = src_.object(id);
      if (!o || o->erased || (o->type == "VIEWPORT" && !viewports)) continue;
      out.push_back(o->groups);
    }
    return out;
  }

  // Prepares lists for the target: tables and nested blocks exist there
  // afterwards, names are the target's. An insertion of a block that cannot
  // be brought over keeps its name, and makeAll() reports it.
  void prepare(std::vector<GroupList>& lists) {
    for (GroupList& g : lists) {
      g = portable(g);
      const std::string type = upperAscii(groupText(g, 0));
      if (Group* l = findGroup(g, 8); l && l->str()) l->value = layer(*l->str());
      if (Group* l = findGroup(g, 6); l && l->str()) l->value = linetype(*l->str());
      if (isTextEntity(type))
        if (Group* s = findGroup(g, 7); s && s->str()) s->value = style(*s->str());
      if (type == "DIMENSION")
        if (const Group* s = findGroup(g, 3); s && s->str()) table("DIMSTYLE", *s->str());
      for (const Group& x : g)
        if (x.code == 1001 && x.str()) table("APPID", *x.str());
      if (type == "INSERT" || type == "DIMENSION") {
        Group* b = findGroup(g, 2);
        if (!b || !b->str()) continue;
        if (const auto name = block(*b->str())) b->value = *name;
      }
    }
  }

  // The target's name of a source block, bringing it over when the target
  // lacks it.
  std::optional<std::string> block(const std::string& name) {
    if (auto it = names_.find(name); it != names_.end()) return it->second;
    const bool anonymous = !name.empty() && name[0] == '*';
    const std::string own = anonymous || validSymbolName(name) ? name : repairedSymbolName(name);
    if (!anonymous && dst_.findBlock(own) >= 0) return own;
    const int b = src_.findBlock(name);
    if (b < 0 || busy_.count(name) || isLayoutBlockName(name)) return std::nullopt;
    busy_.insert(name);
    const GroupList& header = src_.object(src_.block(b).begin)->groups;
    std::vector<GroupList> lists = entities(b);
    prepare(lists);
    const Group* base = findGroup(header, 10);
    std::optional<std::string> made = define(anonymous ? std::string{'*', name.size() > 1 ? name[1] : 'U'} : own,
                                             base && base->pt() ? base->pt()->xyz : Point3{0, 0, 0},
                                             static_cast<int>(groupInt(header, 70)), groupText(header, 1), lists);
    busy_.erase(name);
    if (made) names_[name] = *made;
    return made;
  }

  // Makes a block definition in the target from prepared lists; answers the
  // block's name (an anonymous block gets a fresh one).
  std::optional<std::string> define(const std::string& name, Point3 base, int flags, const std::string& xrefPath,
                                    const std::vector<GroupList>& lists) {
    GroupList header{Group::text(0, "BLOCK"),
                     Group::text(8, "0"),
                     Group::text(2, name),
                     Group::shortInt(70, flags & ~(32 | 16)),
                     Group::point(10, base[0], base[1], base[2]),
                     Group::text(3, name),
                     Group::text(1, xrefPath)};
    if (dst_.make(header) != MakeResult::Made) return std::nullopt;
    if (!makeAll(lists)) {
      dst_.abandonMake();
      return std::nullopt;
    }
    const MakeResult r = dst_.make({Group::text(0, "ENDBLK"), Group::text(8, "0")});
    if (r == MakeResult::AnonymousDone) return dst_.lastAnonymousBlockName();
    if (r == MakeResult::BlockDone) return name;
    dst_.abandonMake();
    return std::nullopt;
  }

  // Makes prepared lists (inside an open definition, or into model or paper
  // space by their group 67). An entity the target refuses is left out with
  // its sub-entities; a refused part of a complex entity fails the lot.
  bool makeAll(const std::vector<GroupList>& lists) {
    bool inComplex = false, skipping = false;
    for (const GroupList& g : lists) {
      const std::string type = upperAscii(groupText(g, 0));
      const bool sub = type == "ATTRIB" || type == "VERTEX" || type == "SEQEND";
      if (sub && skipping) continue;
      skipping = false;
      if (dst_.make(g) == MakeResult::Rejected) {
        const std::string handle = groupText(g, 5);
        complain("\n" + type + (handle.empty() ? "" : " " + handle) + (source_.empty() ? "" : " of " + source_) +
                 " left out: " + dst_.makeProblem() + ".");
        if (inComplex) return false;
        if (!sub) skipping = true;
        ++skipped;
        continue;
      }
      if (!sub) inComplex = type == "POLYLINE" || (type == "INSERT" && groupInt(g, 66) != 0);
      if (type == "SEQEND") inComplex = false;
    }
    return !inComplex;
  }

  int skipped = 0;

 private:
  ObjectId table(const char* t, const std::string& name) {
    if (name.empty()) return 0;
    if (ObjectId id = dst_.tableEntry(t, name)) return id;
    const DrawingObject* o = src_.object(src_.tableEntry(t, name));
    if (!o || o->erased) return 0;
    return dst_.setTableEntry(t, portable(o->groups));
  }
  // The target's name for an entry of the source, made in the target from
  // the source's entry, or from `made` when the source has none.
  std::string entry(const char* t, const std::string& name, GroupList made) {
    const std::string own = validSymbolName(name) ? name : repairedSymbolName(name);
    if (dst_.tableEntry(t, own)) return own;
    GroupList g = std::move(made);
    if (const DrawingObject* o = src_.object(src_.tableEntry(t, name)); o && !o->erased) g = portable(o->groups);
    if (g.empty()) return own;
    if (Group* n = findGroup(g, 2)) n->value = own;
    // A layer's own linetype cannot be "by layer" or "by block" (some
    // programs write that for a continuous one).
    if (std::string_view(t) == "LAYER")
      if (Group* lt = findGroup(g, 6); lt && lt->str()) {
        const std::string& l = *lt->str();
        lt->value = linetype(equalNoCase(l, "BYLAYER") || equalNoCase(l, "BYBLOCK") ? "Continuous" : l);
      }
    dst_.setTableEntry(t, std::move(g));
    return own;
  }
  // A layer the source lacks is made by the entity that names it.
  std::string layer(const std::string& name) { return entry("LAYER", name, {}); }
  // A linetype the source lacks is taken for a continuous one: the file
  // does not give its pattern.
  std::string linetype(const std::string& name) {
    if (equalNoCase(name, "BYLAYER") || equalNoCase(name, "BYBLOCK")) return name;
    return entry("LTYPE", name, missingLinetypeEntry(name));
  }
  // A text style the source lacks uses the font of its name, as files of
  // programs that name their styles after fonts mean it.
  std::string style(const std::string& name) { return entry("STYLE", name, missingTextStyleEntry(name)); }

  Drawing& dst_;
  const Drawing& src_;
  std::string source_;
  std::map<std::string, std::string, NoCaseLess> names_;
  std::set<std::string, NoCaseLess> busy_;
};

// Where an insertion puts a block's geometry.
struct Placement {
  Point3 base{0, 0, 0};
  Point3 at{0, 0, 0};
  double sx = 1, sy = 1, sz = 1;
  double rotation = 0;  // degrees

  Point3 point(const Point3& p, bool vector = false) const {
    const double x = (p[0] - (vector ? 0 : base[0])) * sx, y = (p[1] - (vector ? 0 : base[1])) * sy,
                 z = (p[2] - (vector ? 0 : base[2])) * sz;
    const double r = rotation * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    Point3 out{x * c - y * s, x * s + y * c, z};
    if (!vector)
      for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] += at[static_cast<size_t>(i)];
    return out;
  }
};

// The scale and rotation prompts INSERT and XREF share. They come one at a
// time, so that each command asks them in its own flow. An exploded
// insertion takes one scale for every axis. Otherwise X comes first, or an
// opposite corner (typed, or after "Corner") that gives X and Y at once; Y
// is asked only when no corner gave it.
class ScalePrompts {
 public:
  ScalePrompts(Placement& pl, bool uniform) : pl_(pl), step_(uniform ? Step::Uniform : Step::X) {}

  // The next prompt; nullptr once the rotation is taken.
  const char* prompt() const {
    static const char* const kPrompts[] = {
        // in the order of Step
        "Specify scale factor <1>: ",   "Enter X scale factor, specify opposite corner, or [Corner/XYZ] <1>: ",
        "Specify opposite corner: ",    "Enter Y scale factor <use X scale factor>: ",
        "Specify rotation angle <0>: ", nullptr,
    };
    return kPrompts[static_cast<int>(step_)];
  }

  // Takes the answer to prompt(); false after the message for a refused word.
  bool take(const CommandWord& w) {
    switch (step_) {
      case Step::Uniform:
        if (!isEnter(w)) {
          const auto v = nonZero(w);
          if (!v) return false;
          pl_.sx = pl_.sy = pl_.sz = *v;
        }
        step_ = Step::Rotation;
        return true;
      case Step::X:
        if (matchKeyword(w, {"Corner"}) == 0) {
          step_ = Step::Corner;
          return true;
        }
        return scaleX(w, false);
      case Step::Corner: return scaleX(w, true);
      case Step::Y:
        pl_.sy = pl_.sx;
        if (!isEnter(w)) {
          const auto v = nonZero(w);
          if (!v) return false;
          pl_.sy = *v;
        }
        pl_.sz = pl_.sx;
        step_ = Step::Rotation;
        return true;
      case Step::Rotation:
        if (!isEnter(w)) {
          const auto v = wordAngle(w);
          if (!v) {
            requiresNumber();
            return false;
          }
          pl_.rotation = *v;
        }
        step_ = Step::Done;
        return true;
      case Step::Done: break;
    }
    return false;
  }

 private:
  enum class Step { Uniform, X, Corner, Y, Rotation, Done };

  static std::optional<double> nonZero(const CommandWord& w) {
    const auto v = wordReal(w);
    if (v && *v != 0) return v;
    requiresNumber();
    return std::nullopt;
  }

  // A bare number is a scale even where a corner may be typed: only a point
  // word or "x,y" text is a corner.
  bool scaleX(const CommandWord& w, bool corner) {
    if (isEnter(w)) {
      pl_.sx = 1;
    } else if (auto p = (w.type == RTSTR && w.text.find(',') == std::string::npos) ? std::nullopt : wordPoint(w)) {
      pl_.sx = (*p)[0] - pl_.at[0];
      pl_.sy = (*p)[1] - pl_.at[1];
      corner = true;
    } else if (const auto v = nonZero(w)) {
      pl_.sx = *v;
    } else {
      return false;
    }
    if (corner) {
      pl_.sz = pl_.sx;
      step_ = Step::Rotation;
    } else {
      step_ = Step::Y;
    }
    return true;
  }

  Placement& pl_;
  Step step_;
};

// An entity of a block placed in the drawing (an exploded insertion or an
// attribute): points moved, sizes scaled, angles turned.
void place(GroupList& g, const Placement& pl) {
  const std::string type = upperAscii(groupText(g, 0));
  const bool vectorEleven = type == "ELLIPSE" || type == "MTEXT" || type == "XLINE" || type == "RAY";
  const double scale = std::fabs(pl.sx);
  for (Group& x : g) {
    if (x.code >= 10 && x.code <= 18) {
      if (auto* p = std::get_if<GroupPoint>(&x.value)) p->xyz = pl.point(p->xyz, vectorEleven && x.code == 11);
    } else if (x.code == 40 && type != "ELLIPSE") {
      x.value = x.number() * scale;
    } else if ((x.code == 50 && (isTextEntity(type) || type == "INSERT" || type == "ARC")) ||
               (x.code == 51 && type == "ARC")) {
      x.value = x.number() + pl.rotation;
    } else if ((x.code == 41 || x.code == 42 || x.code == 43) && type == "INSERT") {
      x.value = x.number() * (x.code == 41 ? pl.sx : x.code == 42 ? pl.sy : pl.sz);
    }
  }
}

void inSpace(GroupList& g, bool paper) {
  std::erase_if(g, [](const Group& x) { return x.code == 67; });
  if (paper) g.insert(g.begin() + 1, Group::shortInt(67, 1));
}

// The groups the current properties give a new entity.
void currentProperties(GroupList& g) {
  g.insert(g.begin() + 1, Group::text(8, varText("CLAYER")));
  const std::string lt = varText("CELTYPE");
  if (!lt.empty() && !equalNoCase(lt, "BYLAYER")) g.push_back(Group::text(6, lt));
  const std::string color = varText("CECOLOR");
  if (equalNoCase(color, "BYBLOCK"))
    g.push_back(Group::shortInt(62, 0));
  else if (!color.empty() && std::isdigit(static_cast<unsigned char>(color[0])))
    g.push_back(Group::shortInt(62, std::atoi(color.c_str())));
}

// A drawing file for INSERT and XREF, found on the search path.
std::optional<std::string> drawingFile(const std::string& name) {
  auto path = findWithExtensions(slashes(name), {".dwg", ".dxf"});
  if (!path) complain("\nCan't find file in search path:\n  " + name + (hasExtension(name) ? "" : ".dwg"));
  return path;
}

// Defines (or redefines) block `name` from a drawing file's model space.
bool defineFromFile(const std::string& name, const std::string& path) {
  std::unique_ptr<Drawing> src = readDrawingFile(path);
  if (!src) return false;
  Drawing& d = drawingNow();
  Importer im(d, *src, path);
  std::vector<GroupList> lists = im.entities(src->modelSpace());
  for (GroupList& g : lists) std::erase_if(g, [](const Group& x) { return x.code == 67; });
  const auto base = src->variables().find("INSBASE");
  Point3 b{0, 0, 0};
  if (base != src->variables().end())
    if (const auto* p = std::get_if<Point3>(&base->second)) b = *p;
  im.prepare(lists);
  if (!im.define(name, b, 0, "", lists)) {
    complain("\nCannot define block " + name + " from " + path + ".");
    return false;
  }
  return true;
}

// ---- INSERT ------------------------------------------------------------------------

std::string gLastInsert;

// INSERT's "?": the named blocks of the drawing that match `pattern`.
void listBlocks(const std::string& pattern) {
  const Drawing& d = drawingNow();
  std::vector<std::string> names;
  for (size_t i = 0; i < d.blockCount(); ++i) {
    const BlockDef& b = d.block(static_cast<int>(i));
    if (b.erased || b.name.empty() || b.name[0] == '*' || isLayoutBlockName(b.name)) continue;
    if (wildcardMatch(b.name, pattern, true)) names.push_back(b.name);
  }
  std::sort(names.begin(), names.end());
  std::string out = "\nDefined blocks.";
  for (const std::string& n : names) out += "\n  " + n;
  out += '\n' + std::to_string(names.size()) + (names.size() == 1 ? " block" : " blocks") + ".";
  complain(out);  // asked for: shown whatever CMDECHO says
}

Flow insertCommand() {
  if (drawingNow().definitionOpen()) {
    complain("\nA block definition is still being made.");
    co_return CommandStep::Failed;
  }
  const std::string wPrompt = "Enter block name or [?] <" + gLastInsert + ">: ";
  CommandWord w = co_await ask(wPrompt);
  auto text = wordText(w);
  if (!text) co_return CommandStep::Failed;
  std::string word = text->empty() ? gLastInsert : *text;
  if (word.empty()) co_return CommandStep::Failed;
  if (word == "?") {
    const std::string lPrompt = "Enter block(s) to list <*>: ";
    CommandWord l = co_await ask(lPrompt);
    const auto pattern = wordText(l);
    listBlocks(pattern && !pattern->empty() ? *pattern : "*");
    co_return CommandStep::Done;
  }
  const bool exploded = word[0] == '*';
  if (exploded) word.erase(0, 1);
  std::string name = word, file;
  if (const size_t eq = word.find('='); eq != std::string::npos) {
    name = word.substr(0, eq);
    file = word.substr(eq + 1);
    if (name.empty()) name = bareName(file);
    if (file.empty()) file = name;
  } else if (drawingNow().findBlock(word) < 0 || word.find_first_of("/\\:") != std::string::npos) {
    file = word;
    name = bareName(word);
  }
  if (!validSymbolName(name) || isLayoutBlockName(name)) {
    complain("\nInvalid block name.");
    co_return CommandStep::Failed;
  }
  std::unique_ptr<Drawing> explodedSource;
  if (!file.empty()) {
    const auto path = drawingFile(file);
    if (!path) co_return CommandStep::Failed;
    if (exploded) {
      explodedSource = readDrawingFile(*path);
      if (!explodedSource) co_return CommandStep::Failed;
    } else {
      const bool existed = drawingNow().findBlock(name) >= 0;
      if (!defineFromFile(name, *path)) co_return CommandStep::Failed;
      if (existed) inform("\nBlock " + name + " redefined");
    }
  }
  gLastInsert = name;
  Placement pl;
  {
    Drawing& d = drawingNow();
    if (explodedSource) {
      const auto base = explodedSource->variables().find("INSBASE");
      if (base != explodedSource->variables().end())
        if (const auto* p = std::get_if<Point3>(&base->second)) pl.base = *p;
    } else {
      const Group* b = findGroup(d.object(d.block(d.findBlock(name)).begin)->groups, 10);
      if (b && b->pt()) pl.base = b->pt()->xyz;
    }
  }
  CommandWord pw = co_await ask("Specify insertion point: ");
  const auto at = wordPoint(pw);
  if (!at) {
    invalidPoint();
    co_return CommandStep::Failed;
  }
  pl.at = *at;
  ScalePrompts prompts(pl, exploded);
  while (const char* p = prompts.prompt()) {
    CommandWord w = co_await ask(p);
    if (!prompts.take(w)) co_return CommandStep::Failed;
  }
  const bool paper = inPaperSpace();

  if (exploded) {
    Drawing& d = drawingNow();
    const Drawing& src = explodedSource ? *explodedSource : d;
    Importer im(d, src, explodedSource ? file : std::string());
    std::vector<GroupList> lists = im.entities(explodedSource ? src.modelSpace() : src.findBlock(name));
    im.prepare(lists);
    for (GroupList& g : lists) {
      place(g, pl);
      inSpace(g, paper && upperAscii(groupText(g, 0)) != "SEQEND" && upperAscii(groupText(g, 0)) != "ATTRIB" &&
                     upperAscii(groupText(g, 0)) != "VERTEX");
    }
    if (!im.makeAll(lists)) {
      d.abandonMake();
      complain("\nCannot insert " + word + ".");
      co_return CommandStep::Failed;
    }
    co_return CommandStep::Done;
  }

  // Attribute definitions of the block, answered in order.
  std::vector<GroupList> attributes;
  {
    Drawing& d = drawingNow();
    const BlockDef& b = d.block(d.findBlock(name));
    for (ObjectId id : b.entities) {
      const DrawingObject* o = d.object(id);
      if (o && !o->erased && o->type == "ATTDEF" && !(groupInt(o->groups, 70) & 2)) attributes.push_back(o->groups);
    }
  }
  std::vector<std::string> values;
  if (!attributes.empty() && varShort("ATTREQ", 1) != 0) {
    inform("\nEnter attribute values");
    for (const GroupList& a : attributes) {
      const std::string def = groupText(a, 1);
      // An attribute defined without a prompt is asked for by its tag.
      std::string label = groupText(a, 3);
      if (label.empty()) label = groupText(a, 2);
      const std::string vPrompt = label + " <" + def + ">: ";
      CommandWord v = co_await askText(vPrompt);
      const auto t = wordText(v);
      if (!t) co_return CommandStep::Failed;
      values.push_back(t->empty() ? def : *t);
    }
  } else {
    for (const GroupList& a : attributes) values.push_back(groupText(a, 1));
  }

  Drawing& d = drawingNow();
  GroupList insert{Group::text(0, "INSERT"),
                   Group::text(2, groupText(d.object(d.block(d.findBlock(name)).begin)->groups, 2, name)),
                   Group::point(10, pl.at[0], pl.at[1], pl.at[2]),
                   Group::real(41, pl.sx),
                   Group::real(42, pl.sy),
                   Group::real(43, pl.sz),
                   Group::real(50, pl.rotation)};
  currentProperties(insert);
  if (!attributes.empty()) insert.insert(insert.begin() + 1, Group::shortInt(66, 1));
  inSpace(insert, paper);
  std::vector<GroupList> lists{insert};
  for (size_t i = 0; i < attributes.size(); ++i) {
    GroupList a = portable(attributes[i]);
    std::erase_if(a, [](const Group& x) { return x.code == 3 || x.code == 100; });
    for (Group& x : a) {
      if (x.code == 0) x.value = std::string("ATTRIB");
      if (x.code == 1) x.value = values[i];
    }
    place(a, pl);
    lists.push_back(std::move(a));
  }
  if (!attributes.empty()) lists.push_back({Group::text(0, "SEQEND"), Group::text(8, varText("CLAYER"))});
  Importer im(d, d);
  if (!im.makeAll(lists) || im.skipped) {
    d.abandonMake();
    complain("\nCannot insert " + name + ".");
    co_return CommandStep::Failed;
  }
  co_return CommandStep::Done;
}

// ---- XREF ------------------------------------------------------------------------------

Flow xrefCommand() {
  CommandWord o = co_await ask("Enter an option [?/Bind/Detach/Path/Unload/Reload/Overlay/Attach] <Attach>: ");
  const int k =
      isEnter(o) ? 7 : matchKeyword(o, {"?", "Bind", "Detach", "Path", "Unload", "Reload", "Overlay", "Attach"});
  if (k != 7 && k != 6) {
    if (k < 0)
      invalidKeyword();
    else
      complain("\nThis XREF option is not available here.");
    co_return CommandStep::Failed;
  }
  CommandWord f = co_await askText("Enter name of file to attach: ");
  const auto text = wordText(f);
  if (!text || text->empty()) co_return CommandStep::Failed;
  std::string name = bareName(*text), file = *text;
  if (const size_t eq = text->find('='); eq != std::string::npos) {
    name = text->substr(0, eq);
    file = text->substr(eq + 1);
  }
  if (!validSymbolName(name)) {
    complain("\nInvalid block name.");
    co_return CommandStep::Failed;
  }
  const auto path = drawingFile(file);
  if (!path) co_return CommandStep::Failed;
  std::unique_ptr<Drawing> src = readDrawingFile(*path);
  if (!src) co_return CommandStep::Failed;
  {
    Drawing& d = drawingNow();
    const int b = d.findBlock(name);
    if (b >= 0) {
      const GroupList& h = d.object(d.block(b).begin)->groups;
      if (!(groupInt(h, 70) & 4)) {
        complain("\nXref name " + name + " duplicates an existing block name.");
        co_return CommandStep::Failed;
      }
    }
  }
  Placement pl;
  CommandWord pw = co_await ask("Specify insertion point: ");
  const auto at = wordPoint(pw);
  if (!at) {
    invalidPoint();
    co_return CommandStep::Failed;
  }
  pl.at = *at;
  ScalePrompts prompts(pl, false);
  while (const char* p = prompts.prompt()) {
    CommandWord w = co_await ask(p);
    if (!prompts.take(w)) co_return CommandStep::Failed;
  }
  Drawing& d = drawingNow();
  if (d.findBlock(name) < 0) {
    Point3 base{0, 0, 0};
    const auto ib = src->variables().find("INSBASE");
    if (ib != src->variables().end())
      if (const auto* p = std::get_if<Point3>(&ib->second)) base = *p;
    Importer im(d, *src);
    // The reference keeps the path as given; its entities stay in the file.
    if (!im.define(name, base, k == 6 ? 4 | 8 : 4, file, {})) {
      complain("\nCannot attach " + file + ".");
      co_return CommandStep::Failed;
    }
    inform("\nAttach Xref " + name + ": " + file + "\n" + name + " loaded.");
  }
  GroupList insert{Group::text(0, "INSERT"),    Group::text(2, name),   Group::point(10, pl.at[0], pl.at[1], pl.at[2]),
                   Group::real(41, pl.sx),      Group::real(42, pl.sy), Group::real(43, pl.sz),
                   Group::real(50, pl.rotation)};
  currentProperties(insert);
  inSpace(insert, inPaperSpace());
  if (d.make(insert) != MakeResult::Made) {
    complain("\nCannot insert " + name + ".");
    co_return CommandStep::Failed;
  }
  co_return CommandStep::Done;
}

// ---- ERASE -----------------------------------------------------------------------------

ObjectId lastInSpace(const Drawing& d, int space) {
  const auto& chain = d.block(space).entities;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const DrawingObject* o = d.object(*it);
    if (o && !o->erased && !o->subEntity) return *it;
  }
  return 0;
}

bool layerFlag(const Drawing& d, const GroupList& g, int flag) {
  const DrawingObject* l = d.object(d.tableEntry("LAYER", groupText(g, 8, "0")));
  return l && (groupInt(l->groups, 70) & flag);
}

}  // namespace

int selectionWord(const CommandWord& w, std::vector<ObjectId>& picked) {
  Drawing& d = drawingNow();
  auto add = [&](ObjectId id) {
    if (id && std::find(picked.begin(), picked.end(), id) == picked.end()) picked.push_back(id);
  };
  if (isEnter(w)) return 0;
  if (w.type == RTENAME) {
    const ads_name n = {w.name[0], w.name[1]};
    const ObjectId id = namedObject(d, n);
    if (!d.isLive(id) || d.object(id)->kind != ObjectKind::Entity || d.object(id)->subEntity) {
      complain("\n*Invalid selection*");
      return -1;
    }
    add(id);
    return 1;
  }
  if (w.type == RTPICKS) {
    const ads_name set = {w.name[0], w.name[1]};
    int32_t length = 0;
    if (acedSSLength(set, &length) != RTNORM) {
      complain("\n*Invalid selection*");
      return -1;
    }
    for (int32_t i = 0; i < length; ++i) {
      ads_name e;
      if (acedSSName(set, i, e) == RTNORM) add(namedObject(d, e));
    }
    return 1;
  }
  const int k = matchKeyword(w, {"Last", "ALL"});
  if (k == 0) {
    add(lastInSpace(d, currentSpace(d)));
    return 1;
  }
  if (k == 1) {
    for (ObjectId id : d.block(currentSpace(d)).entities) {
      const DrawingObject* o = d.object(id);
      if (o && !o->erased && !o->subEntity && !layerFlag(d, o->groups, 1)) add(id);
    }
    return 1;
  }
  complain("\n*Invalid selection*");
  return -1;
}

namespace {

Flow eraseCommand() {
  std::vector<ObjectId> picked;
  for (;;) {
    CommandWord w = co_await ask("Select objects: ");
    const int r = selectionWord(w, picked);
    if (r < 0) co_return CommandStep::Failed;
    if (r == 0) break;
  }
  Drawing& d = drawingNow();
  int locked = 0;
  for (ObjectId id : picked) {
    if (!d.isLive(id)) continue;
    if (layerFlag(d, d.object(id)->groups, 4)) {
      ++locked;
      continue;
    }
    d.erase(id);
  }
  if (locked) inform('\n' + std::to_string(locked) + " were on a locked layer.");
  co_return CommandStep::Done;
}

// ---- WBLOCK ----------------------------------------------------------------------------

void markErased(Drawing& d, ObjectId id) {
  if (DrawingObject* o = d.object(id)) o->erased = true;
}

}  // namespace

bool copyDrawingContent(Drawing& dst, const Drawing& src) {
  for (const auto& [name, value] : src.variables()) dst.variables()[name] = value;
  for (const char* t : kTableNames) {
    if (std::string_view(t) == "BLOCK_RECORD") continue;
    for (ObjectId id : src.tableEntries(t)) {
      const DrawingObject* o = src.object(id);
      if (!o || o->erased) continue;
      GroupList g = portable(o->groups);
      if (groupText(g, 2).empty())
        addUnnamedEntry(dst, t, std::move(g));
      else
        dst.setTableEntry(t, std::move(g));
    }
  }
  Importer im(dst, src);
  bool ok = true;
  for (size_t b = 0; b < src.blockCount(); ++b) {
    const BlockDef& def = src.block(static_cast<int>(b));
    if (!def.erased && !isLayoutBlockName(def.name) && !im.block(def.name)) ok = false;
  }
  for (int space : {src.modelSpace(), src.paperSpace()}) {
    if (space < 0) continue;
    std::vector<GroupList> lists = im.entities(space, true);
    im.prepare(lists);
    for (GroupList& g : lists) inSpace(g, space == src.paperSpace());
    if (!im.makeAll(lists)) {
      dst.abandonMake();
      ok = false;
    }
  }
  dst.setModified(false);
  return ok && im.skipped == 0;
}

void purgeUnreferenced(Drawing& d) {
  // Blocks reached from model and paper space through inserts.
  std::vector<bool> reached(d.blockCount(), false);
  std::vector<int> todo;
  for (int s : {d.modelSpace(), d.paperSpace()})
    if (s >= 0) {
      reached[static_cast<size_t>(s)] = true;
      todo.push_back(s);
    }
  while (!todo.empty()) {
    const int b = todo.back();
    todo.pop_back();
    for (ObjectId id : d.block(b).entities) {
      const DrawingObject* o = d.object(id);
      if (!o || o->erased || (o->type != "INSERT" && o->type != "DIMENSION")) continue;
      const int n = d.findBlock(groupText(o->groups, 2));
      if (n >= 0 && !reached[static_cast<size_t>(n)]) {
        reached[static_cast<size_t>(n)] = true;
        todo.push_back(n);
      }
    }
  }
  std::set<std::string, NoCaseLess> layers{"0", "DEFPOINTS"}, ltypes{"BYBLOCK", "BYLAYER", "CONTINUOUS"},
      styles{"STANDARD"};
  auto textVar = [&](const char* n) {
    auto it = d.variables().find(n);
    if (it == d.variables().end()) return std::string();
    const auto* s = std::get_if<std::string>(&it->second);
    return s ? *s : std::string();
  };
  layers.insert(textVar("CLAYER"));
  ltypes.insert(textVar("CELTYPE"));
  styles.insert(textVar("TEXTSTYLE"));
  for (size_t b = 0; b < d.blockCount(); ++b) {
    BlockDef& def = d.block(static_cast<int>(b));
    if (def.erased) continue;
    if (!reached[b] && !isLayoutBlockName(def.name)) {
      def.erased = true;
      markErased(d, def.begin);
      markErased(d, def.end);
      markErased(d, def.record);
      for (ObjectId id : def.entities) markErased(d, id);
      continue;
    }
    if (const DrawingObject* h = d.object(def.begin)) layers.insert(groupText(h->groups, 8, "0"));
    for (ObjectId id : def.entities) {
      const DrawingObject* o = d.object(id);
      if (!o || o->erased) continue;
      layers.insert(groupText(o->groups, 8, "0"));
      if (const Group* l = findGroup(o->groups, 6); l && l->str()) ltypes.insert(*l->str());
      if (const Group* s = findGroup(o->groups, 7); s && s->str()) styles.insert(*s->str());
    }
  }
  for (ObjectId id : d.tableEntries("LAYER")) {
    DrawingObject* o = d.object(id);
    if (!o || o->erased) continue;
    if (!layers.count(groupText(o->groups, 2)))
      o->erased = true;
    else
      ltypes.insert(groupText(o->groups, 6));
  }
  for (ObjectId id : d.tableEntries("LTYPE")) {
    DrawingObject* o = d.object(id);
    if (o && !o->erased && !ltypes.count(groupText(o->groups, 2))) o->erased = true;
  }
  for (ObjectId id : d.tableEntries("STYLE")) {
    DrawingObject* o = d.object(id);
    // Shape files stay: linetypes may draw their shapes.
    if (o && !o->erased && !(groupInt(o->groups, 70) & 1) && !styles.count(groupText(o->groups, 2))) o->erased = true;
  }
  d.reindexTables();
  d.rebuildBlockIndex();
}

namespace {

Flow wblockCommand() {
  CommandWord f = co_await askText("Enter name of output file: ");
  const auto text = wordText(f);
  if (!text || text->empty()) co_return CommandStep::Failed;
  std::string path = slashes(*text);
  if (!hasExtension(path)) path += ".dwg";
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    CommandWord y = co_await ask("A drawing with this name already exists.\nDo you want to replace it? <N>: ");
    if (const auto end = unlessYes(y, false)) co_return *end;
  }
  CommandWord b =
      co_await ask("Enter name of existing block or\n[= (block=output file)/* (whole drawing)] <define new drawing>: ");
  const auto which = wordText(b);
  if (!which || which->empty()) {
    complain("\nSelect the objects with a block name, \"=\" or \"*\".");
    co_return CommandStep::Failed;
  }
  Drawing& d = drawingNow();
  if (*which == "*") {
    std::unique_ptr<Drawing> copy = Drawing::readDxfText(d.dxfText(), path);
    purgeUnreferenced(*copy);
    if (!writeDrawingFile(*copy, path)) co_return CommandStep::Failed;
    co_return CommandStep::Done;
  }
  const std::string name = *which == "=" ? bareName(path) : *which;
  const int bi = d.findBlock(name);
  if (bi < 0 || isLayoutBlockName(name)) {
    complain("\nBlock " + name + " not found.");
    co_return CommandStep::Failed;
  }
  Drawing out;
  Importer im(out, d);
  std::vector<GroupList> lists = im.entities(bi);
  im.prepare(lists);
  if (!im.makeAll(lists)) {
    complain("\nCannot write block " + name + ".");
    co_return CommandStep::Failed;
  }
  const Group* base = findGroup(d.object(d.block(bi).begin)->groups, 10);
  out.variables()["INSBASE"] = base && base->pt() ? base->pt()->xyz : Point3{0, 0, 0};
  if (!writeDrawingFile(out, path)) co_return CommandStep::Failed;
  co_return CommandStep::Done;
}

}  // namespace

void registerBlockCommands(CommandProcessor& p) {
  registerFlow(p, "INSERT", insertCommand);
  registerFlow(p, "XREF", xrefCommand);
  registerFlow(p, "ERASE", eraseCommand);
  registerFlow(p, "WBLOCK", wblockCommand);
}

}  // namespace cad
