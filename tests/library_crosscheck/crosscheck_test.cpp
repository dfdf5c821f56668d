// Cross-check of written libraries: blocks of real drawings are written with
// vekwblock through the console, then read back by an independent reader
// (vek_reader.py, written from the file layout alone) that checks the block
// tree, the index and table chains, the dependency records and the payload
// framing. Here the chunks are decompressed, the dependency records compared
// with what the drawing says each block needs, the decoded entities with the
// drawing's definitions and the reader's names with vektool's listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compress/cx.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kScripts = std::string(VEK_SOURCE_DIR) + "/tests/library_crosscheck";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

// What the reader found in one library (its --facts output).
struct Block {
  uint32_t offset = 0;
  std::string name;
  int attributes = 0;
  bool reachable = false;
  long passwordHash = -1;
  uint32_t dependencies = 0;
  uint32_t prototype = 0;
  struct Chunk {
    uint32_t offset, plain, coded;
  };
  std::vector<Chunk> chunks;
};

struct Facts {
  int status = -1;
  std::string raw;
  std::map<std::string, int> settings;
  std::vector<Block> blocks;                           // block index order, newest first
  std::map<std::string, std::set<std::string>> needs;  // newest record of a name
  std::vector<std::string> listed, errors;
  std::vector<std::string> tableEntries;  // "layer ...", "linetype ...", "style ..." lines
  int dependencyRecords = 0;

  const Block* newest(const std::string& name) const {
    for (const Block& b : blocks)
      if (b.name == name) return &b;
    return nullptr;
  }
  std::vector<const Block*> all(const std::string& name) const {
    std::vector<const Block*> out;
    for (const Block& b : blocks)
      if (b.name == name) out.push_back(&b);
    return out;
  }
};

Facts readFacts(const std::string& lib) {
  Facts f;
  ToolRun r = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "/vek_reader.py") + " --facts " +
                         shellQuote(lib));
  f.status = r.status;
  f.raw = r.out;
  // What the independent reader finds sound, vektool check must pass too.
  if (r.status == 0) {
    ToolRun check = runCommand(std::string(VEK_VEKTOOL) + " check " + shellQuote(lib));
    EXPECT_EQ(check.status, 0) << check.out;
  }
  for (const std::string& l : lines(r.out)) {
    std::istringstream in(l);
    std::string key;
    in >> key;
    if (key == "setting") {
      std::string n;
      int v;
      in >> n >> v;
      f.settings[n] = v;
    } else if (key == "block") {
      Block b;
      int reach;
      in >> b.offset >> b.name >> b.attributes >> reach >> b.passwordHash >> b.dependencies >> b.prototype;
      b.reachable = reach != 0;
      f.blocks.push_back(b);
    } else if (key == "chunk") {
      uint32_t owner;
      Block::Chunk c{};
      in >> owner >> c.offset >> c.plain >> c.coded;
      for (Block& b : f.blocks)
        if (b.offset == owner) b.chunks.push_back(c);
    } else if (key == "needs") {
      std::string n, t, dn;
      in >> n >> t >> dn;
      f.needs[n].insert(t + " " + dn);
    } else if (key == "listed") {
      std::string n;
      in >> n;
      f.listed.push_back(n);
    } else if (key == "dependency_records") {
      in >> f.dependencyRecords;
    } else if (key == "layer" || key == "linetype" || key == "style") {
      f.tableEntries.push_back(l);
    } else if (key == "error") {
      f.errors.push_back(l);
    }
  }
  return f;
}

class LibraryCrosscheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(VEK_PYTHON, X_OK) != 0) GTEST_SKIP() << VEK_PYTHON << " is missing";
    if (runCommand(std::string(VEK_PYTHON) + " -c 'import ezdxf'").status != 0) GTEST_SKIP() << "ezdxf is missing";
    ASSERT_TRUE(temp_.made());
    dir_ = temp_.str();
    ToolRun made =
        runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "/drawings.py") + " make " + shellQuote(dir_));
    ASSERT_EQ(made.status, 0) << made.out;
    std::istringstream pair(made.out);
    pair >> sameHashA_ >> sameHashB_;
  }

  // Runs the console on a drawing with the given LISP expressions.
  std::string vekmar(const std::string& drawing, const std::vector<std::string>& exprs) {
    std::string cmd = std::string(VEK_VEKMAR);
    for (const std::string& e : exprs) cmd += " -e " + shellQuote(e);
    cmd += " " + shellQuote(drawing);
    return runCommand("cd " + shellQuote(dir_) + " && " + cmd).out;
  }
  std::string lisp(const std::string& s) { return "\"" + s + "\""; }
  std::string libPath(const std::string& base) { return dir_ + "/" + base; }

  // Every chunk that is not stored plain must decode to exactly its plainLength.
  void expectChunksDecode(const std::string& lib, const Facts& f) {
    std::ifstream in(lib, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint16_t> work(kCxMinDecompressWork / 2 + 50);
    for (const Block& b : f.blocks) {
      for (const Block::Chunk& c : b.chunks) {
        ASSERT_LE(size_t(c.offset) + c.coded, file.size()) << b.name;
        if (c.coded == c.plain) continue;
        std::vector<uint8_t> out(c.plain + kCxOutSlack);
        int32_t r = cxDecompress(out.data(), uint16_t(out.size()), file.data() + c.offset, uint16_t(c.coded),
                                 work.data(), kCxMinDecompressWork);
        EXPECT_EQ(r, int32_t(c.plain)) << b.name << " chunk at " << c.offset;
      }
    }
  }

  // The dependency record of each named head equals what the drawing says it needs.
  void expectNeeds(const std::string& drawing, const Facts& f, const std::vector<std::string>& heads) {
    for (const std::string& h : heads) {
      ToolRun r = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "/drawings.py") + " needs " +
                             shellQuote(drawing) + " " + shellQuote(h));
      ASSERT_EQ(r.status, 0) << r.out;
      std::set<std::string> want;
      for (const std::string& l : lines(r.out)) want.insert(l);
      std::set<std::string> got;
      if (auto it = f.needs.find(h); it != f.needs.end()) got = it->second;
      EXPECT_EQ(got, want) << "dependencies of " << h;
      const Block* b = f.newest(h);
      ASSERT_NE(b, nullptr) << h;
      EXPECT_EQ(b->dependencies == 0, want.empty()) << h;
    }
  }

  // vektool's decoding of each block matches the drawing's definition.
  void expectDecodedMatches(const std::string& lib, const std::string& drawing, const std::string& block, int realLen,
                            int quant, const std::string& password = "") {
    std::string catFile = dir_ + "/cat_" + block + ".txt";
    std::string env = password.empty() ? "" : "VEKTOOL_PASSWORD=" + shellQuote(password) + " ";
    ToolRun cat = runCommand(env + std::string(VEK_VEKTOOL) + " cat " + shellQuote(lib) + " " + shellQuote(block) +
                             " > " + shellQuote(catFile));
    ASSERT_EQ(cat.status, 0) << cat.out;
    ToolRun cmp = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "/drawings.py") + " compare " +
                             shellQuote(drawing) + " " + shellQuote(catFile) + " " + std::to_string(realLen) + " " +
                             std::to_string(quant));
    EXPECT_EQ(cmp.status, 0) << block << ":\n" << cmp.out;
  }

  // Every stored layer, linetype and style carries the drawing's values.
  void expectTablesMatch(const std::string& drawing, const Facts& f) {
    ToolRun r = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kScripts + "/drawings.py") + " tables " +
                           shellQuote(drawing));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> want = lines(r.out);
    for (const std::string& e : f.tableEntries)
      EXPECT_NE(std::find(want.begin(), want.end(), e), want.end()) << "stored " << e << "\ndrawing:\n" << r.out;
  }

  std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
  }

  void expectListingAgrees(const std::string& lib, const Facts& f) {
    ToolRun list = runCommand(std::string(VEK_VEKTOOL) + " list " + shellQuote(lib));
    ASSERT_EQ(list.status, 0) << list.out;
    std::vector<std::string> got = lines(list.out);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, f.listed);
  }

  TempFolder temp_{"vek_lcheck_"};
  std::string dir_, sameHashA_, sameHashB_;
};

uint16_t nameHash(const std::string& s) {
  uint16_t h = 0xACAD;
  for (char c : s) {
    h ^= uint16_t(int16_t(static_cast<signed char>(c)));
    h = uint16_t((h << 1) | (h >> 15));
  }
  return h;
}

