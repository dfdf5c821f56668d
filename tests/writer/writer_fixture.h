// A host session with the plug-in loaded on a drawing made by ezdxf, and the
// tools that read back what the writer stored: vektool dump, list and cat,
// and a comparison of decoded entities with the drawing's own.
#ifndef VEKMAR_TESTS_WRITER_FIXTURE_H
#define VEKMAR_TESTS_WRITER_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library/open_library.h"
#include "library/records.h"
#include "shell/shell_fixture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "util/util.h"

// One group of an entity list, as text or numbers.
struct Group {
  int code = 0;
  bool isText = false;
  std::string text;
  std::vector<double> numbers;
};
using Entity = std::vector<Group>;

// One entity list as vektool cat prints it: ((0 . "LINE") (10 1 2 0) ...).
inline Entity parseEntityLine(const std::string& line) {
  Entity out;
  size_t i = 1;
  while (i < line.size() && line[i] != ')') {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    ++i;  // '('
    const size_t space = line.find(' ', i);
    const size_t close = line.find(')', i);
    const size_t end = std::min(space, close);
    Group g;
    g.code = std::stoi(line.substr(i, end - i));
    i = end;
    if (line.compare(i, 3, " . ") == 0) {
      i += 3;
      if (line[i] == '"') {
        g.isText = true;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] == '\\') ++i;
          g.text += line[i];
        }
        ++i;
      } else {
        const size_t e = line.find(')', i);
        g.text = line.substr(i, e - i);
        char* stop = nullptr;
        const double v = std::strtod(g.text.c_str(), &stop);
        if (stop != nullptr && *stop == 0) g.numbers.push_back(v);
        i = e;
      }
    } else {
      while (i < line.size() && line[i] == ' ') {
        ++i;
        const size_t e = line.find_first_of(" )", i);
        g.numbers.push_back(std::strtod(line.substr(i, e - i).c_str(), nullptr));
        i = e;
      }
    }
    ++i;  // ')'
    out.push_back(g);
  }
  return out;
}

inline Entity fromResbuf(const resbuf* list) {
  Entity out;
  for (const resbuf* rb = list; rb != nullptr; rb = rb->rbnext) {
    Group g;
    g.code = rb->restype;
    switch (basicKind(rb->restype)) {
      case RTSTR:
        g.isText = true;
        g.text = rb->resval.rstring != nullptr ? rb->resval.rstring : "";
        break;
      case RTREAL: g.numbers = {rb->resval.rreal}; break;
      case RTSHORT: g.numbers = {static_cast<double>(rb->resval.rint)}; break;
      case RTLONG: g.numbers = {static_cast<double>(rb->resval.rlong)}; break;
      case RTPOINT: g.numbers = {rb->resval.rpoint[0], rb->resval.rpoint[1]}; break;
      case RT3DPOINT: g.numbers = {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]}; break;
      default: break;
    }
    out.push_back(g);
  }
  return out;
}

inline std::string entityType(const Entity& e) {
  for (const Group& g : e)
    if (g.code == 0) return g.text;
  return "";
}

// The decoded entity against the drawing's: every stored group equals the
// drawing's group of the same code and occurrence (reals within `tolerance`,
// relative above 1), and the groups that no default rule drops are all
// there. Answers the differences, empty when none.
inline std::string compareEntity(const Entity& decoded, const Entity& original, double tolerance) {
  std::ostringstream why;
  std::map<int, int> seen;
  auto nth = [&](int code, int n) -> const Group* {
    for (const Group& g : original)
      if ((g.code == code || (code == 1000 && g.code == 1005)) && n-- == 0) return &g;
    return nullptr;
  };
  for (const Group& d : decoded) {
    if (d.code == -3) continue;
    const int n = seen[d.code]++;
    const Group* o = nth(d.code, n);
    if (o == nullptr) {
      why << " group " << d.code << " #" << n << " not in the drawing;";
      continue;
    }
    if (d.isText || o->isText) {
      if (d.text != o->text) why << " group " << d.code << " \"" << d.text << "\" != \"" << o->text << "\";";
      continue;
    }
    const size_t m = std::min(d.numbers.size(), o->numbers.size());
    if (m == 0) why << " group " << d.code << " has no value;";
    for (size_t k = 0; k < m; ++k) {
      const double a = d.numbers[k], b = o->numbers[k];
      if (std::fabs(a - b) > tolerance * std::max(1.0, std::fabs(b)))
        why << " group " << d.code << "[" << k << "] " << a << " != " << b << ";";
    }
  }
  const std::string type = entityType(original);
  for (int code : {0, 1, 2, 8, 62, 1000, 1001, 1010, 1040, 1070}) {
    if (code == 8 && (type == "SEQEND" || type == "ENDBLK")) continue;
    if (code == 62 && type == "VERTEX") continue;
    int have = 0, want = 0;
    for (const Group& g : decoded) have += g.code == code;
    for (const Group& g : original) want += g.code == code || (code == 1000 && g.code == 1005);
    if (have != want) why << " " << want << " groups " << code << " in the drawing, " << have << " stored;";
  }
  return why.str();
}

class WriterTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(temp_.made());
    dir = temp_.str() + "/";
    const std::string make = std::string(VEK_PYTHON) + " " + VEK_SOURCE_DIR "/tests/writer/make_drawings.py " + dir;
    ASSERT_EQ(std::system(make.c_str()), 0);
    startSession(false);
    session_->openDrawing(dir + "door.dxf");
    loadPlugin();
    takeOutput();
    lib = dir + "sym";
  }
  void TearDown() override {
    closeLibrary(1);
    // A failed write leaves its records for the next command to release.
    freeRecords(&gShell.itemList);
    ShellTest::TearDown();
  }

  void openDrawing(const std::string& file) {
    session_->openDrawing(dir + file);
    takeOutput();
  }

  static std::string str(const std::string& s) { return "\"" + s + "\""; }
  std::string libFile() const { return dir + "SYM.VEK"; }

  std::string callStrings(const char* name, std::initializer_list<const char*> args) {
    resbuf* chain = nullptr;
    resbuf** tail = &chain;
    for (const char* a : args) {
      resbuf* rb = acutNewRb(RTSTR);
      rb->resval.rstring = acad__strdup(a);
      *tail = rb;
      tail = &rb->rbnext;
    }
    Args owned(chain);
    return call(name, owned);
  }
  std::string newLibrary(const std::string& path) { return callStrings("veknewlib", {path.c_str()}); }
  std::string writeBlock(const char* block, const std::string& library) {
    return callStrings("vekwblock", {library.c_str(), block});
  }
  std::string writeBlock(const char* block) { return writeBlock(block, lib); }

  // vektool's standard output; its exit status in *status. `env` goes
  // before the command line.
  static std::string vektool(const std::string& args, int* status = nullptr, const std::string& env = "") {
    const ToolRun r = runCommand(env + std::string(VEK_VEKTOOL) + " " + args, true);
    if (status != nullptr) *status = r.status;
    return r.out;
  }
  std::string dump() { return vektool("dump " + libFile()); }

  // vektool cat: the entity lists of each block stored, and the other lines.
  struct Stored {
    std::map<std::string, std::vector<Entity>> blocks;
    std::map<std::string, std::string> headers;  // the BLOCK line of each block
    std::vector<std::string> tables;             // LAYER, LTYPE, STYLE, APPID lines
  };
  Stored cat(const std::string& name, int* status = nullptr, const std::string& env = "") {
    std::istringstream in(vektool("cat " + libFile() + " " + name, status, env));
    Stored s;
    std::string line, block;
    while (std::getline(in, line)) {
      if (line.rfind("BLOCK \"", 0) == 0) {
        block = line.substr(7, line.find('"', 7) - 7);
        s.headers[block] = line;
        s.blocks[block];
      } else if (line.rfind("((", 0) == 0) {
        s.blocks[block].push_back(parseEntityLine(line));
      } else if (!line.empty()) {
        s.tables.push_back(line);
      }
    }
    return s;
  }

  // The entities of a block of the current drawing, with all their
  // extended data.
  static std::vector<Entity> drawingBlock(const std::string& name) {
    std::vector<Entity> out;
    resbuf* entry = acdbTblSearch("BLOCK", name.c_str(), 0);
    if (entry == nullptr) return out;
    ads_name e = {0, 0};
    bool have = false;
    for (const resbuf* rb = entry; rb != nullptr; rb = rb->rbnext)
      if (rb->restype == -2) {
        e[0] = rb->resval.rlname[0];
        e[1] = rb->resval.rlname[1];
        have = true;
      }
    acutRelRb(entry);
    resbuf* apps = acutNewRb(RTSTR);
    apps->resval.rstring = acad__strdup("*");
    while (have) {
      resbuf* list = acdbEntGetX(e, apps);
      if (list == nullptr) break;
      out.push_back(fromResbuf(list));
      acutRelRb(list);
      ads_name next;
      have = acdbEntNext(e, next) == RTNORM;
      e[0] = next[0];
      e[1] = next[1];
    }
    acutRelRb(apps);
    return out;
  }

  // Every stored block decodes to the drawing's block of its name.
  void expectBlocksMatch(const Stored& s, double tolerance) {
    for (const auto& [name, entities] : s.blocks) {
      SCOPED_TRACE(name);
      const std::vector<Entity> original = drawingBlock(name);
      ASSERT_FALSE(entities.empty());
      EXPECT_EQ(entityType(entities.back()), "ENDBLK");
      ASSERT_EQ(entities.size(), original.size() + 1);
      for (size_t i = 0; i < original.size(); ++i)
        EXPECT_EQ(compareEntity(entities[i], original[i], tolerance), "")
            << "entity " << i << " " << entityType(original[i]);
    }
  }

  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_{"vekwriter"};
  std::string dir;
  std::string lib;
};

inline size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

#endif  // VEKMAR_TESTS_WRITER_FIXTURE_H
