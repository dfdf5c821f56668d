// Whole drawings saved with veksave in every mode and opened again with
// vekopen, through the console, compared with the original through ezdxf.
#include <algorithm>

#include "run_util.h"

namespace archive_test {
namespace {

const std::string kScripts = std::string(VEK_SOURCE_DIR) + "/tests/archive/";
// Every variable the saved state restores that a DXF header carries.
const char* const kRestoredVariables =
    "INSBASE,LIMMIN,LIMMAX,ORTHOMODE,REGENMODE,FILLMODE,QTEXTMODE,MIRRTEXT,LTSCALE,OSMODE,ATTMODE,TRACEWID,"
    "TEXTSTYLE,CLAYER,CELTYPE,CECOLOR,DIMSCALE,DIMASZ,DIMEXO,DIMDLI,DIMRND,DIMDLE,DIMEXE,DIMTP,DIMTM,DIMTXT,"
    "DIMCEN,DIMTSZ,DIMTOL,DIMLIM,DIMTIH,DIMTOH,DIMSE1,DIMSE2,DIMTAD,DIMZIN,DIMASO,DIMSHO,DIMPOST,DIMAPOST,"
    "DIMALT,DIMALTD,DIMALTF,DIMLFAC,DIMTOFL,DIMTVP,DIMTIX,DIMSOXD,DIMSAH,DIMCLRD,DIMCLRE,DIMCLRT,DIMTFAC,"
    "DIMGAP,LUNITS,LUPREC,SKETCHINC,FILLETRAD,AUNITS,AUPREC,ELEVATION,THICKNESS,LIMCHECK,BLIPMODE,CHAMFERA,"
    "CHAMFERB,SKPOLY,ANGBASE,ANGDIR,PDMODE,PDSIZE,PLINEWID,COORDS,SPLFRAME,SPLINETYPE,SPLINESEGS,ATTDIA,ATTREQ,"
    "SURFTAB1,SURFTAB2,SURFTYPE,SURFU,SURFV,USERI1,USERI2,USERI3,USERI4,USERI5,USERR1,USERR2,USERR3,USERR4,"
    "USERR5,WORLDVIEW,SHADEDGE,SHADEDIF,UNITMODE,VISRETAIN,PLINEGEN,PSLTSCALE";
// Exact reals: the archive's numbers as 8-byte reals, not quantised.
const char* const kExactSettings = "(vekset 1 -1 3 8 225)";

class ArchiveRoundTrip : public FolderTest {
 protected:
  // plan.dxf (from the generator), symbols.dxf (the example) and paper.dxf
  // (plan.dxf with two floating viewports and paper-space entities), each
  // also as the host writes it (NAME-base.dxf), which is what comes back.
  void makeDrawings() {
    ASSERT_EQ(runIn(folder_, std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "make_drawings.py") + " .").status,
              0);
    fs::copy_file(std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf", folder_ / "symbols.dxf");
    // The example's text style names this font: the host's STYLE wants it found.
    std::ofstream(folder_ / "romans.shx") << "AutoCAD-86 shapes 1.0\r\n\x1a";
    std::ofstream(folder_ / "paper.scr")
        << "(setvar \"TILEMODE\" 0)\n"
           "(command \"_.MVIEW\" \"2,2\" \"20,15\")\n"
           "(command \"_.MVIEW\" \"22,2\" \"40,15\")\n"
           "(entmake '((0 . \"LINE\") (67 . 1) (8 . \"NOTE\") (10 0.0 0.0 0.0) (11 42.0 29.5 0.0)))\n"
           "(entmake '((0 . \"TEXT\") (67 . 1) (8 . \"NOTE\") (10 1.0 27.0 0.0) (40 . 0.75) (1 . \"TITLE\")))\n";
    ASSERT_EQ(runIn(folder_, shellQuote(VEK_VEKMAR) + " -s paper.scr --save paper.dxf plan.dxf").status, 0);
    // Drawings as another program writes them, with most entity kinds.
    for (const char* release : {"R12", "R2018"})
      ASSERT_EQ(runIn(folder_, std::string(VEK_PYTHON) + " " +
                                   shellQuote(std::string(VEK_SOURCE_DIR) + "/tests/cad_drawing/ezdxf_make.py") + " " +
                                   release + " other" + release + ".dxf")
                    .status,
                0);
    for (const char* d : {"plan", "symbols", "paper", "otherR12", "otherR2018"})
      ASSERT_EQ(vekmar(folder_, {}, std::string(d) + ".dxf", std::string(d) + "-base.dxf").status, 0);
  }
  ::testing::AssertionResult sameDrawing(const std::string& a, const std::string& b, bool coded,
                                         const std::string& leftOut = {}) {
    std::string variables = kRestoredVariables;
    if (!leftOut.empty()) variables.erase(variables.find(leftOut + ","), leftOut.size() + 1);
    const RunResult r =
        runIn(folder_, std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "compare_drawings.py") + " " + a + " " +
                           b + " --paper" + (coded ? " --coded" : "") + " --vars " + variables);
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b << ":\n" << r.out;
  }
};

TEST_F(ArchiveRoundTrip, EveryModeOpenedInPlaceGivesTheDrawingBack) {
  makeDrawings();
  if (HasFatalFailure()) return;
  for (const char* d : {"plan", "symbols", "paper", "otherR12", "otherR2018"}) {
    for (int mode = 0; mode <= 2; ++mode) {
      const std::string archive = std::string(d) + std::to_string(mode);
      const RunResult saved =
          vekmar(folder_, {kExactSettings, "(veksave \"" + archive + "\" " + std::to_string(mode) + ")"},
                 std::string(d) + ".dxf");
      std::string answer = "\"" + archive + "\"";
      for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ASSERT_NE(saved.out.find(answer), std::string::npos) << saved.out;
      // The saved state keeps OSMODE in one byte, as its format has it: a
      // value above 255 is stored cut, and the save says so.
      const bool wideOsmode = std::string(d) == "otherR12" && mode == 2;
      EXPECT_EQ(saved.out.find("Warning: the value 20583 of OSMODE does not fit") != std::string::npos, wideOsmode)
          << saved.out;
      // Opened in place of a new drawing: the script starts a new drawing
      // and calls vekopen again there.
      const RunResult opened = vekmar(folder_, {"(vekopen \"" + archive + "\" \"Q\")"}, {}, archive + "-out.dxf");
      ASSERT_EQ(opened.status, 0) << opened.out;
      EXPECT_TRUE(
          sameDrawing(std::string(d) + "-base.dxf", archive + "-out.dxf", mode >= 2, wideOsmode ? "OSMODE" : ""))
          << mode;
    }
  }
}

TEST_F(ArchiveRoundTrip, EveryModeAddedToANewDrawingGivesItsEntitiesBack) {
  makeDrawings();
  if (HasFatalFailure()) return;
  // Added, a stored drawing file is inserted at the origin by its base point
  // (the example's is the origin), and the host's insert brings its model
  // space; an entity-coded one comes back in both spaces, and its saved
  // state is not applied to the drawing it is added to.
  struct Case {
    const char* drawing;
    int mode;
    bool paper;
  };
  for (const Case& c :
       {Case{"symbols", 0, false}, Case{"symbols", 1, false}, Case{"symbols", 2, true}, Case{"paper", 2, true}}) {
    const std::string archive = std::string(c.drawing) + "-add" + std::to_string(c.mode);
    vekmar(folder_, {kExactSettings, "(veksave \"" + archive + "\" " + std::to_string(c.mode) + ")"},
           std::string(c.drawing) + ".dxf");
    const RunResult r = vekmar(folder_, {"(vekopen \"" + archive + "\" \"A\")"}, {}, archive + "-out.dxf");
    ASSERT_EQ(r.status, 0) << r.out;
    const RunResult same =
        runIn(folder_, std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "compare_drawings.py") + " " + c.drawing +
                           "-base.dxf " + archive + "-out.dxf --coded" + (c.paper ? " --paper" : ""));
    EXPECT_EQ(same.status, 0) << archive << ":\n" << same.out;
  }
}

