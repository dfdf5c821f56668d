// vekwblock end to end: the drawing's blocks written into a library and read
// back by vektool (structure, listing, decoded entities).
#include <regex>

#include "library/file_layout.h"
#include "shell/prototype.h"
#include "shell/services.h"

#include "tests/writer/writer_fixture.h"

namespace {

// Library settings: COMPTYPE QUANT DXFBUF REALLEN REALCOUNT, and how close a
// decoded real must come to the drawing's.
struct Settings {
  const char* name;
  int quant, dxfBuf, realLen;
  double tolerance;
};

class WriterSettingsTest : public WriterTest, public ::testing::WithParamInterface<Settings> {};

TEST_P(WriterSettingsTest, NestedBlocksDecodeToTheDrawing) {
  const Settings& p = GetParam();
  Args settings(acutBuildList(RTSHORT, 1, RTSHORT, p.quant, RTSHORT, p.dxfBuf, RTSHORT, p.realLen, RTSHORT, 225, 0));
  call("vekset", settings);
  ASSERT_EQ(newLibrary(lib), str(lib));
  takeOutput();
  // The argument comes back as passed, not upper-cased.
  ASSERT_EQ(writeBlock("Door"), "\"Door\"") << takeOutput();
  EXPECT_EQ(
      takeOutput(), "DOOR added to " + [&] {
        std::string u = lib;
        upperCaseName(u);
        return u;
      }() + ".");

  Stored s = cat("DOOR");
  ASSERT_EQ(s.blocks.size(), 3u);  // DOOR, FRAME (nested), LEAF (nested twice, stored once)
  expectBlocksMatch(s, p.tolerance);
  EXPECT_NE(s.headers["DOOR"].find("flags 2 base (1 2 0)"), std::string::npos) << s.headers["DOOR"];
  EXPECT_NE(s.headers["FRAME"].find("base (0.5 0.25 0)"), std::string::npos) << s.headers["FRAME"];

  // Layers with their linetypes, the text style, both applications.
  std::string tables;
  for (const std::string& t : s.tables) tables += t + "\n";
  EXPECT_NE(tables.find("LAYER \"WALLS\" colour 3 flags 0 linetype \"DASHED\""), std::string::npos) << tables;
  EXPECT_NE(tables.find("LAYER \"GLASS\" colour 5 flags 0 linetype \"DASHDOT\""), std::string::npos) << tables;
  EXPECT_TRUE(std::regex_search(tables, std::regex("LTYPE \"DASHED\" dashes 2 \\(1.27 -0.254\\)"))) << tables;
  EXPECT_TRUE(std::regex_search(tables, std::regex("LTYPE \"DASHDOT\" dashes 4 \\("))) << tables;
  EXPECT_NE(tables.find("STYLE \"ROMANS\" height 0 width 1 oblique 0 generation 0 flags 0 font \"romans.shx\""),
            std::string::npos)
      << tables;
  EXPECT_NE(tables.find("APPID \"APP1\""), std::string::npos);
  EXPECT_NE(tables.find("APPID \"APP2\""), std::string::npos);

  // veklist and vektool list answer the same names.
  const std::string path = libFile();
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"DOOR\" \"FRAME\" \"LEAF\")");
  EXPECT_EQ(vektool("list " + path), "DOOR\nFRAME\nLEAF\n");
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "layer"}), "(\"GLASS\" \"WALLS\")");
  EXPECT_EQ(vektool("list " + path + " layer"), "GLASS\nWALLS\n");
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "LTYPE", "dash*"}), "(\"DASHDOT\" \"DASHED\")");
  EXPECT_EQ(vektool("list " + path + " LTYPE dash*"), "DASHDOT\nDASHED\n");
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "Style"}), "(\"ROMANS\")");
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "BLOCK", "?RAME"}), "(\"FRAME\")");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "leaf"}), "\"LEAF\"");
}

