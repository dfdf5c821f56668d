// The view commands and the paper-space viewport commands: words sent and
// the view variables, the VPORT table and the VIEWPORT entities afterwards.
#include <cmath>

#include "commands_fixture.h"

#include "cad/api/entity_resbuf.h"

namespace cmdtest {
namespace {

class ViewCommands : public CommandsTest {
 protected:
  void expectPoint(const char* var, cad::Point3 want) {
    const cad::Point3 p = pointVar(var);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], want[i], 1e-9) << var << "[" << i << "]";
  }
  const cad::GroupList& active() { return *entry("VPORT", "*Active"); }
  void setShort(const char* name, int v) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.rint = static_cast<short>(v);
    ASSERT_EQ(acedSetVar(name, &rb), RTNORM);
  }
  std::vector<cad::ObjectId> viewports() { return entities("VIEWPORT", true); }
  const cad::GroupList& groups(cad::ObjectId id) { return d().object(id)->groups; }
  // The n-th (1-based) extended data item of a code.
  const cad::Group* xdata(cad::ObjectId id, int code, int n) {
    for (const cad::Group& g : groups(id))
      if (g.code == code && --n == 0) return &g;
    return nullptr;
  }
};

TEST_F(ViewCommands, ZoomVariants) {
  using cad::Group;
  d().make({Group::text(0, "LINE"), Group::point(10, 0, 0, 0), Group::point(11, 10, 2, 0)});
  struct Case {
    const char* what;
    std::vector<W> words;
    int rc;
    cad::Point3 center;
    double size;
  };
  const double aspect = cad::findGroup(active(), 41)->number();
  const std::vector<Case> cases = {
      {"center with height", {S("_.ZOOM"), S("_C"), P(3, 4, 0), R(6)}, RTNORM, {3, 4, 0}, 6},
      {"center with magnification", {S("_.ZOOM"), S("_C"), S("1,1"), S("2x")}, RTNORM, {1, 1, 0}, 3},
      {"window", {S("_.ZOOM"), S("_W"), P2(0, 0), P2(2, 8)}, RTNORM, {1, 4, 0}, 8},
      {"extents", {S("_.ZOOM"), S("_E")}, RTNORM, {5, 1, 0}, 10 / aspect},
      {"refused keyword changes nothing", {S("_.ZOOM"), S("_SIDEWAYS")}, RTERROR, {5, 1, 0}, 10 / aspect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(c.words), c.rc);
    expectPoint("VIEWCTR", c.center);
    EXPECT_NEAR(realVar("VIEWSIZE"), c.size, 1e-9);
    EXPECT_NEAR(cad::findGroup(active(), 40)->number(), c.size, 1e-9) << "the tiled view is kept in *Active";
  }
}

TEST_F(ViewCommands, WordsEchoAfterTheirPrompts) {
  // Points and reals echo short; texts and whole numbers as the command
  // reads them.
  struct Case {
    std::vector<W> words;
    const char* center;  // the echo of the center point
    const char* height;  // the end of the output: the echo of the height
  } cases[] = {
      {{S("_.ZOOM"), S("_C"), P(3, 4.25, 0), R(6.0000001)}, "3,4.25,0", ">: 6"},
      {{S("_.ZOOM"), S("_C"), P2(1, 2), I(12)}, "1,2", ">: 12"},
      {{S("_.ZOOM"), S("_C"), S("5,5"), S("2x")}, "5,5", ">: 2x"},
  };
  for (const Case& c : cases) {
    out.clear();
    EXPECT_EQ(send(c.words), RTNORM);
    EXPECT_NE(out.find(std::string("\nSpecify center point: ") + c.center + "\n"), std::string::npos) << out;
    const std::string height = c.height;
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), height.size())), height) << out;
  }
}

