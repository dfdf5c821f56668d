// defineRecord on hand-made record bodies: the words sent for table
// records, the checks on what comes back, and the block branch's
// adaptations and failures. The system variables the frame sets are as
// before after every call.
#include <cstdio>
#include <fstream>

#include "cad/drawing/current.h"
#include "codec/codec.h"
#include "definer_fixture.h"
#include "library/file_layout.h"
#include "library/records.h"
#include "transfer/definer.h"
#include "transfer/viewport_restore.h"

namespace definer_test {
namespace {

// Feeds defineRecord with record bodies written into a temporary work file, either field by field
// or through the codec, and compares the words sent to the host, the entries and entities made,
// the messages and the result of 1 or 0. The fixture owns the work file, swaps this do-nothing
// function in for the dependency collector, and presets system variables that expectFrameRestored
// checks after a call. A builder notes the end of the file as the body's offset, writes the body,
// then completes the list record. Both words() and takeOutput() hand over what has gathered since
// they were last called, so their place in a test matters.
int noDependencies(LibRecord**, LibRecord*, const resbuf*) { return 1; }

// The work file, item list, collector and anonymous block map are globals that outlive a test.
// SetUp and TearDown therefore work as a pair, and anything new that is put into a global here
// needs its counterpart in TearDown.
class Records : public DefinerTest {
 protected:
  void SetUp() override {
    DefinerTest::SetUp();
    gLibrary.workFile = std::tmpfile();
    ASSERT_NE(gLibrary.workFile, nullptr);
    std::fputs("work", gLibrary.workFile);  // no body starts at offset 0
    // Saved before it is replaced, so TearDown can give the process its own collector back.
    savedCollector_ = gCollectDependencies;
    gCollectDependencies = noDependencies;
    setShort("CMDECHO", 1);
    setShort("EXPERT", 1);
  }
  void TearDown() override {
    gCollectDependencies = savedCollector_;
    freeRecords(&gShell.itemList);
    // The check allows for a test in which the work file has already been let go, as may happen
    // when the library is closed.
    if (gLibrary.workFile) std::fclose(gLibrary.workFile);
    gLibrary.workFile = nullptr;
    // Names mapped by one test would otherwise still be found by the next, since the map lasts
    // beyond a single defineRecord call.
    freeAnonymousMap();
    DefinerTest::TearDown();
  }

  FILE* w() { return gLibrary.workFile; }
  // Also moves the file position to the end. The builders depend on that: defineRecord reads from
  // the same stream, and without the seek a new body could be written over an older one.
  long end() {
    std::fseek(w(), 0, SEEK_END);
    return std::ftell(w());
  }
  void name(const std::string& n) { writeCountedName(w(), n); }
  // Goes through uint16_t so that negative values keep their bit pattern: colour -6 is written as
  // 65530.
  void i16(int v) {
    uint16_t u = static_cast<uint16_t>(v);
    putU16(&u, 1, w());
  }
  // Keeps the low eight bits only, so values must lie in 0..255.
  void u8(int v) {
    uint8_t b = static_cast<uint8_t>(v);
    putU8(&b, 1, w());
  }
  void f64(double v) { putF64(&v, 1, w()); }

  // A record of the list whose body starts at `offset`.
  LibRecord* record(int type, const std::string& n, long offset, LibRecord* parent = nullptr) {
    LibRecord* r = addRecord(&gShell.itemList, type, n, parent);
    r->offset = static_cast<int32_t>(offset);
    // The length is whatever lies between offset and the end of the file, so the record must be
    // made right after its body and before anything else is written.
    r->length = static_cast<uint32_t>(end() - offset);
    return r;
  }
  // The body is name, colour, one byte of flags, linetype name. A negative colour means the layer
  // is off; flag 1 is frozen, 2 frozen in new viewports, 4 locked.
  LibRecord* layerRecord(const std::string& n, int colour, int flags, const std::string& lt) {
    const long at = end();
    name(n);
    i16(colour);
    u8(flags);
    name(lt);
    return record(kDjLayer, n, at);
  }
  // The count is taken from the vector, so it agrees with the dashes that follow; an empty vector
  // gives a count of 0 and nothing after it.
  LibRecord* linetypeRecord(const std::string& n, const std::vector<double>& dashes) {
    const long at = end();
    name(n);
    i16(static_cast<int>(dashes.size()));
    for (double d : dashes) f64(d);
    return record(kDjLinetype, n, at);
  }
  // The width is the second of three reals and the flags the second of two integers; the remaining
  // numbers are written as 0. Both font names come last, the big font even when there is none.
  LibRecord* styleRecord(const std::string& n, const std::string& font, double width = 1.0, int flags = 0,
                         const std::string& bigFont = "") {
    const long at = end();
    name(n);
    f64(0.0);
    f64(width);
    f64(0.0);
    i16(0);
    i16(flags);
    name(font);
    name(bigFont);
    return record(kDjTextStyle, n, at);
  }
  // A block body: header, the entities, ENDBLK.
  LibRecord* blockRecord(const std::string& n, const std::vector<Items>& entities, const std::string& xref = "",
                         LibRecord* parent = nullptr) {
    const long at = end();
    const double base[3] = {0, 0, 0};
    EXPECT_EQ(writeBlockHeader(kDjBlock, 0, base, xref), 1);
    // The record has to exist before its entities, because encodeEntity is given it. Offset and
    // length are filled in once ENDBLK is written.
    LibRecord* r = addRecord(&gShell.itemList, kDjBlock, n, parent);
    for (const Items& e : entities) EXPECT_EQ(encodeEntity(r, chain(e)), 1);
    EXPECT_EQ(encodeEntity(r, chain({{0, std::string("ENDBLK")}})), 1);
    // Ends the codec's work on this body, so that the next one does not start from its state.
    resetCodec();
    r->offset = static_cast<int32_t>(at);
    r->length = static_cast<uint32_t>(end() - at);
    return r;
  }