INSTANTIATE_TEST_SUITE_P(Settings, WriterSettingsTest,
                         ::testing::Values(Settings{"Dxfbuf1", -1, 1, 8, 0.0}, Settings{"Dxfbuf2", -1, 2, 8, 0.0},
                                           Settings{"Dxfbuf3", -1, 3, 8, 0.0}, Settings{"Reallen4", -1, 3, 4, 1e-6},
                                           Settings{"FixedPoint", 4, 2, 8, 1.0 / 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriterTest, StructureOfTheFile) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"") << takeOutput();
  std::string d = dump();
  // One dependency record lists everything but the head: 2 blocks, 2 layers,
  // 2 linetypes, 1 style, 2 applications.
  EXPECT_EQ(countOf(d, "dependencies(17) count=9"), 1u) << d;
  EXPECT_EQ(countOf(d, " block(9) "), 3u) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("chain I: \\d+ \\d+ \\d+\n"))) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("chain L: \\d+ \\d+\n"))) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("chain T: \\d+ \\d+\n"))) << d;

  // FRAME written on its own needs only what the library already holds: its
  // block record is written again (the head always is) and shares nothing
  // new but its own dependency record.
  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"") << takeOutput();
  d = dump();
  EXPECT_EQ(countOf(d, " block(9) "), 4u) << d;
  EXPECT_EQ(countOf(d, " layer(5) "), 2u) << d;
  EXPECT_EQ(countOf(d, " linetype(4) "), 2u) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("\"FRAME\" attributes=2"))) << d;  // the older FRAME

  // Writing DOOR again replaces it, and shares its identical dependency record.
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"") << takeOutput();
  d = dump();
  EXPECT_EQ(countOf(d, "dependencies(17) count=9"), 1u) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("\"DOOR\" attributes=2"))) << d;
  EXPECT_TRUE(std::regex_search(d, std::regex("chain I: \\d+ \\d+ \\d+ \\d+ \\d+\n"))) << d;
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"DOOR\" \"FRAME\" \"LEAF\")");
  Stored s = cat("DOOR");
  expectBlocksMatch(s, 0.0);
}

TEST_F(WriterTest, StoreAsNameAndDelete) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "leaf", "Leaf2"}), "\"leaf\"") << takeOutput();
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"LEAF2\")");
  EXPECT_EQ(cat("LEAF2").blocks.size(), 1u);

  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"");
  EXPECT_EQ(callStrings("vekdel", {lib.c_str(), "door"}), "\"DOOR\"");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "DOOR"}), "nil");
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"FRAME\" \"LEAF\" \"LEAF2\")");
  EXPECT_EQ(vektool("list " + libFile()), "FRAME\nLEAF\nLEAF2\n");
  EXPECT_EQ(callStrings("vekdel", {lib.c_str(), "NOSUCH"}), "nil");

  // A drawing's items "_DWE"/"_DWG" are found by its plain name, and deleted
  // together with it; a deleted plain name hides them.
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "PLAN_DWG"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "PLAN_DWE"}), "\"LEAF\"");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "plan"}), "\"PLAN\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "PLAN"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekdel", {lib.c_str(), "PLAN"}), "\"PLAN\"");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "plan"}), "nil");
  EXPECT_EQ(countOf(dump(), "\"PLAN_DW"), 2u);
  EXPECT_TRUE(std::regex_search(dump(), std::regex("\"PLAN_DWG\" attributes=2")));
  EXPECT_TRUE(std::regex_search(dump(), std::regex("\"PLAN_DWE\" attributes=2")));
  // Deleted, but still written again under its name.
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "DOOR"}), "\"DOOR\"");
}

TEST_F(WriterTest, ProtectedBlocks) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(callStrings("vekpswd", {"secret"}), "\"secret\"");
  ASSERT_EQ(writeBlock("LEAF"), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekpswd", {""}), "nil");
  takeOutput();

  // Without the password the block is not there for find or for cat...
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "LEAF"}), "nil");
  EXPECT_NE(takeOutput().find("Password invalid for LEAF."), std::string::npos);
  int status = 0;
  EXPECT_TRUE(cat("LEAF", &status).blocks.empty());
  EXPECT_NE(status, 0);
  EXPECT_EQ(cat("LEAF", &status, "VEKTOOL_PASSWORD=secret ").blocks.size(), 1u);
  EXPECT_EQ(status, 0);
  // ...and is never replaced: the library stays as it was.
  const std::string before = fileBytes(libFile());
  EXPECT_EQ(writeBlock("LEAF"), "nil");
  EXPECT_NE(takeOutput().find("Error: writing LEAF to "), std::string::npos);
  EXPECT_EQ(fileBytes(libFile()), before);

  // A protected nested block counts as present: FRAME is stored, the
  // protected LEAF keeps its record.
  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"") << takeOutput();
  const std::string d = dump();
  EXPECT_EQ(countOf(d, "\"LEAF\" attributes=1"), 1u) << d;
  EXPECT_EQ(countOf(d, "\"LEAF\" attributes="), 1u) << d;
  // The stored hash opens the block to any text of the same hash: a dump
  // shows it only when asked to.
  EXPECT_EQ(countOf(d, " password "), 1u) << d;
  EXPECT_EQ(countOf(d, "password="), 0u) << d;
  char hash[24];
  std::snprintf(hash, sizeof hash, " password=0x%04X ", nameHash("secret"));
  EXPECT_EQ(countOf(vektool("dump --show-hash " + libFile()), hash), 1u);
  EXPECT_EQ(vektool("dump --show-hash"), "");

  // With the password it is replaced.
  ASSERT_EQ(callStrings("vekpswd", {"secret"}), "\"secret\"");
  ASSERT_EQ(writeBlock("LEAF"), "\"LEAF\"") << takeOutput();
  EXPECT_EQ(countOf(dump(), "\"LEAF\" attributes=3"), 1u);
  // A listing is not subject to the password.
  ASSERT_EQ(callStrings("vekpswd", {}), "nil");
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"FRAME\" \"LEAF\")");
}

