#include <sys/resource.h>

#include <csignal>
#include <map>
#include <set>

#include "library/cx_transfer.h"
#include "library/directory.h"
#include "library/records.h"
#include "library_fixture.h"

namespace {

class DirectoryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    gShell.protoOffset = 0;
    path = dir + "LIB.VEK";
    ASSERT_EQ(createLibrary(path.c_str(), 0), 1) << out;
  }
  void TearDown() override {
    freeRecords(&list);
    LibraryTest::TearDown();
  }

  // A record whose body is `body`, written at the end of the work file.
  LibRecord* add(int type, const std::string& name, const std::string& body) {
    return addWithBody(&list, type, name, body);
  }

  // Opens for update, commits the records made by `fill`, closes writing.
  int commit(const std::function<void()>& fill, bool close = true) {
    EXPECT_EQ(openLibrary(path.c_str(), 0), 1) << out;
    freeRecords(&list);
    fill();
    int r = commitRecords(&list, 0);
    freeRecords(&list);
    if (close) {
      EXPECT_EQ(closeLibrary(r ? 0 : 1), 1);
    }
    return r;
  }

  // The plain payload at the library file's position (a compressed block).
  std::string payloadHere() {
    FILE* tmp = std::tmpfile();
    int32_t n = cxTransfer(tmp, gLibrary.libraryFile, kCxModeExpand, kCxLengthFromSource, 0);
    EXPECT_GE(n, 0) << out;
    std::string s;
    std::rewind(tmp);
    int c;
    while ((c = std::fgetc(tmp)) != EOF) s.push_back(static_cast<char>(c));
    std::fclose(tmp);
    return s;
  }

  std::vector<std::string> names(resbuf* rb) {
    std::vector<std::string> v;
    for (resbuf* p = rb; p != nullptr; p = p->rbnext) v.push_back(p->resval.rstring);
    acutRelRb(rb);
    return v;
  }

  std::string path;
  LibRecord* list = nullptr;
};

TEST_F(DirectoryTest, TableIndex) {
  const int types[] = {9, 16, 5, 4, 6, 17, 18, 19};
  const int entries[] = {0, 0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tableIndex(types[i]), entries[i]);
  EXPECT_EQ(tableIndex(20), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(tableIndex(7), -1);
  EXPECT_EQ(out, "\nUndefined DJ type 7.");
  EXPECT_EQ(gShell.errorCode, 1);
}

TEST_F(DirectoryTest, CommittedBlocksAreFoundWithTheirPayloads) {
  ASSERT_EQ(commit([&] { add(kTypeBlock, "DOOR", std::string(5000, 'd')); }), 1) << out;
  ASSERT_EQ(commit([&] { add(kTypeBlock, "WINDOW", "window body"); }), 1) << out;
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  uint32_t door = searchDirectory(kTypeBlock, "DOOR");
  ASSERT_NE(door, 0u);
  EXPECT_EQ(payloadHere(), std::string(5000, 'd'));
  EXPECT_EQ(gLibrary.directory[kDirBlocks].offset, door);  // the first block is the root
  uint32_t window = searchDirectory(kTypeBlock, "WINDOW");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(payloadHere(), "window body");
  EXPECT_EQ(gLibrary.directory[kDirIndex].offset, window);
  // WINDOW hangs on the DOOR link its hash chose.
  const int link = nameHash("WINDOW") > nameHash("DOOR") ? 0 : 1;
  EXPECT_EQ(loadU32(&read(path)[door + 2 + 4 + 1 + 4 * link]), window);
  EXPECT_EQ(gLibrary.linkPosition, door + 2 + 4 + 1 + 4 * link);
  EXPECT_EQ(searchDirectory(kTypeBlock, "door"), 0u);  // names are compared byte for byte
  EXPECT_EQ(gLibrary.lastLinks[0] | gLibrary.lastLinks[1] | gLibrary.lastLinks[2], 0u);
}

TEST_F(DirectoryTest, WritingABlockTwiceReplacesIt) {
  ASSERT_EQ(commit([&] { add(kTypeBlock, "A", "first"); }), 1);
  ASSERT_EQ(commit([&] { add(kTypeBlock, "B", "bee"); }), 1);
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  const uint32_t oldA = searchDirectory(kTypeBlock, "A");
  const uint32_t linksOfOld[3] = {gLibrary.lastLinks[0], gLibrary.lastLinks[1], gLibrary.lastLinks[2]};
  closeLibrary(1);

  ASSERT_EQ(commit([&] { add(kTypeBlock, "A", "second"); }), 1) << out;
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  const uint32_t newA = searchDirectory(kTypeBlock, "A");
  EXPECT_GT(newA, oldA);
  EXPECT_EQ(payloadHere(), "second");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gLibrary.lastLinks[i], linksOfOld[i]);
  EXPECT_EQ(gLibrary.directory[kDirBlocks].offset, newA);  // A was the root
  EXPECT_NE(searchDirectory(kTypeBlock, "B"), 0u);
  const Bytes bytes = read(path);
  EXPECT_EQ(bytes[oldA + 3] & kAttrDeleted, kAttrDeleted);
  EXPECT_EQ(bytes[newA + 3] & kAttrDeleted, 0);
  // Both records stay in the index; the listing shows the name once.
  EXPECT_EQ(loadU32(&bytes[newA + 3 + 13]), searchDirectory(kTypeBlock, "B"));
  EXPECT_EQ(names(listRecords(kTypeBlockIndex, "*")), (std::vector<std::string>{"A", "B"}));
}