  // The words the stand-ins were given, joined.
  static std::string words() {
    // Words are joined by single spaces, so an empty word shows as an extra space: "LAYER",
    // "_NEW", "A", "" gives "LAYER _NEW A " with a space at the end. Clearing the log makes each
    // call report only what was sent since the one before.
    std::string all;
    for (const std::string& w : commandLog()) all += (all.empty() ? "" : " ") + w;
    commandLog().clear();
    return all;
  }
  // CMDECHO and EXPERT are 1 from SetUp; the others are the values a test starts with. CMDACTIVE
  // at 0 shows that no command was left waiting for input.
  void expectFrameRestored() {
    EXPECT_EQ(getShort("CMDECHO"), 1);
    EXPECT_EQ(getShort("EXPERT"), 1);
    EXPECT_EQ(getShort("CMDDIA"), 1);
    EXPECT_EQ(getShort("REGENMODE"), 1);
    EXPECT_EQ(getShort("CMDACTIVE"), 0);
    EXPECT_EQ(textVar("CECOLOR"), "BYLAYER");
    EXPECT_EQ(textVar("TEXTSTYLE"), "Standard");
  }

  DependencyCollector savedCollector_ = nullptr;
};

TEST_F(Records, LinetypeGoesThroughAPrivateFileWithExactDashes) {
  // Dash lengths are written the same whatever the locale's decimal point.
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  std::ofstream("VEKMAR.LIN") << "*USER,the user's own file\nA,1,-1\n";
  LibRecord* r = linetypeRecord("DASH3", {0.5, -0.25, 0.0, 1.0 / 3});
  EXPECT_EQ(defineRecord(r, nullptr), 1) << takeOutput();
  // The locale belongs to the whole process, so it is put back before the checks and later tests.
  setlocale(LC_NUMERIC, "C");
  const std::string sent = words();
  EXPECT_NE(sent.find("LINETYPE _CREATE DASH3 "), std::string::npos) << sent;
  // Sixteen digits of 1/3 are enough to read back the very same double, which is why the dashes
  // can be compared for equality below.
  EXPECT_NE(sent.find(" DASH3 0.5, -0.25, 0, 0.3333333333333333 _LOAD DASH3 "), std::string::npos) << sent;
  const auto e = tableEntry("LTYPE", "DASH3");
  ASSERT_TRUE(e);
  std::vector<double> dashes;
  for (const Item& it : *e)
    if (it.code == 49) dashes.push_back(it.num[0]);
  EXPECT_EQ(dashes, (std::vector<double>{0.5, -0.25, 0.0, 1.0 / 3}));
  // The user's file of the old fixed name is not touched; the private file is gone.
  EXPECT_TRUE(fs::exists("VEKMAR.LIN"));
  const size_t file = sent.find("/vekmarlt");
  ASSERT_NE(file, std::string::npos);
  // Cuts the private file's path out of the sent words, from the space before it to the space
  // after it. The path is then tried with and without its last four characters, so a leftover
  // under the bare name is noticed too.
  const std::string path = sent.substr(sent.rfind(' ', file) + 1, sent.find(' ', file) - sent.rfind(' ', file) - 1);
  EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(path.substr(0, path.size() - 4))) << path;
  expectFrameRestored();
}

TEST_F(Records, ALinetypeWithoutDashesIsASolidLineUnderItsOwnName) {
  LibRecord* plain = linetypeRecord("PLAIN", {});
  EXPECT_EQ(defineRecord(plain, nullptr), 1) << takeOutput();
  EXPECT_EQ(words().find("LINETYPE"), std::string::npos);  // made as a table record, not from a pattern
  const auto e = tableEntry("LTYPE", "PLAIN");
  ASSERT_TRUE(e);
  // Starts at -1, so an entry without group 73 fails instead of passing as a count of 0.
  int count = -1;
  for (const Item& it : *e) {
    EXPECT_NE(it.code, 49);
    if (it.code == 73) count = static_cast<int>(it.num[0]);
  }
  EXPECT_EQ(count, 0);
  expectFrameRestored();
}

TEST_F(Records, LayersAreMadeWithTheirStateAndALayerThatIsOffIsSwitchedOffByName) {
  // The linetype must be in the drawing first; a layer that names an undefined one is refused with
  // an error.
  cad::currentDrawing().setTableEntry(
      "LTYPE", {cad::Group::text(0, "LTYPE"), cad::Group::text(2, "DASHED"), cad::Group::shortInt(70, 0),
                cad::Group::shortInt(73, 0), cad::Group::real(40, 0.0)});
  EXPECT_EQ(defineRecord(layerRecord("OFFL", -6, 5, "DASHED"), nullptr), 1) << takeOutput();
  // Colour -6 is split into _COLOR 6 and _OFF, and flags 5 = 1 + 4 into _FREEZE and _LOCK. The
  // space at the end is the empty word that finishes the command.
  EXPECT_EQ(words(), "LAYER _NEW OFFL _COLOR 6 OFFL _OFF OFFL _FREEZE OFFL _LOCK OFFL _LTYPE DASHED OFFL ");
  auto e = tableEntry("LAYER", "OFFL");
  ASSERT_TRUE(e);
  for (const Item& it : *e) {
    if (it.code == 62) {
      // In the table entry the layer is off through the sign of its colour, so -6 must come back
      // whole.
      EXPECT_EQ(it.num[0], -6);
    } else if (it.code == 70) {
      EXPECT_EQ(it.num[0], 5);
    } else if (it.code == 6) {
      EXPECT_EQ(it.text, "DASHED");
    }
  }
  // Frozen in new viewports: only when a layout is current.
  gShell.tileMode = 0;
  EXPECT_EQ(defineRecord(layerRecord("VPF", 2, 2, "CONTINUOUS"), nullptr), 1);
  EXPECT_NE(words().find("VPLAYER _VPVISDFLT VPF _FROZEN"), std::string::npos);
  gShell.tileMode = 1;
  EXPECT_EQ(defineRecord(layerRecord("VPG", 2, 2, "CONTINUOUS"), nullptr), 1);
  EXPECT_EQ(words().find("VPLAYER"), std::string::npos);
  // A layer of linetype BYLAYER or BYBLOCK, as some programs write it, is a
  // solid line.
  EXPECT_EQ(defineRecord(layerRecord("ODD1", 3, 0, "ByLayer"), nullptr), 1) << takeOutput();
  EXPECT_EQ(defineRecord(layerRecord("ODD2", 3, 0, "BYBLOCK"), nullptr), 1) << takeOutput();
  EXPECT_EQ(words(),
            "LAYER _NEW ODD1 _COLOR 3 ODD1 _LTYPE CONTINUOUS ODD1  LAYER _NEW ODD2 _COLOR 3 ODD2 _LTYPE "
            "CONTINUOUS ODD2 ");
  // What the drawing has stays as it is.
  EXPECT_EQ(defineRecord(layerRecord("offl", 1, 0, "CONTINUOUS"), nullptr), 1);
  // "offl" is matched with OFFL regardless of case, so nothing is sent although colour, flags and
  // linetype differ.
  EXPECT_EQ(words(), "");
  expectFrameRestored();
}

TEST_F(Records, BadTableRecordsFailWithTheirMessageAndChangeNothing) {
  struct Case {
    const char* what;
    // A function and not a finished record, so that each body is written just before its own run
    // and is the last thing in the work file.
    std::function<LibRecord*()> build;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"layer name that is a list", [&] { return layerRecord("A,B", 1, 0, "CONTINUOUS"); }, "Corrupt entity data."},
      {"layer name that is a pattern", [&] { return layerRecord("*", 1, 0, "CONTINUOUS"); }, "Corrupt entity data."},
      {"linetype word of a layer", [&] { return layerRecord("L1", 1, 0, "A=B"); }, "Corrupt entity data."},
      {"colour outside 1..255", [&] { return layerRecord("L2", 300, 0, "CONTINUOUS"); }, "Corrupt entity data."},
      {"missing linetype", [&] { return layerRecord("L3", 1, 0, "GHOST"); },
       "ERROR: undefined linetype GHOST in layer definition L3"},
      {"linetype name with a comma", [&] { return linetypeRecord("X,Y", {1.0}); }, "Corrupt entity data."},
      {"style name with a leading ~", [&] { return styleRecord("~S", "txt"); }, "Corrupt entity data."},
      {"body of another name",
       [&] {
         LibRecord* r = layerRecord("L4", 1, 0, "CONTINUOUS");
         // The body still says L4, so the name stored in it no longer agrees with the record's.
         r->name = "L5";
         return r;
       },
       "Corrupt entity data."},
      {"body cut short",
       [&] {
         const long at = end();
         name("DASHY");
         // Promises 40 dashes where one follows. The body is the last in the file, so reading on
         // finds the end and not another record's bytes.
         i16(40);
         f64(1.0);
         return record(kDjLinetype, "DASHY", at);
       },
       "Corrupt entity data."},
      {"unknown DJ type",
       [&] {
         LibRecord* r = layerRecord("L6", 1, 0, "CONTINUOUS");
         r->type = 7;
         return r;
       },
       "Undefined DJ type 7."},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a 1 below was set by this very call.
    gShell.errorCode = 0;
    LibRecord* r = c.build();
    takeOutput();
    EXPECT_EQ(defineRecord(r, nullptr), 0) << c.what;
    EXPECT_NE(takeOutput().find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(gShell.errorCode, 1) << c.what;
    // Besides the check, this empties the command log for the next case.
    EXPECT_EQ(words().find("LAYER"), std::string::npos) << c.what;
    expectFrameRestored();
  }
}

TEST_F(Records, StylesFindTheirFontUnderItsOwnExtensionFirst) {
  std::ofstream("arial.ttf") << "font";
  std::ofstream("romans.shx") << "font";
  // txt is STANDARD's font here. Its file has to exist for the replacement of the fonts not found
  // below to be accepted.
  std::ofstream("txt.shx") << "font";
  EXPECT_EQ(defineRecord(styleRecord("TT", "arial.ttf", 0.0), nullptr), 1) << takeOutput();
  EXPECT_EQ(words(), "STYLE TT ARIAL.TTF 0 1 0 _N _N");  // width 0 became 1; no vertical for TrueType
  EXPECT_EQ(defineRecord(styleRecord("RS", "romans"), nullptr), 1);
  // The stored name has no extension and romans.shx is still found; the name is sent in capitals
  // and without one. The three _N answer backwards, upside-down and vertical.
  EXPECT_EQ(words(), "STYLE RS ROMANS 0 1 0 _N _N _N");
  // A font that cannot be found becomes STANDARD's, with a note while
  // CMDECHO is on.
  takeOutput();
  gShell.cmdEcho = 1;
  EXPECT_EQ(defineRecord(styleRecord("GONE", "nowhere.shx"), nullptr), 1);
  EXPECT_EQ(takeOutput(), "\nNote: font NOWHERE.SHX of style GONE not found; using txt.");
  EXPECT_EQ(words(), "STYLE GONE txt 0 1 0 _N _N _N");
  gShell.cmdEcho = 0;
  EXPECT_EQ(defineRecord(styleRecord("GONE2", "nowhere.shx"), nullptr), 1);
  EXPECT_EQ(takeOutput(), "");
  EXPECT_EQ(words(), "STYLE GONE2 txt 0 1 0 _N _N _N");
  // A shape file is only loaded.
  EXPECT_EQ(defineRecord(styleRecord("*ROMANS", "romans", 1.0, 1), nullptr), 1) << takeOutput();
  // Flag 1 marks the record as a shape file, so LOAD gets the font's name and the style name
  // *ROMANS is not sent.
  EXPECT_EQ(words(), "LOAD ROMANS");
  EXPECT_EQ(defineRecord(styleRecord("*ROMANS", "romans", 1.0, 1), nullptr), 1);
  EXPECT_EQ(words(), "");  // loaded already
  expectFrameRestored();
}

TEST_F(Records, AStylesBigFontIsSentAfterItsFontAndLookedUpTheSameWay) {
  std::ofstream("romans.shx") << "font";
  std::ofstream("bigf.shx") << "font";
  gShell.cmdEcho = 1;
  takeOutput();
  EXPECT_EQ(defineRecord(styleRecord("BF", "romans", 1.0, 0, "bigf.shx"), nullptr), 1) << takeOutput();
  // Font and big font travel as one word joined by a comma; only the first is turned into
  // capitals.
  EXPECT_EQ(words(), "STYLE BF ROMANS,bigf.shx 0 1 0 _N _N _N");
  EXPECT_EQ(takeOutput(), "");
  const auto bf = tableEntry("STYLE", "BF");
  ASSERT_TRUE(bf);
  std::string big;
  for (const Item& it : *bf)
    if (it.code == 4) big = it.text;
  EXPECT_EQ(big, "bigf.shx");
  // A big font that cannot be found becomes STANDARD's (here none), with the
  // same note; one note names every font of the style that is missing.
  EXPECT_EQ(defineRecord(styleRecord("BG", "romans", 1.0, 0, "gone"), nullptr), 1) << takeOutput();
  // ROMANS is kept because it was found. STANDARD has no big font to offer for "gone", so the
  // comma disappears with it.
  EXPECT_EQ(words(), "STYLE BG ROMANS 0 1 0 _N _N _N");
  EXPECT_EQ(takeOutput(), "\nNote: font gone of style BG not found; using ROMANS.");
  // Gives STANDARD a big font, so that in the next style both missing names have a replacement.
  cad::currentDrawing().setTableEntry(
      "STYLE", {cad::Group::text(0, "STYLE"), cad::Group::text(2, "STANDARD"), cad::Group::shortInt(70, 0),
                cad::Group::text(3, "txt"), cad::Group::text(4, "bigf")});
  std::ofstream("txt.shx") << "font";
  EXPECT_EQ(defineRecord(styleRecord("BH", "nowhere", 1.0, 0, "gone"), nullptr), 1) << takeOutput();
  // Each font is replaced by its own counterpart: NOWHERE by txt and gone by bigf.
  EXPECT_EQ(words(), "STYLE BH txt,bigf 0 1 0 _N _N _N");
  EXPECT_EQ(takeOutput(), "\nNote: font NOWHERE,gone of style BH not found; using txt,bigf.");
  expectFrameRestored();
}

TEST_F(Records, AStyleWhoseFontTheHostRefusesFallsBackOrFails) {
  // STANDARD's font is missing on this system too: the STYLE command
  // refuses it, the retry with the default font as well.
  EXPECT_EQ(defineRecord(styleRecord("NOFONT", "nowhere.shx"), nullptr), 0);
  EXPECT_NE(takeOutput().find("ERROR: Font txt is unavailable.  Please use the STYLE command to create NOFONT "
                              "manually, selecting another font."),
            std::string::npos);
  EXPECT_EQ(gShell.errorCode, 1);
  expectFrameRestored();
  // With the default font available, the retry succeeds with a warning.
  gShell.errorCode = 0;
  // Sets up two refusals in a row: nowhere.shx is not found and gives way to STANDARD's bad.shx,
  // which has no file either. Only the retry with the default font finds one, the txt.shx written
  // next.
  cad::currentDrawing().setTableEntry("STYLE", {cad::Group::text(0, "STYLE"), cad::Group::text(2, "STANDARD"),
                                                cad::Group::shortInt(70, 0), cad::Group::text(3, "bad.shx")});
  std::ofstream("txt.shx") << "font";
  EXPECT_EQ(defineRecord(styleRecord("RETRY", "nowhere.shx"), nullptr), 1);
  EXPECT_NE(takeOutput().find("WARNING: Could not define style RETRY with font bad.shx.  Using default font."),
            std::string::npos);
}

TEST_F(Records, BlockEntitiesAreAdaptedToWhatTheHostAccepts) {
  // The vertices carry neither colour nor linetype, and SEQEND not even a layer. The first ellipse
  // has an axis of (5,0,0.001) that is not square to its normal (0,0,1), their product being
  // 0.001; the second has a normal of length zero.
  LibRecord* head = blockRecord(
      "PARTS",
      {{{0, std::string("POLYLINE")}, {8, std::string("0")}, {62, 3}, {6, std::string("HIDDEN")}, {66, 1}, {70, 0}},
       {{0, std::string("VERTEX")}, {8, std::string("0")}, {10, P{1, 2, 0}}, {70, 0}},
       {{0, std::string("VERTEX")}, {8, std::string("0")}, {70, 0}},  // no point: made as it stands
       {{0, std::string("SEQEND")}},
       {{0, std::string("3DLINE")}, {8, std::string("0")}, {10, P{0, 0, 0}}, {11, P{1, 1, 1}}},
       {{0, std::string("ELLIPSE")},
        {8, std::string("0")},
        {10, P{0, 0, 0}},
        {11, P{5, 0, 0.001}},
        {210, P{0, 0, 1}},
        {40, 0.5}},
       {{0, std::string("ELLIPSE")},
        {8, std::string("0")},
        {10, P{0, 0, 0}},
        {11, P{5, 0, 0}},
        {210, P{0, 0, 0}},
        {40, 0.5}}});
  // Defined beforehand, since the polyline names this linetype.
  cad::currentDrawing().setTableEntry(
      "LTYPE", {cad::Group::text(0, "LTYPE"), cad::Group::text(2, "HIDDEN"), cad::Group::shortInt(70, 0),
                cad::Group::shortInt(73, 0), cad::Group::real(40, 0.0)});
  EXPECT_EQ(defineRecord(head, nullptr), 1) << takeOutput();
  const std::vector<Entity> made = blockEntities("PARTS");
  ASSERT_GE(made.size(), 5u);
  // Looks for one item with this code, text and numbers. For a numeric group the text is passed
  // empty; an empty num leaves the numbers unchecked. Numbers are compared exactly.
  auto has = [](const Entity& e, int code, const std::string& text, std::vector<double> num) {
    for (const Item& it : e)
      if (it.code == code && it.text == text && (num.empty() || it.num == num)) return true;
    return false;
  };
  // Colour 3 and linetype HIDDEN stand only on the POLYLINE, so the vertex must have taken them
  // from its header.
  EXPECT_TRUE(has(made[1], 62, "", {3}));
  EXPECT_TRUE(has(made[1], 6, "HIDDEN", {}));
  EXPECT_TRUE(has(made[1], 10, "", {1, 2, 0}));
  // Index 3 is the SEQEND, which was stored without a layer and gets the polyline's.
  EXPECT_TRUE(has(made[3], 8, "0", {}));
  bool line = false, repaired = false;
  // Searched by type: the 3DLINE must turn up as a LINE with its end point unchanged.
  for (const Entity& e : made) {
    if (e[0].text == "LINE") line = has(e, 11, "", {1, 1, 1});
    if (e[0].text == "ELLIPSE" && has(e, 11, "", {5, 0, 0})) repaired = true;
  }
  EXPECT_TRUE(line);
  EXPECT_TRUE(repaired);
  expectFrameRestored();
}

TEST_F(Records, AnonymousBlocksAreMappedForTheBlocksThatInsertThemUntilTheLibraryCloses) {
  // Added first because the inner block needs it as parent. Its own body is written later, which
  // is why the offset is set by hand.
  LibRecord* head = addRecord(&gShell.itemList, kDjBlock, "OUTER", nullptr);
  const std::string stored = "*U7_" + gShell.instanceTag;  // as the writer names it
  LibRecord* inner = blockRecord(stored, {{{0, std::string("CIRCLE")}, {10, P{0, 0, 0}}, {40, 1.0}}}, "", head);
  const long at = end();
  const double base[3] = {0, 0, 0};
  writeBlockHeader(kDjBlock, 0, base, "");
  // Names the block in small letters and without the instance tag; it must still be matched with
  // the stored name *U7_ plus tag.
  encodeEntity(head, chain({{0, std::string("INSERT")}, {2, std::string("*u7")}, {10, P{1, 1, 0}}}));
  encodeEntity(head, chain({{0, std::string("INSERT")}, {2, std::string("_VEKMARX")}, {10, P{1, 1, 0}}}));
  encodeEntity(head, chain({{0, std::string("ENDBLK")}}));
  resetCodec();
  head->offset = static_cast<int32_t>(at);
  // An ordinary block for the second INSERT, whose name begins with an underscore and must go
  // through unmapped.
  make({{0, std::string("BLOCK")}, {2, std::string("_VEKMARX")}, {70, 0}, {10, P{0, 0, 0}}});
  make({{0, std::string("ENDBLK")}});

  // The inner block goes first: defining it enters its new name in the map, and the outer block's
  // INSERT needs that entry.
  EXPECT_EQ(defineRecord(inner, nullptr), 1) << takeOutput();
  const char* given = mappedBlockName(stored.c_str());
  ASSERT_NE(given, nullptr);
  // Copied at once, because the pointer belongs to the map and further definitions follow.
  const std::string anonymous = given;
  EXPECT_EQ(anonymous.rfind("*U", 0), 0u);
  EXPECT_EQ(defineRecord(head, nullptr), 1) << takeOutput();
  const std::vector<Entity> outer = blockEntities("OUTER");
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_NE(show(outer[0]).find("(2 \"" + anonymous + "\")"), std::string::npos);
  EXPECT_NE(show(outer[1]).find("(2 \"_VEKMARX\")"), std::string::npos);

  // The map lives as long as the library: closing it lets it go.
  gLibrary.libraryFile = std::tmpfile();
  closeLibrary(1);
  EXPECT_EQ(mappedBlockName(stored.c_str()), nullptr);
}

TEST_F(Records, BlockFailuresStopTheDefinition) {
  struct Case {
    const char* what;
    std::vector<Items> entities;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown anonymous block",
       {{{0, std::string("INSERT")}, {2, std::string("*U9")}, {10, P{0, 0, 0}}}},
       "Could not create insert *U9_"},
      {"shape without a name", {{{0, std::string("SHAPE")}, {10, P{0, 0, 0}}, {40, 1.0}}}, ""},
  };
  for (const Case& c : cases) {
    // Every case uses the name BAD, so the previous record must be off the list.
    freeRecords(&gShell.itemList);
    LibRecord* r = blockRecord("BAD", c.entities);
    takeOutput();
    EXPECT_EQ(defineRecord(r, nullptr), 0) << c.what;
    EXPECT_NE(takeOutput().find(c.message), std::string::npos) << c.what;
    expectFrameRestored();
  }
  // An insert without a block name is reported through the function's error.
  freeRecords(&gShell.itemList);
  LibRecord* r = blockRecord("BAD", {{{0, std::string("INSERT")}, {10, P{0, 0, 0}}}});
  EXPECT_EQ(defineRecord(r, nullptr), 0);