TEST_F(WriterTest, WritingAgainstAPrototype) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("LEAF"), "\"LEAF\"");
  EXPECT_EQ(callStrings("vekproto", {lib.c_str()}), "error: Invalid Arguments: LIB PROTO expected.");
  EXPECT_EQ(callStrings("vekproto", {lib.c_str(), "nosuch"}), "nil");
  EXPECT_NE(takeOutput().find("\nBlock NOSUCH not found, prototype not set."), std::string::npos);
  ASSERT_EQ(callStrings("vekproto", {lib.c_str(), "leaf"}), "\"leaf\"");
  const std::string leafOffset = std::to_string(gShell.protoOffset);
  // The prototype's stream lives in a private file, not one named after the drawing.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".sp$") << entry.path();

  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"") << takeOutput();
  std::string d = dump();
  EXPECT_TRUE(std::regex_search(d, std::regex("\"FRAME\" attributes=0 .* prototype=" + leafOffset + " "))) << d;
  Stored s = cat("FRAME");
  expectBlocksMatch(s, 0.0);
  EXPECT_EQ(callStrings("vekproto", {lib.c_str(), "FRAME"}), "nil");
  EXPECT_NE(takeOutput().find("\nERROR: FRAME uses a prototype and cannot be set as one itself."), std::string::npos);
  EXPECT_EQ(callStrings("vekproto", {}), "nil");

  // Another library than the prototype's: warned once, prototype inactive.
  const std::string other = dir + "other";
  ASSERT_EQ(newLibrary(other), str(other));  // (a new library clears the prototype)
  ASSERT_EQ(writeBlock("FRAME", other), "\"FRAME\"");
  ASSERT_EQ(callStrings("vekproto", {lib.c_str(), "LEAF"}), "\"LEAF\"");
  takeOutput();
  ASSERT_EQ(writeBlock("LEAF", other), "\"LEAF\"");
  EXPECT_EQ(countOf(takeOutput(), "\nWARNING: Different library selected, prototype cleared."), 1u);
  ASSERT_EQ(writeBlock("FRAME", lib), "\"FRAME\"");
  EXPECT_EQ(countOf(takeOutput(), "WARNING"), 0u);
  EXPECT_EQ(gShell.protoOffset, 0u);

  // The same library text now naming a file where the prototype's record is
  // not (OTHER holds FRAME's records where LEAF stands in SYM): warned and
  // cleared, the block is written without a prototype.
  ASSERT_EQ(callStrings("vekproto", {lib.c_str(), "LEAF"}), "\"LEAF\"");
  std::filesystem::copy_file(dir + "OTHER.VEK", libFile(), std::filesystem::copy_options::overwrite_existing);
  takeOutput();
  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"") << takeOutput();
  EXPECT_EQ(countOf(takeOutput(), "\nWARNING: Different library selected, prototype cleared."), 1u);
  d = dump();
  EXPECT_TRUE(std::regex_search(d, std::regex("\"FRAME\" attributes=0 .* prototype=0 "))) << d;
  expectBlocksMatch(cat("FRAME"), 0.0);
}

