// A session with the host commands, working in a fresh temporary folder that
// is the current folder for the test, and helpers to send words and look at
// the drawing afterwards.
#ifndef VEKMAR_TESTS_CAD_COMMANDS_COMMANDS_FIXTURE_H
#define VEKMAR_TESTS_CAD_COMMANDS_COMMANDS_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cad/commands/host_commands.h"
#include "cad/drawing/current.h"
#include "cad/session.h"
#include "host/host.h"
#include "support/temp_folder.h"

namespace cmdtest {

namespace fs = std::filesystem;

// One word of a command, as acedCmd takes it.
struct W {
  int type = RTSTR;
  std::string s;
  double r = 0;
  int i = 0;
  double p[3] = {0, 0, 0};
};
inline W S(std::string s) {
  W w;
  w.s = std::move(s);
  return w;
}
inline W I(int i) {
  W w;
  w.type = RTSHORT;
  w.i = i;
  return w;
}
inline W R(double r) {
  W w;
  w.type = RTREAL;
  w.r = r;
  return w;
}
inline W P(double x, double y, double z) {
  W w;
  w.type = RT3DPOINT;
  w.p[0] = x;
  w.p[1] = y;
  w.p[2] = z;
  return w;
}
inline W P2(double x, double y) {
  W w;
  w.type = RTPOINT;
  w.p[0] = x;
  w.p[1] = y;
  return w;
}
inline W E(const ads_name n) {
  W w;
  w.type = RTENAME;
  w.p[0] = n[0];
  w.p[1] = n[1];
  return w;
}
inline const W kNone = [] {
  W w;
  w.type = RTNONE;
  return w;
}();
inline const W kEnter = S("");

// Sends one list of words through acedCmd; RTNONE alone cancels.
inline int send(const std::vector<W>& words) {
  std::vector<resbuf> rbs(words.size() + 1);
  for (size_t k = 0; k < words.size(); ++k) {
    resbuf& rb = rbs[k];
    rb.restype = static_cast<short>(words[k].type);
    rb.rbnext = &rbs[k + 1];
    switch (words[k].type) {
      case RTSTR: rb.resval.rstring = const_cast<char*>(words[k].s.c_str()); break;
      case RTSHORT: rb.resval.rint = static_cast<short>(words[k].i); break;
      case RTREAL: rb.resval.rreal = words[k].r; break;
      case RTENAME:
        rb.resval.rlname[0] = static_cast<int32_t>(words[k].p[0]);
        rb.resval.rlname[1] = static_cast<int32_t>(words[k].p[1]);
        break;
      default:
        for (int j = 0; j < 3; ++j) rb.resval.rpoint[j] = words[k].p[j];
    }
  }
  rbs.back().restype = RTNONE;
  rbs.back().rbnext = nullptr;
  return acedCmd(words.empty() ? &rbs.back() : rbs.data());
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    dir_ = temp_.path();
    old_ = fs::current_path();
    fs::current_path(dir_);
    session_.newDrawing(dir_.string());
    session_.setOutput([this](std::string_view t) { out.append(t); });
    cad::registerHostCommands(session_.commands());
    cad::pendingScriptLines().clear();
  }
  void TearDown() override {
    session_.commands().cancel();
    fs::current_path(old_);
  }

  cad::Drawing& d() { return cad::currentDrawing(); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The groups of a table entry, or null.
  const cad::GroupList* entry(const char* table, const std::string& name) {
    const cad::DrawingObject* o = d().object(d().tableEntry(table, name));
    return o && !o->erased ? &o->groups : nullptr;
  }
  int16_t shortVar(const char* name) {
    resbuf rb{};
    EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
    return rb.resval.rint;
  }
  double realVar(const char* name) {
    resbuf rb{};
    EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
    return rb.resval.rreal;
  }
  cad::Point3 pointVar(const char* name) {
    resbuf rb{};
    EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
    return {rb.resval.rpoint[0], rb.resval.rpoint[1], rb.resval.rpoint[2]};
  }
  std::string textVar(const char* name) {
    resbuf rb{};
    EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
    std::string s = rb.resval.rstring ? rb.resval.rstring : "";
    acad_free(rb.resval.rstring);
    return s;
  }
  bool active() { return session_.commands().active(); }
  // Live main entities of model (or paper) space of a type.
  std::vector<cad::ObjectId> entities(const std::string& type, bool paper = false) {
    std::vector<cad::ObjectId> out;
    for (cad::ObjectId id : d().block(paper ? d().paperSpace() : d().modelSpace()).entities) {
      const cad::DrawingObject* o = d().object(id);
      if (o && !o->erased && !o->subEntity && o->type == type) out.push_back(id);
    }
    return out;
  }
  // A drawing file with one line on layer L1 (and an unused layer and block),
  // its insertion base at (1, 1, 0).
  void drawingFile(const std::string& name) {
    cad::Drawing src;
    src.setTableEntry("LAYER", {cad::Group::text(0, "LAYER"), cad::Group::text(2, "L1"), cad::Group::shortInt(70, 0),
                                cad::Group::shortInt(62, 5), cad::Group::text(6, "Continuous")});
    ASSERT_EQ(src.make({cad::Group::text(0, "LINE"), cad::Group::text(8, "L1"), cad::Group::point(10, 1, 1, 0),
                        cad::Group::point(11, 3, 1, 0)}),
              cad::MakeResult::Made);
    src.variables()["INSBASE"] = cad::Point3{1, 1, 0};
    src.writeDxf(path(name));
  }

  std::string out;
  cad::Session session_;

 private:
  TempFolder temp_{"vekmar-cmds-"};
  fs::path dir_, old_;
};

}  // namespace cmdtest

#endif
