// Running the console and the Python checks from a test: a private folder
// per test, commands run in it with their output captured.
#ifndef VEKMAR_TESTS_ARCHIVE_RUN_UTIL_H
#define VEKMAR_TESTS_ARCHIVE_RUN_UTIL_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace archive_test {

namespace fs = std::filesystem;

using RunResult = ToolRun;

// Runs a shell command line in `folder`, standard error joined to the output.
inline RunResult runIn(const fs::path& folder, const std::string& command) {
  return runCommand("cd " + shellQuote(folder.string()) + " && " + command);
}

// The console with expressions (-e) and a drawing, saved to `save` when given.
inline RunResult vekmar(const fs::path& folder, const std::vector<std::string>& expressions,
                        const std::string& drawing = {}, const std::string& save = {},
                        const std::string& environment = {}) {
  std::string line = environment;
  line += ' ';
  line += shellQuote(VEK_VEKMAR);
  // Appended piece by piece: GCC 12 takes "literal" + string for an overlap.
  auto add = [&line](const char* option, const std::string& value) {
    line += option;
    line += shellQuote(value);
  };
  for (const std::string& e : expressions) add(" -e ", e);
  if (!save.empty()) add(" --save ", save);
  if (!drawing.empty()) add(" ", drawing);
  return runIn(folder, line);
}

inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = freshTestFolder("vekarc"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

}  // namespace archive_test

#endif  // VEKMAR_TESTS_ARCHIVE_RUN_UTIL_H