  // A user break is noticed at the first entity.
  freeRecords(&gShell.itemList);
  // A block of many entities, so that a break or a partial definition would show in the count.
  std::vector<Items> many(120, Items{{0, std::string("LINE")}, {10, P{0, 0, 0}}, {11, P{1, 0, 0}}});
  r = blockRecord("MANY", many);
  cad::Session::requestBreak();
  EXPECT_EQ(defineRecord(r, nullptr), 0);
  // The request must be used up by the call that notices it; otherwise the next definition would
  // stop as well.
  EXPECT_FALSE(cad::Session::breakRequested());
  expectFrameRestored();
  // The same record is defined again and yields all 120 lines, so the broken run neither spoiled
  // the record nor left a part of the block in the way.
  EXPECT_EQ(defineRecord(r, nullptr), 1);
  EXPECT_EQ(blockEntities("MANY").size(), 120u);

  // Entities the host refuses are reported once and do not end the definition.
  freeRecords(&gShell.itemList);
  r = blockRecord("HALF", {{{0, std::string("INSERT")}, {2, std::string("NOSUCH")}, {10, P{0, 0, 0}}},
                           {{0, std::string("INSERT")}, {2, std::string("NOSUCH2")}, {10, P{0, 0, 0}}},
                           {{0, std::string("LINE")}, {10, P{0, 0, 0}}, {11, P{1, 0, 0}}}});
  gShell.cmdEcho = 1;
  takeOutput();
  EXPECT_EQ(defineRecord(r, nullptr), 1);
  const std::string out = takeOutput();
  EXPECT_NE(out.find("ERROR: Unable to make entity "), std::string::npos);
  // The first and the last occurrence are the same, so two refused inserts gave one message.
  EXPECT_EQ(out.find("ERROR: Unable to make entity "), out.rfind("ERROR: Unable to make entity "));
  // Only the LINE remains of the three entities.
  EXPECT_EQ(blockEntities("HALF").size(), 1u);
}

