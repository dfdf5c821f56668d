// The host's system variables: the table, reading, and what setvar refuses.
#include <gtest/gtest.h>

#include <string>

#include "cad/api/system_variables.h"
#include "cad/console/console.h"
#include "cad/drawing/current.h"
#include "cad/session.h"
#include "fake_plugin.h"

namespace {

std::string getText(const char* name) {
  resbuf rb{};
  EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTSTR) << name;
  std::string s = rb.resval.rstring ? rb.resval.rstring : "";
  acad_free(rb.resval.rstring);
  return s;
}

int getShort(const char* name) {
  resbuf rb{};
  EXPECT_EQ(acedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTSHORT) << name;
  return rb.resval.rint;
}

resbuf shortValue(int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.rint = static_cast<short>(v);
  return rb;
}

// Kinds of the drawing's saved state, in its order: R real, 2 2D point,
// 3 3D point, S short, B byte (a short for the host), T string.
const char* const kSavedState[] = {
    "ACADVER T",    "INSBASE 3",    "EXTMIN 3",      "EXTMAX 3",    "LIMMIN 2",     "LIMMAX 2",    "ORTHOMODE B",
    "REGENMODE B",  "FILLMODE B",   "QTEXTMODE B",   "MIRRTEXT B",  "DRAGMODE B",   "LTSCALE R",   "OSMODE B",
    "ATTMODE B",    "TEXTSIZE R",   "TRACEWID R",    "TEXTSTYLE T", "CLAYER T",     "CELTYPE T",   "CECOLOR T",
    "DIMSCALE R",   "DIMASZ R",     "DIMEXO R",      "DIMDLI R",    "DIMRND R",     "DIMDLE R",    "DIMEXE R",
    "DIMTP R",      "DIMTM R",      "DIMTXT R",      "DIMCEN R",    "DIMTSZ R",     "DIMTOL B",    "DIMLIM B",
    "DIMTIH B",     "DIMTOH B",     "DIMSE1 B",      "DIMSE2 B",    "DIMTAD B",     "DIMZIN B",    "DIMBLK T",
    "DIMASO B",     "DIMSHO B",     "DIMPOST T",     "DIMAPOST T",  "DIMALT B",     "DIMALTD B",   "DIMALTF R",
    "DIMLFAC R",    "DIMTOFL B",    "DIMTVP R",      "DIMTIX B",    "DIMSOXD B",    "DIMSAH B",    "DIMBLK1 T",
    "DIMBLK2 T",    "DIMSTYLE T",   "DIMCLRD S",     "DIMCLRE S",   "DIMCLRT S",    "DIMTFAC R",   "DIMGAP R",
    "LUNITS B",     "LUPREC B",     "SKETCHINC R",   "FILLETRAD R", "AUNITS B",     "AUPREC B",    "MENUNAME T",
    "ELEVATION R",  "PELEVATION R", "THICKNESS R",   "LIMCHECK B",  "BLIPMODE B",   "CHAMFERA R",  "CHAMFERB R",
    "SKPOLY B",     "TDCREATE R",   "TDUPDATE R",    "TDINDWG R",   "TDUSRTIMER R", "USRTIMER B",  "ANGBASE R",
    "ANGDIR B",     "PDMODE B",     "PDSIZE R",      "PLINEWID R",  "COORDS B",     "SPLFRAME B",  "SPLINETYPE B",
    "SPLINESEGS B", "ATTDIA B",     "ATTREQ B",      "HANDLES B",   "HANDSEED T",   "SURFTAB1 S",  "SURFTAB2 S",
    "SURFTYPE B",   "SURFU B",      "SURFV B",       "UCSNAME T",   "UCSORG 3",     "UCSXDIR 3",   "UCSYDIR 3",
    "PUCSNAME T",   "PUCSORG 3",    "PUCSXDIR 3",    "PUCSYDIR 3",  "USERI1 S",     "USERI2 S",    "USERI3 S",
    "USERI4 S",     "USERI5 S",     "USERR1 R",      "USERR2 R",    "USERR3 R",     "USERR4 R",    "USERR5 R",
    "WORLDVIEW B",  "SHADEDGE B",   "SHADEDIF B",    "TILEMODE B",  "MAXACTVP B",   "PINSBASE 3",  "PLIMCHECK B",
    "PEXTMIN 3",    "PEXTMAX 3",    "PLIMMIN 2",     "PLIMMAX 2",   "UNITMODE B",   "VISRETAIN B", "PLINEGEN B",
    "CVPORT B",     "PSLTSCALE B",  "BACKZ R",       "FRONTZ R",    "GRIDMODE B",   "GRIDUNIT 2",  "LENSLENGTH R",
    "SNAPANG R",    "SNAPBASE 2",   "SNAPISOPAIR B", "SNAPMODE B",  "SNAPSTYL B",   "SNAPUNIT 2",  "TARGET 3",
    "UCSFOLLOW B",  "UCSICON B",    "VIEWCTR 3",     "VIEWDIR 3",   "VIEWMODE B",   "VIEWSIZE R",  "VIEWTWIST R",
};

