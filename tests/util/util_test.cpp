// Services on resbuf items, text, folders, files and the host's command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cad/session.h"
#include "shell/services.h"
#include "support/temp_folder.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

struct ListDeleter {
  void operator()(resbuf* list) const { acutRelRb(list); }
};
using List = std::unique_ptr<resbuf, ListDeleter>;

resbuf* pointItem(int code, double x, double y, double z) {
  resbuf* item = acutNewRb(code);
  item->resval.rpoint[0] = x;
  item->resval.rpoint[1] = y;
  item->resval.rpoint[2] = z;
  return item;
}

resbuf* shortItem(int code, short value) {
  resbuf* item = acutNewRb(code);
  item->resval.rint = value;
  return item;
}

resbuf* realItem(int code, double value) {
  resbuf* item = acutNewRb(code);
  item->resval.rreal = value;
  return item;
}

resbuf* binaryItem(int code, const std::string& bytes) {
  resbuf* item = acutNewRb(code);
  item->resval.rbinary.clen = short(bytes.size());
  item->resval.rbinary.buf = static_cast<char*>(acad_malloc(bytes.size()));
  std::memcpy(item->resval.rbinary.buf, bytes.data(), bytes.size());
  return item;
}

resbuf* nameItem(int code, int32_t a, int32_t b) {
  resbuf* item = acutNewRb(code);
  item->resval.rlname[0] = a;
  item->resval.rlname[1] = b;
  return item;
}

// Links items into one chain.
resbuf* chain(std::initializer_list<resbuf*> items) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (resbuf* item : items) {
    *tail = item;
    tail = &item->rbnext;
  }
  return head;
}

// A session whose console output is kept.
class WithHost : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setOutput([this](std::string_view text) { output += text; });
  }
  cad::Session session;
  std::string output;
};

// ---- Comparing ---------------------------------------------------------------------

