#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "codec/codec.h"
#include "library/directory.h"
#include "library_fixture.h"
#include "shell/services.h"

namespace {

TEST_F(LibraryTest, CreateWritesTheDefaultLayoutByteForByte) {
  ASSERT_EQ(createLibrary((dir + "NEW").c_str(), 0), 1) << out;
  EXPECT_EQ(gLibrary.libraryFile, nullptr);  // creating does not leave it open
  const Bytes bytes = read(dir + "NEW.VEK");
  EXPECT_EQ(bytes, defaultImage().bytes);
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 34), std::string("VEK40Vekmar Symbol Library Format\x1A"));
  EXPECT_EQ(loadU32(&bytes[kDirectoryPosition + 6 * 5 + 1]), 99u);            // 'M': the "L" record
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no scratch left

  // Creating it again starts it afresh.
  write("NEW.VEK", Bytes(500, 'x'));
  ASSERT_EQ(createLibrary((dir + "NEW").c_str(), 0), 1) << out;
  EXPECT_EQ(read(dir + "NEW.VEK"), defaultImage().bytes);

  ASSERT_EQ(openLibrary((dir + "NEW").c_str(), 1), 1) << out;
  EXPECT_EQ(gLibrary.formatVersion, 40);
  EXPECT_EQ(gLibrary.libraryKind, 0);
  EXPECT_EQ(gLibrary.realCacheSize, 225);
  EXPECT_EQ(gShell.realCache.size(), 225u);
  EXPECT_EQ(gLibrary.dxfBufCode, 3);
  EXPECT_TRUE(gLibrary.hasCompType);
  EXPECT_EQ(gLibrary.compressionType, 1);
  EXPECT_FALSE(gLibrary.fixedPoint);
  EXPECT_FALSE(gLibrary.writable);
  EXPECT_EQ(gLibrary.openLength, 108u);
  EXPECT_EQ(gLibrary.limits.historySize, 31);
  EXPECT_EQ(gLibrary.limits.pointCacheSize, 127);
  EXPECT_EQ(gLibrary.limits.stringCacheSize, 127);
  EXPECT_EQ(gLibrary.limits.patternCount, 6);
  EXPECT_EQ(gShell.lastLibrary, dir + "NEW");
  EXPECT_EQ(out, "");
}

TEST_F(LibraryTest, CreateWritesOptionalSettingsOnlyWhenChosen) {
  gShell.newLibrary.quantOn = 1;
  gShell.newLibrary.quant = 4;
  gShell.newLibrary.dxfBuf = 1;
  gShell.newLibrary.realCount = 30;
  gShell.newLibrary.compType = 0;
  ASSERT_EQ(createLibrary((dir + "Q.VEK").c_str(), 1), 1) << out;
  Image expected;
  expected.setting("RBUF", 30);
  expected.setting("C", 0);
  expected.setting("FR", 4);
  expected.setting("L", 1);
  EXPECT_EQ(read(dir + "Q.VEK"), expected.bytes);

  ASSERT_EQ(openLibrary((dir + "Q.VEK").c_str(), 0), 1) << out;
  EXPECT_TRUE(gLibrary.writable);
  EXPECT_TRUE(gLibrary.fixedPoint);
  EXPECT_EQ(gLibrary.quantExponent, 4);
  EXPECT_EQ(gLibrary.quantScale, 16);
  EXPECT_EQ(gLibrary.dxfBufCode, 1);
  EXPECT_EQ(gLibrary.libraryKind, 1);
  EXPECT_EQ(gLibrary.limits.historySize, 20);
  EXPECT_EQ(gLibrary.limits.pointCacheSize, 10);
  EXPECT_EQ(closeLibrary(0), 1);
  EXPECT_EQ(read(dir + "Q.VEK"), expected.bytes);  // an idle update changes nothing
}

TEST_F(LibraryTest, CreateFailureIsReported) {
  EXPECT_EQ(createLibrary((dir + "missing/folder/X").c_str(), 0), 0);
  EXPECT_EQ(out, "\nCannot create library file: \"" + dir + "missing/folder/X\".");
  EXPECT_EQ(gShell.errorCode, 1);
}

