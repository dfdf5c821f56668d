// vektool check: clean libraries pass, each kind of damage is found with
// its offset, and files that are no library at all are told apart.
#include <functional>

#include "tools_fixture.h"

namespace {

class CheckTest : public ToolsTest {};

// Offsets to aim damage at, from vektool dump of the library.
struct Layout {
  std::vector<DumpedRecord> records;
  uint64_t fileSize = 0;

  const DumpedRecord* first(const std::string& kind, const std::function<bool(const DumpedRecord&)>& ok) const {
    for (const DumpedRecord& r : records)
      if (r.kind == kind && ok(r)) return &r;
    return nullptr;
  }
  // Start of the record after r (or the file's end): a payload ends there.
  uint64_t endOf(const DumpedRecord& r) const {
    for (const DumpedRecord& n : records)
      if (n.offset > r.offset) return n.offset;
    return fileSize;
  }
};

TEST_F(CheckTest, CleanLibrariesPass) {
  if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  for (const std::string& lib : {exampleLibrary(), historyLibrary()}) {
    ToolRun r = vektool("check " + shellQuote(lib));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no problems"), std::string::npos) << r.out;
  }
}

TEST_F(CheckTest, EachKindOfDamageIsFound) {
  if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  const std::string lib = historyLibrary();
  const std::vector<uint8_t> good = fileBytes(lib);
  Layout layout{dumpRecords(vektool("dump " + shellQuote(lib), true).out), good.size()};
  ASSERT_GT(layout.records.size(), 10u);

  const DumpedRecord* chained = layout.first("layer", [](const DumpedRecord& r) { return r.fields.at("next") != 0; });
  const DumpedRecord* branch = layout.first(
      "block", [](const DumpedRecord& r) { return r.fields.at("higher") != 0 && r.fields.at("lower") == 0; });
  const DumpedRecord* big = layout.first("block", [](const DumpedRecord& r) { return r.name == "BIG"; });
  ASSERT_TRUE(chained && branch && big);
  const uint64_t bigPayload = layout.endOf(*big) - static_cast<uint64_t>(big->fields.at("payload"));

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string expect;  // in the report, with the offset in front
  };
  auto u32At = [](std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Field positions in a record of format 40: type, counted name, then the links.
  auto blockLinks = [](const DumpedRecord& r) { return r.offset + 2 + r.name.size() + 1; };
  auto nextLink = [](const DumpedRecord& r) { return r.offset + 2 + r.name.size(); };
  const Case cases[] = {
      {"a flipped bit in a directory letter", [](auto& b) { b[34 + 5 * 4] ^= 0x02; },
       "54 directory entry D: holds the letter 'F'"},
      {"flipped bits in a directory head", [](auto& b) { b[34 + 5 * 0 + 1] ^= 0x21; }, "directory entry B"},
      {"a chain link that points forward",
       [&](auto& b) { u32At(b, nextLink(*chained), static_cast<uint32_t>(chained->offset + 1000)); },
       std::to_string(chained->offset) + " layer \"" + chained->name + "\": next link"},
      {"a tree link on the wrong side",
       [&](auto& b) {
         u32At(b, blockLinks(*branch) + 4, static_cast<uint32_t>(branch->fields.at("higher")));
         u32At(b, blockLinks(*branch), 0);
       },
       "out of order in the block tree"},
      {"a truncated payload", [&](auto& b) { b.resize(bigPayload + 100); }, "runs past the end of the file"},
      {"a chunk whose coded length passes its plain length", [&](auto& b) { b[bigPayload] = 1, b[bigPayload + 1] = 0; },
       std::to_string(bigPayload) + " block \"BIG\": payload chunk 0: coded length"},
      {"a chunk that decompresses to the wrong size", [&](auto& b) { b[bigPayload] ^= 0x80; },
       "block \"BIG\": payload chunk 0: decompresses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    const std::string damaged = dir_ + "/DAMAGED.VEK";
    writeBytes(damaged, bytes);
    ToolRun r = vektool("check " + shellQuote(damaged));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    EXPECT_EQ(fileBytes(damaged), bytes) << "check never writes";
  }
}

// A block body the codec cannot decode, committed through the product's
// own path so that every link and chunk around it is sound.
TEST_F(CheckTest, ABodyThatDoesNotDecode) {
  const std::string lib = dir_ + "/BADBODY.VEK";
  const std::string lisp = "(veknewlib \"" + lib + "\")";
  vekmar(std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf", {lisp});
  ASSERT_EQ(vektool("check " + shellQuote(lib)).status, 0);
  // Append a block record by hand whose stream is garbage: a stored chunk
  // of bytes that no entity stream begins with.
  std::vector<uint8_t> b = fileBytes(lib);
  const uint32_t at = static_cast<uint32_t>(b.size());
  const std::string body = "\x01\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xfd";
  b.push_back(9);
  b.push_back(3);
  b.insert(b.end(), {'B', 'A', 'D'});
  b.push_back(0);                                               // attributes
  for (int i = 0; i < 6; ++i) b.insert(b.end(), {0, 0, 0, 0});  // links, index, dependencies, prototype
  const uint32_t payload = 4 + static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(payload >> (8 * i)));
  b.insert(b.end(), {static_cast<uint8_t>(body.size()), 0, static_cast<uint8_t>(body.size()), 0});
  b.insert(b.end(), body.begin(), body.end());
  for (int entry : {0, 5})
    for (int i = 0; i < 4; ++i) b[34 + 5 * entry + 1 + i] = static_cast<uint8_t>(at >> (8 * i));
  writeBytes(lib, b);
  ToolRun r = vektool("check " + shellQuote(lib));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(" block \"BAD\": its stream does not decode"), std::string::npos) << r.out;
}

TEST_F(CheckTest, WhatIsNoLibraryAtAll) {
  writeBytes(dir_ + "/TEXT.VEK", {'h', 'e', 'l', 'l', 'o'});
  writeBytes(dir_ + "/SHORT.VEK", {'V', 'E', 'K', '4', '0', 'V'});
  writeBytes(dir_ + "/NEWER.VEK", {'V', 'E', 'K', '5', '0'});
  for (const char* f : {"TEXT.VEK", "SHORT.VEK", "NEWER.VEK", "MISSING.VEK"}) {
    ToolRun r = vektool("check " + shellQuote(dir_ + "/" + f));
    EXPECT_EQ(r.status, 2) << f << ": " << r.out;
  }
  EXPECT_EQ(vektool("check").status, 2);
  EXPECT_EQ(vektool("check --help").status, 0);
}

}  // namespace