TEST_F(LibraryCrosscheck, EveryBlockOfTheExampleDrawing) {
  std::string drawing = std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf";
  ToolRun names = runCommand(std::string(VEK_PYTHON) + " -c " +
                             shellQuote("import ezdxf,sys\nfor b in ezdxf.readfile(sys.argv[1]).blocks:\n"
                                        " n=b.name\n if not n.startswith('*'): print(n.upper())") +
                             " " + shellQuote(drawing));
  ASSERT_EQ(names.status, 0) << names.out;
  std::vector<std::string> blocks = lines(names.out);
  ASSERT_GE(blocks.size(), 5u);
  std::string lib = libPath("SYMBOLS");
  std::vector<std::string> exprs = {"(veknewlib " + lisp(lib) + ")"};
  for (const std::string& b : blocks) exprs.push_back("(vekwblock " + lisp(lib) + " " + lisp(b) + ")");
  std::string out = vekmar(drawing, exprs);
  for (const std::string& b : blocks) EXPECT_NE(out.find(b + " added to"), std::string::npos) << out;

  Facts f = readFacts(lib + ".VEK");
  ASSERT_EQ(f.status, 0) << f.raw;
  for (const std::string& b : blocks) {
    const Block* r = f.newest(b);
    ASSERT_NE(r, nullptr) << b;
    EXPECT_TRUE(r->reachable) << b;
    EXPECT_EQ(r->attributes, 0) << b;
  }
  // Blocks written as nested blocks of an earlier head are written again as
  // heads of their own: each name then has exactly one live record.
  for (const Block& r : f.blocks) {
    if (&r != f.newest(r.name)) {
      EXPECT_EQ(r.attributes & 2, 2) << r.name << " at " << r.offset;
    }
  }
  expectNeeds(drawing, f, blocks);
  expectChunksDecode(lib + ".VEK", f);
  expectTablesMatch(drawing, f);
  for (const std::string& b : blocks) expectDecodedMatches(lib + ".VEK", drawing, b, 4, -1);
  expectListingAgrees(lib + ".VEK", f);
}

TEST_F(LibraryCrosscheck, NestedRewrittenDeletedAndProtectedBlocks) {
  std::string drawing = dir_ + "/nested.dxf";
  std::string lib = libPath("NEST");
  auto wb = [&](const std::string& b) { return "(vekwblock " + lisp(lib) + " " + lisp(b) + ")"; };
  std::string out =
      vekmar(drawing, {"(veknewlib " + lisp(lib) + ")", wb("OUTER"), wb("TWIN1"), wb("TWIN2"), wb("SOLO"), wb("BIG"),
                       wb(sameHashA_), wb(sameHashB_), wb("INNER"), wb("OUTER"), "(vekdel " + lisp(lib) + " \"twin2\")",
                       "(vekpswd \"secret\")", wb("SOLO"), "(vekpswd)", wb(sameHashB_), wb(sameHashA_),
                       "(vekdel " + lisp(lib) + " \"TWIN1\")", wb("TWIN1")});
  ASSERT_NE(out.find("TWIN1 added to"), std::string::npos) << out;
  Facts f = readFacts(lib + ".VEK");
  ASSERT_EQ(f.status, 0) << f.raw;

  // Written twice: two records in the index, only the newer one in the tree.
  // Replacing works at the root (OUTER), deeper down (INNER), on both ends of
  // a same-hash chain and for a block deleted before.
  for (const std::string& twice : {std::string("OUTER"), std::string("INNER"), std::string("SOLO"), sameHashA_,
                                   sameHashB_, std::string("TWIN1")}) {
    std::vector<const Block*> recs = f.all(twice);
    ASSERT_EQ(recs.size(), 2u) << twice;
    EXPECT_TRUE(recs[0]->reachable) << twice;
    EXPECT_FALSE(recs[1]->reachable) << twice;
    EXPECT_EQ(recs[1]->attributes & 2, 2) << twice;
  }
  // Nested blocks go in with the head's commit and carry its dependency record;
  // the second OUTER finds them stored and writes only itself.
  ASSERT_EQ(f.all("MIDDLE").size(), 1u);
  EXPECT_EQ(f.newest("MIDDLE")->dependencies, f.all("OUTER")[1]->dependencies);
  EXPECT_EQ(f.newest("OUTER")->dependencies, f.all("OUTER")[1]->dependencies) << "identical set is shared";
  EXPECT_EQ(f.newest("TWIN1")->dependencies, f.newest("TWIN2")->dependencies);
  EXPECT_EQ(f.newest("TWIN1")->attributes, 0);
  EXPECT_EQ(f.newest(sameHashA_)->dependencies, f.newest(sameHashB_)->dependencies);
  // The deleted block keeps its place in the tree but is not listed.
  const Block* twin2 = f.newest("TWIN2");
  EXPECT_EQ(twin2->attributes, 2);
  EXPECT_TRUE(twin2->reachable);
  EXPECT_EQ(std::count(f.listed.begin(), f.listed.end(), "TWIN2"), 0);
  // Same hash: both reachable.
  EXPECT_TRUE(f.newest(sameHashA_)->reachable);
  EXPECT_TRUE(f.newest(sameHashB_)->reachable);
  // Protected: attributes bit 0 and the hash of the password text.
  const Block* solo = f.newest("SOLO");
  EXPECT_EQ(solo->attributes, 1);
  EXPECT_EQ(solo->passwordHash, nameHash("secret"));
  EXPECT_EQ(f.all("SOLO")[1]->passwordHash, -1);
  // The large block spans several chunks, at least one of them compressed.
  const Block* big = f.newest("BIG");
  ASSERT_GE(big->chunks.size(), 2u);
  EXPECT_EQ(big->chunks[0].plain, 48000u);
  EXPECT_LT(big->chunks[0].coded, big->chunks[0].plain);

  expectNeeds(drawing, f, {"OUTER", "TWIN1", "TWIN2", "SOLO", "BIG", sameHashA_, sameHashB_, "INNER"});
  expectChunksDecode(lib + ".VEK", f);
  expectTablesMatch(drawing, f);
  for (const char* b : {"OUTER", "MIDDLE", "INNER", "TWIN1", "BIG"})
    expectDecodedMatches(lib + ".VEK", drawing, b, 4, -1);
  expectDecodedMatches(lib + ".VEK", drawing, "SOLO", 4, -1, "secret");
  expectListingAgrees(lib + ".VEK", f);
}

