// INSERT of a drawing file that another program wrote: names the drawing
// cannot hold and table entries the file lacks do not cost entities, and
// what cannot be made is reported with the entity and the reason.
#include <algorithm>
#include <filesystem>

#include "commands_fixture.h"

namespace cmdtest {
namespace {

class InsertFile : public CommandsTest {
 protected:
  // Defines block `name` from a file (INSERT cancelled at the point).
  void define(const std::string& name, const std::string& file) {
    ASSERT_EQ(send({S("_.INSERT"), S(name + "=" + file)}), RTNORM) << out;
    send({kNone});
  }
  std::vector<const cad::DrawingObject*> blockEntities(const std::string& name) {
    std::vector<const cad::DrawingObject*> list;
    const int b = d().findBlock(name);
    if (b < 0) return list;
    for (cad::ObjectId id : d().block(b).entities)
      if (const auto* o = d().object(id); o && !o->erased && !o->subEntity) list.push_back(o);
    return list;
  }
};

// Release 2000 DXF text of an ENTITIES section and the LAYER table.
std::string dxf(const std::string& layers, const std::string& entities) {
  return "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n" + layers +
         "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}
std::string line(const std::string& handle, const std::string& layer, bool complete = true) {
  return "  0\nLINE\n  5\n" + handle + "\n100\nAcDbEntity\n  8\n" + layer +
         "\n100\nAcDbLine\n 10\n0\n 20\n0\n 30\n0\n" + (complete ? " 11\n1\n 21\n1\n 31\n0\n" : "");
}

TEST_F(InsertFile, EveryEntityComesAlongOrIsNamed) {
  const std::string layers =
      "  0\nLAYER\n  5\n10\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n  2\nW?nde *1\n 70\n0\n 62\n3\n"
      "  6\nByLayer\n";
  write("other.dxf",
        dxf(layers,
            line("20", "W?nde *1") + line("21", "W?nde *1") +
                // A layer the table lacks, with a name the drawing cannot hold.
                line("22", "a|b") +
                // A text style and a linetype the tables lack.
                "  0\nMTEXT\n  5\n23\n100\nAcDbEntity\n  8\n0\n100\nAcDbMText\n 10\n0\n 20\n0\n 30\n0\n 40\n2.5\n"
                "  1\nText\n  7\ngost_a\n" +
                "  0\nCIRCLE\n  5\n24\n100\nAcDbEntity\n  8\n0\n  6\nDASHX\n100\nAcDbCircle\n 10\n0\n 20\n0\n 30\n0\n"
                " 40\n1\n" +
                // Really not to be made: a line without its end, an insertion
                // of a block the file does not define.
                line("25", "0", false) +
                "  0\nINSERT\n  5\n26\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockReference\n  2\nNOPE\n"
                " 10\n0\n 20\n0\n 30\n0\n" +
                line("27", "0")));
  define("OTHER", "other.dxf");
  const auto list = blockEntities("OTHER");
  ASSERT_EQ(list.size(), 6u) << out;
  EXPECT_EQ(cad::groupText(list[0]->groups, 8), "W_nde _1");
  EXPECT_EQ(cad::groupText(list[2]->groups, 8), "a_b");
  ASSERT_NE(entry("LAYER", "W_nde _1"), nullptr);
  EXPECT_EQ(cad::groupInt(*entry("LAYER", "W_nde _1"), 62), 3) << "the file's layer, renamed";
  EXPECT_EQ(cad::groupText(*entry("LAYER", "W_nde _1"), 6), "Continuous") << "not by layer";
  ASSERT_NE(entry("STYLE", "gost_a"), nullptr);
  EXPECT_EQ(cad::groupText(*entry("STYLE", "gost_a"), 3), "gost_a");
  EXPECT_EQ(cad::groupText(list[3]->groups, 7), "gost_a");
  EXPECT_NE(entry("LTYPE", "DASHX"), nullptr);
  EXPECT_NE(out.find("\nLINE 25 of "), std::string::npos) << out;
  EXPECT_NE(out.find("other.dxf left out: it has no group 11."), std::string::npos) << out;
  EXPECT_NE(out.find("\nINSERT 26 of "), std::string::npos) << out;
  EXPECT_NE(out.find("other.dxf left out: block \"NOPE\" does not exist."), std::string::npos) << out;
}

TEST_F(InsertFile, TheInsertionIsOneColumnAndOneRow) {
  drawingFile("part.dxf");
  ASSERT_EQ(send({S("_.INSERT"), S("part"), P(0, 0, 0), S("1"), S("1"), S("0")}), RTNORM) << out;
  ASSERT_EQ(entities("INSERT").size(), 1u);
  const cad::GroupList& g = d().object(entities("INSERT")[0])->groups;
  EXPECT_EQ(cad::groupInt(g, 70), 1);
  EXPECT_EQ(cad::groupInt(g, 71), 1);
}

TEST_F(InsertFile, SymbolLibraryOfAnotherProgram) {
  // Debian's librecad-data, when it is installed: each file's block holds
  // every entity of the file's model space.
  const fs::path dir = "/usr/share/librecad/library";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".dxf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int n = 0;
  for (const auto& f : files) {
    std::unique_ptr<cad::Drawing> src;
    try {
      src = cad::Drawing::readDxf(f.string());
    } catch (const cad::DrawingFileError&) {
      continue;  // a malformed file is refused by INSERT too
    }
    size_t expected = 0;
    for (cad::ObjectId id : src->block(src->modelSpace()).entities)
      if (const auto* o = src->object(id); o && !o->erased && !o->subEntity) ++expected;
    const std::string name = std::string("F").append(std::to_string(++n));
    out.clear();
    define(name, f.string());
    EXPECT_EQ(blockEntities(name).size(), expected) << f << out;
  }
  EXPECT_GT(n, 1000);
}

}  // namespace
}  // namespace cmdtest