TEST_F(DirectoryTest, EqualHashesShareTheSameHashChain) {
  // Two different names with one hash.
  std::map<uint16_t, std::string> seen;
  std::string first, second;
  for (int a = 'A'; a <= 'Z' && second.empty(); ++a)
    for (int b = 'A'; b <= 'Z' && second.empty(); ++b)
      for (int c = 'A'; c <= 'Z' && second.empty(); ++c) {
        std::string n{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        auto [it, fresh] = seen.emplace(nameHash(n.c_str()), n);
        if (!fresh) first = it->second, second = n;
      }
  ASSERT_FALSE(second.empty());
  ASSERT_EQ(commit([&] { add(kTypeBlock, first, "1"); }), 1);
  ASSERT_EQ(commit([&] { add(kTypeBlock, second, "2"); }), 1);
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  const uint32_t a = searchDirectory(kTypeBlock, first.c_str());
  EXPECT_EQ(payloadHere(), "1");
  const uint32_t sameLink = gLibrary.lastLinks[2];
  EXPECT_EQ(sameLink, searchDirectory(kTypeBlock, second.c_str()));
  EXPECT_EQ(payloadHere(), "2");
  EXPECT_EQ(gLibrary.linkPosition, a + 2 + first.size() + 1 + 8);
}

TEST_F(DirectoryTest, DependencyRecordsAreSharedAndStoredRecordsKept) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "X", "x");
              add(kTypeLayer, "WALLS", "layer v1");
              add(kTypeLinetype, "DASHED", "ltype");
            }),
            1)
      << out;
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "Y", "y");
              add(kTypeLinetype, "DASHED", "ltype v2");
              add(kTypeLayer, "WALLS", "layer v2");
            }),
            1)
      << out;
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "Z", "z");
              add(kTypeLayer, "WALLS", "-");
            }),
            1);

  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  searchDirectory(kTypeBlock, "X");
  const uint32_t dx = gLibrary.lastDependencyOffset;
  searchDirectory(kTypeBlock, "Y");
  EXPECT_EQ(gLibrary.lastDependencyOffset, dx);  // the same set, in any order
  searchDirectory(kTypeBlock, "Z");
  EXPECT_NE(gLibrary.lastDependencyOffset, dx);
  EXPECT_NE(gLibrary.lastDependencyOffset, 0u);
  // The layer keeps its first stored version.
  ASSERT_NE(searchDirectory(kTypeLayer, "WALLS"), 0u);
  uint32_t n = 0;
  ASSERT_EQ(getU32(&n, 1, gLibrary.libraryFile), 1u);
  std::string body(n, '\0');
  ASSERT_EQ(std::fread(body.data(), 1, n, gLibrary.libraryFile), n);
  EXPECT_EQ(body, "layer v1");
  EXPECT_EQ(names(listRecords(kTypeLayer, "*")), std::vector<std::string>{"WALLS"});
}