TEST_F(ViewCommands, DviewPointsTakeEnterAsTheCurrentPoint) {
  // From target 1,2,3 and camera 1,2,13; the camera's default is the
  // camera of the view as it was, whatever target was just given.
  struct Case {
    const char* what;
    W target, camera;
    int rc;
    cad::Point3 wantTarget, wantDir;
  } cases[] = {
      {"both typed", P(0, 0, 0), P(0, 0, 4), RTNORM, {0, 0, 0}, {0, 0, 4}},
      {"target kept", kEnter, S("4,2,3"), RTNORM, {1, 2, 3}, {3, 0, 0}},
      {"camera kept", S("0,0,0"), kEnter, RTNORM, {0, 0, 0}, {1, 2, 13}},
      {"both kept", kEnter, kEnter, RTNORM, {1, 2, 3}, {0, 0, 10}},
      {"no target point", S("nowhere"), P(0, 0, 4), RTERROR, {1, 2, 3}, {0, 0, 10}},
      {"no camera point", P(0, 0, 0), S("nowhere"), RTERROR, {1, 2, 3}, {0, 0, 10}},
      {"camera on the target", P(5, 5, 5), P(5, 5, 5), RTERROR, {1, 2, 3}, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(send({S("_.DVIEW"), kEnter, S("_PO"), P(1, 2, 3), P(1, 2, 13), S("_X")}), RTNORM);
    std::vector<W> words{S("_.DVIEW"), kEnter, S("_PO"), c.target, c.camera};
    if (c.rc == RTNORM) words.push_back(S("_X"));
    EXPECT_EQ(send(words), c.rc);
    expectPoint("TARGET", c.wantTarget);
    expectPoint("VIEWDIR", c.wantDir);
  }
}

TEST_F(ViewCommands, VpointDviewAndUcs) {
  EXPECT_EQ(acedCommand(RTSTR, "_.VPOINT", RT3DPOINT, (const double[]){1, -1, 1}, 0), RTNORM);
  expectPoint("VIEWDIR", {1, -1, 1});
  const double target[3] = {1, 2, 3}, camera[3] = {1, 2, 13};
  // The restore sequence of a perspective view, one call per option.
  ASSERT_EQ(acedCommand(RTSTR, "_.DVIEW", RTSTR, "", RTSTR, "_DISTANCE", RTSTR, "", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_POINTS", RT3DPOINT, target, RT3DPOINT, camera, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_ZOOM", RTREAL, 35.0, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_TWIST", RTREAL, 30.0, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_CLIP", RTSTR, "_FRONT", RTREAL, 2.0, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_CLIP", RTSTR, "_BACK", RTREAL, -3.0, 0), RTNORM);
  EXPECT_EQ(shortVar("VIEWMODE"), 0) << "applied at the end";
  ASSERT_EQ(acedCommand(RTSTR, "_EXIT", 0), RTNORM);
  EXPECT_EQ(shortVar("CMDACTIVE"), 0);
  EXPECT_EQ(shortVar("VIEWMODE"), 1 | 2 | 4 | 16);
  expectPoint("TARGET", {1, 2, 3});
  expectPoint("VIEWDIR", {0, 0, 10});
  EXPECT_DOUBLE_EQ(realVar("LENSLENGTH"), 35.0);
  EXPECT_NEAR(realVar("VIEWTWIST"), 30.0 * M_PI / 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(realVar("FRONTZ"), 2.0);
  EXPECT_DOUBLE_EQ(realVar("BACKZ"), -3.0);
  EXPECT_EQ(cad::groupInt(active(), 71), 23);

  // Cancelled half way: nothing changes; eye clipping clears "not at eye".
  EXPECT_EQ(send({S("_.DVIEW"), kEnter, S("_OFF"), S("_CLIP"), S("_FRONT")}), RTNORM);
  EXPECT_EQ(send({kNone}), RTCAN);
  EXPECT_EQ(shortVar("VIEWMODE"), 23);
  EXPECT_EQ(send({S("_.DVIEW"), kEnter, S("_CL"), S("_F"), S("_EYE"), S("_X")}), RTNORM);
  EXPECT_EQ(shortVar("VIEWMODE"), 1 | 2 | 4);
  EXPECT_EQ(send({S("_.VPOINT"), S("0,0,1")}), RTNORM);
  EXPECT_EQ(shortVar("VIEWMODE") & 1, 0) << "a view point ends perspective";

  EXPECT_EQ(send({S("_.VPOINT"), S("1,0,0")}), RTNORM);
  EXPECT_EQ(send({S("_.UCS"), S("_V")}), RTNORM);
  expectPoint("UCSXDIR", {0, 1, 0});
  expectPoint("UCSYDIR", {0, 0, 1});
  EXPECT_EQ(send({S("_.UCS"), S("_P")}), RTNORM);
  expectPoint("UCSXDIR", {1, 0, 0});
  EXPECT_EQ(send({S("_.UCS"), S("_V")}), RTNORM);
  EXPECT_EQ(send({S("_.UCS"), S("_W")}), RTNORM);
  expectPoint("UCSXDIR", {1, 0, 0});
  expectPoint("UCSYDIR", {0, 1, 0});
  EXPECT_EQ(send({S("_.UCS"), S("_ZZ")}), RTERROR);
}

TEST_F(ViewCommands, PaperSpaceViewportAsTheRestoreSendsIt) {
  d().setTableEntry("LAYER", {cad::Group::text(0, "LAYER"), cad::Group::text(2, "VP"), cad::Group::shortInt(70, 0),
                              cad::Group::shortInt(62, 2), cad::Group::text(6, "Continuous")});
  out.clear();
  EXPECT_EQ(send({S("_.MSPACE")}), RTNORM);
  EXPECT_NE(out.find("TILEMODE"), std::string::npos) << "not in the tiled model view";
  setShort("TILEMODE", 0);
  ASSERT_EQ(send({S("_.PSPACE")}), RTNORM);
  EXPECT_EQ(shortVar("CVPORT"), 1);
  const double c1[2] = {1, 1}, c2[2] = {5, 4};
  ASSERT_EQ(acedCommand(RTSTR, "_.MVIEW", RTPOINT, c1, RTPOINT, c2, 0), RTNORM);
  ads_name vp;
  ASSERT_EQ(acdbEntLast(vp), RTNORM);
  const cad::ObjectId id = cad::namedObject(d(), vp);
  ASSERT_EQ(viewports().size(), 2u) << "paper space's own viewport and the new one";
  EXPECT_EQ(cad::groupInt(groups(id), 69), 2);
  EXPECT_EQ(cad::findGroup(groups(id), 10)->pt()->xyz, (cad::Point3{3, 2.5, 0}));
  EXPECT_DOUBLE_EQ(cad::findGroup(groups(id), 40)->number(), 4);
  EXPECT_DOUBLE_EQ(cad::findGroup(groups(id), 41)->number(), 3);

  ASSERT_EQ(acedCommand(RTSTR, "_.MVIEW", RTSTR, "_HIDE", RTSTR, "_ON", RTENAME, vp, RTSTR, "", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.MSPACE", 0), RTNORM);
  EXPECT_EQ(shortVar("CVPORT"), 2);
  ASSERT_EQ(acedCommand(RTSTR, "_UCSICON", RTSTR, "_OFF", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.VPOINT", RT3DPOINT, (const double[]){0, -1, 1}, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.ZOOM", RTSTR, "_C", RTPOINT, (const double[]){7, 8}, RTREAL, 20.0, 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.UCS", RTSTR, "_W", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.VIEWRES", RTSTR, "_N", RTSHORT, 500, 0), RTNORM);
  setShort("GRIDMODE", 1);
  ASSERT_EQ(acedCommand(RTSTR, "_.VPLAYER", RTSTR, "_THAW", RTSTR, "*", RTSTR, "_CURRENT", RTSTR, "", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.VPLAYER", RTSTR, "_FREEZE", RTSTR, "VP", RTSTR, "_CURRENT", RTSTR, "", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.VPLAYER", RTSTR, "_VPVISDFLT", RTSTR, "VP", RTSTR, "_FROZEN", RTSTR, "", 0), RTNORM);
  ASSERT_EQ(acedCommand(RTSTR, "_.PSPACE", 0), RTNORM);
  EXPECT_EQ(shortVar("CVPORT"), 1);
  ASSERT_EQ(acedCommand(RTSTR, "_.CHPROP", RTENAME, vp, RTSTR, "", RTSTR, "_LAYER", RTSTR, "VP", RTSTR, "", 0), RTNORM);
  EXPECT_FALSE(CommandsTest::active());

  const cad::GroupList& g = groups(id);
  EXPECT_EQ(cad::groupText(g, 8), "VP");
  EXPECT_EQ(cad::findGroup(g, 12)->pt()->xyz, (cad::Point3{7, 8, 0}));
  EXPECT_DOUBLE_EQ(cad::findGroup(g, 45)->number(), 20);
  EXPECT_EQ(cad::findGroup(g, 16)->pt()->xyz, (cad::Point3{0, -1, 1}));
  EXPECT_EQ(cad::groupInt(g, 72), 500);
  EXPECT_EQ(cad::groupInt(g, 90) & (2048 | 128), 2048) << "hidden plot on, fast zoom off";
  EXPECT_EQ(cad::groupInt(g, 74) & 1, 0) << "icon off in this viewport";
  ASSERT_NE(xdata(id, 1070, 10), nullptr);
  EXPECT_EQ(xdata(id, 1070, 10)->integer(), 1) << "hidden plot in the extended data";
  EXPECT_EQ(xdata(id, 1070, 3)->integer(), 500);
  EXPECT_EQ(xdata(id, 1070, 7)->integer(), 1) << "the grid set while the viewport was current";
  ASSERT_NE(xdata(id, 1040, 14), nullptr);
  EXPECT_DOUBLE_EQ(xdata(id, 1040, 2)->number(), 20);
  ASSERT_NE(xdata(id, 1003, 1), nullptr);
  EXPECT_EQ(*xdata(id, 1003, 1)->str(), "VP");
  EXPECT_EQ(cad::groupInt(*entry("LAYER", "VP"), 70) & 2, 2) << "frozen in new viewports";

  // The view variables follow the viewport that is current.
  expectPoint("VIEWDIR", {0, 0, 1});
  ASSERT_EQ(acedCommand(RTSTR, "_.MSPACE", 0), RTNORM);
  expectPoint("VIEWCTR", {7, 8, 0});
  EXPECT_DOUBLE_EQ(realVar("VIEWSIZE"), 20);

  // MSPACE enters the viewport made last.
  ASSERT_EQ(send({S("_.PSPACE")}), RTNORM);
  ASSERT_EQ(send({S("_.MVIEW"), S("6,1"), S("9,4")}), RTNORM);
  ASSERT_EQ(send({S("_.MSPACE")}), RTNORM);
  EXPECT_EQ(shortVar("CVPORT"), 3);
  ASSERT_EQ(send({S("_.SAVEAS"), S("vp.dxf")}), RTNORM);
  const std::string script =
      "import ezdxf,sys\n"
      "doc=ezdxf.readfile(sys.argv[1])\n"
      "v=[e for e in doc.layout('Layout1').query('VIEWPORT') if e.dxf.id==2][0]\n"
      "print(v.dxf.layer, v.dxf.view_height, tuple(v.dxf.view_direction_vector), list(v.frozen_layers))\n";
  write("check.py", script);
  const std::string cmd =
      std::string(VEK_PYTHON) + " " + path("check.py") + " " + path("vp.dxf") + " > " + path("out.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read("out.txt");
  EXPECT_EQ(read("out.txt"), "VP 20.0 (0.0, -1.0, 1.0) ['VP']\n");
}

TEST_F(ViewCommands, PaperSpaceCommandsRefusedWords) {
  setShort("TILEMODE", 0);
  struct Case {
    const char* what;
    std::vector<W> words;
    int rc;
  };
  const std::vector<Case> cases = {
      {"no viewport to enter", {S("_.MSPACE")}, RTNORM},
      {"flat viewport", {S("_.MVIEW"), S("1,1"), S("1,5")}, RTERROR},
      {"VPLAYER by selection", {S("_.VPLAYER"), S("_F"), S("0"), S("_SELECT")}, RTERROR},
      {"VIEWRES out of range", {S("_.VIEWRES"), S("_Y"), I(0)}, RTERROR},
      {"cancelled MVIEW", {S("_.MVIEW"), S("0,0")}, RTNORM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(c.words), c.rc);
    EXPECT_EQ(shortVar("CVPORT"), 1);
  }
  EXPECT_EQ(send({kNone}), RTCAN);
  EXPECT_TRUE(viewports().empty());
}

}  // namespace
}  // namespace cmdtest
