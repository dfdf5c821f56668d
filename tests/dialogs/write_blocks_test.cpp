// The write-blocks dialog played through vekmar --dialogs: prototypes by
// hand and automatic, the write in two passes with its refusals, overwrite,
// the block limit, and Cancel while a write runs.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "dialogs/vekmar_run.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class WriteBlocksTest : public DialogScriptTest {
 protected:
  // The offset of each block record and the record offset of its prototype.
  std::map<std::string, std::pair<std::string, std::string>> records(const std::string& library) {
    std::map<std::string, std::pair<std::string, std::string>> r;
    const std::string text = dump(library);
    const std::regex line(R"re((\d+) block\(9\) "([^"]+)".* prototype=(\d+))re");
    for (std::sregex_iterator i(text.begin(), text.end(), line), e; i != e; ++i) r[(*i)[2]] = {(*i)[1], (*i)[3]};
    return r;
  }
  std::string newLibrary() { return "click New...\nfile " + path("LIB") + "\n"; }
  std::string openLibrary() { return "click Open...\nfile " + path("LIB.VEK") + "\n"; }
};

const std::vector<std::string> kDoors = {"DOOR1", "DOOR2", "DOOR10", "WINDOW"};

TEST_F(WriteBlocksTest, AutoMakesTheFirstOfEachKeyThePrototypeAndWriteTakesPrototypesFirst) {
  const RunOutcome r = play(newLibrary() +
                                "select 101 *\n"
                                "click Auto...\n"
                                "show 101\n"
                                "click Write\n"
                                "show 101\n"
                                "click Exit\n",
                            kDoors, {"(vekout)", "(princ \"after\")"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // DOOR1, DOOR2 and DOOR10 share the key DOORx; plain string order puts
  // DOOR1 first. WINDOW has no twin and keeps its line.
  EXPECT_EQ(shownLines(r.out, 0), (Lines{R"(  > "DOOR1\t\t ")", R"(  > "DOOR10\tDOOR1\t ")", R"(  > "DOOR2\tDOOR1\t ")",
                                         R"(  > "WINDOW\t\t ")"}));
  EXPECT_EQ(shownLines(r.out, 1), (Lines{R"(  > "DOOR1\t\t*")", R"(  > "DOOR10\tDOOR1\t*")", R"(  > "DOOR2\tDOOR1\t*")",
                                         R"(  > "WINDOW\t\t*")"}));
  // Blocks without a prototype first (with a period), then the others.
  const size_t a = r.out.find("text 102 \"Processing DOOR1, 1 of 4.\"");
  const size_t b = r.out.find("text 102 \"Processing WINDOW, 2 of 4.\"");
  const size_t c = r.out.find("text 102 \"Processing DOOR10, 3 of 4\"");
  const size_t d = r.out.find("text 102 \"Processing DOOR2, 4 of 4\"");
  ASSERT_NE(d, std::string::npos) << r.out;
  EXPECT_TRUE(a < b && b < c && c < d) << r.out;
  const size_t hint = r.out.find("text 102 \"Use Ctrl- and Shift- to select multiple blocks.\"");
  EXPECT_TRUE(d < hint && hint < r.out.find("end VEKWB 1")) << r.out;
  EXPECT_TRUE(contains(r.out, "after"));

  auto rec = records(path("LIB.VEK"));
  ASSERT_EQ(rec.size(), 4u) << dump(path("LIB.VEK"));
  EXPECT_EQ(rec["DOOR1"].second, "0");
  EXPECT_EQ(rec["WINDOW"].second, "0");
  EXPECT_EQ(rec["DOOR2"].second, rec["DOOR1"].first);
  EXPECT_EQ(rec["DOOR10"].second, rec["DOOR1"].first);
}

TEST_F(WriteBlocksTest, AutoKeysReplaceEachDigitRunByOneX) {
  // P1/P22 share Px; Q1A and Q2A2 do not (QxA, QxAx); WALL has no digits and
  // no twin; a single selected key keeps its line.
  const RunOutcome r = play(newLibrary() +
                                "select 101 *\n"
                                "click Auto...\n"
                                "show 101\n",
                            {"P22", "P1", "Q1A", "Q2A2", "WALL", "WALL5"}, {"(vekout)"});
  EXPECT_EQ(shownLines(r.out), (Lines{R"(  > "P1\t\t ")", R"(  > "P22\tP1\t ")", R"(  > "Q1A\t\t ")",
                                      R"(  > "Q2A2\t\t ")", R"(  > "WALL\t\t ")", R"(  > "WALL5\t\t ")"}))
      << r.out;
}

TEST_F(WriteBlocksTest, PrototypesByHand) {
  const RunOutcome r = play(newLibrary() +
                                "select 101 DOOR1\n"
                                "click Select\n"
                                "select 101 DOOR2 DOOR10 DOOR1\n"
                                "click Assign\n"  // DOOR1 itself is cleared, not made its own prototype
                                "show 101\n"
                                "select 101 DOOR10\n"
                                "click Clear\n"
                                "select 101 DOOR2\n"
                                "click Select\n"  // DOOR2 uses a prototype: refused
                                "select 101 WINDOW\n"
                                "type 114 \"DOOR2 trailing words\"\n"
                                "click Assign\n"  // cut at the blank
                                "show 101\n",
                            kDoors, {"(vekout)"});
  EXPECT_EQ(shownLines(r.out, 0), (Lines{R"(  > "DOOR1\t\t ")", R"(  > "DOOR10\tDOOR1\t ")", R"(  > "DOOR2\tDOOR1\t ")",
                                         R"(    "WINDOW\t\t ")"}))
      << r.out;
  EXPECT_TRUE(contains(r.out, R"("Block DOOR2 is using a prototype\nand cannot be Selected as one." (ok warning))"))
      << r.out;
  EXPECT_EQ(shownLines(r.out, 1), (Lines{R"(    "DOOR1\t\t ")", R"(    "DOOR10\t\t ")", R"(    "DOOR2\tDOOR1\t ")",
                                         R"(  > "WINDOW\tDOOR2\t ")"}))
      << r.out;
}

TEST_F(WriteBlocksTest, CommandMessages) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"click Write\n", "\"Vekmar\" \"No items in the listbox are selected.\""},
      {"click Select\n", "\"Vekmar\" \"No items in the listbox are selected.\""},
      {"type 114 DOOR1\nclick Clear\n", "\"Vekmar\" \"No items in the listbox are selected.\""},
      {"select 101 DOOR1\nclick Auto...\n", "\"At least two blocknames in the listbox must be selected.\""},
      {"select 101 DOOR1\nclick Assign\n", "\"Please first use \\\"Select\\\" to choose a prototype.\""},
      {"select 101 DOOR1\ntype 114 DO*R\nclick Assign\n", "\"Invalid character \\\" * \\\" in prototype name.\""},
      {"select 101 DOOR1\ntype 114 door2\nclick Assign\n", "\"Invalid character \\\" d \\\" in prototype name.\""},
      {"select 101 DOOR1\ntype 114 DOOR1\nclick Assign\n", "\"A prototype cannot reference itself.\""},
  };
  for (const Case& c : cases) {
    fs::remove(path("LIB.VEK"));
    const RunOutcome r = play(newLibrary() + c.script, kDoors, {"(vekout)"});
    EXPECT_TRUE(contains(r.out, std::string("message ") + (c.message[1] == 'V' ? "" : "\"Vekmar\" ") + c.message))
        << c.script << r.out;
  }
}