TEST(SystemVariableTable, HoldsTheSavedStateWithItsTypes) {
  ASSERT_EQ(std::size(kSavedState), 154u);
  for (const char* entry : kSavedState) {
    const std::string e = entry;
    const std::string name = e.substr(0, e.find(' '));
    const char kind = e.back();
    const int type = kind == 'R'   ? RTREAL
                     : kind == '2' ? RTPOINT
                     : kind == '3' ? RT3DPOINT
                     : kind == 'T' ? RTSTR
                                   : RTSHORT;
    const cad::VariableSpec* spec = cad::findVariable(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->type, type) << name;
    // Every one of them can be read, with its type.
    cad::Session session;
    resbuf rb{};
    EXPECT_EQ(acedGetVar(name.c_str(), &rb), RTNORM) << name;
    EXPECT_EQ(rb.restype, type) << name;
    if (rb.restype == RTSTR) acad_free(rb.resval.rstring);
  }
  EXPECT_NE(cad::findVariable("cmdecho"), nullptr);  // names ignore case
}

TEST(SystemVariables, SetvarRefusals) {
  cad::Session session;
  session.newDrawing("/tmp");
  resbuf text{};
  text.restype = RTSTR;
  text.resval.rstring = const_cast<char*>("X");
  resbuf real{};
  real.restype = RTREAL;
  real.resval.rreal = 1.0;
  resbuf zero = text;
  zero.resval.rstring = const_cast<char*>("0");
  resbuf red = text;
  red.resval.rstring = const_cast<char*>("Red");
  resbuf byBlock = text;
  byBlock.resval.rstring = const_cast<char*>("ByBlock");
  struct Case {
    const char* name;
    resbuf value;
    int answer;
  } cases[] = {
      {"ACADVER", text, RTREJ},  // read-only
      {"DWGNAME", text, RTREJ},  // read-only, answered by the session
      {"CMDACTIVE", shortValue(0), RTREJ},
      {"VIEWSIZE", real, RTREJ},          // read-only drawing variable
      {"CMDECHO", text, RTREJ},           // a text for an integer
      {"CMDECHO", real, RTREJ},           // a real for an integer
      {"CMDECHO", shortValue(2), RTREJ},  // out of its range
      {"CLAYER", shortValue(1), RTREJ},   // an integer for a text
      {"LIMMAX", real, RTREJ},            // a real for a point
      {"NOSUCHVAR", shortValue(1), RTERROR},
      {"CMDECHO", shortValue(0), RTNORM},
      {"THICKNESS", shortValue(2), RTNORM},  // an integer is a fine real
      {"CLAYER", text, RTREJ},               // no layer of that name
      {"CLAYER", zero, RTNORM},
      {"CELTYPE", byBlock, RTNORM},
      {"CECOLOR", text, RTREJ},  // not a color
      {"CECOLOR", red, RTNORM},
  };
  for (const Case& c : cases) EXPECT_EQ(acedSetVar(c.name, &c.value), c.answer) << c.name;
  EXPECT_EQ(getShort("CMDECHO"), 0);
  EXPECT_EQ(getText("CLAYER"), "0");
  EXPECT_EQ(getText("CELTYPE"), "ByBlock");
  // The drawing keeps the color as its number, as its file does.
  EXPECT_EQ(getText("CECOLOR"), "1");
  cad::currentDrawing().variables()["CECOLOR"] = int16_t(256);
  EXPECT_EQ(getText("CECOLOR"), "BYLAYER");
  resbuf rb{};
  ASSERT_EQ(acedGetVar("THICKNESS", &rb), RTNORM);
  EXPECT_EQ(rb.restype, RTREAL);
  EXPECT_EQ(rb.resval.rreal, 2.0);
}

