// The definer against the host's own commands: drawing files defined as
// blocks (vekdwgdef over DXF files), xrefs attached from a drawing file.
#include <fstream>
#include "cad/drawing/current.h"
#include "codec/codec.h"
#include "definer_fixture.h"
#include "library/directory.h"
#include "library/records.h"
#include "transfer/definer.h"
#include "transfer/viewport_restore.h"

namespace definer_test {
namespace {

// Takes drawings through the definer end to end with realCommands() true: tests write DXF files or
// a record body, call a vek function, defineRecord or restoreViewport, and read the outcome back
// from the current drawing. drawingFile gives each file one LINE whose length marks it, and
// lineEnd reads that length out of a block to tell which file it came from. gLibrary and gShell
// are shared by the whole process, so the tests that fill the work file or item list by hand also
// release them. The parameterised suite carries a foreign drawing through a library into a new
// drawing and leaves the verdict to a Python script.
class HostCommands : public DefinerTest {
 protected:
  bool realCommands() const override { return true; }

  // A drawing file holding one LINE from (0,0) to (length,0).
  static void drawingFile(const std::string& path, double length) {
    cad::Drawing d;
    d.appendEntity(d.modelSpace(), {cad::Group::text(0, "LINE"), cad::Group::text(8, "0"),
                                    cad::Group::point(10, 0, 0, 0), cad::Group::point(11, length, 0, 0)});
    d.writeDxf(path);
  }
  // Gives the x of the first group 11 in the block, cut to an integer, so lengths must be whole
  // numbers: 3.0 reads "3". A block without a group 11 gives "none", which fails a comparison
  // readably.
  static std::string lineEnd(const std::string& block) {
    for (const Entity& e : blockEntities(block))
      for (const Item& it : e)
        if (it.code == 11) return std::to_string(static_cast<int>(it.num[0]));
    return "none";
  }
};

TEST_F(HostCommands, VekdwgdefDefinesABlockFromEveryDxfFile) {
  fs::create_directories("symbols");
  drawingFile("symbols/door.dxf", 3);
  drawingFile("symbols/Window.DXF", 5);
  // The pattern's extension is in small letters and must still take Window.DXF, hence a count of
  // 2.
  EXPECT_EQ(call("vekdwgdef", {"symbols/*.dxf"}), "2") << takeOutput();
  EXPECT_EQ(lineEnd("DOOR"), "3");
  EXPECT_EQ(lineEnd("WINDOW"), "5");
  // Defined again from changed files: the blocks follow the files.
  drawingFile("symbols/door.dxf", 4);
  EXPECT_EQ(call("vekdwgdef", {"symbols/door.dxf"}), "1") << takeOutput();
  EXPECT_EQ(lineEnd("DOOR"), "4");
  // Only the definitions: nothing was inserted into the drawing.
  ads_name last;
  // acdbEntLast has nothing to return while the drawing holds no main entity, so any result but
  // RTNORM means no INSERT was left behind.
  EXPECT_NE(acdbEntLast(last), RTNORM);
}

TEST_F(HostCommands, XrefLeavesOnlyItsDefinitionAndTheUsersEntities) {
  drawingFile("sub.dxf", 2);
  gLibrary.workFile = std::tmpfile();
  // Four bytes go in first, so the body starts at offset 4 and not at 0.
  std::fputs("work", gLibrary.workFile);
  const double base[3] = {0, 0, 0};
  // Taken before the header is written, because the record's offset must point at the start of its
  // body.
  const long at = std::ftell(gLibrary.workFile);
  writeBlockHeader(kDjBlock, 4, base, "elsewhere/sub.dxf");
  LibRecord* r = addRecord(&gShell.itemList, kDjBlock, "SUB", nullptr);
  // Stands in for the dependency collector during encoding only: it reports success and adds
  // nothing to the list. The saved collector is back in place before defineRecord runs.
  int (*none)(LibRecord**, LibRecord*, const resbuf*) = [](LibRecord**, LibRecord*, const resbuf*) { return 1; };
  const DependencyCollector saved = gCollectDependencies;
  gCollectDependencies = none;
  encodeEntity(r, chain({{0, std::string("ENDBLK")}}));
  gCollectDependencies = saved;
  resetCodec();
  r->offset = static_cast<int32_t>(at);

  make({{0, std::string("CIRCLE")}, {10, P{0, 0, 0}}, {40, 1.0}});  // the user's last entity
  EXPECT_EQ(defineRecord(r, nullptr), 1) << takeOutput();
  const auto block = tableEntry("BLOCK", "SUB");
  ASSERT_TRUE(block);
  // Group 1 of the block entry holds the xref's path. The stored folder "elsewhere" is not created
  // here, so only the file name is checked.
  std::string path;
  for (const Item& it : *block)
    if (it.code == 1) path = it.text;
  EXPECT_NE(path.find("sub.dxf"), std::string::npos);
  int circles = 0, inserts = 0;
  ads_name e;
  // Walks the whole drawing, with e as both the entity just read and the place for the next.
  // Attaching an xref inserts a reference; the count of INSERTs shows it was erased, and the count
  // of CIRCLEs that the user's entity was not erased in its stead.
  for (int rc = acdbEntNext(nullptr, e); rc == RTNORM; rc = acdbEntNext(e, e)) {
    Chain data(acdbEntGet(e));
    const std::string text = show(entityOf(data));
    circles += text.find("(0 \"CIRCLE\")") != std::string::npos;
    inserts += text.find("(0 \"INSERT\")") != std::string::npos;
  }
  EXPECT_EQ(circles, 1);
  EXPECT_EQ(inserts, 0);
  freeRecords(&gShell.itemList);
  std::fclose(gLibrary.workFile);
  // Cleared because the global would otherwise keep pointing at a closed stream.
  gLibrary.workFile = nullptr;
}

}  // namespace
}  // namespace definer_test