TEST_F(LibraryCrosscheck, SettingsOfNewLibraries) {
  struct Case {
    const char* vekset;
    std::map<std::string, int> settings;
    int realLen, quant;
  };
  const Case cases[] = {
      {"(vekset 0 -1 1 4 225)", {{"RBUF", 225}, {"C", 0}, {"L", 0}}, 4, -1},
      {"(vekset 1 -1 2 4 50)", {{"RBUF", 50}, {"C", 1}, {"R", 2}, {"L", 0}}, 4, -1},
      {"(vekset 1 -1 3 8 100)", {{"RBUF", 100}, {"C", 1}, {"R", 3}, {"L", 0}}, 8, -1},
      {"(vekset 1 4 1 4 10)", {{"RBUF", 10}, {"C", 1}, {"FR", 4}, {"L", 0}}, 4, 4},
  };
  std::string drawing = dir_ + "/small.dxf";
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vekset);
    std::string lib = libPath("SET" + std::to_string(i++));
    std::string out =
        vekmar(drawing, {c.vekset, "(veknewlib " + lisp(lib) + ")", "(vekwblock " + lisp(lib) + " \"NODE\")",
                         "(vekwblock " + lisp(lib) + " \"LEAF\")"});
    ASSERT_NE(out.find("LEAF added to"), std::string::npos) << out;
    Facts f = readFacts(lib + ".VEK");
    ASSERT_EQ(f.status, 0) << f.raw;
    EXPECT_EQ(f.settings, c.settings);
    expectNeeds(drawing, f, {"NODE", "LEAF"});
    expectChunksDecode(lib + ".VEK", f);
    expectTablesMatch(drawing, f);
    expectDecodedMatches(lib + ".VEK", drawing, "NODE", c.realLen, c.quant);
    expectListingAgrees(lib + ".VEK", f);
  }
}

TEST_F(LibraryCrosscheck, BlocksCodedAgainstAPrototype) {
  std::string drawing = dir_ + "/nested.dxf";
  std::string lib = libPath("PROTO");
  auto wb = [&](const std::string& b) { return "(vekwblock " + lisp(lib) + " " + lisp(b) + ")"; };
  std::string out = vekmar(drawing, {"(veknewlib " + lisp(lib) + ")", wb("INNER"),
                                     "(vekproto " + lisp(lib) + " \"INNER\")", wb("TWIN1"), wb("BIG")});
  ASSERT_NE(out.find("BIG added to"), std::string::npos) << out;
  Facts f = readFacts(lib + ".VEK");
  ASSERT_EQ(f.status, 0) << f.raw;
  const Block* inner = f.newest("INNER");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->prototype, 0u);
  EXPECT_EQ(f.newest("TWIN1")->prototype, inner->offset);
  EXPECT_EQ(f.newest("BIG")->prototype, inner->offset);
  expectNeeds(drawing, f, {"INNER", "TWIN1", "BIG"});
  expectChunksDecode(lib + ".VEK", f);
  for (const char* b : {"TWIN1", "BIG"}) expectDecodedMatches(lib + ".VEK", drawing, b, 4, -1);
}

