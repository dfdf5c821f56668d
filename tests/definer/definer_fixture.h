// A host session with the plug-in loaded in a private folder, small
// stand-ins for the host commands the definer drives (each records the words
// it was given and makes the table entry a real host would), and helpers to
// build drawings and compare blocks between drawings.
#ifndef VEKMAR_TESTS_DEFINER_DEFINER_FIXTURE_H
#define VEKMAR_TESTS_DEFINER_DEFINER_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cad/commands/host_commands.h"
#include "cad/drawing/current.h"
#include "support/plugin_folder.h"
#include "util/util.h"

namespace definer_test {

namespace fs = std::filesystem;

// ---- Entity lists ---------------------------------------------------------------
struct P {
  double x, y, z;
};
using Value = std::variant<int, double, std::string, P>;
struct G {
  int code;
  Value value;
};
using Items = std::vector<G>;

// A host chain of the items (group 0 and other texts as strings, shorts as
// int, reals as double, points as P). -3 takes no value; 1001 a string.
inline resbuf* chain(const Items& items) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const G& g : items) {
    resbuf* rb = acutNewRb(g.code);
    rb->rbnext = nullptr;
    std::memset(&rb->resval, 0, sizeof rb->resval);
    if (auto s = std::get_if<std::string>(&g.value)) rb->resval.rstring = acad__strdup(s->c_str());
    if (auto i = std::get_if<int>(&g.value)) {
      if ((g.code >= 90 && g.code <= 99) || g.code == 1071)
        rb->resval.rlong = *i;
      else
        rb->resval.rint = static_cast<short>(*i);
    }
    if (auto d = std::get_if<double>(&g.value)) rb->resval.rreal = *d;
    if (auto p = std::get_if<P>(&g.value)) {
      rb->resval.rpoint[0] = p->x;
      rb->resval.rpoint[1] = p->y;
      rb->resval.rpoint[2] = p->z;
    }
    *tail = rb;
    tail = &rb->rbnext;
  }
  return head;
}

struct Chain {
  resbuf* rb;
  explicit Chain(resbuf* r) : rb(r) {}
  explicit Chain(const Items& items) : rb(chain(items)) {}
  ~Chain() { acutRelRb(rb); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  operator resbuf*() const { return rb; }
};

inline int make(const Items& items) {
  Chain c(items);
  return acdbEntMake(c);
}

// ---- Values of a chain, printed for comparison ------------------------------------
struct Item {
  int code;
  std::string text;         // strings
  std::vector<double> num;  // reals, points, integers
};
using Entity = std::vector<Item>;

inline bool isNameCode(int c) {
  return c == -1 || c == -2 || c == 5 || c == 105 || c == 330 || c == 360 || c == 102 || (c >= 320 && c <= 369) ||
         (c >= 390 && c <= 399) || c == 1005;
}

inline Entity entityOf(const resbuf* rb) {
  Entity e;
  for (; rb; rb = rb->rbnext) {
    const int c = rb->restype;
    if (isNameCode(c)) continue;
    Item it{c, {}, {}};
    const int k = basicKind(c);
    if (k == RTSTR)
      it.text = rb->resval.rstring ? rb->resval.rstring : "";
    else if (k == RTREAL)
      it.num = {rb->resval.rreal};
    else if (k == RT3DPOINT || k == RTPOINT)
      it.num = {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]};
    else if (k == RTSHORT)
      it.num = {static_cast<double>(rb->resval.rint)};
    else if (k == RTLONG)
      it.num = {static_cast<double>(rb->resval.rlong)};
    else
      continue;
    e.push_back(std::move(it));
  }
  // The order of groups of different codes is the host's business; the
  // order among groups of one code (vertices, dashes) is kept.
  std::stable_sort(e.begin() + (e.empty() ? 0 : 1), e.end(),
                   [](const Item& a, const Item& b) { return a.code < b.code; });
  return e;
}

inline std::string show(const Entity& e) {
  std::ostringstream o;
  o.precision(17);
  for (const Item& it : e) {
    o << "(" << it.code;
    if (!it.text.empty() || it.num.empty()) o << " \"" << it.text << "\"";
    for (double v : it.num) o << " " << v;
    o << ")";
  }
  return o.str();
}

