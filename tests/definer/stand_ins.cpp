// Stand-ins for the host commands the definer drives. They take the words
// the way the host's prompts take them (keywords with or without "_"), log
// them, and make what the host would make; anything they do not expect
// fails the command, so a word at the wrong prompt shows.
#include <fstream>
#include <sstream>

#include "cad/drawing/current.h"
#include "definer_fixture.h"
#include "util/util.h"

namespace definer_test {

namespace {

using cad::Command;
using cad::CommandStep;
using cad::CommandWord;
using cad::Group;
using cad::GroupList;

std::string wordText(const CommandWord& w) {
  std::ostringstream o;
  o.precision(17);
  switch (w.type) {
    case RTSTR: return w.text;
    case RTSHORT:
    case RTLONG: o << w.integer; return o.str();
    case RTREAL:
    case RTANG: o << w.real; return o.str();
    case RTPOINT:
    case RT3DPOINT: o << w.point[0] << "," << w.point[1] << "," << w.point[2]; return o.str();
    case RTENAME: return "<entity>";
    default: return "?";
  }
}

std::string keyword(const CommandWord& w) {
  std::string k = w.type == RTSTR ? w.text : "";
  while (!k.empty() && (k[0] == '_' || k[0] == '.')) k.erase(0, 1);
  return cad::upperAscii(k);
}

std::string findOnPath(const std::string& name) {
  std::string found;
  return findFile(name.c_str(), found) == RTNORM ? found : std::string();
}

// A command that takes its words through step(); every word is logged.
class Logged : public Command {
 public:
  CommandStep take(const CommandWord& w) override {
    commandLog().push_back(wordText(w));
    return step(w);
  }
  virtual CommandStep step(const CommandWord& w) = 0;
};

class Layer : public Logged {
  enum { Main, NewName, Colour, ColourName, OnName, FreezeName, LockName, Ltype, LtypeName } state_ = Main;
  int colour_ = 7;
  std::string linetype_;

  static GroupList* entry(const std::string& name) {
    cad::Drawing& d = cad::currentDrawing();
    cad::ObjectId id = d.tableEntry("LAYER", name);
    return id ? &d.object(id)->groups : nullptr;
  }
  static void set(const std::string& name, int code, Group g) {
    if (GroupList* e = entry(name)) {
      if (Group* old = cad::findGroup(*e, code)) *old = std::move(g);
    }
  }
  static int flags(const std::string& name) {
    GroupList* e = entry(name);
    const Group* f = e ? cad::findGroup(*e, 70) : nullptr;
    return f ? static_cast<int>(f->integer()) : 0;
  }
  static int colourOf(const std::string& name) {
    GroupList* e = entry(name);
    const Group* f = e ? cad::findGroup(*e, 62) : nullptr;
    return f ? static_cast<int>(f->integer()) : 7;
  }

 public:
  CommandStep step(const CommandWord& w) override {
    const std::string k = keyword(w);
    switch (state_) {
      case Main:
        if (w.isEnter()) return CommandStep::Done;
        if (k == "NEW")
          state_ = NewName;
        else if (k == "COLOR")
          state_ = Colour;
        else if (k == "OFF")
          state_ = OnName;
        else if (k == "FREEZE")
          state_ = FreezeName;
        else if (k == "LOCK")
          state_ = LockName;
        else if (k == "LTYPE")
          state_ = Ltype;
        else
          return CommandStep::Failed;
        return CommandStep::More;
      case NewName:
        if (!entry(w.text))
          cad::currentDrawing().setTableEntry(
              "LAYER", {Group::text(0, "LAYER"), Group::text(2, w.text), Group::shortInt(70, 0), Group::shortInt(62, 7),
                        Group::text(6, "CONTINUOUS")});
        state_ = Main;
        return CommandStep::More;
      case Colour:
        if (w.type != RTSHORT || w.integer < 1 || w.integer > 255) return CommandStep::Failed;
        colour_ = w.integer;
        state_ = ColourName;
        return CommandStep::More;
      case ColourName: {
        const bool off = colourOf(w.text) < 0;
        set(w.text, 62, Group::shortInt(62, off ? -colour_ : colour_));
        state_ = Main;
        return CommandStep::More;
      }
      case OnName:
        set(w.text, 62, Group::shortInt(62, -std::abs(colourOf(w.text))));
        state_ = Main;
        return CommandStep::More;
      case FreezeName:
        set(w.text, 70, Group::shortInt(70, flags(w.text) | 1));
        state_ = Main;
        return CommandStep::More;
      case LockName:
        set(w.text, 70, Group::shortInt(70, flags(w.text) | 4));
        state_ = Main;
        return CommandStep::More;
      case Ltype:
        if (!cad::currentDrawing().tableEntry("LTYPE", w.text)) return CommandStep::Failed;
        linetype_ = w.text;
        state_ = LtypeName;
        return CommandStep::More;
      case LtypeName:
        set(w.text, 6, Group::text(6, linetype_));
        state_ = Main;
        return CommandStep::More;
    }
    return CommandStep::Failed;
  }
};

// LINETYPE: _CREATE writes the definition into the named .lin file, _LOAD
// reads it back from that file.
class Linetype : public Logged {
  enum { Main, CName, CFile, CDesc, CPattern, LName, LFile } state_ = Main;
  std::string name_, file_, desc_, pattern_;

