// vektool info and dump on libraries made by the container.
#ifdef VEK_VEKTOOL
#include <algorithm>
#include <cstdio>
#include <string>

#include "library/directory.h"
#include "library/records.h"
#include "library_fixture.h"
#include "support/run_command.h"

namespace {

ToolRun run(const std::string& args) { return runCommand(std::string(VEK_VEKTOOL) + " " + args); }

class VektoolTest : public LibraryTest {};

TEST_F(VektoolTest, InfoAndDumpShowTheLibrary) {
  const std::string lib = dir + "TOOL.VEK";
  ASSERT_EQ(createLibrary(lib.c_str(), 0), 1);
  ASSERT_EQ(openLibrary(lib.c_str(), 0), 1);
  LibRecord* list = nullptr;
  LibRecord* r = addRecord(&list, kTypeBlock, "DOOR", nullptr);
  r->offset = 0;
  r->length = 4;
  std::fputs("body", gLibrary.workFile);
  ASSERT_EQ(commitRecords(&list, 0), 1) << out;
  freeRecords(&list);
  ASSERT_EQ(closeLibrary(0), 1);

  ToolRun info = run("info " + lib);
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("format version: 40"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("history base 1 size 31 max 31"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("B=108"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  coordinates as reals (no fixed point)\n  prototypes of up to 32 entities\n"),
            std::string::npos)
      << info.out;

  ToolRun dump = run("dump " + lib);
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("108 block(9) \"DOOR\" attributes=0 higher=0 lower=0 same=0 index=0"), std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("chain I: 108\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("chain M: 99 90 81 69\n"), std::string::npos) << dump.out;

  // Cut files: the dump finds the payload cut short, the open a directory
  // entry pointing past the end.
  Bytes bytes = read(lib);
  bytes.resize(bytes.size() - 3);
  const std::string cut = write("CUT.VEK", bytes);
  bytes.resize(100);
  ToolRun cutInfo = run("info " + write("CUT2.VEK", bytes));
  EXPECT_EQ(cutInfo.status, 1);
  EXPECT_NE(cutInfo.out.find("Corrupted library file."), std::string::npos) << cutInfo.out;
  ToolRun cutDump = run("dump " + cut);
  EXPECT_EQ(cutDump.status, 1);
  EXPECT_NE(cutDump.out.find("damaged"), std::string::npos) << cutDump.out;

  EXPECT_EQ(run("info " + dir + "NONE.VEK").status, 1);
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("frobnicate").status, 2);
}

// Standard output and standard error apart.
struct SplitRun {
  int status;
  std::string out;
  std::string err;
};

SplitRun runSplit(const std::string& args, const std::string& errFile) {
  const ToolRun r = run(args + " 2>" + errFile + " #");  // the 2>&1 of run() commented out
  SplitRun s{r.status, r.out, {}};
  if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.err.append(buf, n);
    std::fclose(f);
  }
  return s;
}

TEST_F(VektoolTest, EachFailureOnceOnStandardErrorNamingThePathAsGiven) {
  const std::string lib = dir + "GOOD.VEK";
  ASSERT_EQ(createLibrary(lib.c_str(), 0), 1);
  const std::string text = write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  const std::string missing = dir + "nosuch";
  const std::string errFile = dir + "err.txt";
  // A library the library code itself refuses, with its own message.
  Image damaged = defaultImage();
  damaged.setHead(kDirLayers, 5000);
  const std::string bad = write("BAD.VEK", damaged.bytes);
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"list " + missing, missing + ": no such file"},
      {"info " + missing + ".vek", missing + ".vek: no such file"},
      {"cat " + missing + " X", missing + ": no such file"},
      {"dump " + missing, missing + ": no such file"},
      {"list " + dir, dir + " is a directory"},
      {"info " + dir, dir + " is a directory"},
      {"dump " + dir, dir + " is a directory"},
      {"list " + text, text + " is not a library file"},
      {"cat " + text + " X", text + " is not a library file"},
      {"dump " + text, text + " is not a library file"},
      {"cat " + lib + " NOPE", "NOPE not found in " + lib},
      {"list " + bad, "cannot open " + bad + ": Corrupted library file.\n"},
      {"info " + bad, "cannot open " + bad + ": Corrupted library file.\n"},
      {"cat " + bad + " X", "cannot open " + bad + ": Corrupted library file.\n"},
  };
  for (const auto& c : cases) {
    const SplitRun r = runSplit(c.args, errFile);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args << ": nothing but the answer goes to standard output";
    EXPECT_EQ(r.err.find("vektool: " + c.says), 0u) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": once\n" << r.err;
  }
  // What works answers on standard output alone.
  const SplitRun listed = runSplit("list " + lib, errFile);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "");
}

TEST_F(VektoolTest, EverySubCommandAnswersHelpWithItsUsage) {
  for (const std::string sub : {"info", "dump", "list", "cat", "cx"}) {
    for (const std::string& args : {sub + " --help", sub + " -h", sub + " x --help"}) {
      const SplitRun r = runSplit(args, dir + "err.txt");
      EXPECT_EQ(r.status, 0) << args;
      EXPECT_EQ(r.out.rfind("usage: vektool " + sub, 0), 0u) << args << ": " << r.out;
      EXPECT_EQ(r.err, "") << args;
    }
  }
}

}  // namespace
#endif