TEST_F(WriteBlocksTest, ChoosingALibrary) {
  std::ofstream(path("NOTES.TXT")) << "not a library";
  // Before a library is chosen the list and the commands are disabled.
  RunOutcome r = play("click Write\nselect 101 DOOR1\nshow 114\n", kDoors, {"(vekout)"});
  EXPECT_TRUE(contains(r.out, "(click Write): not done: it is disabled")) << r.out;
  EXPECT_TRUE(contains(r.out, "(select 101 DOOR1): not done: it is disabled")) << r.out;
  EXPECT_TRUE(contains(r.out, "control 114 edit \"\" disabled")) << r.out;

  r = play("click New...\nfile " + path("LIB.TXT") + "\n", kDoors, {"(vekout)"});
  EXPECT_TRUE(contains(r.out, "message \"Error\" \"VEK is the only valid extension.\"")) << r.out;
  EXPECT_FALSE(fs::exists(path("LIB.TXT")));

  r = play("click Open...\nfile " + path("NOTES.TXT") + "\nshow 105\n", kDoors, {"(vekout)"});
  EXPECT_TRUE(contains(r.out, "message \"" + path("NOTES.TXT") + "\" \"Could not open library file.\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "control 105 button \"&Write\" disabled")) << r.out;

  // A library that holds some of the blocks marks them; the prototype
  // column shows the library's prototype.
  r = play(newLibrary() + "select 101 DOOR1 DOOR2\nclick Auto...\nclick Write\n", kDoors, {"(vekout)"});
  r = play(openLibrary() + "show\n", kDoors, {"(vekout)"});
  EXPECT_EQ(shownLines(r.out),
            (Lines{R"(    "DOOR1\t\t*")", R"(    "DOOR10\t\t ")", R"(    "DOOR2\tDOOR1\t*")", R"(    "WINDOW\t\t ")"}))
      << r.out;
  for (const char* enabled : {"control 114 edit \"\"\n", "control 117 button \"S&elect\"\n",
                              "control 111 check \"Overwrite Blocks\"\n", "control 105 button \"&Write\"\n"})
    EXPECT_TRUE(contains(r.out, enabled)) << enabled << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("title \"Vekmar - " + path("LIB.VEK") + " <0k>\""))) << r.out;
}