TEST_F(WriterTest, SetPrototypeAndFailedCopies) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("LEAF"), "\"LEAF\"");
  std::string name = lib;
  upperCaseName(name);
  EXPECT_EQ(setPrototype(name.c_str(), "NOSUCH"), -1);
  EXPECT_EQ(setPrototype(name.c_str(), "LEAF"), 1);
  const uint32_t offset = gShell.protoOffset;
  EXPECT_NE(offset, 0u);
  FILE* file = gShell.protoFile;
  EXPECT_EQ(setPrototype(name.c_str(), "LEAF"), 1);  // already set: nothing changes
  EXPECT_EQ(gShell.protoFile, file);
  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"");
  EXPECT_EQ(setPrototype(name.c_str(), "FRAME"), -2);
  EXPECT_EQ(gShell.protoOffset, 0u);
  EXPECT_EQ(setPrototype(name.c_str(), "LEAF"), 1);
  EXPECT_EQ(setPrototype(name.c_str(), nullptr), 1);
  EXPECT_EQ(gShell.protoOffset, 0u);
  EXPECT_EQ(gShell.protoFile, nullptr);

  // A prototype whose stored stream cannot be expanded is not set: LEAF's
  // first chunk claims more plain bytes than a chunk can hold.
  std::string bytes = fileBytes(libFile());
  const size_t chunk = offset + 2 + 4 + 1 + 5 * 4 + 4 + 4;  // header, links, prototype, payload length
  ASSERT_EQ(bytes.substr(offset + 2, 4), "LEAF");
  bytes[chunk] = '\xff';
  bytes[chunk + 1] = '\xff';
  std::ofstream(libFile(), std::ios::binary) << bytes;
  EXPECT_EQ(callStrings("vekproto", {lib.c_str(), "LEAF"}), "nil");
  EXPECT_EQ(gShell.protoOffset, 0u);
  EXPECT_EQ(gShell.protoFile, nullptr);
  EXPECT_EQ(setPrototype(name.c_str(), "LEAF"), 0);
  EXPECT_EQ(gShell.protoOffset, 0u);
}

TEST_F(WriterTest, SelectionsStoredAsBlocks) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  auto select = [](std::initializer_list<std::pair<int, const char*>> groups, ads_name ss) {
    resbuf* filter = nullptr;
    resbuf** tail = &filter;
    for (auto [code, value] : groups) {
      resbuf* rb = acutNewRb(code);
      if (code == 67) {
        rb->resval.rint = static_cast<short>(std::atoi(value));
      } else {
        rb->resval.rstring = acad__strdup(value);
      }
      *tail = rb;
      tail = &rb->rbnext;
    }
    const int rc = acedSSGet("X", nullptr, nullptr, filter, ss);
    acutRelRb(filter);
    return rc;
  };
  auto writeSelection = [&](const char* name, const ads_name ss, double x, double y) {
    ads_point p = {x, y, 0};
    resbuf* args = acutBuildList(RTSTR, lib.c_str(), RTSTR, name, RTPOINT, p, RTPICKS, ss, 0);
    Args owned(args);
    return call("vekwblock", owned);
  };

  ads_name model, paper, attdef;
  ASSERT_EQ(select({{0, "LINE,INSERT"}, {67, "0"}}, model), RTNORM);
  ASSERT_EQ(select({{67, "1"}}, paper), RTNORM);
  ASSERT_EQ(select({{0, "ATTDEF"}}, attdef), RTNORM);

  ASSERT_EQ(writeSelection("MODEL", model, 1, 2), "\"MODEL\"") << takeOutput();
  Stored s = cat("MODEL");
  // Flags 0 without an ATTDEF; the point given is the base point; the insert
  // brings its attribute and closing SEQEND and the whole DOOR tree along.
  EXPECT_NE(s.headers["MODEL"].find("flags 0 base (1 2 0)"), std::string::npos) << s.headers["MODEL"];
  ASSERT_EQ(s.blocks["MODEL"].size(), 5u);
  EXPECT_EQ(entityType(s.blocks["MODEL"][0]), "INSERT");
  EXPECT_EQ(entityType(s.blocks["MODEL"][1]), "ATTRIB");
  EXPECT_EQ(entityType(s.blocks["MODEL"][2]), "SEQEND");
  EXPECT_EQ(entityType(s.blocks["MODEL"][3]), "LINE");
  EXPECT_EQ(s.blocks.size(), 4u);

  ASSERT_EQ(writeSelection("TAGS", attdef, 0, 0), "\"TAGS\"") << takeOutput();
  EXPECT_NE(cat("TAGS").headers["TAGS"].find("flags 2 "), std::string::npos);

  // From paper space into a symbol library: stored without the paper-space
  // group, so that defining the block brings the line back.
  ASSERT_EQ(writeSelection("PAPER", paper, 0, 0), "\"PAPER\"") << takeOutput();
  s = cat("PAPER");
  ASSERT_EQ(s.blocks["PAPER"].size(), 2u);
  for (const Group& g : s.blocks["PAPER"][0]) EXPECT_NE(g.code, 67);
  EXPECT_NE(std::find(s.tables.begin(), s.tables.end(), "LAYER \"GLASS\" colour 5 flags 0 linetype \"DASHDOT\""),
            s.tables.end());

  // Under a rotated user coordinate system the point is converted and a
  // warning given; a later call under the world system gives none.
  session_->drawing()->variables()["UCSXDIR"] = cad::Point3{0, 1, 0};
  session_->drawing()->variables()["UCSYDIR"] = cad::Point3{-1, 0, 0};
  takeOutput();
  ASSERT_EQ(writeSelection("TURNED", attdef, 1, 0), "\"TURNED\"");
  EXPECT_NE(takeOutput().find("\nWARNING: UCS should be set to world."), std::string::npos);
  EXPECT_NE(cat("TURNED").headers["TURNED"].find("base (0 1 0)"), std::string::npos);
  session_->drawing()->variables()["UCSXDIR"] = cad::Point3{1, 0, 0};
  session_->drawing()->variables()["UCSYDIR"] = cad::Point3{0, 1, 0};
  ASSERT_EQ(writeSelection("TURNED", attdef, 1, 0), "\"TURNED\"");
  EXPECT_EQ(takeOutput().find("WARNING"), std::string::npos);
}

