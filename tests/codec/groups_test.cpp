// Groups: value kinds, code fields, values by kind and the string cache.
#include "codec_fixture.h"

using namespace codec_test;

namespace {

using Bytes = std::vector<uint8_t>;

class GroupsTest : public CodecTest {};

TEST(ValueKindTest, TableAndExtendedDataRule) {
  const std::vector<std::pair<int, int>> cases = {
      {0, kKindString},
      {9, kKindString},
      {10, kKind3DPoint},
      {19, kKind3DPoint},
      {20, kKindReal},
      {49, kKindReal},
      {50, kKindAngle},
      {62, kKindShort},
      {80, kKindNone},
      {90, kKindLong},
      {100, kKindString},
      {106, kKindNone},
      {140, kKindReal},
      {160, kKindNone},
      {175, kKindShort},
      {210, kKind3DPoint},
      {239, kKind3DPoint},
      {280, kKindShortInteger},
      {290, kKindShortFlag},
      {300, kKindString},
      {310, kKindBinary},
      {330, kKindEntityName},
      {370, kKindShort},
      {390, kKindEntityName},
      {400, kKindShort},
      {410, kKindString},
      {420, kKindLong},
      {430, kKindString},
      {450, kKindLong},
      {460, kKindReal},
      {470, kKindString},
      {500, kKindLongUnsupported},
      {529, kKindLongUnsupported},
      {999, kKindString},
      {-1, kKindEntityName},
      {-2, kKindEntityName},
      {-3, kKindShort},
      {-4, kKindNone},
      {1000, kKindString},
      {1001, kKindString},
      {1004, kKindBinary},
      {1005, kKindString},
      {1010, kKind3DPoint},
      {1040, kKindReal},
      {1070, kKindShort},
      {1071, kKindLong},
      {2000, kKindString},
      {5001, 5001},
      {5002, 5002},
      {5020, 5020},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(valueKind(code), kind) << "group " << code;
    EXPECT_EQ(valueKind(code), kind) << "group " << code << " asked twice";
  }
}

TEST_F(GroupsTest, CodeFieldsAndShortValues) {
  struct Case {
    resbuf* item;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {shortItem(-3, 0), {0xFF, 0xFD, 0xFF, 0x00}},  // escaped code, short 0
      {shortItem(62, 256), {62, 0xFF, 0x00, 0x01}},  // BYLAYER colour
      {shortItem(62, 254), {62, 254}},
      {shortItem(62, -1), {62, 0xFF, 0xFF, 0xFF}},
      {shortItem(280, 3), {0xFF, 0x18, 0x01, 3}},  // code above 254
      {longItem(90, 0x01020304), {90, 4, 3, 2, 1}},
      {entityName(340 - 10, 7, 9), {0xFF, 0x4A, 0x01, 7, 0, 0, 0, 9, 0, 0, 0}},
      {binary(310, {0xAB, 0xCD}), {0xFF, 0x36, 0x01, 2, 0, 0xAB, 0xCD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.item));
    const size_t at = mark();
    EXPECT_EQ(encodeGroup(c.item, true), 1);
    EXPECT_EQ(writtenSince(at), c.bytes);
  }
  rewindForReading();
  resetCodec();
  for (const Case& c : cases) {
    resbuf* back = decodeGroup(kNoCode, false);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(sameList(back, c.item)) << show(back) << " vs " << show(c.item);
    acutRelRb(back);
    acutRelRb(c.item);
  }
  int type = 0;
  bool failed = true;
  streamFrom({0});
  EXPECT_EQ(decodeGroup(kNoCode, false, &type, &failed), nullptr);  // end of the list
  EXPECT_EQ(type, 5000);
  EXPECT_FALSE(failed);
}

TEST_F(GroupsTest, GroupsOfUnsupportedKindsAreRefused) {
  for (int code : {500, 160, 106}) {
    output_.clear();
    gShell.errorCode = 0;
    resbuf* rb = item(code);  // no value the host would have to release
    EXPECT_EQ(encodeGroup(rb, true), 0);
    EXPECT_EQ(output_, "Unrecognized type: " + std::to_string(code));
    EXPECT_NE(gShell.errorCode, 0);
    acutRelRb(rb);
  }
  EXPECT_EQ(written(), Bytes{});

  streamFrom({0xFF, 0xF4, 0x01, 1, 2, 3, 4});  // group 500
  resetCodec();
  output_.clear();
  bool failed = false;
  EXPECT_EQ(decodeGroup(kNoCode, false, nullptr, &failed), nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(output_, "Unrecognized item: 5056");
}

TEST_F(GroupsTest, StringCacheBytes) {
  Settings s;
  s.realCount = 30;  // a cache of 25 strings
  configure(s);
  EXPECT_EQ(encodeString("WALLS"), 1);
  EXPECT_EQ(encodeString("WALLS"), 1);
  EXPECT_EQ(written(), (Bytes{5, 'W', 'A', 'L', 'L', 'S', 0xE7}));

  const std::string s127(127, 'a'), s128(128, 'b');
  size_t at = mark();
  encodeString(s127.c_str());
  Bytes expected{127};
  expected.insert(expected.end(), s127.begin(), s127.end());
  EXPECT_EQ(writtenSince(at), expected);
  at = mark();
  encodeString(s128.c_str());
  expected = {0x80, 0x80, 0x00};
  expected.insert(expected.end(), s128.begin(), s128.end());
  EXPECT_EQ(writtenSince(at), expected);

  // 26 distinct strings: the 26th replaces entry 0.
  configure(s);
  for (int i = 0; i < 26; ++i) encodeString(('S' + std::to_string(i)).c_str());
  at = mark();
  encodeString("S25");
  encodeString("S1");
  encodeString("S0");
  EXPECT_EQ(writtenSince(at), (Bytes{0xE7, 0xE8, 2, 'S', '0'}));

  // A library with REALCOUNT of 128 or more caches 127 strings: 0x81 first.
  configure(Settings{});
  encodeString("0");
  at = mark();
  encodeString("0");
  EXPECT_EQ(writtenSince(at), (Bytes{0x81}));
}

TEST_F(GroupsTest, StringsDecodeThroughTheSameCache) {
  resbuf* a = text(8, "WALLS");
  resbuf* b = text(8, "DOORS");
  encodeGroup(a, true);
  encodeGroup(b, true);
  encodeGroup(a, true);
  rewindForReading();
  resetCodec();
  for (resbuf* want : {a, b, a}) {
    resbuf* got = decodeGroup(kNoCode, false);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->resval.rstring, want->resval.rstring);
    acutRelRb(got);
  }
  acutRelRb(a);
  acutRelRb(b);
}

TEST_F(GroupsTest, DamagedStringsAndBinariesAreReported) {
  Settings s;
  s.realCount = 30;  // string cache codes -25..-1
  configure(s);
  struct Case {
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{8, 0x90}, "\nInvalid string code -112"},
      {{8, 0xFF}, "\nUnable to allocate string."},
      {{8, 3, 'a', 0, 'b'}, "\nInvalid string read."},
      {{8, 5, 'a'}, "\nERROR reading file."},
      {{8, 0x80, 0x00, 0x80}, "\nInvalid string code -32768"},
      {{0xFF, 0x36, 0x01, 0, 0}, "\nInvalid binary read."},
      {{0xFF, 0x36, 0x01, 129, 0}, "\nInvalid binary read."},
      {{0xFF, 0x36, 0x01, 4, 0, 1}, "\nERROR reading file."},
      {{0xFF}, "\nERROR reading file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    streamFrom(c.bytes);
    resetCodec();
    output_.clear();
    gShell.errorCode = 0;
    bool failed = false;
    EXPECT_EQ(decodeGroup(kNoCode, false, nullptr, &failed), nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(output_, c.message);
    EXPECT_NE(gShell.errorCode, 0);
  }
}

int applicationCount() {
  int n = 0;
  for (resbuf* r = acdbTblNext("APPID", 1); r; r = acdbTblNext("APPID", 0)) {
    ++n;
    acutRelRb(r);
  }
  return n;
}

TEST_F(GroupsTest, ReadingApplicationNamesRegistersThem) {
  resbuf* a = text(1001, "VEKTEST_APP1");
  resbuf* b = text(1001, "acad");
  resbuf* c = text(1001, "VEKTEST_APP1");
  for (resbuf* rb : {a, b, c}) encodeGroup(rb, true);
  rewindForReading();
  resetCodec();
  ASSERT_EQ(acdbTblSearch("APPID", "VEKTEST_APP1", 0), nullptr);
  const int before = applicationCount();
  for (int i = 0; i < 3; ++i) acutRelRb(decodeGroup(kNoCode, false));
  resbuf* found = acdbTblSearch("APPID", "VEKTEST_APP1", 0);
  EXPECT_NE(found, nullptr);
  acutRelRb(found);
  // Only the new application was added: ACAD, in any letter case, is the
  // host's own, and a known name is not registered twice.
  EXPECT_EQ(applicationCount(), before + 1);
  for (resbuf* rb : {a, b, c}) acutRelRb(rb);
}

}  // namespace