TEST_F(ArchiveRoundTrip, EntitiesOnlyComeBackIntoADrawingThatHasTheirTables) {
  makeDrawings();
  if (HasFatalFailure()) return;
  for (const char* d : {"plan", "symbols"}) {
    const std::string archive = std::string(d) + "3";
    vekmar(folder_, {kExactSettings, "(veksave \"" + archive + "\" 3)"}, std::string(d) + ".dxf");
    // The same drawing emptied of its entities keeps its blocks and tables:
    // what mode 3 leaves out is there already.
    const RunResult r = vekmar(folder_, {"(command \"_.ERASE\" \"_ALL\" \"\")", "(vekopen \"" + archive + "\" \"A\")"},
                               std::string(d) + "-base.dxf", archive + "-out.dxf");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(sameDrawing(std::string(d) + "-base.dxf", archive + "-out.dxf", true));
  }
}

TEST_F(ArchiveRoundTrip, AStoredDrawingFileComesBackByteForByte) {
  makeDrawings();
  if (HasFatalFailure()) return;
  // The host writes the same drawing directly; the archive's copy, only
  // decompressed, must be that file unchanged.
  vekmar(folder_,
         {"(command \"_.SAVE\" \"direct0.dwg\")", "(command \"_.WBLOCK\" \"direct1.dwg\" \"*\")",
          "(veksave \"whole\" 0)", "(veksave \"purged\" 1)"},
         "plan.dxf");
  fs::create_directories(folder_ / "out");
  const RunResult r =
      vekmar(folder_, {"(vekopen \"whole\" \"X\" \"\" \"out\")", "(vekopen \"purged\" \"X\" \"\" \"out\")"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string direct0 = readBytes(folder_ / "direct0.dwg"), direct1 = readBytes(folder_ / "direct1.dwg");
  ASSERT_GT(direct0.size(), 1000u);
  EXPECT_EQ(readBytes(folder_ / "out" / "WHOLE.DWG"), direct0);
  EXPECT_EQ(readBytes(folder_ / "out" / "PURGED.DWG"), direct1);
  // Purging took the layer nothing uses.
  EXPECT_NE(direct0.find("UNUSED"), std::string::npos);
  EXPECT_EQ(direct1.find("UNUSED"), std::string::npos);
}

TEST_F(ArchiveRoundTrip, AddedToTheCurrentDrawingKeepsItsColourLinetypeAndThickness) {
  makeDrawings();
  if (HasFatalFailure()) return;
  vekmar(folder_, {kExactSettings, "(veksave \"plan2\" 2)"}, "plan.dxf");
  const RunResult r =
      vekmar(folder_,
             {"(command \"_.LINETYPE\" \"_LOAD\" \"CENTER\" \"\" \"\")", "(setvar \"CECOLOR\" \"3\")",
              "(command \"_.LINETYPE\" \"_SET\" \"CENTER\" \"\")", "(setvar \"THICKNESS\" 2.5)",
              "(vekopen \"plan2\" \"A\")", "(list (getvar \"CECOLOR\") (getvar \"CELTYPE\") (getvar \"THICKNESS\"))"},
             "plan-base.dxf");
  EXPECT_NE(r.out.find("(\"3\" \"CENTER\" 2.5)"), std::string::npos) << r.out;
}

TEST_F(ArchiveRoundTrip, OpeningInPlaceLeavesNoTemporaryFileBehind) {
  makeDrawings();
  if (HasFatalFailure()) return;
  const fs::path temp = folder_ / "tmp";
  fs::create_directories(temp);
  const std::string env = "TMPDIR=" + shellQuote(temp.string());
  vekmar(folder_, {"(veksave \"plan0\" 0)", "(veksave \"plan2\" 2)"}, "plan.dxf", {}, env);
  EXPECT_TRUE(fs::is_empty(temp));
  for (const char* archive : {"plan0", "plan2"}) {
    const RunResult r = vekmar(folder_, {std::string("(vekopen \"") + archive + "\" \"Q\")"}, {}, "out.dxf", env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_empty(temp)) << archive;
  }
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_EQ(e.path().filename().string().find("EKMAR"), std::string::npos) << e.path();
}

TEST_F(ArchiveRoundTrip, OpeningInPlaceSavesTheCurrentDrawingFirstWhenAsked) {
  makeDrawings();
  if (HasFatalFailure()) return;
  vekmar(folder_, {"(veksave \"plan0\" 0)"}, "plan.dxf");
  const std::string marker =
      "(entmake (list (cons 0 \"LINE\") (cons 8 \"MARKER\") (list 10 0.0 0.0 0.0) (list 11 1.0 1.0 0.0)))";
  // A named drawing is saved under its name; the archive's drawing replaces it.
  fs::copy_file(folder_ / "symbols.dxf", folder_ / "current.dxf");
  RunResult r = vekmar(folder_, {marker, "(vekopen \"plan0\" \"S\")"}, "current.dxf", "after.dxf");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(readBytes(folder_ / "current.dxf").find("MARKER"), std::string::npos);
  EXPECT_TRUE(sameDrawing("plan-base.dxf", "after.dxf", false));
  // An unnamed drawing is saved under the name the user gives.
  r = runIn(folder_, "echo named.dwg | " + shellQuote(VEK_VEKMAR) + " -e " + shellQuote(marker) +
                         " -e '(vekopen \"plan0\" \"S\")' --save after2.dxf");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Current drawing is unnamed.  Save current changes as: "), std::string::npos);
  EXPECT_NE(readBytes(folder_ / "named.dwg").find("MARKER"), std::string::npos);
  EXPECT_TRUE(sameDrawing("plan-base.dxf", "after2.dxf", false));
}

TEST_F(ArchiveRoundTrip, TheCommandSavesUnderTheDrawingsNameAndWildcardsListDrawingsOnce) {
  makeDrawings();
  if (HasFatalFailure()) return;
  fs::copy_file(folder_ / "plan.dxf", folder_ / "office.dxf");
  // Without arguments the command saves through its dialog, which starts
  // from the drawing's folder and name and the last mode (confirmed here).
  std::ofstream(folder_ / "ok.txt") << "click OK\n";
  RunResult r = runIn(folder_, shellQuote(VEK_VEKMAR) + " --dialogs ok.txt -e " + shellQuote("(veksave \"first\" 2)") +
                                   " -e " + shellQuote("(c:veksave)") + " office.dxf");
  ASSERT_TRUE(fs::exists(folder_ / "OFFICE.VEK")) << r.out;
  // A drawing of the archive stored as NAME_DWE and a file NAME_DWG...: a
  // wildcard decompresses each drawing once, as NAME.DWG.
  vekmar(folder_, {"(veksave \"kit\" 0)"}, "plan.dxf");
  r = vekmar(folder_, {"(vekadd \"kit\" \"symbols.dxf\")", "(vekadd \"kit\" \"paper-base.dxf\")"});
  fs::create_directories(folder_ / "out");
  fs::copy_file(folder_ / "paper-base.dxf", folder_ / "out" / "PAPER.DWG");
  r = vekmar(folder_, {"(vekopen \"kit\" \"XO\" \"*\" \"out\")"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_ / "out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KIT.DWG", "PAPER-BASE.DXF", "PAPER.DWG", "SYMBOLS.DXF"}));
  EXPECT_EQ(readBytes(folder_ / "out" / "SYMBOLS.DXF"), readBytes(folder_ / "symbols.dxf"));
}

TEST_F(ArchiveRoundTrip, NoNameBecomesAWordOfTheResumeScript) {
  makeDrawings();
  if (HasFatalFailure()) return;
  vekmar(folder_, {"(veksave \"plan0\" 0)"}, "plan.dxf");
  // The temporary folder's name would split into two words in the script.
  const fs::path spaced = folder_ / "tmp dir";
  fs::create_directories(spaced);
  const RunResult r = vekmar(folder_, {"(vekopen \"plan0\" \"Q\")", "(getvar \"DWGNAME\")"}, "symbols.dxf", {},
                             "TMPDIR=" + shellQuote(spaced.string()));
  EXPECT_NE(r.out.find("cannot be given to the host"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"symbols.dxf\""), std::string::npos) << r.out;  // still the same drawing
  EXPECT_TRUE(fs::is_empty(spaced));
}

TEST_F(ArchiveRoundTrip, AFullDiskWhileExtractingLeavesNoPartialFile) {
  std::string big;
  for (int i = 0; i < 400000; ++i) big += static_cast<char>("0123456789abcdef\n"[(i * 7 + i / 13) % 17]);
  std::ofstream(folder_ / "big.txt", std::ios::binary) << big;
  ASSERT_EQ(vekmar(folder_, {"(veksave \"kit\" 2)", "(vekadd \"kit\" \"big.txt\")"}).status, 0);
  fs::create_directories(folder_ / "out");
  // Files may not grow past 100 KiB: the extraction's writes fail as on a
  // full disk (SIGXFSZ ignored, so that the write reports the failure).
  const RunResult r = runIn(folder_, "trap '' XFSZ; ulimit -f 100; " + shellQuote(VEK_VEKMAR) +
                                         " -e '(vekopen \"kit\" \"XO\" \"big.txt\" \"out\")'");
  EXPECT_NE(r.out.find("could not write OUT\\BIG.TXT"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(folder_ / "out"));
  const RunResult again = vekmar(folder_, {"(vekopen \"kit\" \"XO\" \"big.txt\" \"out\")"});
  EXPECT_EQ(readBytes(folder_ / "out" / "BIG.TXT"), big) << again.out;
}

TEST_F(ArchiveRoundTrip, HandlesAreNoticedAndTheReaderEditionOnlyOpens) {
  // A handle in extended data cannot stay a handle in another drawing.
  RunResult r = vekmar(folder_, {"(regapp \"ACME\")",
                                 "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)"
                                 " (-3 (\"ACME\" (1005 . \"1F\") (1000 . \"x\")))))",
                                 "(veksave \"handles\" 2)"});
  EXPECT_NE(r.out.find("Notice: 1 group 1005 handle(s) converted to group 1000."), std::string::npos) << r.out;
  const std::string before = readBytes(folder_ / "HANDLES.VEK");
  std::ofstream(folder_ / "notes.txt") << "notes\n";
  r = runIn(folder_, shellQuote(VEK_VEKMAR) +
                         " --plugin R14 -e '(veksave \"other\" 2)' -e '(vekadd \"handles\" \"notes.txt\")'"
                         " -e '(vekopen \"handles\" \"A\")' -e '(length (entget (entlast)))' --save opened.dxf");
  EXPECT_EQ(r.out.find("\"other\""), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(folder_ / "OTHER.VEK"));
  EXPECT_EQ(readBytes(folder_ / "HANDLES.VEK"), before);
  EXPECT_NE(readBytes(folder_ / "opened.dxf").find("ACME"), std::string::npos);
}

TEST_F(ArchiveRoundTrip, AnOlderHostNamesTheNewDrawingAfterTheTarget) {
  makeDrawings();
  if (HasFatalFailure()) return;
  vekmar(folder_, {"(veksave \"plan0\" 0)"}, "plan.dxf");
  // Below release 14 the script gives NEW "target=drawing", and confirms
  // replacing a target that exists.
  for (bool exists : {false, true}) {
    if (exists) std::ofstream(folder_ / "PLAN0.DWG") << "an older drawing\n";
    const RunResult old = runIn(folder_, shellQuote(VEK_VEKMAR) +
                                             " --release 13 -e '(vekopen \"plan0\" \"Q\")' -e '(getvar \"DWGNAME\")'"
                                             " --save out13.dxf");
    ASSERT_EQ(old.status, 0) << old.out;
    EXPECT_NE(old.out.find("\"PLAN0.DWG\""), std::string::npos) << old.out;
    // The confirmation is taken by the question it answers, never as a command.
    EXPECT_EQ(old.out.find("Unknown command"), std::string::npos) << old.out;
    EXPECT_TRUE(sameDrawing("plan-base.dxf", "out13.dxf", false)) << exists;
  }
  // Naming the new drawing wrote nothing over the older one.
  EXPECT_EQ(readBytes(folder_ / "PLAN0.DWG"), "an older drawing\n");
}

}  // namespace
}  // namespace archive_test