TEST_F(WithHost, ItemsEqual) {
  List p1(pointItem(10, 1, 2, 0)), p2(pointItem(10, 1, 2, 0.0000001)), p3(pointItem(10, 1, 2, 0));
  List p2d(pointItem(RTPOINT, 1, 2, 5)), p2dz(pointItem(RTPOINT, 1, 2, 7));
  List s8(newStringItem(8, "WALLS")), s2(newStringItem(2, "WALLS")), s8b(newStringItem(8, "walls"));
  List n62(shortItem(62, 5)), n70(shortItem(70, 5)), n62b(shortItem(62, 6));
  List r40(realItem(40, 1.5)), r41(realItem(41, 1.5000001));
  List b1(binaryItem(310, std::string("\x01\x02\x03", 3))), b2(binaryItem(310, std::string("\x01\x02\x03", 3)));
  List b3(binaryItem(310, std::string("\x01\x02", 2))), b4(binaryItem(310, std::string("\x01\x02\x04", 3)));
  List e1(nameItem(-1, 7, 9)), e2(nameItem(-1, 7, 9)), e3(nameItem(-1, 7, 8));
  List nil(acutNewRb(RTNIL)), t(acutNewRb(RTT));
  const struct {
    const char* what;
    const resbuf* a;
    const resbuf* b;
    int ignoreReals, compareCodes, equal;
  } cases[] = {
      {"point off by 1e-7", p1.get(), p2.get(), 0, 1, 0},
      {"point off by 1e-7, reals ignored", p1.get(), p2.get(), 1, 1, 1},
      {"same point", p1.get(), p3.get(), 0, 1, 1},
      {"2D points ignore z", p2d.get(), p2dz.get(), 0, 1, 1},
      {"strings of two codes", s8.get(), s2.get(), 0, 0, 1},
      {"strings of two codes, codes compared", s8.get(), s2.get(), 0, 1, 0},
      {"strings differ in case", s8.get(), s8b.get(), 0, 1, 0},
      {"string and short", s8.get(), n62.get(), 0, 0, 0},
      {"shorts of two codes", n62.get(), n70.get(), 0, 0, 1},
      {"shorts differ", n62.get(), n62b.get(), 0, 1, 0},
      {"reals differ", r40.get(), r41.get(), 0, 0, 0},
      {"reals differ, ignored", r40.get(), r41.get(), 1, 0, 1},
      {"same bytes", b1.get(), b2.get(), 0, 1, 1},
      {"shorter bytes", b1.get(), b3.get(), 0, 1, 0},
      {"other bytes", b1.get(), b4.get(), 0, 1, 0},
      {"same entity", e1.get(), e2.get(), 0, 1, 1},
      {"other entity", e1.get(), e3.get(), 0, 1, 0},
      {"no values", nil.get(), t.get(), 0, 0, 1},
      {"no values, codes compared", nil.get(), t.get(), 0, 1, 0},
      {"both absent", nullptr, nullptr, 0, 1, 1},
      {"one absent", p1.get(), nullptr, 0, 1, 0},
      {"other absent", nullptr, p1.get(), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(itemsEqual(c.a, c.b, c.ignoreReals, c.compareCodes), c.equal);
  }
  EXPECT_EQ(output, "");
}

TEST(BasicKind, FoldsGroupAndHostCodes) {
  const struct {
    int code, kind;
  } cases[] = {
      {0, RTSTR},         {8, RTSTR},          {10, RT3DPOINT},    {40, RTREAL},       {50, RTREAL},    {62, RTSHORT},
      {90, RTLONG},       {210, RT3DPOINT},    {290, RTSHORT},     {310, kBinaryKind}, {330, RTENAME},  {-1, RTENAME},
      {1000, RTSTR},      {1004, kBinaryKind}, {1010, RT3DPOINT},  {1040, RTREAL},     {1070, RTSHORT}, {1071, RTLONG},
      {RTPOINT, RTPOINT}, {RTANG, RTREAL},     {RTPICKS, RTENAME}, {RTDXF0, RTSTR},    {RTLB, RTNONE},  {RTT, RTNONE},
      {81, RTNONE},       {-4, RTNONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(basicKind(c.code), c.kind);
    EXPECT_EQ(basicKind(c.code), c.kind);  // the remembered answer
  }
}

// Both sides of every range of the DXF table of group code value types. The
// codec codes by the first column, the utilities release, compare and copy by
// the second, so a range edge off by one loses or mistypes values. Where the
// table gives a value the file format does not store (110..139, 160..169,
// 480..481), both answer none; 500..529 are outside the table.
TEST(GroupCodeKind, EdgesOfTheDxfRanges) {
  const int kNone = RTNONE, kShort16 = kShortIntegerKind, kFlag = kShortFlagKind;
  const struct {
    int code, kind, basic;
  } cases[] = {
      {-5, kNone, RTNONE},
      {-4, kNone, RTNONE},
      {-3, RTSHORT, RTSHORT},
      {-2, RTENAME, RTENAME},
      {-1, RTENAME, RTENAME},
      {0, RTSTR, RTSTR},
      {9, RTSTR, RTSTR},
      {10, RT3DPOINT, RT3DPOINT},
      {18, RT3DPOINT, RT3DPOINT},
      {38, RTREAL, RTREAL},
      {49, RTREAL, RTREAL},
      {50, RTANG, RTREAL},
      {59, RTANG, RTREAL},
      {60, RTSHORT, RTSHORT},
      {79, RTSHORT, RTSHORT},
      {80, kNone, RTNONE},
      {89, kNone, RTNONE},
      {90, RTLONG, RTLONG},
      {99, RTLONG, RTLONG},
      {100, RTSTR, RTSTR},
      {102, RTSTR, RTSTR},
      {105, RTSTR, RTSTR},
      {106, kNone, RTNONE},
      {110, kNone, RTNONE},
      {139, kNone, RTNONE},
      {140, RTREAL, RTREAL},
      {149, RTREAL, RTREAL},
      {150, kNone, RTNONE},
      {160, kNone, RTNONE},
      {169, kNone, RTNONE},
      {170, RTSHORT, RTSHORT},
      {179, RTSHORT, RTSHORT},
      {180, kNone, RTNONE},
      {209, kNone, RTNONE},
      {210, RT3DPOINT, RT3DPOINT},
      {239, RT3DPOINT, RT3DPOINT},
      {240, kNone, RTNONE},
      {269, kNone, RTNONE},
      {270, kShort16, RTSHORT},
      {289, kShort16, RTSHORT},
      {290, kFlag, RTSHORT},
      {299, kFlag, RTSHORT},
      {300, RTSTR, RTSTR},
      {309, RTSTR, RTSTR},
      {310, kBinaryKind, kBinaryKind},
      {319, kBinaryKind, kBinaryKind},
      {320, RTENAME, RTENAME},
      {369, RTENAME, RTENAME},
      {370, RTSHORT, RTSHORT},
      {389, RTSHORT, RTSHORT},
      {390, RTENAME, RTENAME},
      {399, RTENAME, RTENAME},
      {400, RTSHORT, RTSHORT},
      {409, RTSHORT, RTSHORT},
      {410, RTSTR, RTSTR},
      {419, RTSTR, RTSTR},
      {420, RTLONG, RTLONG},
      {429, RTLONG, RTLONG},
      {430, RTSTR, RTSTR},
      {439, RTSTR, RTSTR},
      {440, RTLONG, RTLONG},
      {459, RTLONG, RTLONG},
      {460, RTREAL, RTREAL},
      {469, RTREAL, RTREAL},
      {470, RTSTR, RTSTR},
      {479, RTSTR, RTSTR},
      {480, kNone, RTNONE},
      {481, kNone, RTNONE},
      {499, kNone, RTNONE},
      {500, kUnstoredLongKind, RTNONE},
      {529, kUnstoredLongKind, RTNONE},
      {530, kNone, RTNONE},
      {998, kNone, RTNONE},
      {999, RTSTR, RTSTR},
      {1000, RTSTR, RTSTR},
      {1003, RTSTR, RTSTR},
      {1004, kBinaryKind, kBinaryKind},
      {1005, RTSTR, RTSTR},
      {1009, RTSTR, RTSTR},
      {1010, RT3DPOINT, RT3DPOINT},
      {1013, RT3DPOINT, RT3DPOINT},
      {1040, RTREAL, RTREAL},
      {1042, RTREAL, RTREAL},
      {1059, RTANG, RTREAL},
      {1060, RTSHORT, RTSHORT},
      {1070, RTSHORT, RTSHORT},
      {1071, RTLONG, RTLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(groupCodeKind(c.code), c.kind);
    EXPECT_EQ(basicKind(c.code), c.basic);
  }
}

// ---- Finding ----------------------------------------------------------------------------

TEST(FindItems, ApplicationDataAndNthType) {
  resbuf* app1 = newStringItem(1001, "APP1");
  resbuf* a = newStringItem(1000, "a");
  resbuf* flag = shortItem(1070, 1);
  resbuf* b = newStringItem(1000, "b");
  resbuf* app2 = newStringItem(1001, "APP2");
  resbuf* c = newStringItem(1000, "c");
  resbuf* layer = newStringItem(8, "0");
  List list(chain({newStringItem(0, "LINE"), layer, app1, a, flag, b, app2, c}));

  EXPECT_EQ(findAppData(list.get(), "APP1", 0, 1), app1);
  EXPECT_EQ(listPrevious(), layer);
  EXPECT_EQ(findAppData(list.get(), "APP1", 1000, 2), b);
  EXPECT_EQ(listPrevious(), flag);
  EXPECT_EQ(findAppData(list.get(), "APP1", 1000, 1), a);
  // The next application's data is not the first one's.
  EXPECT_EQ(findAppData(list.get(), "APP1", 1000, 3), nullptr);
  EXPECT_EQ(findAppData(list.get(), "APP2", 1000, 1), c);
  EXPECT_EQ(listPrevious(), app2);
  // Application names are compared byte for byte.
  EXPECT_EQ(findAppData(list.get(), "app1", 0, 1), nullptr);
  EXPECT_EQ(findAppData(list.get(), "APP3", 0, 1), nullptr);

  EXPECT_EQ(findNthType(list.get(), 1000, 3), c);
  EXPECT_EQ(listPrevious(), app2);
  EXPECT_EQ(findNthType(list.get(), 0, 1), list.get());
  EXPECT_EQ(listPrevious(), nullptr);
  EXPECT_EQ(findNthType(list.get(), 1000, 4), nullptr);
  EXPECT_EQ(listLength(list.get()), 8);
  EXPECT_EQ(listLength(nullptr), 0);
}

TEST(SortStrings, ValuesMoveItemsStay) {
  resbuf* number = shortItem(70, 3);
  List list(chain({newStringItem(RTSTR, "b"), newStringItem(RTSTR, "B"), number, newStringItem(RTSTR, "a"),
                   newStringItem(RTSTR, ""), newStringItem(RTSTR, "ab")}));
  resbuf* first = list.get();
  EXPECT_EQ(sortStrings(list.get()), first);
  std::vector<std::string> texts;
  for (resbuf* item = list.get(); item; item = item->rbnext)
    texts.push_back(item == number ? "#" : item->resval.rstring);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "B", "#", "a", "ab", "b"}));
  EXPECT_EQ(number->resval.rint, 3);
}

