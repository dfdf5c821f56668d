// A folder of the test's own for the files it writes: made afresh below the
// temporary folder, so that tests running side by side never meet, and
// removed with all it holds when the test is done with it. And TMPDIR
// pointed at a folder of the test's for a while.
#ifndef VEKMAR_TESTS_SUPPORT_TEMP_FOLDER_H
#define VEKMAR_TESTS_SUPPORT_TEMP_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class TempFolder {
 public:
  // PREFIX followed by six characters of mkdtemp's choosing.
  explicit TempFolder(const std::string& prefix = "vektest") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty() && !kept_) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // False when the folder could not be made; path() is empty then.
  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `text` to the file NAME below the folder, making the folders
  // above it; answers its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Leaves the folder in place, for a look at what a failed test wrote.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The folder PREFIX-PID-TEST below the temporary folder, made afresh: for
// a test that leaves its files behind when it fails, under a name that says
// whose they are.
inline std::filesystem::path freshTestFolder(const std::string& prefix) {
  // A parameterised test's name ends in "/" and the parameter's name: one
  // folder, not a folder within a folder that removing leaves behind.
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test)
    if (c == '/') c = '-';
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + test);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Points TMPDIR at a folder of the test's own while it lives, so that a test
// can look for what it leaves in the temporary folder without seeing the
// files of tests running beside it.
class PrivateTemp {
 public:
  explicit PrivateTemp(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~PrivateTemp() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

#endif  // VEKMAR_TESTS_SUPPORT_TEMP_FOLDER_H