TEST_F(LibraryCrosscheck, NamesWithHighBytesFindTheirPlaceInTheTree) {
  const std::vector<std::string> names = {"A", "CAF\u00c9", "\u00c9TAGE", "Z", "M\u00dcLLER", "\u00c0\u00c9\u00ce"};
  std::string lib = libPath("HIGH");
  std::vector<std::string> exprs = {"(veknewlib " + lisp(lib) + ")"};
  for (const std::string& n : names) exprs.push_back("(vekwblock " + lisp(lib) + " " + lisp(n) + ")");
  std::string out = vekmar(dir_ + "/high.dxf", exprs);
  Facts f = readFacts(lib + ".VEK");
  ASSERT_EQ(f.status, 0) << f.raw << out;
  ASSERT_EQ(f.blocks.size(), names.size()) << out;
  for (const Block& b : f.blocks) EXPECT_TRUE(b.reachable) << b.name;
  expectListingAgrees(lib + ".VEK", f);
}

// The reader must notice damage, or its silence above proves nothing.
TEST_F(LibraryCrosscheck, FailedWriteAndDamagedLibraries) {
  std::string drawing = dir_ + "/small.dxf";
  std::string lib = libPath("GOOD");
  vekmar(drawing, {"(veknewlib " + lisp(lib) + ")", "(vekwblock " + lisp(lib) + " \"NODE\")"});
  Facts good = readFacts(lib + ".VEK");
  ASSERT_EQ(good.status, 0) << good.raw;
  // A write that fails appends nothing to the library.
  const std::vector<char> before = fileBytes(lib + ".VEK");
  vekmar(drawing, {"(vekwblock " + lisp(lib) + " \"NO-SUCH-BLOCK\")"});
  EXPECT_EQ(fileBytes(lib + ".VEK"), before);
  const Block* node = good.newest("NODE");
  const Block* leaf = good.newest("LEAF");
  ASSERT_TRUE(node && leaf);
  ASSERT_EQ(node->chunks.size(), 1u);
  ASSERT_NE(node->dependencies, 0u);
  // NODE is the tree's root; its nameLength + name put the links after it.
  const uint32_t nodeLinks = node->offset + 1 + 1 + 4 + 1;
  struct Damage {
    const char* what;
    uint32_t at;
    std::vector<uint8_t> bytes;
  };
  const uint32_t payloadLength = node->chunks[0].offset - 8;
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const std::vector<char>& bytes = before;
  const uint32_t payloadValue = uint8_t(bytes[payloadLength]) | uint8_t(bytes[payloadLength + 1]) << 8;
  const std::vector<Damage> damages = {
      {"tree link moved to the other side", nodeLinks, {}},
      {"index link pointing at its own record", nodeLinks + 12, le32(node->offset)},
      {"payloadLength one too long", payloadLength, le32(payloadValue + 1)},
      // type, count, nextLink, then the first entry's DJ type and name length
      {"dependency entry naming a record the library lacks", node->dependencies + 9, {'#'}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<char> copy = bytes;
    for (size_t k = 0; k < d.bytes.size(); ++k) copy[d.at + k] = char(d.bytes[k]);
    if (d.bytes.empty()) {
      // Move the root's child from the side it belongs on to the other one.
      for (int k = 0; k < 4; ++k) copy[nodeLinks + 4 + k] = bytes[nodeLinks + k];
      for (int k = 0; k < 4; ++k) copy[nodeLinks + k] = bytes[nodeLinks + 4 + k];
    }
    std::string damaged = dir_ + "/damaged.VEK";
    std::ofstream(damaged, std::ios::binary).write(copy.data(), std::streamsize(copy.size()));
    Facts f = readFacts(damaged);
    EXPECT_EQ(f.status, 1) << f.raw;
    EXPECT_FALSE(f.errors.empty());
  }
}

}  // namespace