namespace definer_test {
namespace {

// A whole drawing stored in a library as item "HOUSE_DWG" (the host's own
// drawing file) is defined as block HOUSE through a private temporary
// drawing that the host's INSERT reads; nothing is left behind.
TEST_F(HostCommands, StoredDrawingIsDefinedThroughAPrivateTemporaryDrawing) {
  const PrivateTemp temp(folder_ / "tmp");
  drawingFile("house.dxf", 7);
  ASSERT_EQ(createLibrary("PLAN", 1), 1) << takeOutput();
  ASSERT_EQ(openLibrary("PLAN", 0), 1) << takeOutput();
  {
    // The file's bytes are copied into the work file unchanged, in binary mode, to be the body of
    // the item committed below.
    std::ifstream in("house.dxf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::fwrite(bytes.data(), 1, bytes.size(), gLibrary.workFile);
  }
  // Emptied first, so that HOUSE_DWG is the only record committed.
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, "HOUSE_DWG", nullptr);
  ASSERT_EQ(commitRecords(&gShell.itemList, 1), 1) << takeOutput();
  // Closed before vekdef runs, which is given the library by name.
  ASSERT_EQ(closeLibrary(0), 1);
  freeRecords(&gShell.itemList);

  // Counts the files whose names begin with "vekmardw"; rfind with position 0 can match only at
  // the start. The count is compared before and after the call, so files already there do no harm.
  auto leftovers = [&] {
    int n = 0;
    for (const auto& f : fs::directory_iterator(temp.dir()))
      n += f.path().filename().string().rfind("vekmardw", 0) == 0;
    return n;
  };
  const int before = leftovers();
  // The item is asked for as HOUSE although it is stored as HOUSE_DWG.
  EXPECT_EQ(call("vekdef", {"PLAN", "HOUSE"}), "\"HOUSE\"") << takeOutput();
  EXPECT_EQ(lineEnd("HOUSE"), "7");
  EXPECT_EQ(leftovers(), before);
  EXPECT_FALSE(fs::exists("$EKMAR.DWG"));
  // With three arguments the second is the new block's name and the third the stored item, so
  // VILLA gets HOUSE's line of length 7.
  EXPECT_EQ(call("vekdef", {"PLAN", "VILLA", "HOUSE"}), "\"VILLA\"") << takeOutput();
  EXPECT_EQ(lineEnd("VILLA"), "7");
}

}  // namespace
}  // namespace definer_test

