// Files added with vekadd and extracted with vekopen: item names, dates and
// sizes, the overwrite policies, names that would reach outside the target
// folder, and what damaged archives and failed writes leave behind.
#include <sys/stat.h>

#include <algorithm>

#include "archive/archive_files.h"
#include "archive/file_add.h"
#include "archive_fixture.h"
#include "library/directory.h"

namespace archive_test {
namespace {

// Adds nothing to ArchiveTest but a suite name of its own. The tests run vekadd and vekopen
// through call(), which gives the printed form of the Lisp result, and then check the files on
// disk, the directory entry or the output collected by takeOutput(). Relative paths must land in
// the fixture's folder.
class FileArchive : public ArchiveTest {};

TEST_F(FileArchive, AddedFilesComeBackByteForByteWithTheirDates) {
  makeFileArchive("KIT", {});
  fs::create_directories("src/sub");
  struct Case {
    const char* file;
    const char* item;
    std::string bytes;
    // DOS date in the high 16 bits, DOS time in the low 16. The time counts seconds in steps of
    // two, so the cases use even seconds: 23:59:58 survives the round trip, 23:59:59 could not.
    uint32_t date;
  };
  std::string binary;
  // 70000 bytes is more than a 16-bit size can hold (65535). The multiplied term alone would
  // repeat every 256 bytes; the shifted term changes every 32 bytes and varies the pattern, and
  // zero bytes occur too, as at i = 0.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7) ^ (i >> 5));
  const std::vector<Case> cases = {
      {"src/PLAN.DWG", "PLAN_DWG", "drawing bytes\n", dosDate(2001, 2, 3, 4, 5, 6)},
      {"src/acad.mnu", "ACAD.MNU", "***MENUGROUP=ACAD\n", dosDate(1999, 12, 31, 23, 59, 58)},
      {"src/README", "README.", "no extension\n", dosDate(2010, 6, 15)},
      {"src/sub/tools.lsp", "TOOLS.LSP", "(defun c:x () (princ))\n", dosDate(2020, 2, 29, 8)},
      {"src/hatch.pat", "HATCH.PAT", binary, dosDate(1995, 7, 4)},
  };
  for (const Case& c : cases) {
    writeFile(c.file, c.bytes);
    // Set after writing, because writing the file would give it the current time again.
    ASSERT_TRUE(platformSetFileDosTime(c.file, uint16_t(c.date >> 16), uint16_t(c.date & 0xFFFF)));
    const uint64_t before = fs::file_size("KIT.VEK");
    EXPECT_EQ(call("vekadd", {"KIT", c.file}), std::string("\"") + c.item + "\"") << takeOutput();
    // The entry's storedSize is what the archive grew by.
    ASSERT_TRUE(openLibrary("KIT", 1));
    // The search leaves the sizes and date of the entry it found in gLibrary, so the checks on
    // those fields must follow it directly.
    ASSERT_NE(searchDirectory(kDjBlock, c.item), 0u) << c.item;
    EXPECT_EQ(gLibrary.lastStoredSize, fs::file_size("KIT.VEK") - before) << c.item;
    EXPECT_EQ(gLibrary.lastOriginalSize, c.bytes.size()) << c.item;
    EXPECT_EQ(gLibrary.fileDate, c.date) << c.item;
    closeLibrary(1);
  }
  fs::create_directories("out");
  // The quoted result is a printed Lisp string, so its doubled backslash stands for a single one.
  // A wildcard still answers with one name: TOOLS.LSP was added fourth of five, but comes last in
  // name order.
  EXPECT_EQ(call("vekopen", {"KIT", "XO", "*", "out"}), "\"OUT\\\\TOOLS.LSP\"") << takeOutput();
  const std::vector<std::string> expected = {"ACAD.MNU", "HATCH.PAT", "PLAN.DWG", "README", "TOOLS.LSP"};
  EXPECT_EQ(filesBelow("out"), expected);
  for (const Case& c : cases) {
    std::string name = c.item;
    // Two item names differ from the file names they yield: PLAN_DWG turns its underscore back
    // into a dot, and README. loses the dot that marks a missing extension.
    if (name == "PLAN_DWG") name = "PLAN.DWG";
    if (name == "README.") name = "README";
    EXPECT_EQ(fileBytes(fs::path("out") / name), c.bytes) << name;
    EXPECT_EQ(fileWriteDate("out/" + name), c.date) << name;
  }
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST_F(FileArchive, ADrawingStoredEntityCodedIsNotReplaced) {
  ASSERT_EQ(call("veksave", {"PLAN", 2}), "nil");  // an empty drawing: only the archive's settings
  // Give the drawing something to code.
  ASSERT_EQ(call("vekopen", {"PLAN", "A"}), "nil");
  // The temporary vectors live until the end of this full expression, so their pointers stay valid
  // for the whole acutBuildList call. Splitting the statement so that only the pointers were kept
  // would leave them dangling.
  resbuf* line = acutBuildList(RTDXF0, "LINE", 10, std::vector<double>{0, 0, 0}.data(), 11,
                               std::vector<double>{1, 1, 0}.data(), 0);
  ASSERT_EQ(acdbEntMake(line), RTNORM);
  acutRelRb(line);
  ASSERT_EQ(call("veksave", {"PLAN", 2}), "\"PLAN\"");
  const std::string before = fileBytes("PLAN.VEK");
  writeFile("plan.dwg", "a drawing\n");
  takeOutput();
  // plan.dwg would become the item PLAN_DWG, while the archive already holds the same drawing as
  // PLAN_DWE. The add must fail before it writes anything, which the byte comparison below
  // confirms.
  EXPECT_EQ(call("vekadd", {"PLAN", "plan.dwg"}), "error: error in external function");
  EXPECT_NE(takeOutput().find("Drawing PLAN_DWE cannot be overwritten, use CSAVE instead."), std::string::npos);
  EXPECT_EQ(fileBytes("PLAN.VEK"), before);
}

TEST_F(FileArchive, AnArchiveStoppedBeforeItsSizePatchStillReadsWhole) {
  makeFileArchive("KIT", {});
  std::string text;
  // Makes 48890 bytes: 6 fixed characters in each of 5000 lines, plus 18890 digits.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  writeFile("notes.txt", text);
  // Returning 0 from the hook ends the add after its commit but before the real stored size
  // replaces the placeholder.
  gBeforeStoredSizePatch = [] { return 0; };
  EXPECT_EQ(call("vekadd", {"KIT", "notes.txt"}), "\"NOTES.TXT\"");
  // The hook is global and would otherwise act on later tests. The line above uses EXPECT rather
  // than ASSERT, so a failed add still reaches this reset.
  gBeforeStoredSizePatch = nullptr;
  ASSERT_TRUE(openLibrary("KIT", 1));
  ASSERT_NE(searchDirectory(kDjBlock, "NOTES.TXT"), 0u);
  EXPECT_EQ(gLibrary.lastStoredSize, 0u);  // the placeholder the commit wrote
  closeLibrary(1);
  fs::create_directories("out");
  // Extraction has to find the end of the data without the stored size, which is still 0 here.
  EXPECT_EQ(call("vekopen", {"KIT", "X", "notes.txt", "out"}), "\"OUT\\\\NOTES.TXT\"") << takeOutput();
  EXPECT_EQ(fileBytes("out/NOTES.TXT"), text);
}

TEST_F(FileArchive, NoStoredOrGivenNameReachesOutsideTheTargetFolder) {
  makeFileArchive("EVIL", {{"..\\UP.TXT", "x", dosDate(2000, 1, 1)},
                           {"C:\\DRIVE.TXT", "x", dosDate(2000, 1, 1)},
                           {"\\ROOT.TXT", "x", dosDate(2000, 1, 1)},
                           {"SUB\\..\\..\\DEEP.TXT", "x", dosDate(2000, 1, 1)},
                           {"LINK\\THROUGH.TXT", "x", dosDate(2000, 1, 1)},
                           {"SUB\\GOOD.TXT", "good", dosDate(2000, 1, 1)}});
  fs::create_directories("target");
  fs::create_directories("outside");
  fs::create_directory_symlink(folder_ / "outside", "target/LINK");
  setShort("CMDECHO", 1);
  takeOutput();
  // D keeps the stored folders. Without it they are dropped, as the last part of this test shows,
  // and the folder parts of these names would not come into play.
  call("vekopen", {"EVIL", "XDO", "*", "target"});
  const std::string said = takeOutput();
  for (const char* item : {"..\\UP.TXT", "C:\\DRIVE.TXT", "\\ROOT.TXT", "SUB\\..\\..\\DEEP.TXT", "THROUGH.TXT"})
    EXPECT_NE(said.find(std::string("Refusing ")), std::string::npos) << item;
  EXPECT_NE(said.find("Refusing ..\\UP.TXT"), std::string::npos) << said;
  EXPECT_EQ(filesBelow("target"), std::vector<std::string>{"SUB/GOOD.TXT"});
  EXPECT_TRUE(fs::is_empty("outside"));
  // The target's parent is the test folder itself, so this is where ..\UP.TXT would have landed.
  EXPECT_FALSE(fs::exists("UP.TXT"));
  EXPECT_FALSE(fs::exists("/DRIVE.TXT"));
  // A new name is held to the same rule.
  for (const char* newName : {"..\\x.txt", "/tmp/x.txt", "C:x.txt", "LINK\\x.txt"}) {
    takeOutput();
    call("vekopen", {"EVIL", "XO", "sub\\good.txt", "target", newName});
    EXPECT_NE(takeOutput().find("Refusing"), std::string::npos) << newName;
  }
  EXPECT_TRUE(fs::is_empty("outside"));
  EXPECT_EQ(filesBelow("target"), std::vector<std::string>{"SUB/GOOD.TXT"});
  // Without keep folders a stored folder is dropped: the file lands in the
  // target folder itself.
  fs::create_directories("flat");
  call("vekopen", {"EVIL", "XO", "sub\\good.txt", "flat"});
  EXPECT_EQ(filesBelow("flat"), std::vector<std::string>{"GOOD.TXT"});
}

TEST_F(FileArchive, OverwritePoliciesCompareTheStoredDate) {
  const uint32_t stored = dosDate(2005, 5, 5);
  makeFileArchive("KIT", {{"DATA.TXT", "archived", stored}});
  fs::create_directories("out");
  struct Case {
    const char* options;
    const char* answer;  // for the policy that asks
    uint32_t existing;   // date of the file already there
    bool overwritten;
  };
  // With a stored date in 2005, X asks and follows the answer in either case of the letter. XN
  // replaces only an older file: 2001 is overwritten, while 2009 and the very same date are kept.
  // XO overwrites even a newer file, and XV keeps even an older one.
  const Case cases[] = {
      {"X", "Y", dosDate(2001, 1, 1), true},       {"X", "N", dosDate(2001, 1, 1), false},
      {"X", "y", dosDate(2009, 1, 1), true},       {"XN", nullptr, dosDate(2001, 1, 1), true},
      {"XN", nullptr, dosDate(2009, 1, 1), false}, {"XN", nullptr, stored, false},
      {"XO", nullptr, dosDate(2009, 1, 1), true},  {"XV", nullptr, dosDate(2001, 1, 1), false},
  };
  writeFile("out/DATA.TXT", "mine");
  // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
  // did not take over the old mode would show.
  fs::permissions("out/DATA.TXT", static_cast<fs::perms>(0640));
  for (const Case& c : cases) {
    writeFile("out/DATA.TXT", "mine");
    ASSERT_TRUE(setFileDate("out/DATA.TXT", c.existing));
    answers_.clear();
    prompts_.clear();
    if (c.answer) answers_.push_back(c.answer);
    call("vekopen", {"KIT", c.options, "data.txt", "out"});
    EXPECT_EQ(fileBytes("out/DATA.TXT"), c.overwritten ? "archived" : "mine") << c.options << " " << c.existing;
    EXPECT_EQ(fileWriteDate("out/DATA.TXT"), c.overwritten ? stored : c.existing) << c.options;
    EXPECT_EQ(prompts_.size(), c.answer ? 1u : 0u) << c.options;
    // A file replaced keeps its mode.
    EXPECT_EQ(fs::status("out/DATA.TXT").permissions(), static_cast<fs::perms>(0640)) << c.options;
    if (c.answer) {
      // The question warns only when the existing file is the newer one: 2009 against 2005 does,
      // 2001 does not.
      const bool newer = c.existing > stored;
      EXPECT_EQ(prompts_[0].find("(and is newer!)") != std::string::npos, newer) << prompts_[0];
    }
  }
}

TEST_F(FileArchive, ADateThatDoesNotConvertIsNotApplied) {
  // Three ways to be invalid: A has month 0 and day 0, B is 29 February in a year that is not a
  // leap year, and C is 1 January 2005 (year field 25, counted from 1980) at hour 24, one past the
  // last valid hour.
  makeFileArchive("KIT", {{"A.TXT", "a", (0u << 16) | 0u},
                          {"B.TXT", "b", dosDate(2003, 2, 29)},
                          {"C.TXT", "c", (static_cast<uint32_t>((25 << 9) | (1 << 5) | 1) << 16) | (24u << 11)}});
  fs::create_directories("out");
  takeOutput();
  call("vekopen", {"KIT", "XO", "*", "out"});
  const std::string said = takeOutput();
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    EXPECT_EQ(fileBytes(fs::path("out") / name), std::string(1, static_cast<char>(std::tolower(name[0])))) << name;
    EXPECT_NE(said.find(std::string("stored date of OUT\\") + name + " is not a valid date"), std::string::npos)
        << said;
    // The file keeps the date of its writing, not a made-up one.
    EXPECT_LT(std::abs(static_cast<double>(fs::file_time_type::clock::now().time_since_epoch().count() -
                                           fs::last_write_time(fs::path("out") / name).time_since_epoch().count())),
              1e12)
        << name;
  }
}

TEST_F(FileArchive, BadInputLeavesNothingHalfWritten) {
  std::string big;
  // 13 * i modulo 26 is either 0 or 13, so the text simply alternates a and n and compresses very
  // well.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 13) % 26);
  makeFileArchive("KIT", {{"ONE.TXT", "first", dosDate(2004, 4, 4)},
                          {"TWO.TXT", big, dosDate(2004, 4, 4)},
                          {"THREE.TXT", "third", dosDate(2004, 4, 4)}});
  setShort("CMDECHO", 1);
  // An item that is not there.
  takeOutput();
  // A missing item gives nil and a message, whereas a target that cannot be opened, as below, is
  // an error.
  EXPECT_EQ(call("vekopen", {"KIT", "X", "none.txt"}), "nil");
  EXPECT_NE(takeOutput().find("Cannot locate NONE.TXT in "), std::string::npos);
  // A target folder that cannot be written (a file stands in its place).
  writeFile("blocked", "");
  EXPECT_EQ(call("vekopen", {"KIT", "XO", "one.txt", "blocked"}), "error: error in external function");
  EXPECT_NE(takeOutput().find("Cannot open file BLOCKED\\ONE.TXT."), std::string::npos);
  // A user break during a wildcard extraction (at the second question):
  // what was extracted stays, nothing else is written.
  fs::create_directories("out");
  for (const char* n : {"ONE.TXT", "THREE.TXT", "TWO.TXT"}) writeFile(fs::path("out") / n, "old");
  // The break comes with the second answer, so even that file keeps its old content despite the Y.
  // The third answer is there to show that it has no effect.
  answers_ = {"Y", "Y+BREAK", "Y"};
  call("vekopen", {"KIT", "X", "*", "out"});
  EXPECT_EQ(fileBytes("out/ONE.TXT"), "first");
  EXPECT_EQ(fileBytes("out/THREE.TXT"), "old");
  EXPECT_EQ(fileBytes("out/TWO.TXT"), "old");
  // A damaged archive: every answer is a message or the file whole, and no
  // partial file is ever left.
  const std::string original = fileBytes("KIT.VEK");
  int whole = 0;
  // The step is always larger than a 97th of the size, so at most 97 positions are tried; 970
  // bytes give steps of 11 and 85 positions. The added 1 keeps the step from being 0 for a tiny
  // archive.
  for (size_t at = 40; at < original.size(); at += original.size() / 97 + 1) {
    std::string damaged = original;
    // The exclusive or flips four bits, so the byte always changes. Each round starts from the
    // original, so exactly one byte is damaged at a time.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
    writeFile("KIT.VEK", damaged);
    fs::remove_all("dmg");
    fs::create_directories("dmg");
    call("vekopen", {"KIT", "XO", "two.txt", "dmg"});
    const std::vector<std::string> left = filesBelow("dmg");
    // A leftover under any other name, such as a temporary one, fails here too.
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"TWO.TXT"}) << at;
    if (!left.empty() && fileBytes("dmg/TWO.TXT") == big) ++whole;
  }
  writeFile("KIT.VEK", original);
  // Guards against a loop that passes only because every damaged archive is refused: some
  // positions must leave TWO.TXT fully readable.
  EXPECT_GT(whole, 0);
  EXPECT_TRUE(fs::is_empty("tmp"));
}