TEST_F(WriterTest, ArgumentsAndFailures) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  const std::string libArgs = "error: Invalid Arguments: LIB BLOCK [IP SS] expected.";
  ads_point p = {0, 0, 0};
  struct Case {
    const char* what;
    resbuf* args;
    std::string answer;
  } cases[] = {
      {"none", nullptr, "error: Invalid Arguments: STR STR SS expected."},
      {"library only", acutBuildList(RTSTR, lib.c_str(), 0), libArgs},
      {"not a string", acutBuildList(RTSTR, lib.c_str(), RTSHORT, 3, 0), libArgs},
      {"point last", acutBuildList(RTSTR, lib.c_str(), RTSTR, "DOOR", RTPOINT, p, 0), libArgs},
      {"name then more", acutBuildList(RTSTR, lib.c_str(), RTSTR, "DOOR", RTSTR, "X", RTSTR, "Y", 0), libArgs},
      {"fifth", acutBuildList(RTSTR, lib.c_str(), RTSTR, "DOOR", RTNIL, RTNIL, RTNIL, 0), libArgs},
      {"nil nil writes the block", acutBuildList(RTSTR, lib.c_str(), RTSTR, "LEAF", RTNIL, RTNIL, 0), "\"LEAF\""},
  };
  for (Case& c : cases) {
    Args owned(c.args);
    EXPECT_EQ(call("vekwblock", owned), c.answer) << c.what;
  }
  EXPECT_EQ(callStrings("veklist", {}), "nil");
  EXPECT_NE(takeOutput().find("\nUnrecognized type: ."), std::string::npos);
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "BLOCKS"}), "nil");
  EXPECT_NE(takeOutput().find("\nUnrecognized type: BLOCKS."), std::string::npos);
  EXPECT_EQ(callStrings("veklist", {lib.c_str(), "BLOCK", "*", "more"}),
            "error: Invalid Arguments: LIB \"BLOCK\"/\"LAYER\"/\"LTYPE\"/\"STYLE\" [wildcard] expected.");
  EXPECT_EQ(callStrings("vekdel", {lib.c_str()}), "error: Invalid Arguments: LIB BLOCK expected.");

  // A block the drawing does not have: nothing is stored.
  const std::string before = fileBytes(libFile());
  takeOutput();
  EXPECT_EQ(writeBlock("NOSUCH"), "nil");
  EXPECT_NE(takeOutput().find("\nBlock definition for NOSUCH not found."), std::string::npos);
  EXPECT_EQ(fileBytes(libFile()), before);
  // A library that is not there or cannot be written.
  EXPECT_EQ(writeBlock("LEAF", dir + "missing").rfind("error", 0), 0u);
  std::filesystem::permissions(libFile(), std::filesystem::perms::owner_read);
  if (std::FILE* probe = std::fopen(libFile().c_str(), "r+b")) {
    std::fclose(probe);  // running with privileges that ignore permissions
  } else {
    EXPECT_TRUE(writeBlock("FRAME").rfind("error", 0) == 0);
    EXPECT_EQ(fileBytes(libFile()), before);
  }
  std::filesystem::permissions(libFile(), std::filesystem::perms::owner_all);
  // FRAME stored as LEAF inserts itself in the library: reported, still written.
  takeOutput();
  EXPECT_EQ(callStrings("vekwblock", {lib.c_str(), "FRAME", "LEAF"}), "\"FRAME\"");
  EXPECT_NE(takeOutput().find("\nError: attempting to create a self referencing block."), std::string::npos);
  // With CMDECHO 0 a write prints nothing and still answers the name.
  resbuf zero{};
  zero.restype = RTSHORT;
  zero.resval.rint = 0;
  acedSetVar("CMDECHO", &zero);
  takeOutput();
  EXPECT_EQ(writeBlock("FRAME"), "\"FRAME\"");
  EXPECT_EQ(takeOutput(), "");
}

