// Path, name and list services of the shell.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/services.h"

namespace {

using Piece = std::optional<std::string>;
const Piece none = std::nullopt;

struct SplitCase {
  const char* path;
  Piece directory, name, extension;
};

TEST(SplitPath, Pieces) {
  const std::string longExtension(300, 'x');
  const std::string longPath = "C:\\LIB\\FILE." + longExtension;
  const SplitCase cases[] = {
      // A dotted folder is not an extension; forward slashes become backslashes.
      {"C:/sym.libs/door", "C:\\sym.libs\\", "door", none},
      // Drive, colon and a file name with extension.
      {"C:door.dwg", "C:", "door", "dwg"},
      // Only the last dot starts the extension.
      {"plan.rev2.dwg", none, "plan.rev2", "dwg"},
      {"\\\\server\\share\\a.b.c", "\\\\server\\share\\", "a.b", "c"},
      {"C:\\DIR\\", "C:\\DIR\\", none, none},
      {"door", none, "door", none},
      {".vek", none, none, "vek"},
      {"dir\\door.", "dir\\", "door", ""},
      {"", none, none, none},
      // Never cut: the whole extension comes back.
      {longPath.c_str(), "C:\\LIB\\", "FILE", longExtension},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts p = splitPath(c.path);
    EXPECT_EQ(p.directory, c.directory);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.extension, c.extension);
  }
  const PathParts nothing = splitPath(static_cast<const char*>(nullptr));
  EXPECT_FALSE(nothing.directory || nothing.name || nothing.extension);
}

struct MakeCase {
  const char* target;
  const char* dir;
  const char* name;
  const char* ext;
  bool force;
  const char* expected;
};

TEST(MakePath, FillsMissingPieces) {
  const MakeCase cases[] = {
      {"door", nullptr, nullptr, "DWG", false, "door.DWG"},
      {"door.dxf", nullptr, nullptr, "DWG", false, "door.dxf"},
      {"door.dxf", nullptr, nullptr, "DWG", true, "door.DWG"},
      {"door", nullptr, nullptr, ".VEK", false, "door.VEK"},
      // Dots inside the name stay: only the extension is replaced.
      {"plan.rev2.dwg", nullptr, nullptr, "VEK", true, "plan.rev2.VEK"},
      {"C:/work/plan.rev2.dwg", nullptr, nullptr, "sp$", true, "C:\\work\\plan.rev2.sp$"},
      // A name argument loses its own extension to ext.
      {"", "C:\\tmp", "plan.rev2.dwg", "sp$", false, "C:\\tmp\\plan.rev2.sp$"},
      {"C:\\a\\", nullptr, "ltypes", "LIN", false, "C:\\a\\ltypes.LIN"},
      {"D:\\x\\door.vek", "C:\\lib", nullptr, nullptr, false, "D:\\x\\door.vek"},
      {"D:\\x\\door.vek", "C:\\lib\\", nullptr, nullptr, true, "C:\\lib\\door.vek"},
      {"door", "C:", nullptr, nullptr, false, "C:door"},
      {"D:\\x\\door.vek", nullptr, "window", nullptr, false, "D:\\x\\door.vek"},
      {"D:\\x\\door.vek", nullptr, "window", nullptr, true, "D:\\x\\window.vek"},
      {"a/b/c", nullptr, nullptr, nullptr, false, "a\\b\\c"},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " force=" + (c.force ? "1" : "0"));
    std::string target = c.target;
    EXPECT_EQ(&makePath(target, c.dir, c.name, c.ext, c.force), &target);
    EXPECT_EQ(target, c.expected);
  }
}

TEST(ComposePath, SelectedPieces) {
  const char* path = "C:/work/plan.rev2.dwg";
  const struct {
    unsigned parts;
    const char* expected;
  } cases[] = {
      {0, ""},
      {kPathDirectory, "C:\\work\\"},
      {kPathName, "plan.rev2"},
      {kPathExtension, ".dwg"},
      {kPathDirectory | kPathName, "C:\\work\\plan.rev2"},
      {kPathName | kPathExtension, "plan.rev2.dwg"},
      {kPathDirectory | kPathName | kPathExtension, "C:\\work\\plan.rev2.dwg"},
  };
  for (const auto& c : cases) {
    std::string target = "old";
    composePath(target, path, c.parts);
    EXPECT_EQ(target, c.expected) << "parts " << c.parts;
  }
  std::string target;
  EXPECT_EQ(composePath(target, "door", kPathDirectory | kPathExtension), "");
}

