// Kills and write failures at every write system call of every write path,
// a run of random kills, and concurrent writers: the library must always
// hold the state before a command or after it, and read cleanly. The work
// is done by crash_driver.py (strace injects the faults); each case here is
// one of its runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/run_command.h"

namespace {

ToolRun runDriver(const std::string& arguments) {
  const std::string source = VEK_SOURCE_DIR;
  return runCommand(std::string("VEKMAR='") + VEK_VEKMAR + "' VEKTOOL='" + VEK_VEKTOOL + "' VEK_READER='" + source +
                    "/tests/library_crosscheck/vek_reader.py' VEK_DRAWING='" + source +
                    "/examples/symbols.dxf' " VEK_PYTHON " '" + source + "/tests/crash_safety/crash_driver.py' " +
                    arguments);
}

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

class CrashSafety : public testing::TestWithParam<const char*> {};

TEST_P(CrashSafety, EveryKillAndWriteFailureLeavesTheOldOrTheNewState) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  const ToolRun run = runDriver(std::string("faults ") + GetParam());
  EXPECT_EQ(run.status, 0) << run.out;
  std::printf("%s", run.out.c_str());
}

INSTANTIATE_TEST_SUITE_P(WritePaths, CrashSafety,
                         testing::Values("new-block", "replaced-block", "deleted-block", "protected-block",
                                         "prototype-coded", "new-library"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(CrashSafetyRuns, RandomKillsLoseNoReportedBlock) {
  const ToolRun run = runDriver("random-kill");
  EXPECT_EQ(run.status, 0) << run.out;
  std::printf("%s", run.out.c_str());
}

TEST(CrashSafetyRuns, ConcurrentWritersAndAReaderLoseNothing) {
  const ToolRun run = runDriver("concurrent");
  EXPECT_EQ(run.status, 0) << run.out;
  std::printf("%s", run.out.c_str());
}

TEST(CrashSafetyRuns, WritersWaitForLocksSayingSoOnceAndGiveUpInTime) {
  const ToolRun run = runDriver("lock-wait");
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
