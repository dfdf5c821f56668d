// The saved state of a compressed drawing: the svar table's layout, what is
// captured and read back, the two restore passes and the view they restore;
// and what a failed save leaves of the archive it was to replace.
#include <sys/stat.h>

#include <cmath>
#include <tuple>

#include "archive_fixture.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "shell/services.h"

namespace archive_test {
namespace {

class DrawingState : public ArchiveTest {
 protected:
  void setText(const char* name, const std::string& v) {
    resbuf rb{};
    rb.restype = RTSTR;
    rb.resval.rstring = const_cast<char*>(v.c_str());
    session_->setVar(name, rb);
  }
  void setReal(const char* name, double v) {
    resbuf rb{};
    rb.restype = RTREAL;
    rb.resval.rreal = v;
    session_->setVar(name, rb);
  }
  SvarEntry& entry(const char* name) { return gSvarTable[svarIndex(name)]; }
  // A one-line drawing saved entity-coded with its saved state.
  void saveWithState(const char* archive) {
    resbuf* line = acutBuildList(RTDXF0, "LINE", 10, kOrigin, 11, kOne, 0);
    ASSERT_EQ(acdbEntMake(line), RTNORM);
    acutRelRb(line);
    ASSERT_EQ(call("veksave", {archive, 2}), std::string("\"") + archive + "\"") << takeOutput();
  }
  static constexpr double kOrigin[3] = {0, 0, 0};
  static constexpr double kOne[3] = {1, 1, 0};
};

TEST_F(DrawingState, TheTableHasItsOrderKindsAndFlags) {
  EXPECT_STREQ(gSvarTable[0].name, "ACADVER");
  EXPECT_STREQ(gSvarTable[kSvarCount - 1].name, "VIEWTWIST");
  // A few positions across the table: the order is the stored format.
  struct Spot {
    int number;  // counting from 1
    const char* name;
    int type;
    unsigned flags;
  };
  for (const Spot& s : std::initializer_list<Spot>{{2, "INSBASE", RT3DPOINT, 0x02},
                                                   {13, "LTSCALE", RTREAL, 0x81},
                                                   {21, "CECOLOR", RTSTR, 0x41},
                                                   {59, "DIMCLRD", RTSHORT, 0x01},
                                                   {83, "USRTIMER", kSvarByte, 0x200},
                                                   {88, "PLINEWID", RTREAL, 0x101},
                                                   {96, "HANDSEED", RTSTR, 0x200},
                                                   {102, "UCSNAME", RTSTR, 0x18},
                                                   {124, "MAXACTVP", kSvarByte, 0x08},
                                                   {129, "PLIMMIN", RTPOINT, 0x200},
                                                   {133, "PLINEGEN", kSvarByte, 0x181},
                                                   {134, "CVPORT", kSvarByte, 0},
                                                   {141, "SNAPANG", RTREAL, 0x06},
                                                   {152, "VIEWMODE", kSvarByte, 0x14}}) {
    const SvarEntry& e = gSvarTable[s.number - 1];
    EXPECT_STREQ(e.name, s.name) << s.number;
    EXPECT_EQ(e.type, s.type) << s.name;
    EXPECT_EQ(e.flags, s.flags) << s.name;
  }
  int kinds[6] = {0, 0, 0, 0, 0, 0};
  for (const SvarEntry& e : gSvarTable) {
    switch (e.type) {
      case RTREAL: ++kinds[0]; break;
      case RTPOINT: ++kinds[1]; break;
      case RT3DPOINT: ++kinds[2]; break;
      case RTSHORT: ++kinds[3]; break;
      case kSvarByte: ++kinds[4]; break;
      case RTSTR: ++kinds[5]; break;
      default: ADD_FAILURE() << e.name;
    }
  }
  // The fixed part of the stored record: 8 bytes a real, 16 a 2D point, 24
  // a 3D point, 2 a short, 1 a byte (strings add their length byte).
  EXPECT_EQ(kinds[0] * 8 + kinds[1] * 16 + kinds[2] * 24 + kinds[3] * 2 + kinds[4], 914)
      << kinds[0] << " " << kinds[1] << " " << kinds[2] << " " << kinds[3] << " " << kinds[4];
  EXPECT_EQ(kinds[5], 15);
  EXPECT_EQ(savedStateName("PLAN_DWG"), "PLAN_SV");
  EXPECT_EQ(savedStateName("SUB\\PLAN_DWE"), "SUB\\PLAN_SV");
  EXPECT_EQ(savedStateName("PLAN"), "PLAN_SV");
}

TEST_F(DrawingState, CapturedValuesReadBackWithLongStringsCut) {
  setShort("USERI3", -1234);
  setReal("USERR2", 6.125);
  setShort("SURFTAB2", 300);  // a short, kept whole
  setShort("PDMODE", 35);     // a byte
  setText("DIMPOST", std::string(300, 'p'));
  setText("DIMAPOST", "");
  setShort("CMDECHO", 1);
  saveWithState("STATE");
  EXPECT_NE(takeOutput().find("DIMPOST is longer than 255 characters"), std::string::npos);
  for (SvarEntry& e : gSvarTable) {
    if (e.value.text) acad_free(e.value.text);
    e.value = SvarValue{};
  }
  ASSERT_TRUE(openLibrary("STATE", 1));
  EXPECT_EQ(readDrawingState("STATE_DWE"), 1);
  EXPECT_EQ(readDrawingState("OTHER_DWE"), -1);
  closeLibrary(1);
  EXPECT_EQ(svarShort("USERI3"), -1234);
  EXPECT_EQ(svarReal("USERR2"), 6.125);
  EXPECT_EQ(svarShort("SURFTAB2"), 300);
  EXPECT_EQ(svarShort("PDMODE"), 35);
  EXPECT_EQ(std::string(entry("DIMPOST").value.text), std::string(255, 'p'));
  ASSERT_NE(entry("DIMAPOST").value.text, nullptr);
  EXPECT_STREQ(entry("DIMAPOST").value.text, "");
  EXPECT_EQ(svarShort("HANDLES"), 0);
  // Never captured: the defaults.
  EXPECT_EQ(svarPoint("PLIMMAX")[0], 12.0);
  EXPECT_EQ(svarPoint("PEXTMIN")[2], 1e20);
  EXPECT_EQ(svarPoint("PUCSYDIR")[1], 1.0);
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(DrawingState, TheTwoPassesRestoreWhatTheirFlagsSay) {
  setShort("ORTHOMODE", 1);  // 0x01: final pass
  setShort("FILLMODE", 0);   // 0x80: first pass
  setReal("ANGBASE", 0.25);  // 0x02: final pass
  setShort("GRIDMODE", 1);   // 0x04: first pass, with the view flag
  saveWithState("PASSES");
  ASSERT_TRUE(openLibrary("PASSES", 1));
  ASSERT_EQ(readDrawingState("PASSES_DWE"), 1);
  closeLibrary(1);
  session_->newDrawing(folder_.string() + "/");
  cad::registerHostCommands(session_->commands());
  gShell.tileMode = 1;
  restoreDrawingState(kRestoreFirstPass);
  EXPECT_EQ(getShort("FILLMODE"), 0);
  EXPECT_EQ(getShort("GRIDMODE"), 1);
  EXPECT_EQ(getShort("ORTHOMODE"), 0);
  EXPECT_EQ(getReal("ANGBASE"), 0.0);
  restoreDrawingState(kRestoreFinalPass);
  EXPECT_EQ(getShort("ORTHOMODE"), 1);
  EXPECT_EQ(getReal("ANGBASE"), 0.25);
  // Saved in paper space with paper space current, opened in paper space:
  // the per-viewport entries wait.
  entry("TILEMODE").value.shortValue = 0;
  entry("CVPORT").value.shortValue = 1;
  entry("GRIDMODE").value.shortValue = 0;
  gShell.tileMode = 0;
  restoreDrawingState(kRestoreFirstPass);
  EXPECT_EQ(getShort("GRIDMODE"), 1);
}

TEST_F(DrawingState, ALinetypeTheDrawingLacksIsNotSetAndNotReported) {
  writeFile("standard.lin", "*CENTER,Center ____ _ ____\nA,1.25,-.25,.25,-.25\n");
  ASSERT_EQ(acedCommand(RTSTR, "_.LINETYPE", RTSTR, "_LOAD", RTSTR, "CENTER", RTSTR, "", RTSTR, "", 0), RTNORM)
      << takeOutput();
  ASSERT_EQ(acedCommand(RTSTR, "_.LINETYPE", RTSTR, "_SET", RTSTR, "CENTER", RTSTR, "", 0), RTNORM);
  saveWithState("LT");
  ASSERT_TRUE(openLibrary("LT", 1));
  ASSERT_EQ(readDrawingState("LT_DWE"), 1);
  closeLibrary(1);
  session_->newDrawing(folder_.string() + "/");
  cad::registerHostCommands(session_->commands());
  takeOutput();
  restoreDrawingState(kRestoreFinalPass);
  resbuf rb{};
  ASSERT_EQ(session_->getVar("CELTYPE", &rb), RTNORM);
  EXPECT_TRUE(equalsNoCase(rb.resval.rstring, "BYLAYER")) << rb.resval.rstring;
  acad_free(rb.resval.rstring);
  EXPECT_EQ(takeOutput().find("CELTYPE"), std::string::npos);
}

TEST_F(DrawingState, TheViewComesBackWithItsFrontClip) {
  // VIEWMODE bit 16 means the front plane lies at its distance; without it
  // the front clip is at the camera. Each must come back as it was.
  struct Case {
    int mode;
    double front;
  };
  for (const Case& c : {Case{2 | 16 | 1, 3.5}, Case{2 | 1, 0.0}, Case{4 | 1, 0.0}, Case{0, 0.0}}) {
    session_->newDrawing(folder_.string() + "/");
    cad::registerHostCommands(session_->commands());
    gShell.tileMode = 1;
    entry("TILEMODE").value.shortValue = 1;
    entry("VIEWMODE").value.shortValue = static_cast<int16_t>(c.mode);
    double* dir = entry("VIEWDIR").value.real;
    dir[0] = 0, dir[1] = -10, dir[2] = 10;
    double* ctr = entry("VIEWCTR").value.real;
    ctr[0] = 5, ctr[1] = 6, ctr[2] = 0;
    entry("VIEWSIZE").value.real[0] = 20.0;
    entry("LENSLENGTH").value.real[0] = 50.0;
    entry("FRONTZ").value.real[0] = c.front;
    entry("BACKZ").value.real[0] = -2.0;
    takeOutput();
    restoreDrawingState(kRestoreFirstPass);
    EXPECT_EQ(takeOutput().find("Could not set"), std::string::npos) << c.mode;
    EXPECT_EQ(getShort("VIEWMODE"), c.mode) << c.mode;
    if (c.mode & 16) {
      EXPECT_DOUBLE_EQ(getReal("FRONTZ"), c.front);
    }
    if (c.mode & 4) {
      EXPECT_DOUBLE_EQ(getReal("BACKZ"), -2.0);
    }
    if (c.mode == 0) {
      EXPECT_DOUBLE_EQ(getReal("VIEWSIZE"), 20.0);
    }
  }
}

TEST_F(DrawingState, AFailedSaveLeavesThePreviousArchiveAsItWas) {
  saveWithState("KEEP");
  const std::string before = fileBytes("KEEP.VEK");
  resbuf rb{};
  ASSERT_EQ(session_->getVar("DWGNAME", &rb), RTNORM);
  const std::string name = rb.resval.rstring;
  acad_free(rb.resval.rstring);
  ASSERT_GT(before.size(), 100u);
  // The entity walk stops at a user break.
  cad::Session::requestBreak();
  EXPECT_NE(call("veksave", {"KEEP", 2}), "\"KEEP\"");
  cad::Session::takeBreak();
  EXPECT_EQ(fileBytes("KEEP.VEK"), before);
  // A new archive gets the mode any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status("KEEP.VEK").permissions(), static_cast<fs::perms>(0666 & ~mask));
  // A mode above 3 is mode 0; the next save replaces the archive whole and
  // keeps the mode the user gave it.
  fs::permissions("KEEP.VEK", static_cast<fs::perms>(0640));
  setShort("CMDECHO", 1);
  EXPECT_EQ(call("veksave", {"keep", 7}), "\"KEEP\"");
  EXPECT_EQ(gShell.saveMode, 0);
  EXPECT_NE(fileBytes("KEEP.VEK"), before);
  EXPECT_EQ(fs::status("KEEP.VEK").permissions(), static_cast<fs::perms>(0640));
  // Nothing of either attempt stays beside the archive or in the temporary folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KEEP.VEK", "tmp"}));
  EXPECT_TRUE(fs::is_empty("tmp"));
  // The drawing keeps its name and its unsaved mark.
  ASSERT_EQ(session_->getVar("DWGNAME", &rb), RTNORM);
  EXPECT_EQ(rb.resval.rstring, name);
  acad_free(rb.resval.rstring);
  EXPECT_NE(getShort("DBMOD"), 0);
}

TEST_F(DrawingState, ModeThreeStoresNoDependenciesAndStaysTheMode) {
  ASSERT_EQ(acedCommand(RTSTR, "_.LAYER", RTSTR, "_NEW", RTSTR, "WALLS", RTSTR, "", 0), RTNORM);
  resbuf* line = acutBuildList(RTDXF0, "LINE", 8, "WALLS", 10, kOrigin, 11, kOne, 0);
  ASSERT_EQ(acdbEntMake(line), RTNORM);
  acutRelRb(line);
  ASSERT_EQ(call("veksave", {"BARE", 3}), "\"BARE\"");
  ASSERT_EQ(call("veksave", {"FULL", 2}), "\"FULL\"");
  EXPECT_EQ(gShell.saveMode, 2);
  // The records a stored drawing needs are listed in its dependency record.
  auto dependencies = [](const char* archive, const char* item) {
    EXPECT_TRUE(openLibrary(archive, 1));
    freeRecords(&gShell.itemList);
    addRecord(&gShell.itemList, kDjBlock, item, nullptr);
    EXPECT_TRUE(loadDependencies(&gShell.itemList, gShell.itemList, 0));
    const bool layer = findRecord(gShell.itemList, kDjLayer, "WALLS") != nullptr;
    const int count = recordCount(gShell.itemList);
    freeRecords(&gShell.itemList);
    const bool state = searchDirectory(kTypeSetting, (std::string(archive) + "_SV").c_str()) != 0;
    closeLibrary(1);
    return std::tuple(count, layer, state);
  };
  EXPECT_EQ(dependencies("BARE", "BARE_DWE"), std::tuple(1, false, true));
  const auto [count, layer, state] = dependencies("FULL", "FULL_DWE");
  EXPECT_GT(count, 1);
  EXPECT_TRUE(layer);
  EXPECT_TRUE(state);
}

}  // namespace
}  // namespace archive_test

namespace archive_test {
namespace {

TEST_F(ArchiveTest, TheHostKnowsEveryVariableOfTheTableWithItsKind) {
  for (const SvarEntry& e : gSvarTable) {
    resbuf value{};
    ASSERT_EQ(acedGetVar(e.name, &value), RTNORM) << e.name;
    EXPECT_EQ(value.restype, e.type == kSvarByte ? static_cast<int>(RTSHORT) : e.type) << e.name;
    if (value.restype == RTSTR) acad_free(value.resval.rstring);
  }
}

}  // namespace
}  // namespace archive_test