TEST(ArchiveNames, ScriptWordsAndRelativeNames) {
  struct Word {
    const char* text;
    int ok;
  };
  // A script word must stay one input to the host: a space or line break would end it early, and a
  // parenthesis would begin a Lisp expression.
  for (const Word& w : std::initializer_list<Word>{{"/tmp/vekmarAb12/$EKMAR.DWG", 1},
                                                   {"C:\\DWG\\PLAN.DWG", 1},
                                                   {"", 0},
                                                   {"a b", 0},
                                                   {"a\nb", 0},
                                                   {"a\"b", 0},
                                                   {"a;b", 0},
                                                   {"(vekopen)", 0},
                                                   {"it's", 0},
                                                   {"tab\tname", 0}})
    EXPECT_EQ(validScriptWord(w.text), w.ok) << w.text;
  // This check sees only the text. It refuses an empty name, a leading or doubled separator, a
  // colon anywhere, and . or .. as a folder, and takes both kinds of slash. Links on disk are
  // covered by the extraction test above.
  for (const Word& w : std::initializer_list<Word>{{"PLAN.DWG", 1},
                                                   {"SUB\\PLAN.DWG", 1},
                                                   {"A/B/C.TXT", 1},
                                                   {"..\\X", 0},
                                                   {"A\\..\\X", 0},
                                                   {".\\X", 0},
                                                   {"\\X", 0},
                                                   {"/X", 0},
                                                   {"C:X", 0},
                                                   {"C:\\X", 0},
                                                   {"A\\\\X", 0},
                                                   {"", 0},
                                                   {"A:B\\X", 0}})
    EXPECT_EQ(safeRelativeName(w.text), w.ok) << w.text;
}

}  // namespace
}  // namespace archive_test