// An anonymous block travels under its name, an underscore and the drawing's
// instance tag, so that blocks of different drawings never meet in a library.
TEST_F(WriterTest, AnonymousBlocks) {
  openDrawing("anon.dxf");
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("DIMS"), "\"DIMS\"") << takeOutput();
  const std::string tagged = "*D1_" + gShell.instanceTag;
  Stored s = cat("DIMS");
  ASSERT_EQ(s.blocks["DIMS"].size(), 2u);
  const Entity& dim = s.blocks["DIMS"][0];
  const auto name = std::find_if(dim.begin(), dim.end(), [](const Group& g) { return g.code == 2; });
  ASSERT_NE(name, dim.end());
  EXPECT_EQ(name->text, tagged);
  ASSERT_EQ(s.blocks.count(tagged), 1u) << dump();
  const std::vector<Entity> original = drawingBlock("*D1");
  ASSERT_EQ(s.blocks[tagged].size(), original.size() + 1);
  for (size_t i = 0; i < original.size(); ++i) EXPECT_EQ(compareEntity(s.blocks[tagged][i], original[i], 1e-6), "");
  // Listings leave anonymous blocks out.
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"DIMS\" \"_ARCHTICK\")");
}

// A shape names no shape file, so every shape file of the drawing travels
// with it, as a style record with the fixed values of a shape file.
TEST_F(WriterTest, ShapeFilesTravelWithShapes) {
  openDrawing("shape.dxf");
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("SHP"), "\"SHP\"") << takeOutput();
  const Stored s = cat("SHP");
  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_EQ(
      s.tables[0],
      "STYLE \"*LTYPESHP.SHX\" height 0 width 1 oblique 0 generation 0 flags 65 font \"LTYPESHP.SHX\" bigfont \"\"");
  expectBlocksMatch(s, 0.0);
}

TEST_F(WriterTest, IncompleteTableEntries) {
  openDrawing("odd.dxf");
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("ODD"), "\"ODD\"") << takeOutput();
  const Stored s = cat("ODD");
  std::string tables;
  for (const std::string& t : s.tables) tables += t + "\n";
  // The dash count is what was stored, not what group 73 claimed; missing
  // groups take the drawing defaults.
  EXPECT_NE(tables.find("LTYPE \"TWODASH\" dashes 4 (0.5 -0.25 0.25 -0.25)"), std::string::npos) << tables;
  EXPECT_NE(tables.find("LAYER \"BARE\" colour 7 flags 0 linetype \"CONTINUOUS\""), std::string::npos) << tables;
  EXPECT_NE(tables.find("STYLE \"NOFONT\" height 0 width 1 oblique 0 generation 0 flags 0 font \"txt\" bigfont \"\""),
            std::string::npos)
      << tables;

  // An entity on a layer the table does not hold: the host makes such a
  // layer when it reads the file, so it is taken out of the table here.
  // The write then fails, naming it.
  cad::Drawing& d = *session_->drawing();
  const cad::ObjectId ghost = d.tableEntry("LAYER", "GHOST");
  ASSERT_NE(ghost, 0u) << "made when the drawing was read";
  d.object(ghost)->erased = true;
  d.reindexTables();
  const std::string before = fileBytes(libFile());
  takeOutput();
  EXPECT_EQ(writeBlock("GHOSTLY"), "nil");
  EXPECT_NE(takeOutput().find("\nERROR: GHOST not found in table LAYER of the drawing."), std::string::npos);
  EXPECT_EQ(fileBytes(libFile()), before);
}

