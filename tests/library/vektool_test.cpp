// vektool info and dump on libraries made by the container.
#ifdef VEK_VEKTOOL
#include <cstdio>
#include <string>

#include "library/directory.h"
#include "library_fixture.h"
#include "transfer/records.h"

namespace {

struct ToolRun {
  int status;
  std::string text;
};

ToolRun run(const std::string& args) {
  std::string command = std::string(VEK_VEKTOOL) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ToolRun r{-1, {}};
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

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
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_NE(info.text.find("format version: 40"), std::string::npos) << info.text;
  EXPECT_NE(info.text.find("history base 1 size 31 max 31"), std::string::npos) << info.text;
  EXPECT_NE(info.text.find("B=108"), std::string::npos) << info.text;
  EXPECT_NE(info.text.find("  coordinates as reals (no fixed point)\n  prototypes of up to 32 entities\n"),
            std::string::npos)
      << info.text;

  ToolRun dump = run("dump " + lib);
  EXPECT_EQ(dump.status, 0) << dump.text;
  EXPECT_NE(dump.text.find("108 block(9) \"DOOR\" attributes=0 higher=0 lower=0 same=0 index=0"),
            std::string::npos)
      << dump.text;
  EXPECT_NE(dump.text.find("chain I: 108\n"), std::string::npos) << dump.text;
  EXPECT_NE(dump.text.find("chain M: 99 90 81 69\n"), std::string::npos) << dump.text;

  // Cut files: the dump finds the payload cut short, the open a directory
  // entry pointing past the end.
  Bytes bytes = read(lib);
  bytes.resize(bytes.size() - 3);
  const std::string cut = write("CUT.VEK", bytes);
  bytes.resize(100);
  ToolRun cutInfo = run("info " + write("CUT2.VEK", bytes));
  EXPECT_EQ(cutInfo.status, 1);
  EXPECT_NE(cutInfo.text.find("Corrupted library file."), std::string::npos) << cutInfo.text;
  ToolRun cutDump = run("dump " + cut);
  EXPECT_EQ(cutDump.status, 1);
  EXPECT_NE(cutDump.text.find("damaged"), std::string::npos) << cutDump.text;

  EXPECT_EQ(run("info " + dir + "NONE.VEK").status, 1);
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("frobnicate").status, 2);
}

}  // namespace
#endif
