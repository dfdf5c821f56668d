// The platform file layer: Windows-style paths on this system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "util/platform.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A private folder tree: <root>/Lib/Sub/Door.VEK, <root>/Lib/plan.dwg.
class PlatformTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    root = temp_.str();
    ASSERT_EQ(::mkdir((root + "/Lib").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/Lib/Sub").c_str(), 0700), 0);
    writeFile(root + "/Lib/Sub/Door.VEK", "door");
    writeFile(root + "/Lib/plan.dwg", "plan");
    setDriveFolder('Q', root);
  }
  void TearDown() override { setDriveFolder('Q', ""); }
  TempFolder temp_{"vekplat"};
  std::string root;
};

TEST_F(PlatformTree, FindsExistingNamesInAnyCase) {
  const struct {
    std::string windowsPath;
    std::string expected;  // below root
  } cases[] = {
      {root + "\\LIB\\SUB\\DOOR.VEK", "/Lib/Sub/Door.VEK"},
      {root + "/lib\\sub/door.vek", "/Lib/Sub/Door.VEK"},
      {root + "\\\\Lib\\\\PLAN.DWG", "/Lib/plan.dwg"},
      {"Q:\\LIB\\SUB\\DOOR.VEK", "/Lib/Sub/Door.VEK"},
      {"q:/lib/Plan.Dwg", "/Lib/plan.dwg"},
      {"Q:\\lib\\sub\\", "/Lib/Sub/"},
      // Missing parts stay as named, below the folders that were found.
      {"Q:\\LIB\\SUB\\New.Vek", "/Lib/Sub/New.Vek"},
      {"Q:\\LIB\\Other\\X.TXT", "/Lib/Other/X.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windowsPath);
    EXPECT_EQ(resolvePath(c.windowsPath), root + c.expected);
  }
  EXPECT_EQ(resolvePath(""), "");
}

TEST_F(PlatformTree, ExactMatchWinsOverOtherCase) {
  writeFile(root + "/Lib/PLAN.DWG", "upper");
  EXPECT_EQ(resolvePath("Q:\\Lib\\PLAN.DWG"), root + "/Lib/PLAN.DWG");
  EXPECT_EQ(resolvePath("Q:\\Lib\\plan.dwg"), root + "/Lib/plan.dwg");
  // Neither spelling given: the first in byte order.
  EXPECT_EQ(resolvePath("Q:\\Lib\\Plan.Dwg"), root + "/Lib/PLAN.DWG");
}

TEST_F(PlatformTree, FileOperationsGoThroughTheLookup) {
  FILE* f = platformOpen("Q:\\LIB\\SUB\\DOOR.VEK", "rb");
  ASSERT_NE(f, nullptr);
  char text[8] = {0};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
  std::fclose(f);
  EXPECT_STREQ(text, "door");

  // A new file is created as named, in the folder found case-insensitively.
  f = platformOpen("Q:\\lib\\sub\\Window.VEK", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("w", f);
  std::fclose(f);
  EXPECT_EQ(readAll(root + "/Lib/Sub/Window.VEK"), "w");

  // Writing to an existing name in another case replaces that file.
  f = platformOpen("Q:\\LIB\\PLAN.DWG", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(readAll(root + "/Lib/plan.dwg"), "new");

  EXPECT_EQ(platformExists("Q:\\LIB\\SUB"), 1);
  EXPECT_EQ(platformIsFolder("Q:\\LIB\\SUB"), 1);
  EXPECT_EQ(platformIsFolder("Q:\\LIB\\PLAN.DWG"), 0);
  EXPECT_EQ(platformExists("Q:\\LIB\\NOPE.DWG"), 0);

  EXPECT_EQ(platformRename("Q:\\LIB\\SUB\\WINDOW.VEK", "Q:\\LIB\\Moved.vek"), 1);
  EXPECT_EQ(readAll(root + "/Lib/Moved.vek"), "w");
  EXPECT_EQ(platformRemove("Q:\\lib\\MOVED.VEK"), 1);
  EXPECT_EQ(platformExists("Q:\\LIB\\MOVED.VEK"), 0);
  EXPECT_EQ(platformRemove("Q:\\LIB\\MOVED.VEK"), 0);

  // Windows mode letters: "t" means nothing here, "D" deletes the file once closed.
  f = platformOpen("Q:\\LIB\\Scratch.tmp", "w+tbD");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(std::fputs("scratch", f), 0);
  EXPECT_EQ(platformExists("Q:\\LIB\\SCRATCH.TMP"), 0);
  std::fclose(f);

  EXPECT_EQ(platformMakeFolder("Q:\\LIB\\NewDir"), 1);
  EXPECT_EQ(platformMakeFolder("Q:\\lib\\newdir"), 1);  // exists already
  struct stat st;
  EXPECT_EQ(::stat((root + "/Lib/NewDir").c_str(), &st), 0);
  EXPECT_EQ(platformMakeFolder("Q:\\LIB\\PLAN.DWG"), 0);  // a file is in the way
}

TEST_F(PlatformTree, DosDateRoundTrip) {
  const std::string name = "Q:\\LIB\\PLAN.DWG";
  // 2009-04-06 13:45:58 and the first and last representable instants.
  const struct {
    uint16_t date, time;
  } cases[] = {
      {uint16_t((29 << 9) | (4 << 5) | 6), uint16_t((13 << 11) | (45 << 5) | 29)},
      {uint16_t((0 << 9) | (1 << 5) | 1), 0},
      {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    ASSERT_EQ(platformSetFileDosTime(name, c.date, c.time), 1);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(platformFileDosTime(name, &date, &time), 1);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  uint16_t date = 0, time = 0;
  EXPECT_EQ(platformFileDosTime("Q:\\LIB\\NONE.DWG", &date, &time), 0);
  EXPECT_EQ(platformSetFileDosTime("Q:\\LIB\\NONE.DWG", cases[0].date, cases[0].time), 0);
  // Month 13 and hour 24 are no DOS date or time.
  EXPECT_EQ(platformSetFileDosTime(name, uint16_t((29 << 9) | (13 << 5) | 1), 0), 0);
  EXPECT_EQ(platformSetFileDosTime(name, cases[0].date, uint16_t(24 << 11)), 0);
}

TEST_F(PlatformTree, ListsFolderByWildcardInAnyCase) {
  writeFile(root + "/Lib/a.VEK", "");
  writeFile(root + "/Lib/.hidden.vek", "");
  writeFile(root + "/Lib/b.vek.bak", "");
  std::vector<PlatformEntry> entries;
  ASSERT_EQ(platformListFolder("Q:\\LIB", "*.vek", entries), 1);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.vek", "a.VEK"}));
  EXPECT_TRUE(entries[0].hidden);
  EXPECT_FALSE(entries[1].hidden);

  entries.clear();
  ASSERT_EQ(platformListFolder("Q:\\lib\\", "*.*", entries), 1);
  names.clear();
  for (const auto& e : entries) names.push_back(e.name);
  // Everything, also names without a dot; never "." or "..".
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.vek", "Sub", "a.VEK", "b.vek.bak", "plan.dwg"}));
  EXPECT_TRUE(entries[1].folder);

  EXPECT_EQ(platformListFolder("Q:\\NOWHERE", "*", entries), 0);
}

TEST(PlatformWildMatch, Patterns) {
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"DOOR.VEK", "*.vek", true},
      {"door.vek", "D??R.*", true},
      {"door.vek", "d?r.*", false},
      {"door", "*.*", true},
      {"door.vek.bak", "*.vek", false},
      {"abcabd", "*abd", true},
      {"abc", "", false},
      {"", "*", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(platformWildMatch(c.name, c.pattern), c.match);
  }
}

TEST(PlatformTemp, UniquePrivateFiles) {
  const std::string folder = platformTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');

  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    FILE* f = platformTempFile("VEK", false, &name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(name.rfind(folder + "VEK", 0), 0u) << name;
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(name);
    std::fclose(f);
  }
  EXPECT_EQ(names.size(), 20u);
  for (const std::string& name : names) ::unlink(name.c_str());

  // Unlinked at once: usable, but no name is left behind.
  std::string name = "unchanged";
  FILE* f = platformTempFile("VEK", true, &name);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(name.empty());
  std::fputs("scratch", f);
  std::rewind(f);
  char text[8] = {0};
  EXPECT_EQ(std::fread(text, 1, 7, f), 7u);
  EXPECT_STREQ(text, "scratch");
  std::fclose(f);

  const std::string named = platformTempName("VEK");
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(platformExists(named), 1);
  const std::string second = platformTempName("VEK");
  EXPECT_NE(second, named);  // the first still exists
  ::unlink(named.c_str());
  ::unlink(second.c_str());

  EXPECT_EQ(platformTempFile("../VEK", false, nullptr), nullptr);
}

TEST(PlatformTemp, FollowsTmpdir) {
  const TempFolder dir("vektmp");
  ASSERT_TRUE(dir.made());
  const PrivateTemp temp(dir.path());
  EXPECT_EQ(platformTempFolder(), dir.str() + "/");
  ::setenv("TMPDIR", (dir.str() + "/missing").c_str(), 1);
  EXPECT_EQ(platformTempFolder(), "/tmp/");
}

}  // namespace
