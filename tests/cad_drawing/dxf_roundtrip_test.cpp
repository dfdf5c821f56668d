// Reading and writing DXF files: round trips keep every group of every
// entity and table entry, and other programs read what is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "test_util.h"

namespace fs = std::filesystem;

using testutil::runPython;
using testutil::scratch;

TEST(DxfRoundTrip, NewDrawingIsReadByEzdxf) {
  cad::Drawing d;
  fs::path f = scratch("new.dxf");
  d.writeDxf(f.string());
  std::string log;
  EXPECT_TRUE(testutil::ezdxfAccepts(f.string(), &log)) << log;
}

namespace {

std::string source(const std::string& rel) { return std::string(VEK_SOURCE_DIR) + "/" + rel; }

// Makes a drawing with ezdxf, reads it, writes it, and has the comparison
// script check every object and ezdxf's audit of the written file.
void roundTrip(const std::string& release, int writeAs) {
  fs::path in = scratch("in_" + release + ".dxf");
  fs::path out = scratch("out_" + release + ".dxf");
  std::string log;
  ASSERT_EQ(runPython("import runpy, sys\nsys.argv=['m', '" + release + "', r'" + in.string() +
                          "']\n"
                          "runpy.run_path(r'" +
                          source("tests/cad_drawing/ezdxf_make.py") + "', run_name='__main__')\n",
                      &log),
            0)
      << log;
  auto d = cad::Drawing::readDxf(in.string());
  d->writeDxf(out.string(), writeAs);
  int rc = runPython("import runpy, sys\nsys.argv=['c', r'" + in.string() + "', r'" + out.string() +
                         "']\n"
                         "runpy.run_path(r'" +
                         source("tests/cad_drawing/dxf_compare.py") + "', run_name='__main__')\n",
                     &log);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("BAD 0"), std::string::npos) << log;
}

}  // namespace

TEST(DxfRoundTrip, Release2000KeepsEveryGroup) { roundTrip("R2000", 2000); }
TEST(DxfRoundTrip, Release2018KeepsEveryGroupWrittenAs2000) { roundTrip("R2018", 2000); }
TEST(DxfRoundTrip, Release12KeepsEveryGroupWrittenAs12) { roundTrip("R12", 12); }