TEST_F(Records, XrefIsAttachedAndOnlyItsOwnReferenceErased) {
  std::ofstream("sub.dxf") << "0\nEOF\n";
  make({{0, std::string("LINE")}, {10, P{0, 0, 0}}, {11, P{1, 0, 0}}});  // the user's last entity
  LibRecord* r = blockRecord("SUB", {}, "missing/sub.dxf");
  EXPECT_EQ(defineRecord(r, nullptr), 1) << takeOutput();
  // The stored folder "missing" does not exist, so the file is found by its name in the working
  // directory, and that path is sent.
  EXPECT_NE(words().find("XREF _ATTACH SUB=sub.dxf 0,0,0"), std::string::npos);
  ASSERT_TRUE(tableEntry("BLOCK", "SUB"));
  ads_name last;
  // The user's LINE must be the last entity again once the attached reference is erased.
  ASSERT_EQ(acdbEntLast(last), RTNORM);
  Chain data(acdbEntGet(last));
  EXPECT_NE(show(entityOf(data)).find("(0 \"LINE\")"), std::string::npos);

  // A drawing that cannot be found is asked for; cancelling fails.
  freeRecords(&gShell.itemList);
  r = blockRecord("SUB2", {}, "nowhere.dwg");
  std::vector<std::string> answers = {"still-missing", "sub.dxf"};
  // Hands out the answers one by one and then nullopt, which cancels. The list is held by
  // reference, so SUB3 below finds it used up and its prompt is cancelled straight away.
  session_->setInput([&](const std::string&) -> std::optional<std::string> {
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  EXPECT_EQ(defineRecord(r, nullptr), 1);
  const std::string out = takeOutput();
  EXPECT_NE(out.find("ERROR: Cannot find drawing file \"nowhere.dwg\" for xref SUB2."), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Cannot find drawing file \"still-missing\" for xref SUB2."), std::string::npos);
  freeRecords(&gShell.itemList);
  r = blockRecord("SUB3", {}, "nowhere.dwg");
  EXPECT_EQ(defineRecord(r, nullptr), 0);
  EXPECT_FALSE(tableEntry("BLOCK", "SUB3"));
  // A name that would change the command is refused.
  freeRecords(&gShell.itemList);
  // XREF takes name and path as one word, as in SUB=sub.dxf, so an equals sign within the name
  // would shift the border between them.
  r = blockRecord("A=B", {}, "sub.dxf");
  EXPECT_EQ(defineRecord(r, nullptr), 0);
  EXPECT_NE(takeOutput().find("Corrupt entity data."), std::string::npos);
  expectFrameRestored();
}

TEST_F(Records, DrawingModeMakesEntitiesInTheDrawing) {
  // With a layout current, an entity without group 67 must still go to model space; the paper
  // count of 1 below checks this.
  gShell.tileMode = 0;
  LibRecord* r = blockRecord("PLAN_DWG", {{{0, std::string("LINE")}, {10, P{0, 0, 0}}, {11, P{1, 0, 0}}},
                                          {{0, std::string("LINE")}, {67, 1}, {10, P{0, 0, 0}}, {11, P{2, 0, 0}}}});
  // This flag makes the difference between defining a block and adding the entities to the drawing
  // itself.
  r->flags = kRecordDrawingHead;
  EXPECT_EQ(defineRecord(r, nullptr), 1) << takeOutput();
  EXPECT_FALSE(tableEntry("BLOCK", "PLAN_DWG"));
  int entities = 0, paper = 0;
  ads_name e;
  for (int rc = acdbEntNext(nullptr, e); rc == RTNORM; rc = acdbEntNext(e, e)) {
    ++entities;
    Chain data(acdbEntGet(e));
    for (const Item& it : entityOf(data))
      if (it.code == 67 && it.num[0] == 1) ++paper;
  }
  EXPECT_EQ(entities, 2);
  EXPECT_EQ(paper, 1);
}

}  // namespace
}  // namespace definer_test

