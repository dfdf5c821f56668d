#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "library_fixture.h"
#include "shell/services.h"

namespace {


TEST_F(LibraryTest, CreateWritesTheDefaultLayoutByteForByte) {
  ASSERT_EQ(createLibrary((dir + "NEW").c_str(), 0), 1) << out;
  EXPECT_EQ(gLibrary.libraryFile, nullptr);  // creating does not leave it open
  const Bytes bytes = read(dir + "NEW.VEK");
  EXPECT_EQ(bytes, defaultImage().bytes);
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 34),
            std::string("VEK40Vekmar Symbol Library Format\x1A"));
  EXPECT_EQ(loadU32(&bytes[kDirectoryPosition + 6 * 5 + 1]), 99u);  // 'M': the "L" record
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
  auto withVersion = [](const char* v) { Image i(v); i.setting("C", 1); return i.bytes; };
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
      {"version 19 for update", withVersion("19"), 0,
       "\nERROR: Cannot write to version \"VEK19\" library file."},
      {"version 35 for update", withVersion("35"), 0,
       "\nERROR: Cannot write to version \"VEK35\" library file."},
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

TEST_F(LibraryTest, MissingCompTypeWithSmallPrototypeBufferOpensReadOnly) {
  Image img;
  img.setting("R", 2);
  const std::string path = write("OLD.VEK", img.bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
  EXPECT_TRUE(gLibrary.readOnlyForced);
  EXPECT_FALSE(gLibrary.writable);
  EXPECT_EQ(gLibrary.dxfBufCode, 2);
  EXPECT_EQ(gLibrary.limits.historyMax, 84);
  EXPECT_EQ(gLibrary.limits.patternCount, 2);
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