TEST(DxfRoundTrip, Release12GetsTheGroupsOfANewerHost) {
  fs::path in = scratch("r12.dxf");
  std::string log;
  ASSERT_EQ(runPython("import runpy, sys\nsys.argv=['m', 'R12', r'" + in.string() +
                          "']\n"
                          "runpy.run_path(r'" +
                          source("tests/cad_drawing/ezdxf_make.py") + "', run_name='__main__')\n",
                      &log),
            0)
      << log;
  auto d = cad::Drawing::readDxf(in.string());
  // Every entity has owner, handle and the markers of its type.
  size_t inserts = 0;
  for (cad::ObjectId id : d->drawingEntities()) {
    const auto& g = d->object(id)->groups;
    ASSERT_GE(g.size(), 4u);
    EXPECT_EQ(g[1].code, 330);
    EXPECT_EQ(g[2].code, 5);
    EXPECT_EQ(g[3], cad::Group::text(100, "AcDbEntity"));
    if (d->object(id)->type == "INSERT") {
      ++inserts;
      EXPECT_EQ(cad::groupText(g, 100), "AcDbEntity");
      int markers = 0;
      for (const auto& x : g) markers += x.code == 100;
      EXPECT_EQ(markers, 2);
    }
  }
  EXPECT_EQ(inserts, 2u);
  const auto* layer = d->object(d->tableEntry("LAYER", "WALLS"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->groups[3], cad::Group::text(100, "AcDbSymbolTableRecord"));
  EXPECT_EQ(layer->groups[4], cad::Group::text(100, "AcDbLayerTableRecord"));
  // Written as release 2000 it passes the audit.
  fs::path out = scratch("r12_as_2000.dxf");
  d->writeDxf(out.string());
  EXPECT_TRUE(testutil::ezdxfAccepts(out.string(), &log)) << log;
}

TEST(DxfRoundTrip, ExampleDrawing) {
  fs::path in = source("examples/symbols.dxf");
  ASSERT_TRUE(fs::exists(in));
  auto d = cad::Drawing::readDxf(in.string());
  fs::path out = scratch("symbols.dxf");
  d->writeDxf(out.string());
  std::string log;
  int rc = runPython("import runpy, sys\nsys.argv=['c', r'" + in.string() + "', r'" + out.string() +
                         "']\n"
                         "runpy.run_path(r'" +
                         source("tests/cad_drawing/dxf_compare.py") + "', run_name='__main__')\n",
                     &log);
  EXPECT_EQ(rc, 0) << log;
}

TEST(DxfRoundTrip, FilesOfAnotherProgram) {
  // The symbol library of Debian's librecad, when it is installed.
  fs::path dir = "/usr/share/librecad/library";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".dxf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  size_t step = files.size() / 8 + 1;
  for (size_t i = 0; i < files.size(); i += step) {
    SCOPED_TRACE(files[i].string());
    auto d = cad::Drawing::readDxf(files[i].string());
    fs::path out = scratch("other.dxf");
    d->writeDxf(out.string());
    std::string log;
    int rc = runPython("import runpy, sys\nsys.argv=['c', r'" + files[i].string() + "', r'" + out.string() +
                           "']\n"
                           "runpy.run_path(r'" +
                           source("tests/cad_drawing/dxf_compare.py") + "', run_name='__main__')\n",
                       &log);
    EXPECT_EQ(rc, 0) << log;
  }
}

TEST(DxfRoundTrip, TextSurvivesTheCodePage) {
  // Characters of the code page as its bytes, others escaped; control
  // characters in caret notation.
  cad::Drawing d;
  cad::GroupList text{cad::Group::text(0, "TEXT"), cad::Group::point(10, 0, 0, 0), cad::Group::real(40, 1.0),
                      cad::Group::text(1,
                                       "Gr\xC3\xB6\xC3\x9F"
                                       "e \xE2\x82\xAC \xCE\xA9 a^b\nc")};
  ASSERT_EQ(d.make(text), cad::MakeResult::Made);
  std::string dxf = d.dxfText();
  EXPECT_NE(dxf.find("Gr\xF6\xDF"
                     "e \x80 \\U+03A9 a^ b^Jc"),
            std::string::npos);
  auto back = cad::Drawing::readDxfText(dxf, "text");
  EXPECT_EQ(cad::groupText(back->object(back->lastEntity())->groups, 1),
            "Gr\xC3\xB6\xC3\x9F"
            "e \xE2\x82\xAC \\U+03A9 a^b\nc");
  // Escapes as another program wrote them survive unchanged.
  EXPECT_EQ(back->dxfText(), dxf);
  cad::GroupList lower{cad::Group::text(0, "TEXT"), cad::Group::point(10, 0, 0, 0), cad::Group::real(40, 1.0),
                       cad::Group::text(1, "\\U+041b")};
  ASSERT_EQ(d.make(lower), cad::MakeResult::Made);
  EXPECT_NE(d.dxfText().find("\n\\U+041b\n"), std::string::npos);
  // A byte that begins no UTF-8 sequence is a Windows-1252 character, as the
  // names in libraries made on Windows hold them: the euro sign (0x80) is
  // written as the code page's byte, not as the control character U+0080.
  cad::GroupList stray{cad::Group::text(0, "TEXT"), cad::Group::point(10, 0, 0, 0), cad::Group::real(40, 1.0),
                       cad::Group::text(1, "5\x80 T\xFCr \xC0\x8A")};
  ASSERT_EQ(d.make(stray), cad::MakeResult::Made);
  // A long form of a line feed (C0 8A) is no UTF-8: two characters of the
  // code page, never a line break inside the value.
  EXPECT_NE(d.dxfText().find("\n5\x80 T\xFCr \xC0\x8A\n"), std::string::npos);
}

TEST(DxfRead, MalformedFilesNameTheLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* expect;
  };
  const std::string ok = "  0\nSECTION\n  2\nENTITIES\n";
  const Case cases[] = {
      {"group code", ok + "xyz\nLINE\n", "line 5"},
      {"group code past 16 bits", ok + "  0\nLINE\n1111111112\nx\n", "line 7: invalid group code"},
      {"missing value", ok + "  0\n", "line 5"},
      {"number", ok + "  0\nLINE\n  8\n0\n 10\n1.5x\n", "line 10"},
      {"no ENDSEC", ok + "  0\nLINE\n  8\n0\n", "end of file"},
      {"section", "  0\nTABLE\n", "line 1"},
      {"ENDBLK alone", "  0\nSECTION\n  2\nBLOCKS\n  0\nENDBLK\n  0\nENDSEC\n", "line 5"},
      {"unclosed table", "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  0\nENDSEC\n", "line 9"},
      {"empty", "", "no DXF sections"},
      {"binary", std::string("Program Binary DXF\r\n\x1a\0\x00\x01", 24), "binary DXF"},
      {"integer too large", ok + "  0\nLINE\n  8\n0\n 62\n1e30\n", "line 10: group 62: number out of range"},
      {"integer not a number", ok + "  0\nLINE\n  8\n0\n 62\nnan\n", "line 10: group 62: number out of range"},
  };
  for (const auto& c : cases) {
    try {
      cad::Drawing::readDxfText(c.text, "bad.dxf");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const cad::DrawingFileError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("bad.dxf"), std::string::npos) << what;
      EXPECT_NE(what.find(c.expect), std::string::npos) << c.what << ": " << what;
    }
  }
  EXPECT_THROW(cad::Drawing::readDxf(scratch("does-not-exist.dxf").string()), cad::DrawingFileError);
}