namespace definer_test {
namespace {

// A compiled shape file: its header, the shape table, the definitions.
void shapeFile(const std::string& path, const std::vector<std::pair<int, std::string>>& shapes, int count = -1) {
  // Shapes must be given in rising order, since the first and last numbers are written as the
  // file's range. A count of -1 means the true number; any count from 0 up is written as given, to
  // make a header that contradicts its table.
  std::string bytes = "Shapes 1.0\r\n\x1A";
  // Low byte first: 7 is written as 07 00.
  auto u16 = [&](int v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  };
  u16(shapes.empty() ? 1 : shapes.front().first);
  u16(shapes.empty() ? 1 : shapes.back().first);
  u16(count < 0 ? static_cast<int>(shapes.size()) : count);
  for (const auto& [number, name] : shapes) {
    u16(number);
    // The size covers the name, its closing zero and three bytes of definition: BOX gives 3 + 1 +
    // 3 = 7.
    u16(static_cast<int>(name.size()) + 1 + 3);
  }
  // The length 3 is passed explicitly because the last byte is zero and would otherwise end the
  // string early.
  for (const auto& s : shapes) bytes += s.second + std::string(1, '\0') + std::string("\x01\x02\x00", 3);
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(Records, ShapeReferencesResolveThroughTheShapeFileOfALoadedStyle) {
  shapeFile("sym.shx", {{1, "BOX"}, {2, "TRIANGLE"}, {7, "STAR"}});
  shapeFile("bad.shx", {{1, "BOX"}}, 0);
  // Flag 1 enters both fonts as shape files. One is named in capitals with its extension, the
  // other without, while the files on disk are in small letters.
  for (const char* font : {"SYM.SHX", "bad"})
    cad::currentDrawing().setTableEntry("STYLE", {cad::Group::text(0, "STYLE"), cad::Group::text(2, font),
                                                  cad::Group::shortInt(70, 1), cad::Group::text(3, font)});
  // Folder, extension and case are ignored when looking for the file; the number after the star
  // picks the shape.
  EXPECT_EQ(resolveShapeName("C:\\SHAPES\\SYM.SHX*2").value_or("none"), "TRIANGLE");
  EXPECT_EQ(resolveShapeName("sym*7").value_or("none"), "STAR");
  // In turn: no number, no star, a number between 2 and 7 that the table lacks, a file no style
  // has loaded, and a file whose header counts no shapes.
  for (const char* none : {"sym*", "sym", "sym*3", "other*1", "bad*1"}) EXPECT_FALSE(resolveShapeName(none)) << none;

  // A SHAPE in a block takes the resolved name; an unknown one stays.
  LibRecord* r =
      blockRecord("SHAPES", {{{0, std::string("SHAPE")}, {10, P{0, 0, 0}}, {40, 1.0}, {2, std::string("SYM*7")}},
                             {{0, std::string("SHAPE")}, {10, P{0, 0, 0}}, {40, 1.0}, {2, std::string("SYM*9")}}});
  EXPECT_EQ(defineRecord(r, nullptr), 1) << takeOutput();
  const std::vector<Entity> made = blockEntities("SHAPES");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(show(made[0]).find("(2 \"STAR\")"), std::string::npos) << show(made[0]);
}

}  // namespace
}  // namespace definer_test