TEST_F(DirectoryTest, LoadBringsBackTheBlockAndWhatItNeeds) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "X", std::string(70000, 'x'));
              add(kTypeStyle, "NOTES", "style body");
              add(kTypeApplication, "APP", "");
            }),
            1)
      << out;
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  addRecord(&list, kTypeBlock, "X", nullptr);
  ASSERT_EQ(loadDependencies(&list, nullptr, 0), 1) << out;
  ASSERT_EQ(recordCount(list), 3);
  ASSERT_NE(findRecord(list, kTypeStyle, "NOTES"), nullptr);
  ASSERT_EQ(loadRecords(&list), 1) << out;
  FILE* w = gLibrary.workFile;
  for (LibRecord* r : {list, findRecord(list, kTypeStyle, "NOTES")}) {
    ASSERT_GE(r->offset, 4);
    ASSERT_EQ(std::fseek(w, r->offset - 4, SEEK_SET), 0);
    uint32_t n = 0;
    ASSERT_EQ(getU32(&n, 1, w), 1u);
    std::string body(n, '\0');
    ASSERT_EQ(std::fread(body.data(), 1, n, w), n);
    EXPECT_EQ(body, r == list ? std::string(70000, 'x') : "style body");
    EXPECT_EQ(r->length, n);
  }
  // A record the library does not hold.
  freeRecords(&list);
  addRecord(&list, kTypeBlock, "X", nullptr);
  addRecord(&list, kTypeLayer, "GONE", nullptr);
  out.clear();
  EXPECT_EQ(loadRecords(&list), 0);
  EXPECT_EQ(out, "\nERROR: GONE not found in table L.");
}

TEST_F(DirectoryTest, PrototypeListingAndLoading) {
  ASSERT_EQ(commit([&] { add(kTypeBlock, "PROTO", "p"); }), 1);
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  const uint32_t proto = searchDirectory(kTypeBlock, "PROTO");
  closeLibrary(1);
  gShell.protoOffset = proto;
  ASSERT_EQ(commit([&] { add(kTypeBlock, "CODED", "c"); }), 1);
  gShell.protoOffset = 0;

  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  EXPECT_EQ(names(listRecords(kTypePrototype, "*")), (std::vector<std::string>{"CODED\tPROTO", "PROTO"}));
  addRecord(&list, kTypeBlock, "CODED", nullptr);
  ASSERT_EQ(loadRecords(&list), 1) << out;
  LibRecord* ref = findRecord(list, kTypePrototype, std::to_string(proto));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(list->prototype, proto);
  EXPECT_EQ(ref->prototype, proto);
  EXPECT_GT(ref->offset, 0);  // the prototype's stream is in the work file too
}

TEST_F(DirectoryTest, Passwords) {
  gShell.passwordHash = nameHash("SECRET");
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "SAFE", "s");
              add(kTypeLayer, "L", "l");
            }),
            1);
  gShell.passwordHash = 0;
  ASSERT_EQ(commit([&] { add(kTypeBlock, "OPEN", "o"); }), 1);
  const Bytes before = read(path);

  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  EXPECT_EQ(searchDirectory(kTypeBlock, "SAFE"), 0u);
  EXPECT_EQ(out, "\nPassword invalid for SAFE.");
  EXPECT_EQ(gShell.errorCode, 0);
  EXPECT_EQ(names(listRecords(kTypeBlockIndex, "*")), (std::vector<std::string>{"OPEN", "SAFE"}));
  gShell.passwordHash = nameHash("SECRET");
  EXPECT_NE(searchDirectory(kTypeBlock, "SAFE"), 0u);
  EXPECT_EQ(gLibrary.lastPasswordHash, nameHash("SECRET"));
  // The password fields of the last search do not survive the next one.
  EXPECT_NE(searchDirectory(kTypeBlock, "OPEN"), 0u);
  EXPECT_EQ(gLibrary.lastPasswordHash, 0);
  EXPECT_EQ(gLibrary.lastAttributes, 0);

  // Without the password the protected block is not replaced.
  gShell.passwordHash = 0;
  out.clear();
  EXPECT_EQ(commit([&] { add(kTypeBlock, "SAFE", "overwritten"); }), 0);
  EXPECT_EQ(out, "\nPassword invalid for SAFE.");
  EXPECT_EQ(read(path), before);
}

TEST_F(DirectoryTest, AFailedCommitLeavesTheLibraryAsItWas) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "A", "old");
              add(kTypeLayer, "L1", "l");
            }),
            1);
  const Bytes before = read(path);
  // The second record's body runs past the end of the work file: its
  // transfer fails after the head was appended and the old A marked.
  ASSERT_EQ(commit(
                [&] {
                  add(kTypeBlock, "A", "new");
                  add(kTypeLayer, "L2", "l2")->length = 1000;
                },
                false),
            0);
  EXPECT_EQ(gShell.errorCode, 1);
  EXPECT_EQ(closeLibrary(1), 1);
  const Bytes after = read(path);
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + before.size()), before);

  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  EXPECT_NE(searchDirectory(kTypeBlock, "A"), 0u);
  EXPECT_EQ(gLibrary.lastAttributes & kAttrDeleted, 0);
  EXPECT_EQ(payloadHere(), "old");
  EXPECT_EQ(searchDirectory(kTypeLayer, "L2"), 0u);
}

