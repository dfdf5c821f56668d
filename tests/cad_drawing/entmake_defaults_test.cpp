// Entities made from short lists: what the drawing fills in is what another
// program takes for the entity's defaults once the drawing is saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "test_util.h"

namespace fs = std::filesystem;

using cad::Group;
using cad::GroupList;
using cad::MakeResult;
using testutil::runPython;
using testutil::scratch;

namespace {

std::string source(const std::string& rel) { return std::string(VEK_SOURCE_DIR) + "/" + rel; }

// Runs one of the scripts of this folder with arguments; answers its output.
std::string script(const std::string& name, const std::vector<std::string>& args, int* rc) {
  std::string argv = "['s'";
  for (const auto& a : args) argv += ", r'''" + a + "'''";
  argv += "]";
  std::string log;
  *rc = runPython("import runpy, sys\nsys.argv=" + argv + "\nrunpy.run_path(r'" + source("tests/cad_drawing/" + name) +
                      "', run_name='__main__')\n",
                  &log);
  return log;
}

// The group codes each type was given, as the defaults script takes them.
std::string givenCodes(const std::vector<GroupList>& lists) {
  std::map<std::string, std::set<int>> codes;
  for (const auto& l : lists)
    for (const auto& g : l)
      if (g.code != 0) codes[cad::groupText(l, 0)].insert(g.code);
  std::string out = "{";
  for (const auto& [type, cs] : codes) {
    out += "'" + type + "': [";
    for (int c : cs) out += std::to_string(c) + ",";
    out += "],";
  }
  return out + "}";
}

}  // namespace

TEST(EntmakeDefaults, ShortListsGetTheDefaultsOtherProgramsAssume) {
  // Each list holds only what entmake requires (and what makes the entity
  // a complex one); everything else is the drawing's to fill in.
  const std::vector<GroupList> lists = {
      {Group::text(0, "BLOCK"), Group::text(2, "B"), Group::point(10, 0, 0, 0), Group::shortInt(70, 2)},
      {Group::text(0, "LINE"), Group::point(10, 0, 0, 0), Group::point(11, 1, 1, 0)},
      {Group::text(0, "ATTDEF"), Group::point(10, 0, 0, 0), Group::real(40, 1), Group::text(1, "d"),
       Group::text(2, "T"), Group::text(3, "t?")},
      {Group::text(0, "ENDBLK")},
      {Group::text(0, "INSERT"), Group::text(2, "B"), Group::point(10, 1, 2, 0)},
      {Group::text(0, "INSERT"), Group::shortInt(66, 1), Group::text(2, "B"), Group::point(10, 5, 2, 0)},
      {Group::text(0, "ATTRIB"), Group::point(10, 5, 2, 0), Group::real(40, 1), Group::text(1, "v"),
       Group::text(2, "T")},
      {Group::text(0, "SEQEND")},
      {Group::text(0, "POINT"), Group::point(10, 1, 1, 0)},
      {Group::text(0, "CIRCLE"), Group::point(10, 1, 1, 0), Group::real(40, 2)},
      {Group::text(0, "ARC"), Group::point(10, 1, 1, 0), Group::real(40, 2), Group::real(50, 10), Group::real(51, 80)},
      {Group::text(0, "TEXT"), Group::point(10, 1, 1, 0), Group::real(40, 2), Group::text(1, "x")},
      {Group::text(0, "SOLID"), Group::point(10, 0, 0, 0), Group::point(11, 1, 0, 0), Group::point(12, 0, 1, 0)},
      {Group::text(0, "TRACE"), Group::point(10, 0, 0, 0), Group::point(11, 1, 0, 0), Group::point(12, 0, 1, 0)},
      {Group::text(0, "3DFACE"), Group::point(10, 0, 0, 0), Group::point(11, 1, 0, 0), Group::point(12, 0, 1, 0)},
      {Group::text(0, "POLYLINE"), Group::shortInt(66, 1)},
      {Group::text(0, "VERTEX"), Group::point(10, 0, 0, 0)},
      {Group::text(0, "VERTEX"), Group::point(10, 1, 0, 0)},
      {Group::text(0, "SEQEND")},
      {Group::text(0, "ELLIPSE"), Group::point(10, 0, 0, 0), Group::point(11, 2, 0, 0), Group::real(40, 0.5)},
      {Group::text(0, "LWPOLYLINE"), Group::point(10, 0, 0, 0), Group::point(10, 1, 1, 0)},
      {Group::text(0, "MTEXT"), Group::point(10, 0, 0, 0), Group::text(1, "m")},
      {Group::text(0, "XLINE"), Group::point(10, 0, 0, 0), Group::point(11, 1, 0, 0)},
      {Group::text(0, "RAY"), Group::point(10, 0, 0, 0), Group::point(11, 0, 1, 0)},
  };
  cad::Drawing d;
  for (const auto& l : lists) ASSERT_NE(d.make(l), MakeResult::Rejected) << cad::groupText(l, 0);
  fs::path f = scratch("defaults.dxf");
  for (int release : {2000, 12}) {
    SCOPED_TRACE(release);
    d.writeDxf(f.string(), release);
    int rc = 0;
    const std::string log = script("ezdxf_defaults.py", {f.string(), givenCodes(lists)}, &rc);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("DEFAULTS OK"), std::string::npos) << log;
  }
}

TEST(EntmakeDefaults, VertexWithoutWidthsHasThePolylineWidths) {
  cad::Drawing d;
  ASSERT_EQ(d.make({Group::text(0, "POLYLINE"), Group::shortInt(66, 1), Group::real(40, 0.5), Group::real(41, 0.25)}),
            MakeResult::Made);
  // Neither width, the start width only, both.
  ASSERT_EQ(d.make({Group::text(0, "VERTEX"), Group::point(10, 0, 0, 0)}), MakeResult::Made);
  ASSERT_EQ(d.make({Group::text(0, "VERTEX"), Group::point(10, 1, 0, 0), Group::real(40, 2)}), MakeResult::Made);
  ASSERT_EQ(d.make({Group::text(0, "VERTEX"), Group::point(10, 2, 0, 0), Group::real(40, 0), Group::real(41, 0)}),
            MakeResult::Made);
  ASSERT_EQ(d.make({Group::text(0, "SEQEND")}), MakeResult::Made);
  fs::path f = scratch("widths.dxf");
  d.writeDxf(f.string());
  std::string log;
  ASSERT_EQ(runPython("import ezdxf\np = ezdxf.readfile(r'" + f.string() +
                          "').modelspace()[0]\n"
                          "print(' '.join('%g/%g' % (v.dxf.start_width, v.dxf.end_width) for v in p.vertices))\n",
                      &log),
            0)
      << log;
  EXPECT_EQ(log, "0.5/0.25 2/0.25 0/0\n");
}