TEST_F(WriterTest, UserBreakAndProgress) {
  openDrawing("big.dxf");
  ASSERT_EQ(newLibrary(lib), str(lib));
  const std::string before = fileBytes(libFile());
  cad::Session::requestBreak();
  EXPECT_EQ(writeBlock("BIG"), "nil");
  EXPECT_EQ(fileBytes(libFile()), before);
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "nil");
  EXPECT_EQ(gShell.itemList, nullptr) << "a cancelled write keeps no records";

  // A selection of 250 entities shows its progress every 100 entities.
  ads_name all;
  ASSERT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, all), RTNORM);
  int32_t n = 0;
  ASSERT_EQ(acedSSLength(all, &n), RTNORM);
  ASSERT_EQ(n, 250);
  ads_point origin = {0, 0, 0};
  Args args(acutBuildList(RTSTR, lib.c_str(), RTSTR, "ALL", RTPOINT, origin, RTPICKS, all, 0));
  takeOutput();
  EXPECT_EQ(call("vekwblock", args), "\"ALL\"");
  const std::string out = takeOutput();
  EXPECT_NE(out.find("\n\rCompressing 250 entities: 0%  \rCompressing 250 entities: 40%  "
                     "\rCompressing 250 entities: 80%  "),
            std::string::npos)
      << out;
  EXPECT_EQ(countOf(out, "\rCompressing "), 3u) << out;
  EXPECT_EQ(cat("ALL").blocks["ALL"].size(), 251u);
}

// What the writer stores, the definer can define: entities that lack the
// name the definer looks up are refused while writing, naming the entity,
// and nothing of the failed write is kept, in the file or in memory.
TEST_F(WriterTest, EntitiesTheDefinerWouldRefuseAreNotStored) {
  openDrawing("unnamed.dxf");
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("ZZLEAF"), "\"ZZLEAF\"");
  // Each block's message, in two parts: the second follows the first.
  struct Case {
    const char* block;
    const char* first;
    const char* then;
  } cases[] = {
      {"NOINS", "\nERROR: INSERT (handle ", " in block NOINS names no block (group 2): "},
      {"NODIM", "\nERROR: DIMENSION (handle ", " in block NODIM names no block (group 2): "},
      {"NOSHAPE", "\nERROR: SHAPE (handle ", " in block NOSHAPE names no shape (group 2): "},
      // A style name that begins with "*" would be stored as a shape file the
      // definer then cannot load.
      {"STARSTYLE", "\nERROR: *ZZSTAR not found in table STYLE of the drawing.", ""},
      {"OPENPOLY", "\nUnexpected entity.\nERROR: LINE (handle ", " after POLYLINE (handle "},
      // The definer refuses to send such a file name to the XREF command.
      {"XREFHOLDER", "\nERROR: Xref XR of drawing \"part,1.dxf\" could not be attached again.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string before = fileBytes(libFile());
    takeOutput();
    EXPECT_EQ(writeBlock(c.block), "nil");
    const std::string out = takeOutput();
    const size_t at = out.find(c.first);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find(c.then, at), std::string::npos) << out;
    EXPECT_EQ(out.find("added"), std::string::npos) << out;
    EXPECT_EQ(fileBytes(libFile()), before);
    EXPECT_EQ(gShell.itemList, nullptr) << "a failed write keeps no records";
    EXPECT_EQ(gLibrary.libraryFile, nullptr) << "nor its library";
  }
  EXPECT_EQ(callStrings("veklist", {lib.c_str()}), "(\"ZZLEAF\")");
  // The same entities with their names are written and defined again.
  ASSERT_EQ(writeBlock("NAMED"), "\"NAMED\"") << takeOutput();
  EXPECT_EQ(callStrings("vekdef", {lib.c_str(), "NAMED", "NAMED"}), "\"NAMED\"") << takeOutput();
}