TEST_F(LibraryTest, HeaderChecks) {
  struct Case {
    const char* what;
    Bytes bytes;
    int readOnly;
    std::string message;  // empty: opens
  };
  auto withVersion = [](const char* v) {
    Image i(v);
    i.setting("C", 1);
    return i.bytes;
  };
  auto withSetting = [](const char* n, uint8_t v, uint8_t count = 1) {
    Image i;
    i.setting(n, v, count);
    return i.bytes;
  };
  Image badLetter = defaultImage();
  badLetter.setLetter(1, 'X');
  Image badDependencyLetter = defaultImage();
  badDependencyLetter.setLetter(4, 'd');
  Image otherLettersFree = defaultImage();
  otherLettersFree.setLetter(6, 'Z');
  otherLettersFree.setHead(6, 0);
  Bytes truncated = defaultImage().bytes;
  truncated.resize(50);
  const std::string header = "\nERROR: Cannot read library header: \"LIB\".";
  std::vector<Case> cases = {
      {"short file", {'V', 'E', 'K', '4'}, 1, "\nERROR: Not a symbol library file."},
      {"wrong tag", Bytes{'V', 'E', 'X', '4', '0', 0, 0, 0}, 1, "\nERROR: Not a symbol library file."},
      {"version 50", withVersion("50"), 1, "\nERROR: Cannot read version \"VEK50\" library file."},
      {"version 19", withVersion("19"), 1, "\nERROR: Cannot read version \"VEK19\" library file."},
      {"version 19 for update", withVersion("19"), 0, "\nERROR: Cannot write to version \"VEK19\" library file."},
      {"version 35 for update", withVersion("35"), 0, "\nERROR: Cannot write to version \"VEK35\" library file."},
      {"version 35 for reading", withVersion("35"), 1, ""},
      {"version 49 for update", withVersion("49"), 0, ""},
      {"letters", badLetter.bytes, 1, header},
      {"D letter", badDependencyLetter.bytes, 1, header},
      {"only B L D are checked", otherLettersFree.bytes, 1, ""},
      {"truncated directory", truncated, 1, header},
      {"setting count", withSetting("RBUF", 50, 2), 1, header},
      {"REALCOUNT 0", withSetting("RBUF", 0), 1, header},
      {"REALCOUNT 2", withSetting("RBUF", 2), 1, header},
      {"REALCOUNT 232", withSetting("RBUF", 232), 1, header},
      {"REALCOUNT 3", withSetting("RBUF", 3), 1, ""},
      {"REALCOUNT 231", withSetting("RBUF", 231), 1, ""},
      {"DXFBUF 0", withSetting("R", 0), 1, "Library file error: invalid value for RBAD."},
      {"DXFBUF 4", withSetting("R", 4), 1, "Library file error: invalid value for RBAD."},
      {"COMPTYPE 3", withSetting("C", 3), 1, "Unrecognized compression type in library."},
      {"COMPTYPE 2", withSetting("C", 2), 1, ""},
      {"QUANT 9", withSetting("FR", 9), 1, "\nCorrupted library file."},
      {"QUANT 8", withSetting("FR", 8), 1, ""},
      {"kind 3", withSetting("L", 3), 1, header},
      {"kind 2", withSetting("L", 2), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("LIB.VEK", c.bytes);
    out.clear();
    int16_t r = openLibrary((dir + "LIB").c_str(), c.readOnly);
    // Messages name the library as the caller passed it.
    std::string message = c.message;
    size_t at = message.find("\"LIB\"");
    if (at != std::string::npos) message.replace(at, 5, "\"" + dir + "LIB\"");
    EXPECT_EQ(out, message);
    EXPECT_EQ(r, message.empty() ? 1 : 0);
    if (!message.empty()) {
      EXPECT_TRUE(closedAtOnce());
    }
    closeLibrary(1);
  }
}

TEST_F(LibraryTest, LibraryWithoutSettings) {
  write("BARE.VEK", Image().bytes);
  ASSERT_EQ(openLibrary((dir + "BARE.VEK").c_str(), 1), 1) << out;
  EXPECT_EQ(gLibrary.realCacheSize, 50);
  EXPECT_EQ(gShell.realCache.size(), 50u);
  EXPECT_EQ(gLibrary.dxfBufCode, 1);
  EXPECT_FALSE(gLibrary.hasCompType);
  EXPECT_FALSE(gLibrary.fixedPoint);
  EXPECT_EQ(gLibrary.libraryKind, 0);
  EXPECT_EQ(gLibrary.limits.historyBase, 25);
  EXPECT_EQ(gLibrary.limits.historyMax, 84);
  EXPECT_EQ(gLibrary.limits.pointBase, 25);
  EXPECT_EQ(gLibrary.limits.pointMax, 39);
  EXPECT_FALSE(gLibrary.readOnlyForced);
}

// Without "C" the history codes run past what a prototype buffer of 64 or
// 32 entities backs: such a library opens, is read, and refuses every
// append with the reason, whoever asks to write.
TEST_F(LibraryTest, MissingCompTypeWithSmallPrototypeBufferOpensReadOnly) {
  struct Case {
    bool compType;
    int dxfBuf;
    bool writable;
  } cases[] = {{false, 1, true}, {false, 2, false}, {false, 3, false}, {true, 2, true}, {true, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "C " << c.compType << ", DXFBUF " << c.dxfBuf);
    Image img;
    if (c.compType) img.setting("C", 1);
    img.setting("R", static_cast<uint8_t>(c.dxfBuf));
    const std::string path = write("OLD.VEK", img.bytes);
    out.clear();
    gShell.errorCode = 0;
    ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
    EXPECT_EQ(gLibrary.dxfBufCode, c.dxfBuf);
    EXPECT_EQ(gLibrary.writable, c.writable);
    EXPECT_EQ(gLibrary.readOnlyForced, !c.writable);
    LibRecord* list = nullptr;
    addWithBody(&list, kTypeBlock, "DOOR", "x");
    EXPECT_EQ(commitRecords(&list, 0), c.writable ? 1 : 0);
    EXPECT_EQ(gShell.errorCode, c.writable ? 0 : 1);
    freeRecords(&list);
    EXPECT_EQ(closeLibrary(0), 1);
    if (c.writable) {
      EXPECT_EQ(out, "");
      EXPECT_GT(read(path).size(), img.bytes.size());
    } else {
      EXPECT_EQ(out, "\nERROR: Library " + path + " is open for reading only.");
      EXPECT_EQ(read(path), img.bytes);
    }
  }
}

// How far back each cache of the entity stream reaches follows from the
// settings a library holds: a value used again after k others is a one-byte
// reference while k is below the cache's reach. A wrong limit shows in the
// bytes, whichever table it came from.
class CacheReachTest : public LibraryTest {
 protected:
  // Opens a library with these settings; 0 leaves a setting out.
  void openWith(int realCount, bool compType, int dxfBuf) {
    Image img;
    if (realCount) img.setting("RBUF", static_cast<uint8_t>(realCount));
    if (compType) img.setting("C", 1);
    if (dxfBuf) img.setting("R", static_cast<uint8_t>(dxfBuf));
    ASSERT_EQ(openLibrary(write("REACH.VEK", img.bytes).c_str(), 1), 1) << out;
    ASSERT_NE(gLibrary.workFile, nullptr);
    gShell.skipDependencies = 1;  // the probes' entities belong to no drawing
  }
  void TearDown() override {
    gShell.skipDependencies = 0;
    LibraryTest::TearDown();
  }
  long end() {
    std::fflush(gLibrary.workFile);
    std::fseek(gLibrary.workFile, 0, SEEK_END);
    return std::ftell(gLibrary.workFile);
  }
  // How many values a cache keeps: for the oldest of them to come back in
  // one byte the ring must hold them all, for the newest its slot must have
  // a code the decoder reads back. `send(i)` codes the i-th of distinct
  // values, `took(i)` decodes one and says whether it is the i-th. Every
  // probe starts from emptied caches (entities inside a block). -1: the
  // cache keeps more values than it has codes for. `first` is the byte that
  // names the first value kept.
  int kept(const std::function<void(int)>& send, const std::function<bool(int)>& took, int most = 256,
           bool inBlock = false) {
    auto reach = [&](bool newest) {
      int k = 0;
      for (; k < most; ++k) {
        const long start = end();
        const double base[3] = {0, 0, 0};
        resetCodec();
        if (inBlock) writeBlockHeader(kDjBlock, 0, base, "");
        for (int i = 0; i <= k; ++i) send(i);
        const long before = end();
        send(newest ? k : 0);
        if (end() - before != 1) break;
        if (k == 0 && !newest) {
          std::fseek(gLibrary.workFile, before, SEEK_SET);
          first = std::fgetc(gLibrary.workFile);
        }
        std::fseek(gLibrary.workFile, start, SEEK_SET);
        resetCodec();
        if (inBlock && readBlockHeader(kDjBlock, nullptr, std::array<double, 3>{}.data(), nullptr, 0) != 1) break;
        bool same = true;
        for (int i = 0; i <= k + 1 && same; ++i) same = took(i <= k ? i : (newest ? k : 0));
        if (!same) break;
      }
      return k;
    };
    first = -1;
    const int ring = reach(false), codes = reach(true);
    return codes < ring ? -1 : ring;
  }
  int first = -1;

  int reals() {
    return kept([](int i) { encodeReal(1000.5 + i, false, nullptr); },
                [](int i) { return decodeReal(kReadRealType) == 1000.5 + i; });
  }
  // Points made of a few values only, so that every coordinate stays in
  // the real cache and only the point cache decides.
  int points() {
    const int pool = std::min<int>(6, gLibrary.realCacheSize);
    auto at = [pool](int i) {
      return std::array<double, 3>{double(i % pool), double(i / pool % pool), double(i / pool / pool)};
    };
    return kept([&](int i) { encodePoint(at(i).data(), 3); },
                [&](int i) {
                  std::array<double, 3> c{};
                  return decodePoint(c.data(), 3) == 1 && c == at(i);
                });
  }
  int strings() {
    auto name = [](int i) { return 'S' + std::to_string(i); };
    return kept([&](int i) { encodeString(name(i).c_str()); },
                [&](int i) {
                  resbuf* got = decodeGroup(8, false);
                  const bool same = got != nullptr && got->resval.rstring == name(i);
                  acutRelRb(got);
                  return same;
                });
  }
  static resbuf* line(int layer, double x, double y) {
    const double a[3] = {x, 0, 0}, b[3] = {0, y, 0};
    resbuf* list = acutBuildList(RTDXF0, "LINE", 8, ('L' + std::to_string(layer)).c_str(), 10, a, 11, b, 0);
    list->restype = 0;  // the entity type as an entity list holds it
    return list;
  }
  int entities() {
    return kept([](int i) { EXPECT_EQ(encodeEntity(nullptr, line(i, i, i)), 1); },
                [](int i) {
                  resbuf* got = decodeEntity(true);
                  const resbuf* layer = got != nullptr ? got->rbnext : nullptr;
                  const bool same =
                      layer != nullptr && layer->restype == 8 && layer->resval.rstring == 'L' + std::to_string(i);
                  acutRelRb(got);
                  return same;
                },
                128, true);
  }
  // Change patterns: each LINE changes another set of its three groups from
  // the one before; the first set used again is sent by pattern (high bits
  // of the header byte set) only while the coder still keeps it.
  int patterns() {
    static const int kSets[7] = {4, 2, 1, 6, 5, 3, 7};  // layer 1, start 2, end 4
    const int shift = 8 - gLibrary.dxfBufCode;
    int k = 1;
    for (; k <= 7; ++k) {
      resetCodec();
      const double base[3] = {0, 0, 0};
      writeBlockHeader(kDjBlock, 0, base, "");
      int layer = 0, x = 0, y = 0, fresh = 0;
      EXPECT_EQ(encodeEntity(nullptr, line(layer, x, y)), 1);
      for (int i = 0; i <= k; ++i) {
        const int set = kSets[i % k];
        if (set & 1) layer = ++fresh;
        if (set & 2) x = ++fresh;
        if (set & 4) y = ++fresh;
        const long at = end();
        EXPECT_EQ(encodeEntity(nullptr, line(layer, x, y)), 1);
        if (i == k) {
          std::fseek(gLibrary.workFile, at, SEEK_SET);
          const int header = std::fgetc(gLibrary.workFile);
          std::fseek(gLibrary.workFile, 0, SEEK_END);
          if (header >> shift == 0) return k - 1;
        }
      }
    }
    return k - 1;
  }
};

TEST_F(CacheReachTest, SettingsSizeEveryCache) {
  struct Case {
    int realCount;  // 0: no RBUF, 50
    bool compType;
    int dxfBuf;  // 0: no R, 1
    int reals, points, strings, entities, patterns;
  } cases[] = {
      // Without "C" the older fixed caches beside the reals, whatever RBUF
      // says.
      {0, false, 0, 50, 15, 25, 60, 0},
      {225, false, 1, 225, 15, 25, 60, 0},
      // With "C" a third of RBUF in points and two thirds in entities
      // below 128, 127 of each from 128 on, the history shorter than the
      // prototype buffer (127, 63 or 31 entities for DXFBUF 1, 2, 3).
      {3, true, 1, 3, 1, 25, 2, 0},
      {30, true, 3, 30, 10, 25, 20, 6},
      {50, true, 1, 50, 16, 25, 32, 0},
      {127, true, 1, 127, 42, 25, 84, 0},
      {127, true, 3, 127, 42, 25, 31, 6},
      {128, true, 1, 128, 127, 127, 127, 0},
      {225, true, 2, 225, 127, 127, 63, 2},
      {225, true, 3, 225, 127, 127, 31, 6},
      {231, true, 1, 231, 127, 127, 127, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "RBUF " << c.realCount << ", C " << c.compType << ", DXFBUF " << c.dxfBuf);
    openWith(c.realCount, c.compType, c.dxfBuf);
    // The codes of the first point and the first history entry start at 25
    // without "C", at 1 with it; the string cache counts down to -1.
    EXPECT_EQ(reals(), c.reals);
    EXPECT_EQ(first, 25);
    EXPECT_EQ(points(), c.points);
    EXPECT_EQ(first, c.compType ? 1 : 25);
    EXPECT_EQ(strings(), c.strings);
    EXPECT_EQ(first, 256 - c.strings);
    EXPECT_EQ(entities(), c.entities);
    EXPECT_EQ(first, 256 - (c.compType ? 1 : 25));
    EXPECT_EQ(patterns(), c.patterns);
    EXPECT_EQ(out, "");
    closeLibrary(1);
  }
}

TEST_F(LibraryTest, RealCacheIsReallocatedOnlyWhenTheCountChanges) {
  Image a;
  a.setting("RBUF", 100);
  Image b;
  b.setting("RBUF", 40);
  write("A.VEK", a.bytes);
  write("B.VEK", b.bytes);
  ASSERT_EQ(openLibrary((dir + "A").c_str(), 1), 1);
  const double* first = gShell.realCache.data();
  EXPECT_EQ(gShell.realCache.size(), 100u);
  ASSERT_EQ(openLibrary((dir + "A").c_str(), 1), 1);
  EXPECT_EQ(gShell.realCache.data(), first);
  ASSERT_EQ(openLibrary((dir + "B").c_str(), 1), 1);
  EXPECT_EQ(gShell.realCache.size(), 40u);
  EXPECT_EQ(gLibrary.realCacheSize, 40);
}

TEST_F(LibraryTest, DamagedHeadersAreCorrupt) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Image pastEnd = defaultImage();
  pastEnd.setHead(kDirLayers, 5000);
  Image intoHeader = defaultImage();
  intoHeader.setHead(kDirBlocks, 40);
  Image loop;
  uint32_t s = loop.setting("X", 1);
  loop.patchU32(s + 3, s);  // the record's nextLink points at itself
  Image forward;
  uint32_t first = forward.setting("X", 1);
  forward.setting("Y", 1);
  forward.patchU32(first + 3, forward.head(kDirMisc));  // an older record points to a newer one
  Image truncated = defaultImage();
  truncated.bytes.resize(truncated.bytes.size() - 2);  // the "L" record loses its value
  Image wrongType = defaultImage();
  wrongType.bytes[wrongType.head(kDirMisc)] = kTypeLayer;
  std::vector<Case> cases = {{"offset past the end", pastEnd.bytes},
                             {"offset into the header", intoHeader.bytes},
                             {"chain loop", loop.bytes},
                             {"chain points forward", forward.bytes},
                             {"short setting record", truncated.bytes},
                             {"wrong record type in the M chain", wrongType.bytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("BAD.VEK", c.bytes);
    out.clear();
    gShell.errorCode = 0;
    EXPECT_EQ(openLibrary(path.c_str(), 0), 0);
    EXPECT_EQ(out, "\nCorrupted library file.");
    EXPECT_EQ(gShell.errorCode, 1);
    EXPECT_TRUE(closedAtOnce());
    EXPECT_EQ(read(path), c.bytes);
  }
}

TEST_F(LibraryTest, MissingFile) {
  gShell.cmdEcho = 0;
  EXPECT_EQ(openLibrary((dir + "NONE").c_str(), 1), 0);
  EXPECT_EQ(out, "");
  gShell.cmdEcho = 1;
  EXPECT_EQ(openLibrary((dir + "NONE").c_str(), 1), 0);
  EXPECT_EQ(out, "\nCannot open library file: " + dir + "NONE. ");
  EXPECT_TRUE(closedAtOnce());
}

TEST_F(LibraryTest, AReportSinkTakesTheMessagesTheHostWouldPrint) {
  struct Sink {
    std::string text;
    Sink() {
      setReportSink([](void* to, const char* t) { static_cast<Sink*>(to)->text += t; }, this);
    }
    ~Sink() { setReportSink(nullptr, nullptr); }
  };
  Image damaged = defaultImage();
  damaged.setHead(kDirLayers, 5000);
  const std::string bad = write("BAD.VEK", damaged.bytes);
  // A '%' in a name is text, not a format.
  const std::string missing = dir + "NO%dNE";
  const std::string said = "\nCannot open library file: " + missing + ". \nCorrupted library file.";
  {
    Sink sink;
    EXPECT_EQ(openLibrary(missing.c_str(), 1), 0);
    EXPECT_EQ(openLibrary(bad.c_str(), 0), 0);
    EXPECT_EQ(sink.text, said);
    EXPECT_EQ(out, "") << "nothing reaches the host while a sink is set";
  }
  EXPECT_EQ(openLibrary(missing.c_str(), 1), 0);
  EXPECT_EQ(openLibrary(bad.c_str(), 0), 0);
  EXPECT_EQ(out, said) << "without a sink the host prints them";
}

TEST_F(LibraryTest, NamesGetTheExtensionAndAreFoundOnTheSupportPath) {
  write("SUPPORTED.VEK", defaultImage().bytes);
  write("plain.lib", defaultImage().bytes);
  session_.setSupportPath({dir});
  ASSERT_EQ(openLibrary("SUPPORTED", 1), 1) << out;
  EXPECT_EQ(std::filesystem::path(gLibrary.path).filename(), "SUPPORTED.VEK");
  EXPECT_EQ(gShell.lastLibrary, "SUPPORTED");
  ASSERT_EQ(openLibrary((dir + "plain.lib").c_str(), 1), 1) << out;
  EXPECT_EQ(gLibrary.path, dir + "plain.lib");
}

TEST_F(LibraryTest, WorkFileIsPrivateAndNameless) {
  const std::string path = write("W.VEK", defaultImage().bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  ASSERT_NE(gLibrary.workFile, nullptr);
  struct stat st {};
  ASSERT_EQ(fstat(fileno(gLibrary.workFile), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);  // gone from the folder already
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::fputs("body", gLibrary.workFile) >= 0, true);
  EXPECT_EQ(closeLibrary(1), 1);
  EXPECT_EQ(gLibrary.workFile, nullptr);
}

TEST_F(LibraryTest, CloseReportsAFailedDirectoryWrite) {
  const std::string path = write("RO.VEK", defaultImage().bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  gLibrary.directory[kDirLayers].offset = 69;
  // Swap in a stream that cannot be written: the directory write fails.
  std::fclose(gLibrary.libraryFile);
  gLibrary.libraryFile = std::fopen(path.c_str(), "rb");
  ASSERT_NE(gLibrary.libraryFile, nullptr);
  EXPECT_EQ(closeLibrary(0), 0);
  EXPECT_EQ(gShell.errorCode, 1);
  // The stream that cannot write cannot take the change back either: the
  // journal stays for the next open, which finds the library as it was.
  EXPECT_EQ(out.rfind("\nERROR closing library file.", 0), 0u) << out;
  EXPECT_EQ(read(path), defaultImage().bytes);
  EXPECT_TRUE(closedAtOnce());
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  closeLibrary(1);
  EXPECT_EQ(read(path), defaultImage().bytes);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(LibraryTest, CloseWithoutWritingKeepsTheOldDirectory) {
  const std::string path = write("K.VEK", defaultImage().bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  gLibrary.directory[kDirLayers].offset = 69;
  queuePatch(69, 1, 0x55);
  EXPECT_EQ(closeLibrary(1), 1);
  EXPECT_EQ(read(path), defaultImage().bytes);

  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  gLibrary.directory[kDirLayers].offset = 81;
  queuePatch(70, 1, 0x03);
  EXPECT_EQ(closeLibrary(0), 1);
  Bytes expected = defaultImage().bytes;
  storeU32(&expected[kDirectoryPosition + 5 + 1], 81);
  expected[70] = 0x03;
  EXPECT_EQ(read(path), expected);
}

TEST_F(LibraryTest, AppendingPastFourGigabytesIsRefused) {
  const std::string path = write("BIG.VEK", defaultImage().bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  EXPECT_EQ(checkAppendRoom(1000), 1);
  EXPECT_EQ(checkAppendRoom(0xFFFFFFFFull - 108), 1);
  EXPECT_EQ(checkAppendRoom(0xFFFFFFFFull - 107), 0);
  EXPECT_EQ(gShell.errorCode, 1);
  EXPECT_NE(out.find("4 GiB"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(LibraryTest, AFailedCommitTakesBackThePatchesItQueued) {
  queuePatch(100, 4, 1);
  queuePatch(200, 1, 7);
  const PatchMark mark = markPatches();
  queuePatch(100, 4, 2);  // replaces a value queued before the mark
  queuePatch(300, 4, 3);
  queuePatch(100, 4, 4);
  EXPECT_EQ(patchedValue(100, 4, 0), 4u);
  EXPECT_EQ(patchedValue(100, 1, 9), 9u);  // another size is another field
  dropPatchesSince(mark);
  EXPECT_EQ(patchedValue(100, 4, 0), 1u);
  EXPECT_EQ(patchedValue(200, 1, 0), 7u);
  EXPECT_EQ(patchedValue(300, 4, 5), 5u);
  EXPECT_EQ(gLibrary.patches.size(), 2u);
  clearPatches();
  EXPECT_EQ(patchedValue(200, 1, 0), 0u);
}

}  // namespace