TEST_F(WriteBlocksTest, WriteRefusesNestedAndUnavailablePrototypes) {
  // DOOR2 would use DOOR1, which itself uses WINDOW.
  RunOutcome r = play(newLibrary() +
                          "select 101 DOOR1\ntype 114 WINDOW\nclick Assign\n"
                          "select 101 DOOR2\ntype 114 DOOR1\nclick Assign\n"
                          "click Write\n",
                      kDoors, {"(vekout)"});
  EXPECT_TRUE(contains(r.out,
                       "\"ERROR: Cannot nest prototypes.\\nBlock DOOR2 cannot use DOOR1\\nas a prototype "
                       "because DOOR1 also uses a prototype.\""))
      << r.out;
  EXPECT_TRUE(records(path("LIB.VEK")).empty());
  fs::remove(path("LIB.VEK"));

  // DOOR1 is neither selected nor in the library.
  r = play(newLibrary() + "select 101 DOOR2\ntype 114 DOOR1\nclick Assign\nclick Write\n", kDoors, {"(vekout)"});
  EXPECT_TRUE(contains(r.out,
                       "\"ERROR: Prototype DOOR1 is unavailable.\\nIt is neither selected nor is it in the "
                       "library file.\\n(DOOR2 uses the prototype)\""))
      << r.out;
  EXPECT_TRUE(records(path("LIB.VEK")).empty());

  // Once DOOR1 is in the library the same write goes ahead against it.
  r = play(
      openLibrary() + "select 101 DOOR1\nclick Write\nselect 101 DOOR2\ntype 114 DOOR1\nclick Assign\nclick Write\n",
      kDoors, {"(vekout)"});
  auto rec = records(path("LIB.VEK"));
  ASSERT_EQ(rec.size(), 2u) << r.out;
  EXPECT_EQ(rec["DOOR2"].second, rec["DOOR1"].first);

  // A prototype the library lacks and the drawing does not have: the user
  // may write without it, or stop.
  for (const char* answer : {"no", "yes"}) {
    r = play(openLibrary() + "select 101 WINDOW\ntype 114 GHOST\nclick Assign\nclick Write\nanswer " + answer + "\n",
             kDoors, {"(vekout)"});
    EXPECT_TRUE(contains(r.out, "\"ERROR: Could not find prototype GHOST\\nfor block WINDOW in " + path("LIB.VEK") +
                                    ".\\n\\nWould you like to write the block\\nwithout using a prototype and "
                                    "continue?\" (yes/no warning) -> " +
                                    answer))
        << r.out;
    EXPECT_EQ(records(path("LIB.VEK")).count("WINDOW"), std::string(answer) == "yes" ? 1u : 0u);
  }
  EXPECT_EQ(records(path("LIB.VEK"))["WINDOW"].second, "0");
}

TEST_F(WriteBlocksTest, OverwriteOffSkipsBlocksTheLibraryHolds) {
  play(newLibrary() + "select 101 DOOR1\nclick Write\n", kDoors, {"(vekout)"});
  const auto first = records(path("LIB.VEK"));
  ASSERT_EQ(first.size(), 1u);
  const auto size = fs::file_size(path("LIB.VEK"));

  RunOutcome r = play(openLibrary() + "select 101 DOOR1\nclick Write\nshow 101\n", kDoors, {"(vekout)"});
  EXPECT_EQ(fs::file_size(path("LIB.VEK")), size) << r.out;
  EXPECT_EQ(shownLines(r.out)[0], R"(  > "DOOR1\t\t*")");

  r = play(openLibrary() + "tick 111 on\nselect 101 DOOR1\nclick Write\n", kDoors, {"(vekout)"});
  EXPECT_GT(fs::file_size(path("LIB.VEK")), size) << r.out;
  EXPECT_NE(records(path("LIB.VEK"))["DOOR1"].first, first.at("DOOR1").first);
}

TEST_F(WriteBlocksTest, NestedBlocksWrittenWithABlockAreMarked) {
  std::ofstream(path("nest.lsp")) << "(entmake '((0 . \"BLOCK\") (2 . \"OUTER\") (70 . 0) (10 0.0 0.0 0.0)))\n"
                                     "(entmake '((0 . \"INSERT\") (2 . \"DOOR1\") (10 0.0 0.0 0.0)))\n"
                                     "(entmake '((0 . \"ENDBLK\")))\n";
  const RunOutcome r = play(newLibrary() + "select 101 OUTER\nclick Write\nselect 101 *\nshow 101\n",
                            {"DOOR1", "WINDOW"}, {"(load \"" + path("nest.lsp") + "\")", "(vekout)"});
  EXPECT_EQ(shownLines(r.out), (Lines{R"(  > "DOOR1\t\t*")", R"(  > "OUTER\t\t*")", R"(  > "WINDOW\t\t ")"})) << r.out;
}

