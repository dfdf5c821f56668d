// A host session with the plug-in and the host's own commands, in a private
// folder that is also the temporary folder, with helpers to call the
// archive functions and to build archives whose item names and dates are
// chosen by the test.
#ifndef VEKMAR_TESTS_ARCHIVE_ARCHIVE_FIXTURE_H
#define VEKMAR_TESTS_ARCHIVE_ARCHIVE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/drawing_state.h"
#include "cad/commands/host_commands.h"
#include "library/directory.h"
#include "library/records.h"
#include "support/plugin_folder.h"
#include "util/platform.h"
#include "util/util.h"

namespace archive_test {

namespace fs = std::filesystem;

inline std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// DOS date and time as the archive stores them.
constexpr uint32_t dosDate(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

class ArchiveTest : public PluginFolderTest {
 protected:
  void SetUp() override {
    enterFolder("vekarchive");
    temp_.emplace(folder_ / "tmp");
    startSession([this](const std::string& prompt) -> std::optional<std::string> {
      prompts_.push_back(prompt);
      if (answers_.empty()) return std::nullopt;
      std::string a = answers_.front();
      answers_.pop_front();
      if (a == "Y+BREAK") {
        cad::Session::requestBreak();
        a = "Y";
      }
      return a;
    });
    cad::registerHostCommands(session_->commands());
  }
  void TearDown() override {
    leaveFolder(HasFailure());
    cad::Session::takeBreak();
    cad::pendingScriptLines().clear();
    temp_.reset();
  }

  // A plug-in function called with string arguments (an int is an RTSHORT).
  struct Arg {
    Arg(const char* s) : text(s) {}
    Arg(std::string s) : text(std::move(s)) {}
    Arg(int i) : isShort(true), number(i) {}
    std::string text;
    bool isShort = false;
    int number = 0;
  };
  std::string call(const char* name, const std::vector<Arg>& args) {
    resbuf* head = nullptr;
    resbuf** tail = &head;
    for (const Arg& a : args) {
      resbuf* rb = acutNewRb(a.isShort ? RTSHORT : RTSTR);
      rb->rbnext = nullptr;
      if (a.isShort)
        rb->resval.rint = static_cast<short>(a.number);
      else
        rb->resval.rstring = acad__strdup(a.text.c_str());
      *tail = rb;
      tail = &rb->rbnext;
    }
    const cad::CallOutcome o = session_->call(name, head);
    acutRelRb(head);
    return shown(o);
  }
  double getReal(const char* name) {
    resbuf rb{};
    return session_->getVar(name, &rb) == RTNORM && rb.restype == RTREAL ? rb.resval.rreal : -1.0;
  }

  struct Item {
    std::string name;  // as stored (upper-cased by the record list)
    std::string bytes;
    uint32_t date;
  };
  // A file archive (library kind 2) holding the items, each stored with its
  // date and size, committed the way vekadd commits.
  void makeFileArchive(const std::string& name, const std::vector<Item>& items) {
    ASSERT_TRUE(createLibrary(name.c_str(), 2));
    for (const Item& item : items) {
      ASSERT_TRUE(openLibrary(name.c_str(), 0));
      const fs::path staging = folder_ / "tmp" / "staging";
      writeFile(staging, item.bytes);
      FILE* f = std::fopen(staging.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      gLibrary.fileDate = item.date;
      gLibrary.lastOriginalSize = static_cast<uint32_t>(item.bytes.size());
      freeRecords(&gShell.itemList);
      addRecord(&gShell.itemList, kDjBlock, item.name, nullptr)->length = static_cast<uint32_t>(item.bytes.size());
      FILE* work = gLibrary.workFile;
      gLibrary.workFile = f;
      EXPECT_TRUE(commitRecords(&gShell.itemList, 0)) << item.name;
      gLibrary.workFile = work;
      std::fclose(f);
      freeRecords(&gShell.itemList);
      EXPECT_TRUE(closeLibrary(0));
      fs::remove(staging);
    }
  }
  // The names of every file below a folder, relative to it.
  static std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<PrivateTemp> temp_;
  std::deque<std::string> answers_;
  std::vector<std::string> prompts_;
};

}  // namespace archive_test

#endif  // VEKMAR_TESTS_ARCHIVE_ARCHIVE_FIXTURE_H
