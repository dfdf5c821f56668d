// vektool compact: a library with replaced, deleted, protected and
// prototype-coded blocks shrinks, defines every block exactly as before and
// passes check; a damaged library is left alone.
#include <sys/stat.h>

#include "tools_fixture.h"

namespace {

class CompactTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  }
  // Every listed block decoded with what it needs (vektool cat), by name.
  std::map<std::string, std::string> decoded(const std::string& lib) {
    std::map<std::string, std::string> out;
    for (const std::string& n : listed(lib)) {
      ToolRun r = runCommand("VEKTOOL_PASSWORD=secret " + std::string(VEK_VEKTOOL) + " cat " + shellQuote(lib) + " " +
                             shellQuote(n));
      EXPECT_EQ(r.status, 0) << n << ": " << r.out;
      out[n] = r.out;
    }
    return out;
  }
  // The prototype of each block record, by name, from vektool dump.
  std::map<std::string, std::string> prototypes(const std::string& lib) {
    std::map<uint64_t, std::string> names;
    std::map<std::string, std::string> out;
    std::vector<DumpedRecord> records = dumpRecords(vektool("dump " + shellQuote(lib), true).out);
    for (const DumpedRecord& r : records)
      if (r.kind == "block") names[r.offset] = r.name;
    for (const DumpedRecord& r : records)
      if (r.kind == "block" && !(r.fields.at("attributes") & 2) && r.fields.at("prototype") != 0)
        out[r.name] = names[static_cast<uint64_t>(r.fields.at("prototype"))];
    return out;
  }
};

TEST_F(CompactTest, KeepsEveryBlockAsItWas) {
  const std::string lib = historyLibrary();
  // More history: BIG written three more times against the newer INNER,
  // OUTER once more; SOLO stays coded against the replaced copy of INNER.
  const std::string wb = "(vekwblock \"" + dir_ + "/HISTORY\" ";
  vekmar(dir_ + "/nested.dxf", {"(vekproto \"" + dir_ + "/HISTORY\" \"INNER\")", wb + "\"BIG\")", wb + "\"BIG\")",
                                wb + "\"BIG\")", "(vekproto)", wb + "\"OUTER\")"});
  ASSERT_EQ(::chmod(lib.c_str(), 0640), 0);
  const std::map<std::string, std::string> before = decoded(lib);
  const std::map<std::string, std::string> protoBefore = prototypes(lib);
  ASSERT_EQ(before.size(), 6u);
  ASSERT_EQ(protoBefore.count("SOLO"), 1u) << "a block coded against a copy that was replaced later";
  ASSERT_EQ(protoBefore.count("BIG"), 1u);
  const uint64_t sizeBefore = fileBytes(lib).size();

  ToolRun r = vektool("compact " + shellQuote(lib));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(std::to_string(sizeBefore) + " bytes before"), std::string::npos) << r.out;
  const uint64_t sizeAfter = fileBytes(lib).size();
  EXPECT_LT(sizeAfter * 2, sizeBefore) << "three of the four copies of BIG are gone";
  EXPECT_NE(r.out.find(std::to_string(sizeAfter) + " after"), std::string::npos) << r.out;

  EXPECT_EQ(decoded(lib), before);
  EXPECT_EQ(prototypes(lib), protoBefore);
  EXPECT_EQ(vektool("check " + shellQuote(lib)).status, 0);
  // Still protected, still deleted, same permissions, no files left behind.
  EXPECT_NE(vektool("cat " + shellQuote(lib) + " TWIN1").status, 0);
  EXPECT_EQ(vektool("list " + shellQuote(lib) + " BLOCK TWIN2", true).out, "");
  struct stat st {};
  ASSERT_EQ(::stat(lib.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir_)) files += f.path().extension() == ".VEK";
  EXPECT_EQ(files, 1u);
  // A second run has nothing left to drop.
  ToolRun again = vektool("compact " + shellQuote(lib));
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(fileBytes(lib).size(), sizeAfter);
}

TEST_F(CompactTest, IntoAnotherFileTheOriginalStays) {
  const std::string lib = historyLibrary();
  const std::vector<uint8_t> original = fileBytes(lib);
  const std::string out = dir_ + "/SMALL.VEK";
  ToolRun r = vektool("compact " + shellQuote(lib) + " -o " + shellQuote(out));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fileBytes(lib), original);
  EXPECT_LT(fileBytes(out).size(), original.size());
  EXPECT_EQ(decoded(out), decoded(lib));
}

// Another process holds the library: compact waits for it like any
// writer (here not at all) and leaves the file as it is.
TEST_F(CompactTest, ALockedLibraryIsNotTouched) {
  const std::string lib = historyLibrary();
  const std::vector<uint8_t> before = fileBytes(lib);
  const std::string ready = dir_ + "/locked";
  FILE* holder = popen((std::string(VEK_PYTHON) +
                        " -c 'import fcntl, sys, time\n"
                        "f = open(sys.argv[1], \"r+b\"); fcntl.lockf(f, fcntl.LOCK_EX)\n"
                        "open(sys.argv[2], \"w\").close(); sys.stdin.read()' " +
                        shellQuote(lib) + " " + shellQuote(ready))
                           .c_str(),
                       "w");
  ASSERT_NE(holder, nullptr);
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) usleep(50000);
  ASSERT_TRUE(std::filesystem::exists(ready));
  ToolRun r = runCommand("VEKMAR_LOCK_TIMEOUT=0 " + std::string(VEK_VEKTOOL) + " compact " + shellQuote(lib));
  pclose(holder);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("in use by another process"), std::string::npos) << r.out;
  EXPECT_EQ(fileBytes(lib), before);
  EXPECT_EQ(vektool("compact " + shellQuote(lib)).status, 0) << "and works once the lock is gone";
}

TEST_F(CompactTest, DamagedOrUnusableLibrariesAreLeftAlone) {
  const std::string lib = exampleLibrary();
  std::vector<uint8_t> bytes = fileBytes(lib);
  bytes.resize(bytes.size() - 7);
  writeBytes(lib, bytes);
  ToolRun r = vektool("compact " + shellQuote(lib));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
  EXPECT_EQ(fileBytes(lib), bytes);
  for (const std::string& usage : {std::string("compact"), "compact " + lib + " -o", "compact " + lib + " --frob"})
    EXPECT_EQ(vektool(usage).status, 2) << usage;
  EXPECT_EQ(vektool("compact " + dir_ + "/NONE.VEK").status, 1);
  EXPECT_EQ(vektool("compact --help", true).status, 0);
}

}  // namespace