// Every length at which the disk could fill up during a commit or its close:
// the library reads exactly as before until the commit completes.
TEST_F(DirectoryTest, ACommitCutShortByAFullDiskChangesNothingVisible) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "A", "old a");
              add(kTypeLayer, "L1", "layer");
            }),
            1);
  ASSERT_EQ(commit([&] { add(kTypeBlock, "B", "bee"); }), 1);
  const Bytes before = read(path);
  std::string body;
  for (int i = 0; i < 3000; ++i) body.push_back(static_cast<char>('a' + (i * 7919) % 26));
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  bool done = false;
  for (uint64_t room = 0; !done && room < 20000; room += 7) {
    SCOPED_TRACE(room);
    write("LIB.VEK", before);
    ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
    freeRecords(&list);
    add(kTypeBlock, "A", body);
    add(kTypeLayer, "L2", "layer two");
    add(kTypeLayer, "L1", "layer one again");
    std::fflush(gLibrary.workFile);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = before.size() + room;
    setrlimit(RLIMIT_FSIZE, &limited);
    int committed = commitRecords(&list, 0);
    // Even a close that writes does not expose a failed commit.
    int closed = closeLibrary(0);
    setrlimit(RLIMIT_FSIZE, &saved);
    freeRecords(&list);
    done = committed && closed;

    ASSERT_EQ(openLibrary(path.c_str(), 1), 1) << out;
    ASSERT_NE(searchDirectory(kTypeBlock, "A"), 0u) << out;
    EXPECT_EQ(gLibrary.lastAttributes & kAttrDeleted, 0);
    EXPECT_EQ(payloadHere(), done ? body : "old a");
    EXPECT_NE(searchDirectory(kTypeBlock, "B"), 0u);
    EXPECT_EQ(searchDirectory(kTypeLayer, "L2") != 0, done);
    const std::vector<std::string> listed = names(listRecords(kTypeBlockIndex, "*"));
    EXPECT_EQ(listed, (done ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"B", "A"}));
    if (!done) {
      const Bytes after = read(path);
      ASSERT_GE(after.size(), before.size());
      EXPECT_EQ(Bytes(after.begin(), after.begin() + before.size()), before);
    }
    closeLibrary(1);
  }
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(done);
}

TEST_F(DirectoryTest, MarkBlockWaitsForTheClose) {
  ASSERT_EQ(commit([&] { add(kTypeBlock, "A", "a"); }), 1);
  const Bytes before = read(path);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  EXPECT_EQ(markBlock(kTypeBlock, "A", kAttrDeleted, kAttrDeleted, 0), kAttrDeleted);
  searchDirectory(kTypeBlock, "A");
  EXPECT_EQ(gLibrary.lastAttributes, kAttrDeleted);  // seen at once by this open
  EXPECT_EQ(markBlock(kTypeBlock, "NONE", kAttrDeleted, kAttrDeleted, 0), -1);
  closeLibrary(1);
  EXPECT_EQ(read(path), before);

  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  EXPECT_EQ(markBlock(kTypeBlock, "A", kAttrDeleted, kAttrDeleted, 0), kAttrDeleted);
  EXPECT_EQ(closeLibrary(0), 1);
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  EXPECT_NE(searchDirectory(kTypeBlock, "A"), 0u);  // still found, flagged deleted
  EXPECT_EQ(gLibrary.lastAttributes, kAttrDeleted);
  EXPECT_EQ(listRecords(kTypeBlockIndex, "*"), nullptr);
}

TEST_F(DirectoryTest, ListingLeavesOutAnonymousAndOwnBlocks) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "KEEP", "k");
              add(kTypeBlock, "*U1", "u");
              add(kTypeBlock, "_VEKMAR_X", "v");
              add(kTypeBlock, "", "e");
            }),
            1)
      << out;
  ASSERT_EQ(openLibrary(path.c_str(), 1), 1);
  EXPECT_EQ(names(listRecords(kTypeBlockIndex, "*")), std::vector<std::string>{"KEEP"});
}

