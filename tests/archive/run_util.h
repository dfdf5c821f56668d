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

namespace archive_test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;
};

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line in `folder`, standard error joined to the output.
inline RunResult runIn(const fs::path& folder, const std::string& command) {
  const std::string line = "cd " + quoted(folder.string()) + " && " + command + " 2>&1";
  RunResult r;
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// The console with expressions (-e) and a drawing, saved to `save` when given.
inline RunResult vekmar(const fs::path& folder, const std::vector<std::string>& expressions,
                        const std::string& drawing = {}, const std::string& save = {},
                        const std::string& environment = {}) {
  std::string line = environment;
  line += ' ';
  line += quoted(VEK_VEKMAR);
  // Appended piece by piece: GCC 12 takes "literal" + string for an overlap.
  auto add = [&line](const char* option, const std::string& value) {
    line += option;
    line += quoted(value);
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
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vekarc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

}  // namespace archive_test

#endif  // VEKMAR_TESTS_ARCHIVE_RUN_UTIL_H
