// The rollback journal on its own (torn journals, what a rollback restores)
// and what replacing a library keeps of the file it replaces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/journal.h"
#include "library_fixture.h"

namespace {

Bytes numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// Journals the original bytes of two regions of a 200-byte file, then
// changes those bytes and appends a tail, as an interrupted close would.
struct Interrupted {
  std::string path;
  Bytes original = numbered(200);
  int fd = -1;

  explicit Interrupted(const std::string& p) : path(p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(original.data(), 1, original.size(), f);
    std::fclose(f);
    fd = ::open(path.c_str(), O_RDWR);
    Journal j;
    EXPECT_EQ(journalBegin(j, path, original.size()), 1);
    EXPECT_EQ(journalRecord(j, fd, 10, 4), 1);
    EXPECT_EQ(journalRecord(j, fd, 100, 35), 1);
    EXPECT_EQ(journalSync(j), 1);
    journalClose(j);
    const Bytes changed(40, 0xEE);
    EXPECT_EQ(::pwrite(fd, changed.data(), 4, 10), 4);
    EXPECT_EQ(::pwrite(fd, changed.data(), 35, 100), 35);
    EXPECT_EQ(::pwrite(fd, changed.data(), 40, 200), 40);
  }
  ~Interrupted() { ::close(fd); }
  off_t journalSize() const {
    struct stat st;
    return ::stat(journalPathFor(path).c_str(), &st) == 0 ? st.st_size : -1;
  }
};

TEST_F(LibraryTest, RollBackRestoresEveryRecordedRegionAndCutsTheTail) {
  Interrupted lib(dir + "J.VEK");
  ASSERT_EQ(journalExists(lib.path), 1);
  EXPECT_EQ(journalRollBack(lib.path, lib.fd), 1);
  EXPECT_EQ(read(lib.path), lib.original);
  EXPECT_EQ(journalExists(lib.path), 0);
  // Nothing to do the second time.
  EXPECT_EQ(journalRollBack(lib.path, lib.fd), 1);
}

TEST_F(LibraryTest, ATornJournalEntryEndsTheJournal) {
  Interrupted lib(dir + "T.VEK");
  // The second entry was being written: its patch never began, so only the
  // first region is restored (the second keeps the bytes written since).
  ASSERT_EQ(::truncate(journalPathFor(lib.path).c_str(), lib.journalSize() - 3), 0);
  EXPECT_EQ(journalRollBack(lib.path, lib.fd), 1);
  Bytes expected = lib.original;
  std::fill(expected.begin() + 100, expected.begin() + 135, 0xEE);
  EXPECT_EQ(read(lib.path), expected);
  EXPECT_EQ(journalExists(lib.path), 0);
}

TEST_F(LibraryTest, AJournalWithATornHeaderChangesNothing) {
  const std::string path = write("H.VEK", numbered(300));
  write("H.VEK-journal", Bytes{'V', 'E', 'K', 'J', 'R'});
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_EQ(journalRollBack(path, fd), 1);
  ::close(fd);
  EXPECT_EQ(read(path), numbered(300));
  EXPECT_EQ(journalExists(path), 0);
}

TEST_F(LibraryTest, OpeningRollsBackBeforeReadingAndReadersRepairToo) {
  for (int readOnly : {0, 1}) {
    const std::string path = write("O.VEK", defaultImage().bytes);
    {
      const int fd = ::open(path.c_str(), O_RDWR);
      Journal j;
      ASSERT_EQ(journalBegin(j, path, defaultImage().bytes.size()), 1);
      ASSERT_EQ(journalRecord(j, fd, kDirectoryPosition, 35), 1);
      journalClose(j);
      const Bytes garbage(35, 0xFF);  // a directory that would not even open
      ASSERT_EQ(::pwrite(fd, garbage.data(), 35, kDirectoryPosition), 35);
      ASSERT_EQ(::pwrite(fd, garbage.data(), 35, 500), 35);
      ::close(fd);
    }
    ASSERT_EQ(openLibrary(path.c_str(), readOnly), 1) << out;
    closeLibrary(1);
    EXPECT_EQ(read(path), defaultImage().bytes) << "read-only " << readOnly;
    EXPECT_EQ(journalExists(path), 0);
  }
}

TEST_F(LibraryTest, AFailedCommandIsCutBackToItsLengthAtOpen) {
  const std::string path = write("C.VEK", defaultImage().bytes);
  ASSERT_EQ(openLibrary(path.c_str(), 0), 1);
  ASSERT_EQ(beginLibraryChange(), 1);
  ASSERT_TRUE(seekTo(gLibrary.libraryFile, streamLength(gLibrary.libraryFile)));
  const Bytes tail(1000, 'x');
  std::fwrite(tail.data(), 1, tail.size(), gLibrary.libraryFile);
  closeLibrary(1);
  EXPECT_EQ(read(path), defaultImage().bytes);
  EXPECT_EQ(journalExists(path), 0);
}

TEST_F(LibraryTest, AReplacedLibraryKeepsItsPermissions) {
  const std::string path = write("P.VEK", Bytes(500, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(createLibrary(path.c_str(), 0), 1) << out;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read(path), defaultImage().bytes);

  // A new library follows the umask.
  const mode_t old = ::umask(027);
  ASSERT_EQ(createLibrary((dir + "N.VEK").c_str(), 0), 1) << out;
  ::umask(old);
  ASSERT_EQ(::stat((dir + "N.VEK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