TEST_F(WriteBlocksTest, AtMostTenThousandBlocks) {
  // B0..B9999 and C0: 10,001 blocks refused, the 10,000 of B* accepted.
  const std::string make =
      "(setq i 0) (while (< i 10000) (mkblk (strcat \"B\" (itoa i))) (setq i (1+ i))) (mkblk \"C0\") (princ)";
  const RunOutcome r = play("", {}, {make, "(vekout)", "(princ \"next\")", "(vekout \"B*\")"});
  const std::string refusal = "ERROR: Cannot process over 10,000 blocks at one time (Dialog restriction).";
  const size_t at = r.out.find(refusal);
  ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
  EXPECT_TRUE(contains(r.out, "No block definitions found in drawing."));
  const size_t next = r.out.find("next");
  EXPECT_EQ(r.out.find("dialog VEKWB"), r.out.find("dialog VEKWB", next)) << "the first vekout opened a dialog";
  EXPECT_NE(r.out.find("dialog VEKWB", next), std::string::npos);
}

TEST_F(WriteBlocksTest, CancelWhileWritingStopsTheWriteAndKeepsTheDrawing) {
  // The question comes at the second cancel test, after DOOR1 was written.
  RunOutcome r = play(newLibrary() + "select 101 *\nclick Write\nbusy 2 click Exit\nanswer yes\n", kDoors,
                      {"(vekout)", "(length (list (tblsearch \"BLOCK\" \"DOOR2\")))", "(princ \"still here\")"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out,
                       "message \"Vekmar\" \"Vekmar is currently processing.\\n\\nWould you like to quit "
                       "anyway?\" (yes/no warning) -> yes"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "User terminated VEKMAR."));
  EXPECT_TRUE(contains(r.out, "end VEKWB 1")) << r.out;
  EXPECT_TRUE(contains(r.out, "still here")) << r.out;
  auto rec = records(path("LIB.VEK"));
  EXPECT_EQ(rec.size(), 1u) << r.out;
  EXPECT_EQ(rec.count("DOOR1"), 1u);

  // Answered no, the write goes on to the end and the dialog stays.
  fs::remove(path("LIB.VEK"));
  r = play(newLibrary() + "select 101 *\nclick Write\nbusy 2 key esc\nanswer no\nshow 2\n", kDoors, {"(vekout)"});
  EXPECT_EQ(records(path("LIB.VEK")).size(), 4u) << r.out;
  EXPECT_TRUE(contains(r.out, "control 2 button \"E&xit\"")) << r.out;
}

TEST_F(WriteBlocksTest, VekoutWithoutBlocksOrOnAnOldHost) {
  RunOutcome r = play("", {}, {"(vekout)"});
  EXPECT_TRUE(contains(r.out, "\nNo block definitions found in drawing.\nnil")) << r.out;
  // The command form takes no pattern: all blocks.
  r = play("", {"DOOR1"}, {"(vekout \"W*\")", "vekout"});
  EXPECT_TRUE(contains(r.out, "No block definitions found in drawing.\nnil\ndialog VEKWB")) << r.out;
  r = runVekmar({"--release", "11", "-e", "(vekout)"}, dir);
  EXPECT_TRUE(contains(r.out, "; error:")) << r.out;
}

}  // namespace

namespace {

// The README's example, from the files it names.
TEST_F(WriteBlocksTest, ExampleScriptFillsALibraryWithAutomaticPrototypes) {
  const std::string examples = std::string(VEK_SOURCE_DIR) + "/examples/";
  const RunOutcome r =
      runVekmar({"--dialogs", examples + "fill_library.txt", "-e", "(load \"" + examples + "doors.lsp\")", "-e",
                 "(vekout)", "-e", "(veklist \"DOORS\")"},
                dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "end VEKWB 1\nnil\n(\"DOOR1\" \"DOOR10\" \"DOOR2\" \"WINDOW1\" \"WINDOW2\")")) << r.out;
  auto rec = records(path("DOORS.VEK"));
  EXPECT_EQ(rec["WINDOW2"].second, rec["WINDOW1"].first);
  EXPECT_EQ(rec["DOOR10"].second, rec["DOOR1"].first);
  EXPECT_EQ(rec["DOOR1"].second, "0");
}

}  // namespace