// A deleted block keeps its record, but is no longer defined from the
// library, neither a block nor a stored drawing's items.
TEST_F(WriterTest, DeletedBlocksAreNotDefined) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "PLAN_DWG"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "PLAN_DWE"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekdef", {lib.c_str(), "DOOR", "DOOR"}), "\"DOOR\"") << takeOutput();
  ASSERT_EQ(callStrings("vekdel", {lib.c_str(), "DOOR"}), "\"DOOR\"");
  ASSERT_EQ(callStrings("vekdel", {lib.c_str(), "PLAN"}), "\"PLAN\"");
  std::string library = lib;
  upperCaseName(library);
  for (const char* name : {"DOOR", "PLAN"}) {
    SCOPED_TRACE(name);
    takeOutput();
    EXPECT_EQ(callStrings("vekdef", {lib.c_str(), name, name}), "nil");
    const std::string out = takeOutput();
    EXPECT_NE(out.find(std::string("\nBlock ") + name + " is deleted in library " + library + "."), std::string::npos)
        << out;
    EXPECT_EQ(gShell.itemList, nullptr);
  }
  EXPECT_EQ(callStrings("vekdef", {lib.c_str(), "DOOR2", "DOOR"}), "nil") << "also under another name";
  // What vekfind shows is what vekdef defines: a deleted "_DWE" item beside
  // a live block counts as gone, a deleted block hides a live "_DWE" item.
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "FRAME", "ONE"}), "\"FRAME\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "ONE_DWE"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "FRAME", "TWO"}), "\"FRAME\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "TWO_DWE"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekdel", {lib.c_str(), "ONE"}), "\"ONE\"");
  ASSERT_EQ(callStrings("vekdel", {lib.c_str(), "TWO"}), "\"TWO\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "LEAF", "ONE_DWE"}), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekwblock", {lib.c_str(), "FRAME", "TWO"}), "\"FRAME\"");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "ONE"}), "nil");
  EXPECT_EQ(callStrings("vekdef", {lib.c_str(), "ONE", "ONE"}), "nil");
  EXPECT_EQ(callStrings("vekfind", {lib.c_str(), "TWO"}), "\"TWO\"");
  takeOutput();
  ASSERT_EQ(callStrings("vekdef", {lib.c_str(), "TWO", "TWO"}), "\"TWO\"") << takeOutput();
  EXPECT_EQ(drawingBlock("TWO").size(), drawingBlock("FRAME").size()) << "TWO is FRAME, not the deleted LEAF";
  EXPECT_EQ(countOf(dump(), "\"DOOR\" attributes=2"), 1u) << "the record stays in the file";
  // Written again, it is defined again.
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"");
  EXPECT_EQ(callStrings("vekdef", {lib.c_str(), "DOOR2", "DOOR"}), "\"DOOR2\"") << takeOutput();
}

// The prototype's stream lives in a private file: a file of the user's that
// bears the name the drawing gives a prototype file is never touched, not
// even when the plug-in unloads.
TEST_F(WriterTest, UnloadingLeavesTheUsersFilesAlone) {
  const std::string userFile = dir + "door.sp$";
  std::ofstream(userFile, std::ios::binary) << "the user's";
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("LEAF"), "\"LEAF\"");
  ASSERT_EQ(callStrings("vekproto", {lib.c_str(), "LEAF"}), "\"LEAF\"");
  ASSERT_EQ(writeBlock("FRAME"), "\"FRAME\"") << takeOutput();
  session_->unloadPlugin();
  EXPECT_EQ(fileBytes(userFile), "the user's");
}

// A write that runs out of room part-way (the process may not grow files
// beyond a limit) leaves every earlier block listed and decoded as before.
TEST_F(WriterTest, FailedWriteLeavesTheLibraryAsItWas) {
  ASSERT_EQ(newLibrary(lib), str(lib));
  ASSERT_EQ(writeBlock("DOOR"), "\"DOOR\"");
  openDrawing("big.dxf");
  ASSERT_EQ(writeBlock("BIG"), "\"BIG\"");
  closeLibrary(1);
  const std::string before = fileBytes(libFile());
  const std::string catBefore = vektool("cat " + libFile() + " DOOR");
  ASSERT_FALSE(catBefore.empty());
  // BIG2 is as large as BIG: the limit leaves room for its body in the work
  // file, but not for its record at the end of the library.
  const uintmax_t blocks = before.size() / 512 + 8;
  const std::string command = "cd " + dir + " && trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; " +
                              VEK_VEKMAR + " big.dxf -e '(vekwblock \"" + lib + "\" \"BIG2\")'";
  const std::string out = runCommand(command).out;
  EXPECT_EQ(out.find("BIG2 added"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: writing BIG2 to "), std::string::npos) << out;
  const std::string after = fileBytes(libFile());
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_EQ(vektool("list " + libFile()), "BIG\nDOOR\nFRAME\nLEAF\n");
  EXPECT_EQ(vektool("cat " + libFile() + " DOOR"), catBefore);
  int status = 0;
  vektool("cat " + libFile() + " BIG2", &status);
  EXPECT_NE(status, 0);
  // Without the limit the same write succeeds.
  EXPECT_NE(runCommand("cd " + dir + " && " + VEK_VEKMAR + " big.dxf -e '(vekwblock \"" + lib + "\" \"BIG2\")'")
                .out.find("BIG2 added"),
            std::string::npos);
  EXPECT_EQ(vektool("list " + libFile()), "BIG\nBIG2\nDOOR\nFRAME\nLEAF\n");
}

}  // namespace
