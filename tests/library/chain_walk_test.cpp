// Walks over the chains of a library read through its descriptor, beside the
// stream. The remembered dependency chain must share exactly the records the
// walk of the file shares: libraries written block by block with and without
// it are compared byte for byte, through re-opens, discarded and failed
// commits, several commits in one open and a library changed by another
// program. A search must see what the stream has written but not flushed.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "library/dependency_cache.h"
#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "library_fixture.h"

namespace {

class ChainWalkTest : public LibraryTest {
 protected:
  void TearDown() override {
    freeRecords(&list);
    gDependencyCacheEnabled = true;
    LibraryTest::TearDown();
  }

  LibRecord* add(int type, const std::string& name, const std::string& body) {
    return addWithBody(&list, type, name, body);
  }

  // Block `i` with a dependency set that repeats often, listed in varying
  // order and letter case (the list is searched without regard to case).
  int commitBlock(int i, const std::string& seed) {
    freeRecords(&list);
    std::string name = seed + std::to_string(i);
    if (i % 97 == 50) name = std::string(kMaxNameLength + 3, 'X');  // refused before anything is written
    add(kTypeBlock, name, "body of " + name + std::string(static_cast<size_t>(i % 23), '#'));
    struct Dependency {
      int type;
      const char* name;
    };
    static const Dependency pool[] = {{kTypeLayer, "WALLS"}, {kTypeLayer, "DOORS"},      {kTypeLinetype, "HIDDEN"},
                                      {kTypeStyle, "NOTES"}, {kTypeApplication, "ACME"}, {kTypeLayer, "GLASS"}};
    static const int masks[] = {1, 3, 5, 7, 9, 17, 31, 6, 12, 48, 63};
    const int mask = forcedMask >= 0 ? forcedMask
                     : i % 29 == 3   ? 0
                                     : masks[(i * 7 + static_cast<int>(seed.size())) % 11];
    for (int k = 0; k < 6; ++k) {
      const int j = i % 2 ? 5 - k : k;
      if (!(mask & (1 << j))) continue;
      std::string dep = pool[j].name;
      if (i % 11 == 0) dep[1] = static_cast<char>(dep[1] - 'A' + 'a');
      add(pool[j].type, dep, "table record " + dep);
    }
    std::fflush(gLibrary.workFile);
    return commitRecords(&list, 0);
  }

  // Writes blocks [from, to) into `path` one command at a time.
  void writeBlocks(const std::string& path, const std::string& seed, int from, int to) {
    for (int i = from; i < to; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
      const int committed = commitBlock(i, seed);
      EXPECT_EQ(committed, i % 97 == 50 ? 0 : 1) << out;
      if (i % 41 == 7) {
        EXPECT_EQ(commitBlock(i + 100000, seed), 1) << out;  // two in one open
      }
      ASSERT_EQ(closeLibrary(i % 37 == 5 || !committed ? 1 : 0), 1) << out;  // some are discarded
      freeRecords(&list);
    }
  }

  // Overwrites the file in place (same inode, same length here), as another
  // program would, a second later as far as its times tell.
  void overwrite(const std::string& path, const Bytes& bytes) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // The library with layer WALLS renamed DOORS in every entry of its
  // dependency records.
  static Bytes renameInDependencies(Bytes b) {
    for (uint32_t at = loadU32(&b[kDirectoryPosition + 5 * kDirDependencies + 1]); at != 0; at = loadU32(&b[at + 3])) {
      size_t e = at + 7;
      for (unsigned i = 0; i < loadU16(&b[at + 1]); ++i) {
        std::string name(b.begin() + static_cast<long>(e) + 2, b.begin() + static_cast<long>(e) + 2 + b[e + 1]);
        if (name == "WALLS") std::memcpy(&b[e + 2], "DOORS", 5);
        e += 2u + b[e + 1];
      }
    }
    return b;
  }

  // Dependency records reachable from the directory.
  static size_t chainLength(const Bytes& b) {
    size_t n = 0;
    for (uint32_t at = loadU32(&b[kDirectoryPosition + 5 * kDirDependencies + 1]); at != 0; at = loadU32(&b[at + 3]))
      ++n;
    return n;
  }