TEST(PathText, TrailingSlashAndBackslashes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"C:\\a", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"a/", "a/"}, {"C:", "C:"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    addTrailingSlash(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  std::string s = "a/b\\c/";
  toBackslashes(s);
  EXPECT_EQ(s, "a\\b\\c\\");
}

TEST(Names, UpperCaseIsAsciiOnly) {
  std::string name = "door_\xE9\xFF-x9z";
  upperCaseName(name);
  EXPECT_EQ(name, "DOOR_\xE9\xFF-X9Z");
  EXPECT_FALSE(argumentTooLong(std::string(kMaxArgumentLength, 'a').c_str()));
  EXPECT_TRUE(argumentTooLong(std::string(kMaxArgumentLength + 1, 'a').c_str()));
}

// One folding for every comparison of names: ASCII letters only, so bytes of
// other code pages compare exactly.
TEST(Names, EqualsNoCaseFoldsAsciiOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Continuous", "CONTINUOUS", true},
      {"acad", "ACAD", true},
      {"", "", true},
      {"LAYER", "LAYERS", false},
      {"A-1", "a-1", true},
      {"[", "{", false},
      {"\xE9", "\xC9", false},
      {"@", "`", false},
      {"door\xFF", "DOOR\xFF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalsNoCase(c.b, c.a), c.equal);
  }
  EXPECT_EQ(upperCaseByte('z'), 'Z');
  EXPECT_EQ(upperCaseByte('{'), '{');
  EXPECT_EQ(upperCaseByte('\xE9'), '\xE9');
}

// The extension checks find the extension where splitPath does.
TEST(Paths, HasExtension) {
  const struct {
    const char* path;
    const char* ext;  // nullptr: any extension
    bool has;
  } cases[] = {
      {"door", nullptr, false},
      {"door.", nullptr, true},
      {"C:/sym.libs/door", nullptr, false},
      {"C:\\sym.libs\\door", nullptr, false},
      {"C:door.vek", nullptr, true},
      {".vek", nullptr, true},
      {"plan.rev2.dwg", "DWG", true},
      {"PLAN.DwG", "dwg", true},
      {"plan.dwg.bak", "DWG", false},
      {"plan.dwgx", "DWG", false},
      {"door.", "", true},
      {"door", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.ext ? c.ext : "(any)"));
    EXPECT_EQ(c.ext ? hasExtension(c.path, c.ext) : hasExtension(c.path), c.has);
  }
}

// A chain of nodes with the given restypes, on the host heap.
resbuf* chainOf(std::initializer_list<int> types) {
  resbuf* head = nullptr;
  for (int t : types) {
    resbuf* node = acutNewRb(RTSHORT);
    node->restype = static_cast<short>(t);
    listAppend(&head, &node);
  }
  return head;
}

TEST(Lists, FindRemembersPredecessor) {
  resbuf* list = chainOf({10, 20, 30, 20});
  resbuf* second = list->rbnext;

  EXPECT_EQ(listFindType(list, 20), second);
  EXPECT_EQ(listPrevious(), list);
  EXPECT_EQ(listFindType(list, 10), list);
  EXPECT_EQ(listPrevious(), nullptr);  // found first: nothing before it

  listFindType(list, 30);
  EXPECT_EQ(listFindTypeQuiet(list, 20), second);
  EXPECT_EQ(listPrevious(), second) << "the quiet search must not change what was remembered";

  EXPECT_EQ(listFindType(list, 99), nullptr);
  EXPECT_EQ(listPrevious(), nullptr);

  resbuf* last = listLastTracked(list);
  EXPECT_EQ(last, listLast(list));
  EXPECT_EQ(last->restype, 20);
  EXPECT_EQ(listPrevious()->restype, 30);
  EXPECT_EQ(listLast(nullptr), nullptr);
  EXPECT_EQ(listLastTracked(nullptr), nullptr);
  EXPECT_EQ(listPrevious(), nullptr);
  acutRelRb(list);
}

TEST(Lists, AppendMovesOwnership) {
  resbuf* target = nullptr;
  resbuf* source = chainOf({60, 62});
  resbuf* first = source;
  EXPECT_EQ(listAppend(&target, &source), first);
  EXPECT_EQ(target, first);
  EXPECT_EQ(source, nullptr);

  resbuf* more = chainOf({70});
  resbuf* moreHead = more;
  EXPECT_EQ(listAppend(&target, &more), moreHead);
  EXPECT_EQ(more, nullptr);
  EXPECT_EQ(listLast(target), moreHead);

  resbuf* real = listAppendReal(&target, 2.5, 40);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(listLast(target), real);
  EXPECT_EQ(real->restype, 40);
  EXPECT_EQ(real->resval.rreal, 2.5);

  resbuf* empty = nullptr;
  resbuf* only = listAppendReal(&empty, -1.0, RTREAL);
  EXPECT_EQ(empty, only);
  acutRelRb(target);
  acutRelRb(empty);
}

TEST(HostStrings, ReplaceOnlyWhenBothGiven) {
  char* slot = hostDupString("old");
  EXPECT_EQ(replaceHostString(&slot, nullptr), nullptr);
  EXPECT_STREQ(slot, "old");
  EXPECT_EQ(replaceHostString(nullptr, "new"), nullptr);
  char* now = replaceHostString(&slot, "new");
  EXPECT_EQ(now, slot);
  EXPECT_STREQ(slot, "new");
  EXPECT_EQ(hostDupString(nullptr), nullptr);
  hostFree(slot);
}

// Each message reaches the sink whole, as one call, at any length; a '%'
// in the text it formats stays as it is, and an empty one is not passed on.
TEST(Report, SinkTakesEachMessageWhole) {
  std::vector<std::string> seen;
  setReportSink([](void* to, const char* text) { static_cast<std::vector<std::string>*>(to)->push_back(text); }, &seen);
  const std::string longText = std::string(600, 'x') + "%d 100%";
  report("\nBlock %s: %d of %d", "DOOR", 3, 7);
  report("%s", "");
  report("%s|", longText.c_str());
  report("%s", std::string(511, 'y').c_str());
  report("%s", std::string(512, 'z').c_str());
  setReportSink(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "\nBlock DOOR: 3 of 7");
  EXPECT_EQ(seen[1], longText + "|");
  EXPECT_EQ(seen[2], std::string(511, 'y'));
  EXPECT_EQ(seen[3], std::string(512, 'z'));
}

}  // namespace