TEST(DxfRead, AHeaderClosedTooEarlyKeepsItsLaterVariables) {
  // As a widely used DXF library writes it (five files of Debian's
  // librecad-data): an ENDSEC after the first variables, the rest after it.
  const std::string text =
      "999\ndxflib\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
      "  9\n$DIMASZ\n 40\n2.5\n  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n"
      "  0\nENDSEC\n  0\nEOF\n";
  auto d = cad::Drawing::readDxfText(text, "early.dxf");
  EXPECT_EQ(std::get<double>(d->variables().at("DIMASZ")), 2.5);
  EXPECT_EQ(std::get<int16_t>(d->variables().at("INSUNITS")), 4);
  EXPECT_EQ(d->object(d->lastEntity())->type, "LINE");
}

TEST(DxfRead, EntriesThatEntitiesNameButTheTablesLackAreMade) {
  // Some writers leave the tables to the reader: a layer is made with the
  // defaults, a linetype as a solid line, a text style with the font of
  // its name, as inserting the file as a block makes them.
  const std::string text =
      "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nB\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n"
      "  0\nCIRCLE\n  8\nEQUIP\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nWALLS\n  6\nDASHED\n 10\n0\n 20\n0\n 30\n0\n"
      " 11\n1\n 21\n1\n 31\n0\n  0\nTEXT\n  8\n0\n  6\nBYLAYER\n  7\nnormal\n 10\n0\n 20\n0\n 30\n0\n"
      " 40\n1\n  1\nx\n  0\nENDSEC\n  0\nEOF\n";
  auto d = cad::Drawing::readDxfText(text, "tables.dxf");
  for (const char* layer : {"WALLS", "EQUIP"}) {
    const cad::ObjectId id = d->tableEntry("LAYER", layer);
    ASSERT_NE(id, 0u) << layer;
    EXPECT_EQ(cad::groupInt(d->object(id)->groups, 62), 7) << layer;
  }
  const cad::ObjectId dashed = d->tableEntry("LTYPE", "DASHED");
  ASSERT_NE(dashed, 0u);
  EXPECT_EQ(cad::groupInt(d->object(dashed)->groups, 73), 0);
  const cad::ObjectId style = d->tableEntry("STYLE", "normal");
  ASSERT_NE(style, 0u);
  EXPECT_EQ(cad::groupText(d->object(style)->groups, 3), "normal");
  EXPECT_EQ(d->tableEntries("LTYPE").size(), 4u) << "ByBlock, ByLayer, Continuous and DASHED: BYLAYER is none";
  EXPECT_FALSE(d->modified()) << "read, not changed";
}