  LibRecord* list = nullptr;
  int forcedMask = -1;  // the dependency set of the blocks written, by bits of the pool
};

TEST_F(ChainWalkTest, LibrariesAreTheSameByteForByte) {
  const std::string walked = dir + "WALKED.VEK";
  const std::string kept = dir + "KEPT.VEK";
  // The reference walks the file every time. After block 220 another program
  // renames a layer in every dependency record: the records stay where they
  // were, with other contents.
  gDependencyCacheEnabled = false;
  ASSERT_EQ(createLibrary(walked.c_str(), 0), 1) << out;
  writeBlocks(walked, "B", 0, 220);
  const Bytes before = read(walked);
  overwrite(walked, renameInDependencies(before));
  forcedMask = 2;  // DOORS alone: only a renamed record has it
  writeBlocks(walked, "B", 220, 221);
  forcedMask = -1;
  writeBlocks(walked, "B", 221, 400);

  gDependencyCacheEnabled = true;
  ASSERT_EQ(createLibrary(kept.c_str(), 0), 1) << out;
  writeBlocks(kept, "B", 0, 220);
  ASSERT_TRUE(read(kept) == before);
  overwrite(kept, renameInDependencies(before));
  forcedMask = 2;  // DOORS alone: only a renamed record has it
  writeBlocks(kept, "B", 220, 221);
  forcedMask = -1;
  writeBlocks(kept, "B", 221, 400);

  const Bytes a = read(walked);
  const Bytes b = read(kept);
  EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
  // Sharing did happen: far fewer dependency records than commits.
  const size_t records = chainLength(b);
  EXPECT_GT(records, 10u);
  EXPECT_LT(records, 100u);
}

TEST_F(ChainWalkTest, SwitchingLibrariesAndDamagedChains) {
  // Alternating between two libraries, each must be told from the other.
  for (bool cache : {false, true}) {
    gDependencyCacheEnabled = cache;
    const std::string a = dir + (cache ? "KA.VEK" : "WA.VEK");
    const std::string b = dir + (cache ? "KB.VEK" : "WB.VEK");
    ASSERT_EQ(createLibrary(a.c_str(), 0), 1) << out;
    ASSERT_EQ(createLibrary(b.c_str(), 0), 1) << out;
    for (int i = 0; i < 48; ++i) {
      const std::string& path = i % 3 ? a : b;
      ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
      ASSERT_EQ(commitBlock(i, "S"), 1) << out;
      ASSERT_EQ(closeLibrary(0), 1) << out;
    }
  }
  EXPECT_TRUE(read(dir + "KA.VEK") == read(dir + "WA.VEK"));
  EXPECT_TRUE(read(dir + "KB.VEK") == read(dir + "WB.VEK"));

  // A damaged entry in the chain is reported as before, cache or not.
  Bytes damaged = read(dir + "KA.VEK");
  const uint32_t head = loadU32(&damaged[kDirectoryPosition + 5 * kDirDependencies + 1]);
  const uint32_t second = loadU32(&damaged[head + 3]);
  damaged[second + 7] = 99;  // first entry's DJ type
  std::vector<std::string> walkedMessages;
  for (bool cache : {false, true}) {
    gDependencyCacheEnabled = cache;
    const std::string path = write(cache ? "DK.VEK" : "DW.VEK", damaged);
    std::vector<std::string> messages;
    for (int i = 0; i < 40; ++i) {
      out.clear();
      ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
      commitBlock(i, "D");
      messages.push_back(out);
      closeLibrary(out.empty() ? 0 : 1);
    }
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("\nERROR in library file.") != m.npos; }));
    if (!cache)
      walkedMessages = messages;
    else
      EXPECT_EQ(messages, walkedMessages);
  }
  EXPECT_TRUE(read(dir + "DK.VEK") == read(dir + "DW.VEK"));
}

TEST_F(ChainWalkTest, SearchSeesWhatTheStreamHasNotFlushed) {
  const std::string path = dir + "S.VEK";
  ASSERT_EQ(createLibrary(path.c_str(), 0), 1) << out;
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1) << out;
  FILE* f = gLibrary.libraryFile;
  const uint64_t pos = streamLength(f);
  ASSERT_EQ(seekTo(f, pos), 1);
  ChainRecord layer;
  layer.type = kTypeLayer;
  layer.name = "FRESH";
  layer.nextLink = gLibrary.directory[kDirLayers].offset;
  ASSERT_EQ(writeChainRecord(f, layer), 1);
  const uint32_t payload = 0;
  ASSERT_EQ(putU32(&payload, 1, f), 1u);
  gLibrary.directory[kDirLayers].offset = static_cast<uint32_t>(pos);
  EXPECT_EQ(searchDirectory(kTypeLayer, "FRESH"), pos) << out;
  EXPECT_EQ(tellPosition(f), pos + 2 + 5 + 4);  // standing at the payload
  EXPECT_EQ(searchDirectory(kTypeLayer, "STALE"), 0u) << out;
  EXPECT_EQ(out, "");
  closeLibrary(1);
}

}  // namespace