namespace definer_test {
namespace {

// Drawings written by another program: their blocks, and their model space
// stored as a block from a selection, go into a library and into a new
// drawing, whose saved file ezdxf compares with the original.
struct Foreign {
  const char* release;
  // Copied into gShell.newLibrary before the library is made. In the list below realLen 4 goes
  // with tolerance 1e-6, and 8 with 1e-12 unless quantOn is set, which needs 0.004.
  int realLen, quantOn, dxfBuf;
  // Kept as text because it is pasted unchanged into the compare script's command line.
  const char* tolerance;
  // The drawing's DOOR is written first and made the prototype of the rest.
  bool prototype = false;
};
class ForeignDrawings : public HostCommands, public ::testing::WithParamInterface<Foreign> {};

TEST_P(ForeignDrawings, ComeBackAsTheyWereThroughEzdxf) {
  const std::string source = VEK_SOURCE_DIR;
  const std::string a = (folder_ / "a.dxf").string(), b = (folder_ / "b.dxf").string();
  std::ofstream(folder_ / "romans.shx") << "font\n";
  const std::string make = std::string(VEK_PYTHON) + " " + source + "/tests/cad_drawing/ezdxf_make.py " +
                           GetParam().release + " " + a + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  session_->openDrawing(a);
  // The settings must be in place before veknewlib, which creates the library.
  gShell.newLibrary.realLen = static_cast<int16_t>(GetParam().realLen);
  gShell.newLibrary.quantOn = static_cast<int16_t>(GetParam().quantOn);
  gShell.newLibrary.quant = 8;
  gShell.newLibrary.dxfBuf = static_cast<int16_t>(GetParam().dxfBuf);
  ASSERT_EQ(call("veknewlib", {"FOREIGN"}), "\"FOREIGN\"") << takeOutput();
  if (GetParam().prototype) {
    ASSERT_EQ(call("vekwblock", {"FOREIGN", "DOOR"}), "\"DOOR\"") << takeOutput();
    ASSERT_EQ(call("vekproto", {"FOREIGN", "DOOR"}), "\"DOOR\"") << takeOutput();
  }
  ASSERT_EQ(call("vekwblock", {"FOREIGN", "NEST"}), "\"NEST\"") << takeOutput();
  // Model space as a block.
  Chain filter(chain({{67, 0}}));
  ads_name set;
  // "X" searches the whole drawing and the filter on group 67 = 0 keeps only model space entities.
  ASSERT_EQ(acedSSGet("X", nullptr, nullptr, filter, set), RTNORM);
  Chain args(chain({{RTSTR, std::string("FOREIGN")}, {RTSTR, std::string("ALL")}, {RT3DPOINT, P{0, 0, 0}}}));
  resbuf* pick = acutNewRb(RTPICKS);
  pick->rbnext = nullptr;
  pick->resval.rlname[0] = set[0];
  pick->resval.rlname[1] = set[1];
  // The arguments so far are library, name and base point. The third node's link is set here,
  // which makes the selection set the fourth argument.
  args.rb->rbnext->rbnext->rbnext = pick;
  ASSERT_EQ(callWith("vekwblock", args), "\"ALL\"") << takeOutput();
  // Freed only after the call, since the argument node holds no more than the set's name.
  acedSSFree(set);
  if (GetParam().prototype) {
    EXPECT_NE(gShell.protoOffset, 0u);
    ASSERT_EQ(call("vekproto", {}), "nil");
  }

  // Starts from an empty drawing, so whatever reaches b.dxf must have come out of the library.
  newDrawing();
  EXPECT_EQ(call("vekdef", {"FOREIGN", "NEST"}), "\"NEST\"") << takeOutput();
  EXPECT_EQ(call("vekdef", {"FOREIGN", "ALL"}), "\"ALL\"") << takeOutput();
  takeOutput();
  cad::currentDrawing().writeDxf(b);
  // '*Model_Space:ALL' pairs the original's model space with block ALL of the new file; the quotes
  // keep the shell from expanding the star. DOOR is compared although no vekdef call names it, so
  // it has to arrive along with NEST or ALL.
  const std::string compare = std::string(VEK_PYTHON) + " " + source + "/tests/definer/compare_blocks.py " + a + " " +
                              b + " 1," + GetParam().tolerance + " NEST DOOR '*Model_Space:ALL' > " +
                              (folder_ / "compare.txt").string() + " 2>&1";
  const int rc = std::system(compare.c_str());
  std::ifstream in(folder_ / "compare.txt");
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(rc, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Settings, ForeignDrawings,
                         ::testing::Values(Foreign{"R12", 8, 0, 3, "1e-12"}, Foreign{"R2000", 8, 0, 1, "1e-12"},
                                           Foreign{"R2000", 4, 0, 2, "1e-6"}, Foreign{"R2000", 8, 1, 3, "0.004"},
                                           Foreign{"R2018", 8, 0, 3, "1e-12"}, Foreign{"R2018", 8, 0, 3, "1e-12", true},
                                           Foreign{"R2000", 4, 0, 1, "1e-6", true}),
                         [](const auto& info) {
                           const Foreign& f = info.param;
                           // GoogleTest wants unique names of letters, digits and underscores.
                           // {"R2000", 8, 1, 3} becomes R2000_reals8_fixed_dxfbuf3; the suffix
                           // _prototype separates the two R2018 cases, which are otherwise equal.
                           return std::string(f.release) + "_reals" + std::to_string(f.realLen) +
                                  (f.quantOn ? "_fixed" : "") + "_dxfbuf" + std::to_string(f.dxfBuf) +
                                  (f.prototype ? "_prototype" : "");
                         });

}  // namespace
}  // namespace definer_test

namespace definer_test {
namespace {

// A VIEWPORT of a stored drawing with the host's viewport extended data.
Items viewport(int id, double cx, double cy, double w, double h, int gridMode, const std::vector<std::string>& frozen) {
  // Group -3 opens the extended data and 1001 names its application. Many values after MVIEW share
  // the codes 1040 and 1070, so only their position tells them apart: keep both order and number.
  Items v{{0, std::string("VIEWPORT")},
          {8, std::string("0")},
          {67, 1},
          {10, P{cx, cy, 0}},
          {40, w},
          {41, h},
          {69, id},
          {-3, 0},
          {1001, std::string("ACAD")},
          {1000, std::string("MVIEW")},
          {1002, std::string("{")},
          {1070, 16},
          {1010, P{0, 0, 0}},
          {1010, P{0, 0, 1}},
          {1040, 0.0},
          {1040, 9.0},
          {1040, 5.0},
          {1040, 4.0},
          {1040, 50.0},
          {1040, 0.0},
          {1040, 0.0},
          {1070, 0},
          {1070, 100},
          {1070, 1},
          {1070, 1},
          {1070, 0},
          {1070, gridMode},
          {1070, 0},
          {1070, 0},
          {1040, 0.0},
          {1040, 0.0},
          {1040, 0.0},
          {1040, 0.5},
          {1040, 0.5},
          {1040, 2.0},
          {1040, 2.0},
          {1070, 0},
          {1002, std::string("{")}};
  // Frozen layers go inside the inner pair of braces. The first closing brace ends that list,
  // which may be empty, and the second ends the MVIEW data.
  for (const std::string& layer : frozen) v.push_back({1003, layer});
  v.push_back({1002, std::string("}")});
  v.push_back({1002, std::string("}")});
  return v;
}

TEST_F(HostCommands, ViewportsOfAStoredDrawingAreRestored) {
  make({{0, std::string("LINE")}, {10, P{0, 0, 0}}, {11, P{10, 8, 0}}});
  // Starts with tiled model space, so that restoring viewport 1 has to switch both gShell.tileMode
  // and the system variable to 0.
  gShell.tileMode = 1;
  Chain paper(chain(viewport(1, 6, 4.5, 12, 9, 0, {})));
  EXPECT_EQ(restoreViewport(paper), 1) << takeOutput();
  EXPECT_EQ(gShell.tileMode, 0);
  EXPECT_EQ(getShort("TILEMODE"), 0);
  Chain floating(chain(viewport(2, 3, 3, 4, 3, 1, {"0"})));
  EXPECT_EQ(restoreViewport(floating), 1) << takeOutput();
  ads_name last;
  ASSERT_EQ(acdbEntLast(last), RTNORM);
  Chain data(acdbEntGet(last));
  const std::string made = show(entityOf(data));
  EXPECT_NE(made.find("(0 \"VIEWPORT\")"), std::string::npos) << made;
  EXPECT_NE(made.find("(10 3 3 0)"), std::string::npos) << made;
  EXPECT_EQ(getShort("EXPERT"), 0);

  // Without its extended data a viewport cannot be restored.
  Chain bare(chain({{0, std::string("VIEWPORT")}, {10, P{0, 0, 0}}, {40, 1.0}, {41, 1.0}, {69, 3}}));
  // Drops earlier output, so the message found below can only come from this call.
  takeOutput();
  EXPECT_EQ(restoreViewport(bare), 0);
  EXPECT_NE(takeOutput().find("Extended entity data missing on VIEWPORT entity."), std::string::npos);
}

}  // namespace
}  // namespace definer_test