TEST(DxfRead, NumbersMayHaveBlanksAndAPlusSign) {
  // Integer groups take reals too, as some writers put them there.
  const std::string text =
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 62\n +5 \n370\n3.75\n"
      " 39\n\t+2.5\n 10\n-1e3\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n"
      "  0\nENDSEC\n  0\nEOF\n";
  auto d = cad::Drawing::readDxfText(text, "numbers.dxf");
  const cad::GroupList& g = d->object(d->lastEntity())->groups;
  EXPECT_EQ(cad::groupInt(g, 62, 0), 5);
  EXPECT_EQ(cad::groupInt(g, 370, 0), 3);
  EXPECT_DOUBLE_EQ(cad::findGroup(g, 39)->number(), 2.5);
  EXPECT_DOUBLE_EQ(cad::findGroup(g, 10)->pt()->xyz[0], -1000.0);
}

TEST(DxfRead, ReferencesWrittenAsTextSurvive) {
  // Some writers put a name, or nothing, where a handle belongs.
  std::string text =
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  5\n2A\n  8\n0\n340\nStandard\n341\n\n"
      " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n  0\nENDSEC\n  0\nEOF\n";
  auto d = cad::Drawing::readDxfText(text, "odd.dxf");
  std::string out = d->dxfText();
  EXPECT_NE(out.find("340\nStandard\n341\n0\n"), std::string::npos) << out;
}

TEST(DxfWrite, AFileThatCannotBeWrittenIsReported) {
  cad::Drawing d;
  EXPECT_THROW(d.writeDxf(scratch("no/such/folder/x.dxf").string()), cad::DrawingFileError);
}

TEST(DxfRead, WhatTheWriterEncodesReadsBack) {
  // Carets and control characters are written in caret notation ("^ " for
  // "^", "^@" for a NUL) wherever a text goes: in variable names, object
  // types and references written as names too. Handles are written as read.
  const std::string text =
      "  0\nSECTION\n  2\nHEADER\n  9\n$A^ B\n  1\nx\n  9\n$C^@\n  1\ny\n  9\n$H\n  5\n1^ 2\n"
      "  9\n$NEG\n-40\nz\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  5\n2A\n  8\n0\n340\nSt^ yle\n 10\n0\n 20\n0\n 30\n0\n"
      " 11\n1\n 21\n1\n 31\n0\n  0\nODD^ TYPE\n  5\n2B\n  8\n0\n  0\nENDSEC\n  0\nEOF\n";
  auto d = cad::Drawing::readDxfText(text, "carets.dxf");
  EXPECT_EQ(d->variables().count("A^B"), 1u);
  EXPECT_EQ(d->variables().count(std::string("C\0", 2)), 1u);
  EXPECT_EQ(d->variables().count("NEG"), 0u);  // no variable has a negative group code
  const std::string out = d->dxfText();
  EXPECT_EQ(cad::Drawing::readDxfText(out, "once.dxf")->dxfText(), out);
  EXPECT_NE(out.find("340\nSt^ yle\n"), std::string::npos);
  EXPECT_NE(out.find("  0\nODD^ TYPE\n"), std::string::npos);
  EXPECT_NE(out.find("$H\n  5\n1^ 2\n"), std::string::npos);
}