// Hand-made damage the searches and listings must stop at.
TEST_F(DirectoryTest, DamagedTreesAndChains) {
  struct Case {
    const char* what;
    std::function<void(Image&)> damage;
    const char* search;
    const char* message;
  };
  std::vector<Case> cases = {
      {"tree loop",
       [](Image& i) {
         uint32_t a = i.block("A");
         i.setHead(kDirBlocks, a);
         i.patchU32(a + 4, a);   // higher
         i.patchU32(a + 8, a);   // lower
         i.patchU32(a + 12, a);  // same
       },
       "ZZZ", "\nCorrupted library file."},
      {"link past the end",
       [](Image& i) {
         uint32_t a = i.block("A", 0, 9999, 9999, 9999);
         i.setHead(kDirBlocks, a);
       },
       "Q", "\nCorrupted library file."},
      {"name length above 127",
       [](Image& i) {
         uint32_t a = i.block("A");
         i.setHead(kDirBlocks, a);
         i.bytes[a + 1] = 200;
       },
       "A", "\nCorrupted library file."},
      {"not a block",
       [](Image& i) {
         uint32_t s = i.setting("S", 1);
         i.setHead(kDirBlocks, s);
       },
       "A", "\nCorrupted library file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    img.setting("C", 1);
    c.damage(img);
    const std::string bad = write("BAD.VEK", img.bytes);
    ASSERT_EQ(openLibrary(bad.c_str(), 1), 1) << out;
    out.clear();
    gShell.errorCode = 0;
    EXPECT_EQ(searchDirectory(kTypeBlock, c.search), 0u);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(gShell.errorCode, 1);
  }

  Image forward;
  uint32_t a = forward.block("A");
  uint32_t b = forward.block("B");
  forward.patchU32(a + 16, b);  // A's indexLink points to the newer B
  const std::string bad = write("IDX.VEK", forward.bytes);
  ASSERT_EQ(openLibrary(bad.c_str(), 1), 1);
  out.clear();
  EXPECT_EQ(listRecords(kTypeBlockIndex, "*"), nullptr);
  EXPECT_EQ(out, "\nCannot read library file.");
  EXPECT_EQ(gShell.errorCode, 1);
}

TEST_F(DirectoryTest, OldVersionBlocksHaveNoAttributesByte) {
  Image img("25");
  uint32_t at = img.end();
  img.u8(kTypeBlock);
  img.name("OLD");
  for (int i = 0; i < 5; ++i) img.u32(0);  // links, index, dependencies
  img.u32(0);                              // prototype
  img.u32(0);                              // empty payload
  img.setHead(kDirBlocks, at);
  img.setHead(kDirIndex, at);
  const std::string old = write("V25.VEK", img.bytes);
  ASSERT_EQ(openLibrary(old.c_str(), 1), 1) << out;
  EXPECT_EQ(searchDirectory(kTypeBlock, "OLD"), at);
  EXPECT_EQ(payloadHere(), "");
  EXPECT_EQ(names(listRecords(kTypeBlockIndex, "*")), std::vector<std::string>{"OLD"});
}

}  // namespace

namespace {

// Random damage anywhere in a library: every operation ends with a result
// or a message, never a crash or an endless walk.
TEST_F(DirectoryTest, RandomDamageIsSurvived) {
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "A", std::string(2000, 'a'));
              add(kTypeBlock, "NESTED", "n")->level = 1;
              add(kTypeLayer, "L1", "layer");
              add(kTypeStyle, "S1", "style");
            }),
            1)
      << out;
  ASSERT_EQ(commit([&] {
              add(kTypeBlock, "B", "b");
              add(kTypeLayer, "L1", "x");
            }),
            1);
  ASSERT_EQ(commit([&] { add(kTypeBlock, "A", "again"); }), 1);
  const Bytes good = read(path);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const std::string bad = dir + "DAMAGED.VEK";
  for (int round = 0; round < 400; ++round) {
    Bytes bytes = good;
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i) {
      size_t at = kFirstRecordPosition + next() % (bytes.size() - kFirstRecordPosition);
      if (round % 5 == 0) at = next() % bytes.size();
      bytes[at] = static_cast<uint8_t>(next());
    }
    if (round % 7 == 0) bytes.resize(next() % bytes.size());
    write("DAMAGED.VEK", bytes);
    if (!openLibrary(bad.c_str(), 1)) continue;
    for (const char* n : {"A", "B", "NESTED", "NONE"}) searchDirectory(kTypeBlock, n);
    searchDirectory(kTypeLayer, "L1");
    for (int t : {kTypeBlockIndex, kTypePrototype, kTypeLayer, kTypeStyle, kTypeSetting})
      acutRelRb(listRecords(t, "*"));
    freeRecords(&list);
    addRecord(&list, kTypeBlock, "A", nullptr);
    if (loadDependencies(&list, nullptr, 0)) loadRecords(&list);
    freeRecords(&list);
    closeLibrary(1);
  }
  SUCCEED();
}

}  // namespace
