// The block picker and vekins / C:vekins played through vekmar --dialogs.
#include <filesystem>
#include <fstream>

#include "dialogs/vekmar_run.h"

namespace fs = std::filesystem;

namespace {

class PickBlockTest : public DialogScriptTest {
 protected:
  void SetUp() override {
    DialogScriptTest::SetUp();
    // A library of two blocks, a stored drawing (PLAN_DWG and PLAN_DWE) and
    // an added file (a name with a dot).
    const RunOutcome r = play("", {"DOOR1", "DOOR2", "PLAN_DWG", "PLAN_DWE", "MENU.MNU"},
                              {"(veknewlib \"" + library() + "\")",
                               "(foreach b (list \"DOOR1\" \"DOOR2\" \"PLAN_DWG\" \"PLAN_DWE\" \"MENU.MNU\") "
                               "(vekwblock \"" +
                                   library() + "\" b))"});
    ASSERT_TRUE(contains(r.out, "MENU.MNU added")) << r.out;
  }
  std::string library() const { return path("LIB"); }
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
  std::string arg() const { return '"' + library() + '"'; }
};

TEST_F(PickBlockTest, ListsBlocksAndStoredDrawingsOnceAndNoFiles) {
  const RunOutcome r = play("click Open...\nfile " + path("LIB.VEK") + "\nshow\n", {}, {"(vekins)"});
  EXPECT_EQ(shownLines(r.out), (std::vector<std::string>{R"(    "DOOR1")", R"(    "DOOR2")", R"(    "PLAN")"}))
      << r.out;
  EXPECT_TRUE(contains(r.out, "control 1 default-button \"OK\"\n")) << "OK enabled: " << r.out;
  EXPECT_TRUE(contains(r.out, "title \"Vekmar - " + path("LIB.VEK") + " <")) << r.out;
}

TEST_F(PickBlockTest, PickedBlockIsDefinedAndInserted) {
  // vekins with T and a library: the list at once; the INSERT waits for its
  // insertion point, scale and rotation, which the next lines give.
  RunOutcome r = play("select 101 DOOR2\nclick OK\n", {},
                      {"(vekins T " + arg() + ")", "5,5", "", "", "", "(cdr (assoc 2 (entget (entlast))))",
                       "(cdr (assoc 10 (entget (entlast))))"});
  EXPECT_TRUE(contains(r.out, "end VEKINS 1\n\"DOOR2\"\n\"DOOR2\"\n(5.0 5.0 0.0)")) << r.out;

  // nil as the flag: defined, not inserted, and still answered.
  r = play("double-click 101 DOOR1\n", {},
           {"(vekins nil " + arg() + ")", "(cdr (assoc 2 (tblsearch \"BLOCK\" \"DOOR1\")))", "(entlast)"});
  EXPECT_TRUE(contains(r.out, "end VEKINS 1\n\"DOOR1\"\n\"DOOR1\"\nnil")) << r.out;

  // The pattern narrows the list.
  r = play("show 101\n", {}, {"(vekins nil " + arg() + " \"p*\")"});
  EXPECT_EQ(shownLines(r.out), (std::vector<std::string>{R"(    "PLAN")"})) << r.out;
}

TEST_F(PickBlockTest, CommandFormWaitsInInsert) {
  const RunOutcome r = play("click Open...\nfile " + path("LIB.VEK") + "\nselect 101 DOOR2\nclick OK\n", {},
                            {"vekins", "2,3", "", "", "", "(cdr (assoc 2 (entget (entlast))))"});
  // The only "DOOR2" printed is the inserted entity's block name.
  const size_t end = r.out.find("end VEKINS 1\n");
  ASSERT_NE(end, std::string::npos) << r.out;
  const size_t name = r.out.find("\"DOOR2\"", end);
  EXPECT_NE(name, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"DOOR2\"", name + 1), std::string::npos) << "C:vekins set a result: " << r.out;
}

TEST_F(PickBlockTest, RefusalsAnswerNil) {
  struct Case {
    std::string script;
    std::string expression;
    std::string expected;
  } cases[] = {
      // No such library: nil, and no dialog.
      {"", "(vekins nil \"" + path("NONE") + "\")", "nil"},
      {"show\n", "(vekins nil " + arg() + " \"Z*\")",
       "message \"" + upper(library()) + "\" \"No matching blocks found in library.\" (ok warning)"},
      {"click OK\n", "(vekins nil " + arg() + ")",
       "message \"Error\" \"Please select an item from the list.\" (ok warning)\nend VEKINS 0\nnil"},
      {"click Cancel\n", "(vekins nil " + arg() + ")", "end VEKINS 0\nnil"},
      {"close\n", "(vekins nil " + arg() + ")", "end VEKINS 0\nnil"},
      {"cancel\n", "(vekins nil " + arg() + ")", "end VEKINS 0\nnil"},
      // A bare number names the line of that index; dblclick is double-click.
      {"select 101 1\nclick OK\n", "(vekins nil " + arg() + ")", "end VEKINS 1\n\"DOOR2\""},
      {"dblclick 101 #0\n", "(vekins nil " + arg() + ")", "end VEKINS 1\n\"DOOR1\""},
      {"click Open...\nfile cancel\nclick Cancel\n", "(vekins)", "file cancelled\nend VEKINS 0\nnil"},
  };
  for (const Case& c : cases) {
    const RunOutcome r = play(c.script, {}, {c.expression});
    EXPECT_TRUE(contains(r.out, c.expected)) << c.expression << "\n" << r.out;
    if (c.script.empty()) {
      EXPECT_FALSE(contains(r.out, "dialog VEKINS")) << r.out;
    }
  }

  // A library without blocks.
  play("", {}, {"(veknewlib \"" + path("EMPTY") + "\")"});
  const RunOutcome r = play("", {}, {"(vekins nil \"" + path("EMPTY") + "\")"});
  EXPECT_TRUE(contains(r.out, "\"No blocks found in library file.\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "title \"Vekmar\"") || !contains(r.out, "title \"Vekmar - ")) << r.out;
}

TEST_F(PickBlockTest, ScriptWithoutActionsNeverLeavesTheDialogWaiting) {
  const RunOutcome r = play("answer yes\nclick OK\n", {}, {"(vekins)", "(princ \"next\")"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "(answer yes): not done: it waits for a message box")) << r.out;
  EXPECT_TRUE(contains(r.out, "(click OK): not done: it is disabled")) << r.out;
  EXPECT_TRUE(contains(r.out, "script: no action left for the VEKINS dialog: cancelled\nend VEKINS 0\nnil\nnext"))
      << r.out;
}

}  // namespace

namespace {

// Neither a script nor a terminal: the dialog is cancelled and says so.
TEST_F(PickBlockTest, WithNoWayToShowADialogItIsCancelled) {
  const RunOutcome r = runVekmar({"-e", "(vekins nil \"" + library() + "\")", "-e", "(princ \"next\")"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "No way to show the VEKINS dialog here: cancelled.\nnil\nnext")) << r.out;
}

}  // namespace