TEST(SystemVariables, DrawingVariablesLiveInTheDrawing) {
  cad::Session session;
  session.newDrawing("/tmp");
  resbuf one = shortValue(1);
  ASSERT_EQ(acedSetVar("ORTHOMODE", &one), RTNORM);
  ASSERT_EQ(acedSetVar("EXPERT", &one), RTNORM);
  EXPECT_EQ(getShort("DBMOD"), 1);
  const auto& vars = cad::currentDrawing().variables();
  EXPECT_TRUE(vars.count("ORTHOMODE"));
  EXPECT_FALSE(vars.count("EXPERT")) << "EXPERT belongs to the session";
  session.newDrawing("/tmp");
  EXPECT_EQ(getShort("ORTHOMODE"), 0) << "a new drawing has the default";
  EXPECT_EQ(getShort("EXPERT"), 1);
  EXPECT_EQ(getShort("DBMOD"), 0);
}

TEST(SystemVariables, DrawingNameFollowsTheSession) {
  cad::Session session;
  EXPECT_EQ(getText("DWGNAME"), "Drawing1.dwg");
  EXPECT_EQ(getShort("DWGTITLED"), 0);
  session.setDrawingPath("/some/where/plan.dxf");
  EXPECT_EQ(getText("DWGNAME"), "plan.dxf");
  EXPECT_EQ(getText("DWGPREFIX"), "/some/where/");
  EXPECT_EQ(getShort("DWGTITLED"), 1);
}

TEST(SystemVariables, AcadverFollowsThePluginUnlessOverridden) {
  cad::Session session;
  EXPECT_EQ(getText("ACADVER"), "15.0");
  auto plugin = [](unsigned v) {
    static unsigned version;
    version = v;
    return cad::Plugin::fromEntryPoints(
        "v", [](int, void*) { return 0; }, [] { return version; }, [] {});
  };
  session.loadPlugin(plugin(0xE0000u));
  EXPECT_EQ(getText("ACADVER"), "14.0");
  session.loadPlugin(plugin(0x100000u));
  EXPECT_EQ(getText("ACADVER"), "16.0");
  session.setReleaseOverride("14");
  EXPECT_EQ(getText("ACADVER"), "14.0");
  session.setReleaseOverride("12.5");
  EXPECT_EQ(getText("ACADVER"), "12.5");
}

TEST(SystemVariables, ConsoleSetvarAndGetvar) {
  cad::Session session;
  cad::Console console(session);
  std::string out;
  console.setOutput([&](std::string_view t) { out.append(t); });
  EXPECT_TRUE(console.runInput("(setvar \"cmdecho\" 0)"));
  EXPECT_TRUE(console.runInput("(getvar \"CMDECHO\")"));
  EXPECT_TRUE(console.runInput("(getvar \"LIMMAX\")"));
  EXPECT_TRUE(console.runInput("(getvar \"NOSUCHVAR\")"));
  EXPECT_FALSE(console.runInput("(setvar \"ACADVER\" \"x\")"));
  EXPECT_FALSE(console.runInput("(setvar \"CMDECHO\" 7)"));
  EXPECT_EQ(out,
            "0\n0\n(12.0 9.0)\nnil\n"
            "; error: variable setting rejected: \"ACADVER\" \"x\"\n"
            "; error: variable setting rejected: \"CMDECHO\" 7\n");
}

}  // namespace