 public:
  CommandStep step(const CommandWord& w) override {
    switch (state_) {
      case Main:
        if (w.isEnter()) return CommandStep::Done;
        if (keyword(w) == "CREATE")
          state_ = CName;
        else if (keyword(w) == "LOAD")
          state_ = LName;
        else
          return CommandStep::Failed;
        return CommandStep::More;
      case CName:
        name_ = w.text;
        state_ = CFile;
        return CommandStep::More;
      case CFile:
        file_ = w.text;
        state_ = CDesc;
        return CommandStep::More;
      case CDesc:
        desc_ = w.text;
        pattern_.clear();
        state_ = CPattern;
        return CommandStep::More;
      case CPattern: {
        pattern_ += w.text;
        if (!w.text.empty() && w.text.back() == ',') return CommandStep::More;
        std::ofstream out(file_, std::ios::app);
        out << "*" << name_ << "," << desc_ << "\nA," << pattern_ << "\n";
        if (!out) return CommandStep::Failed;
        state_ = Main;
        return CommandStep::More;
      }
      case LName:
        name_ = w.text;
        state_ = LFile;
        return CommandStep::More;
      case LFile: {
        std::ifstream in(w.text);
        std::string line, pattern;
        bool found = false;
        while (std::getline(in, line)) {
          if (found) {
            pattern = line.substr(2);
            break;
          }
          found = cad::upperAscii(line).rfind('*' + cad::upperAscii(name_) + ',', 0) == 0;
        }
        if (!found) return CommandStep::Failed;
        GroupList g{Group::text(0, "LTYPE"), Group::text(2, name_), Group::shortInt(70, 0), Group::text(3, name_),
                    Group::shortInt(72, 65)};
        std::vector<double> dashes;
        std::istringstream p(pattern);
        std::string piece;
        double total = 0;
        while (std::getline(p, piece, ',')) {
          dashes.push_back(std::stod(piece));
          total += std::fabs(dashes.back());
        }
        g.push_back(Group::shortInt(73, static_cast<int>(dashes.size())));
        g.push_back(Group::real(40, total));
        for (double d : dashes) {
          g.push_back(Group::real(49, d));
          g.push_back(Group::shortInt(74, 0));
        }
        cad::currentDrawing().setTableEntry("LTYPE", std::move(g));
        state_ = Main;
        return CommandStep::More;
      }
    }
    return CommandStep::Failed;
  }
};

// STYLE: name, font (must be findable; empty is the default font), height,
// width, obliquing, backwards, upside-down, and vertical for shape fonts.
class Style : public Logged {
  int n_ = 0;
  std::string name_, font_, bigFont_;
  double height_ = 0, width_ = 1, oblique_ = 0;
  int generation_ = 0, flags_ = 0;
  bool vertical_ = false;

  static bool yes(const CommandWord& w) { return keyword(w) == "Y"; }
  CommandStep finish() {
    cad::currentDrawing().setTableEntry(
        "STYLE", {Group::text(0, "STYLE"), Group::text(2, name_), Group::shortInt(70, flags_), Group::real(40, height_),
                  Group::real(41, width_), Group::real(50, oblique_), Group::shortInt(71, generation_),
                  Group::real(42, height_ == 0 ? 0.2 : height_), Group::text(3, font_), Group::text(4, bigFont_)});
    return CommandStep::Done;
  }