// ---- Copying ------------------------------------------------------------------------------

TEST(CopyItems, OwnCopiesOfStringsAndBytes) {
  List text(newStringItem(1, "DOOR"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(stringOf(text.get()), "DOOR");
  List number(shortItem(70, 4));
  EXPECT_EQ(stringOf(number.get()), nullptr);
  EXPECT_EQ(stringOf(nullptr), nullptr);

  List copy(copyItem(text.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->restype, 1);
  EXPECT_NE(copy->resval.rstring, text->resval.rstring);
  EXPECT_STREQ(copy->resval.rstring, "DOOR");
  EXPECT_EQ(copy->rbnext, nullptr);

  List bytes(binaryItem(310, "\x10\x20"));
  List bytesCopy(copyItem(bytes.get()));
  EXPECT_NE(bytesCopy->resval.rbinary.buf, bytes->resval.rbinary.buf);
  EXPECT_EQ(itemsEqual(bytes.get(), bytesCopy.get(), 0, 1), 1);

  // The target's own string is released and replaced (leaks show under ASan).
  copyItemValue(copy.get(), bytes.get(), 1);
  EXPECT_EQ(copy->restype, 310);
  EXPECT_EQ(itemsEqual(copy.get(), bytes.get(), 0, 1), 1);
  List layer(newStringItem(8, "OLD"));
  copyItemValue(layer.get(), text.get(), 0);
  EXPECT_EQ(layer->restype, 8);
  EXPECT_STREQ(layer->resval.rstring, "DOOR");

  releaseItemValue(layer.get(), 0);
  EXPECT_EQ(layer->restype, 8);
  EXPECT_EQ(layer->resval.rstring, nullptr);
  releaseItemValue(bytesCopy.get(), 1);
  EXPECT_EQ(bytesCopy->restype, RTVOID);
  EXPECT_EQ(bytesCopy->resval.rbinary.buf, nullptr);
}

TEST(FreeListRing, ReleasesNodesAndLists) {
  auto* a = new ListRingNode;
  auto* b = new ListRingNode;
  auto* c = new ListRingNode;
  a->next = b;
  b->next = c;
  c->next = a;
  a->list = chain({newStringItem(0, "LINE"), newStringItem(8, "0")});
  c->list = newStringItem(0, "ARC");
  ListRingNode* ring = b;
  freeListRing(&ring);  // leaks show under ASan
  EXPECT_EQ(ring, nullptr);
  freeListRing(&ring);
}

// ---- Printing ------------------------------------------------------------------------------

TEST_F(WithHost, PrintItemsByKind) {
  List line(chain({newStringItem(0, "LINE"), newStringItem(8, "0"), pointItem(10, 1.0, 2.0, 0.0)}));
  printItems(line.get(), 0);
  EXPECT_EQ(output, "(0.\"LINE\")(8.\"0\")(10.(1 2 0))");

  output.clear();
  resbuf* count = acutNewRb(90);
  count->resval.rlong = 70000;
  List mixed(chain({realItem(40, 2.5), shortItem(62, 256), count, nameItem(-1, 0x1a, 3), binaryItem(310, "\x0a\xff"),
                    pointItem(RTPOINT, 0.125, 1e7, 0), acutNewRb(RTLB), acutNewRb(RTNIL), acutNewRb(RTT),
                    acutNewRb(RTVOID), acutNewRb(RTLE), acutNewRb(RTDOTE)}));
  printItems(mixed.get(), 0);
  EXPECT_EQ(output,
            "(40.2.5)(62.256)(90.70000)(-1.<1a>)(310.\"0AFF\")(5002.(0.125 1e+07))"
            "((nil)T(null))Unknown type: 5018");

  output.clear();
  printItems(mixed.get(), 1);
  EXPECT_EQ(output, "(40.2.5)");

  output.clear();
  printList(line.get());
  EXPECT_EQ(output, "\n(0.\"LINE\")(8.\"0\")(10.(1 2 0))");
}

TEST_F(WithHost, PrintStopsAfter1025Items) {
  resbuf* head = nullptr;
  for (int i = 0; i < 2000; ++i) {
    resbuf* item = shortItem(70, 1);
    item->rbnext = head;
    head = item;
  }
  List list(head);
  printItems(list.get(), 0);
  size_t printed = 0;
  for (size_t at = output.find("(70.1)"); at != std::string::npos; at = output.find("(70.1)", at + 1)) ++printed;
  EXPECT_EQ(printed, 1025u);
}

// ---- Text ------------------------------------------------------------------------------

TEST(TextHelpers, BoundedCopyAndEnds) {
  std::string target = "old";
  EXPECT_EQ(copyBounded(target, "0123456789", 4), "0123");
  EXPECT_EQ(copyBounded(target, "01", 4), "01");
  EXPECT_EQ(copyBounded(target, nullptr, 4), "");
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_STREQ(copyBounded(buffer, "0123456789", 4), "0123");
  EXPECT_STREQ(copyBounded(buffer, "ab", 4), "ab");
  EXPECT_STREQ(orEmpty(nullptr), "");
  const char* text = "abc";
  EXPECT_EQ(orEmpty(text), text);
  EXPECT_EQ(endOf(text), text + 3);
  EXPECT_EQ(*endOf(text), '\0');
}

// ---- Folders and files ------------------------------------------------------------------

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class FileTree : public WithHost {
 protected:
  void SetUp() override {
    WithHost::SetUp();
    ASSERT_TRUE(temp_.made());
    root = temp_.str();
    setDriveFolder('Q', root);
  }
  void TearDown() override { setDriveFolder('Q', ""); }
  bool isFolder(const std::string& below) {
    struct stat st;
    return ::stat((root + below).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool exists(const std::string& below) {
    struct stat st;
    return ::stat((root + below).c_str(), &st) == 0;
  }
  std::vector<std::string> texts(FileEntry* list) {
    std::vector<std::string> out;
    for (FileEntry* e = list; e; e = e->next) out.push_back(e->text);
    freeFileList(list);
    return out;
  }
  TempFolder temp_{"vekutil"};
  std::string root;
};

TEST_F(FileTree, MakeFoldersCreatesEveryFolderButNotTheFile) {
  EXPECT_EQ(makeFolders("Q:\\A\\B\\C.TXT"), 1);
  EXPECT_TRUE(isFolder("/A"));
  EXPECT_TRUE(isFolder("/A/B"));
  EXPECT_FALSE(exists("/A/B/C.TXT"));
  // Existing folders are found in any case; nothing new is made for them.
  EXPECT_EQ(makeFolders("Q:\\a\\b\\d\\"), 1);
  EXPECT_TRUE(isFolder("/A/B/d"));
  EXPECT_FALSE(exists("/a"));
  EXPECT_EQ(makeFolders("NOFOLDER.TXT"), 1);
  EXPECT_EQ(makeFolders(""), 1);
}

TEST_F(FileTree, FileDateRoundTrip) {
  writeFile(root + "/Plan.dwg", "x");
  const uint32_t stamp = (uint32_t((29 << 9) | (4 << 5) | 6) << 16) | ((9 << 11) | (30 << 5) | 7);
  EXPECT_EQ(setFileDate("Q:\\PLAN.DWG", stamp), 1);
  EXPECT_EQ(fileWriteDate("Q:\\plan.dwg"), stamp);
  EXPECT_EQ(fileWriteDate("Q:\\MISSING.DWG"), 0u);
  EXPECT_EQ(setFileDate("Q:\\MISSING.DWG", stamp), 0);
}

TEST_F(FileTree, FindFilesInFolderOrderWithFilters) {
  ASSERT_EQ(::mkdir((root + "/A").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/B").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root + "/B/Sub").c_str(), 0700), 0);
  writeFile(root + "/A/z.lsp", "");
  writeFile(root + "/A/y.LSP", "");
  writeFile(root + "/A/.h.lsp", "");
  writeFile(root + "/A/ro.lsp", "");
  ::chmod((root + "/A/ro.lsp").c_str(), 0400);
  writeFile(root + "/A/x.mnu", "");
  writeFile(root + "/B/a.lsp", "");
  writeFile(root + "/B/Sub/s.lsp", "");

  // B's matches follow A's, whatever their names.
  EXPECT_EQ(texts(findFiles("Q:\\a;q:\\b", "*.lsp", 0, 0)),
            (std::vector<std::string>{"Q:\\a\\y.LSP", "Q:\\a\\z.lsp", "q:\\b\\a.lsp"}));
  EXPECT_EQ(texts(findFiles("Q:\\A\\", "*.LSP", kFindReadOnly | kFindHidden, kFindNameOnly)),
            (std::vector<std::string>{".h.lsp", "ro.lsp", "y.LSP", "z.lsp"}));
  EXPECT_EQ(texts(findFiles("Q:\\B", nullptr, kFindFolders, 0)), (std::vector<std::string>{"Q:\\B\\Sub"}));
  // The pattern's folder part comes with each name.
  EXPECT_EQ(texts(findFiles("Q:/B", "SUB/*.*", 0, 0)), (std::vector<std::string>{"Q:\\B\\SUB\\s.lsp"}));
  EXPECT_EQ(texts(findFiles("Q:\\NONE;Q:\\B", "*.lsp", 0, kFindNameOnly)), (std::vector<std::string>{"a.lsp"}));

  // No folders: the current folder.
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((root + "/B").c_str()), 0);
  EXPECT_EQ(texts(findFiles(nullptr, "*.LSP", 0, 0)), (std::vector<std::string>{"a.lsp"}));
  EXPECT_EQ(texts(findFiles("", "*.LSP", 0, 0)), (std::vector<std::string>{"a.lsp"}));
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
}

TEST_F(FileTree, FindFileOnTheSupportPath) {
  writeFile(root + "/vekmar.mnu", "");
  session.setSupportPath({root});
  std::string path = "old";
  EXPECT_EQ(findFile("vekmar.mnu", path), RTNORM);
  EXPECT_NE(path.find("vekmar.mnu"), std::string::npos);
  EXPECT_NE(findFile("nothing-like-it.mnu", path), RTNORM);
  EXPECT_EQ(path, "");
}

TEST_F(FileTree, CopyFileBytes) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char(i * 7);
  writeFile(root + "/src.bin", data);
  const struct {
    uint32_t limit;
    size_t copied;
  } cases[] = {{600, 600}, {256, 256}, {1000, 1000}, {5000, 1000}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FILE* source = platformOpen("Q:\\SRC.BIN", "rb");
    FILE* target = platformOpen("Q:\\dst.bin", "w+b");
    ASSERT_TRUE(source && target);
    EXPECT_EQ(copyFileBytes(target, source, c.limit), 0);
    std::fclose(source);
    std::fclose(target);
    std::ifstream in(root + "/dst.bin", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, data.substr(0, c.copied));
  }
  EXPECT_EQ(output, "");

  // A target that takes no bytes.
  FILE* source = platformOpen("Q:\\SRC.BIN", "rb");
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_TRUE(source && full);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(copyFileBytes(full, source, 600), -1);
  EXPECT_EQ(output, "\nERROR: Cannot write to file");
  std::fclose(full);
  std::fclose(source);
}

// ---- Answering the host's command --------------------------------------------------------

// A command that takes `words` answers and records them; -1 never ends.
class AskingCommand : public cad::Command {
 public:
  AskingCommand(int words, std::vector<std::string>* seen) : left_(words), seen_(seen) {}
  cad::CommandStep take(const cad::CommandWord& word) override {
    seen_->push_back(word.text);
    if (left_ < 0) return cad::CommandStep::More;
    return --left_ > 0 ? cad::CommandStep::More : cad::CommandStep::Done;
  }

 private:
  int left_;
  std::vector<std::string>* seen_;
};

TEST_F(WithHost, FinishCommandAnswersUntilDone) {
  std::vector<std::string> seen;
  session.commands().registerCommand("ASKTHREE",
                                     [&](cad::CommandProcessor&) { return std::make_unique<AskingCommand>(3, &seen); });
  ASSERT_EQ(acedCommand(RTSTR, "_.ASKTHREE", 0), RTNORM);
  // A line feed answers each prompt as Enter.
  EXPECT_EQ(finishCommand(0), RTNORM);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(getVarShort("CMDACTIVE"), 0);

  // A pause hands each prompt to the user.
  seen.clear();
  int asked = 0;
  session.setInput([&](const std::string&) -> std::optional<std::string> { return "typed" + std::to_string(++asked); });
  ASSERT_EQ(acedCommand(RTSTR, "_.ASKTHREE", 0), RTNORM);
  EXPECT_EQ(finishCommand(1), RTNORM);
  EXPECT_EQ(seen, (std::vector<std::string>{"typed1", "typed2", "typed3"}));
}

TEST_F(WithHost, FinishCommandCancelsACommandThatNeverEnds) {
  std::vector<std::string> seen;
  session.commands().registerCommand(
      "ASKEVER", [&](cad::CommandProcessor&) { return std::make_unique<AskingCommand>(-1, &seen); });
  ASSERT_EQ(acedCommand(RTSTR, "_.ASKEVER", 0), RTNORM);
  EXPECT_EQ(finishCommand(0), RTCAN);
  EXPECT_EQ(seen.size(), size_t(kFinishCommandLimit));
  EXPECT_EQ(getVarShort("CMDACTIVE"), 0);
  EXPECT_FALSE(session.commands().active());
}

}  // namespace