// Entities of a block definition, in order, with their extended data.
inline std::vector<Entity> blockEntities(const std::string& name) {
  std::vector<Entity> out;
  resbuf* entry = acdbTblSearch("BLOCK", name.c_str(), 0);
  if (!entry) return out;
  ads_name e = {0, 0};
  bool have = false;
  for (resbuf* p = entry; p; p = p->rbnext)
    if (p->restype == -2) {
      e[0] = p->resval.rlname[0];
      e[1] = p->resval.rlname[1];
      have = true;
    }
  acutRelRb(entry);
  Chain all(chain({{RTSTR, std::string("*")}}));
  while (have) {
    resbuf* data = acdbEntGetX(e, all);
    if (!data) break;
    out.push_back(entityOf(data));
    acutRelRb(data);
    ads_name next;
    if (acdbEntNext(e, next) != RTNORM) break;
    e[0] = next[0];
    e[1] = next[1];
  }
  return out;
}

inline std::optional<Entity> tableEntry(const char* table, const std::string& name) {
  resbuf* entry = acdbTblSearch(table, name.c_str(), 0);
  if (!entry) return std::nullopt;
  Entity e = entityOf(entry);
  acutRelRb(entry);
  return e;
}

// Replaces anonymous block names by "*?" so that drawings that numbered
// their anonymous blocks differently compare equal.
inline void blurAnonymous(std::vector<Entity>& block) {
  for (Entity& e : block)
    for (Item& it : e)
      if (it.code == 2 && !it.text.empty() && it.text[0] == '*') it.text = "*?";
}

// Compares two entity lists; reals within `tolerance` relative to the
// magnitude (0 demands exact equality).
inline ::testing::AssertionResult sameEntity(const Entity& a, const Entity& b, double tolerance) {
  auto fail = [&](const std::string& why) {
    return ::testing::AssertionFailure() << why << "\n  A: " << show(a) << "\n  B: " << show(b);
  };
  if (a.size() != b.size()) return fail("different number of groups");
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].code != b[i].code) return fail("group " + std::to_string(i) + " differs in code");
    if (a[i].text != b[i].text) return fail("group " + std::to_string(a[i].code) + " differs in text");
    if (a[i].num.size() != b[i].num.size()) return fail("group " + std::to_string(a[i].code) + " differs in size");
    for (size_t k = 0; k < a[i].num.size(); ++k) {
      const double x = a[i].num[k], y = b[i].num[k];
      const double allowed = tolerance * std::max(1.0, std::fabs(x));
      if (tolerance == 0.0 ? x != y : std::fabs(x - y) > allowed)
        return fail("group " + std::to_string(a[i].code) + " differs in value");
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Stand-ins for the host's commands --------------------------------------------
// Every word given to a stand-in command, as text: "LAYER" "_NEW" "A" ...
std::vector<std::string>& commandLog();
// Installs the stand-ins for LAYER, LINETYPE, STYLE, LOAD, XREF, INSERT and
// VPLAYER into the session's command processor.
void installStandIns(cad::Session& session);

// ---- The fixture ---------------------------------------------------------------------
class DefinerTest : public PluginFolderTest {
 protected:
  void SetUp() override {
    enterFolder("vekdef");
    startSession();
    installCommands();
    commandLog().clear();
  }
  // The stand-ins, or the host's own commands for tests that drive those.
  virtual bool realCommands() const { return false; }
  void installCommands() {
    if (realCommands())
      cad::registerHostCommands(session_->commands());
    else
      installStandIns(*session_);
  }
  void TearDown() override { leaveFolder(); }

  // Calls a plug-in function with string arguments; the printed result.
  std::string call(const char* name, const std::vector<std::string>& args) {
    Items items;
    for (const std::string& a : args) items.push_back({RTSTR, a});
    Chain c(items);
    return shown(session_->call(name, c));
  }
  std::string callWith(const char* name, const resbuf* args) { return shown(session_->call(name, args)); }
  void newDrawing() {
    session_->newDrawing(folder_.string() + "/");
    installCommands();
  }
  std::string textVar(const char* name) {
    resbuf rb;
    if (session_->getVar(name, &rb) != RTNORM || rb.restype != RTSTR) return "";
    std::string s = rb.resval.rstring ? rb.resval.rstring : "";
    acad_free(rb.resval.rstring);
    return s;
  }
};

}  // namespace definer_test

#endif  // VEKMAR_TESTS_DEFINER_DEFINER_FIXTURE_H