 public:
  CommandStep step(const CommandWord& w) override {
    switch (n_++) {
      case 0: name_ = w.text; return CommandStep::More;
      case 1: {
        font_ = w.text.empty() ? "txt" : w.text;
        // "font,bigfont": the big font must be there too.
        if (const size_t comma = font_.find(','); comma != std::string::npos) {
          bigFont_ = font_.substr(comma + 1);
          font_.erase(comma);
          std::string big = bigFont_;
          if (big.find('.') == std::string::npos) big += ".shx";
          if (findOnPath(big).empty()) return CommandStep::Failed;
        }
        std::string look = font_;
        if (look.find('.') == std::string::npos) look += ".shx";
        if (findOnPath(look).empty()) return CommandStep::Failed;
        const std::string u = cad::upperAscii(look);
        vertical_ = u.size() > 4 && u.substr(u.size() - 4) == ".SHX";
        return CommandStep::More;
      }
      case 2: height_ = w.real; return CommandStep::More;
      case 3: width_ = w.real; return CommandStep::More;
      case 4: oblique_ = w.real; return CommandStep::More;
      case 5: generation_ |= yes(w) ? 2 : 0; return CommandStep::More;
      case 6: generation_ |= yes(w) ? 4 : 0; return vertical_ ? CommandStep::More : finish();
      case 7: flags_ |= yes(w) ? 4 : 0; return finish();
    }
    return CommandStep::Failed;
  }
};

// LOAD: a shape file becomes a shape-file style named after it.
class Load : public Logged {
 public:
  CommandStep step(const CommandWord& w) override {
    std::string look = w.text;
    if (look.find('.') == std::string::npos) look += ".shx";
    if (findOnPath(look).empty()) return CommandStep::Failed;
    cad::currentDrawing().setTableEntry(
        "STYLE", {Group::text(0, "STYLE"), Group::text(2, "SHAPES-" + cad::upperAscii(w.text)), Group::shortInt(70, 1),
                  Group::real(40, 0), Group::real(41, 1), Group::real(50, 0), Group::shortInt(71, 0),
                  Group::real(42, 1), Group::text(3, w.text), Group::text(4, "")});
    return CommandStep::Done;
  }
};

// XREF _ATTACH name=file point, then scales and rotation: an external
// reference block and an INSERT of it.
class Xref : public Logged {
  int n_ = 0;
  std::string name_, file_;

 public:
  CommandStep step(const CommandWord& w) override {
    switch (n_++) {
      case 0: return keyword(w) == "ATTACH" ? CommandStep::More : CommandStep::Failed;
      case 1: {
        const size_t eq = w.text.find('=');
        if (eq == std::string::npos) return CommandStep::Failed;
        name_ = w.text.substr(0, eq);
        file_ = w.text.substr(eq + 1);
        if (findOnPath(file_).empty()) return CommandStep::Failed;
        return CommandStep::More;
      }
      case 2: {
        cad::Drawing& d = cad::currentDrawing();
        d.defineBlock({Group::text(0, "BLOCK"), Group::text(2, name_), Group::shortInt(70, 4),
                       Group::point(10, 0, 0, 0), Group::text(1, file_)});
        make({{0, std::string("INSERT")}, {2, name_}, {10, P{0, 0, 0}}});
        return CommandStep::More;
      }
      case 3:
      case 4: return CommandStep::More;
      default: return CommandStep::Done;
    }
  }
};

// INSERT name=file: defines the block from the file (here: an empty block
// with the file's name as its only entity's text), then waits at the
// insertion point; RTNONE there keeps the definition.
class Insert : public Logged {
  int n_ = 0;

 public:
  CommandStep step(const CommandWord& w) override {
    if (n_++ != 0) return CommandStep::Done;
    const size_t eq = w.text.find('=');
    if (eq == std::string::npos) return CommandStep::Failed;
    const std::string name = w.text.substr(0, eq);
    const std::string file = w.text.substr(eq + 1);
    std::ifstream in(file);
    if (!in) return CommandStep::Failed;
    std::string first;
    std::getline(in, first);
    make({{0, std::string("BLOCK")}, {2, name}, {70, 0}, {10, P{0, 0, 0}}});
    make({{0, std::string("TEXT")}, {10, P{0, 0, 0}}, {40, 1.0}, {1, first}});
    make({{0, std::string("ENDBLK")}});
    return CommandStep::More;
  }
};

class Recorder : public Logged {
 public:
  CommandStep step(const CommandWord& w) override { return w.isEnter() ? CommandStep::Done : CommandStep::More; }
};

template <class C>
cad::CommandFactory starter(const char* name) {
  return [name](cad::CommandProcessor&) -> std::unique_ptr<Command> {
    commandLog().push_back(name);
    return std::make_unique<C>();
  };
}

}  // namespace

std::vector<std::string>& commandLog() {
  static std::vector<std::string> log;
  return log;
}

void installStandIns(cad::Session& session) {
  cad::CommandProcessor& p = session.commands();
  p.registerCommand("LAYER", starter<Layer>("LAYER"));
  p.registerCommand("LINETYPE", starter<Linetype>("LINETYPE"));
  p.registerCommand("STYLE", starter<Style>("STYLE"));
  p.registerCommand("LOAD", starter<Load>("LOAD"));
  p.registerCommand("XREF", starter<Xref>("XREF"));
  p.registerCommand("INSERT", starter<Insert>("INSERT"));
  p.registerCommand("VPLAYER", starter<Recorder>("VPLAYER"));
}

}  // namespace definer_test
