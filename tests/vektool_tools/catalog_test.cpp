// vektool catalog: the pages hold one card per listed block with what the
// card must show, protected blocks keep their content to themselves, and
// the catalog works in a real browser (headless Chromium).
#include <algorithm>
#include <regex>

#include "tools_fixture.h"

namespace {

class CatalogTest : public ToolsTest {
 protected:
  std::string text(const std::string& path) {
    std::vector<uint8_t> b = fileBytes(path);
    return std::string(b.begin(), b.end());
  }
  // The data-block names of the index page, in page order.
  std::vector<std::string> cards(const std::string& index) {
    std::vector<std::string> names;
    const std::string page = text(index);
    static const std::regex card("<div class=\"card\" data-block=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), card); it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    return names;
  }
  // The slice of the index page that is one block's card.
  std::string card(const std::string& index, const std::string& name) {
    const std::string page = text(index);
    const size_t at = page.find("data-block=\"" + name + "\"");
    if (at == std::string::npos) return {};
    return page.substr(at, page.find("</div>\n", at) - at);
  }
  std::string browse() { return std::string(VEK_SOURCE_DIR) + "/tests/vektool_tools/browse_catalog.py"; }
};

TEST_F(CatalogTest, CardsPagesAndProtectedBlocks) {
  if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  const std::string lib = historyLibrary();
  const std::string out = dir_ + "/catalog";
  ToolRun r = vektool("catalog " + shellQuote(lib) + " -o " + shellQuote(out));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string index = out + "/index.html";
  EXPECT_EQ(cards(index), listed(lib)) << "one card per listed block, deleted TWIN2 left out";

  // The protected block: a lock, its sizes, no picture and nothing of its content anywhere.
  const std::string twin = card(index, "TWIN1");
  EXPECT_NE(twin.find("aria-label=\"protected\""), std::string::npos) << twin;
  EXPECT_EQ(twin.find("<img"), std::string::npos) << twin;
  EXPECT_EQ(twin.find("entities"), std::string::npos) << twin;
  for (const auto& f : std::filesystem::directory_iterator(out + "/previews"))
    EXPECT_EQ(f.path().filename().string().rfind("TWIN1", 0), std::string::npos) << f.path();

  // A card: preview, entity count, sizes, date; BIG names its prototype.
  const std::string outer = card(index, "OUTER");
  static const std::regex facts(
      "<img src=\"previews/(OUTER-[0-9]+)\\.svg\".*[0-9]+ entities.* stored, .* original.*"
      "<div>[0-9]{4}-[0-9]{2}-[0-9]{2} ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(outer, m, facts)) << outer;
  const std::string file = m[1];
  EXPECT_NE(card(index, "BIG").find("prototype INNER"), std::string::npos) << card(index, "BIG");
  const std::string svg = text(out + "/previews/" + file + ".svg");
  EXPECT_TRUE(std::regex_search(
      svg, std::regex("^<svg [^>]*data-extents=\"-?[0-9.e+-]+ -?[0-9.e+-]+ -?[0-9.e+-]+ -?[0-9.e+-]+\"")))
      << svg.substr(0, 300);

  // Its page: the large picture, the nested blocks as links, layers with
  // swatches, linetypes, styles, and the line that inserts it.
  const std::string page = text(out + "/blocks/" + file + ".html");
  EXPECT_NE(page.find("<img class=\"large\" src=\"../previews/" + file + ".svg\""), std::string::npos);
  EXPECT_NE(page.find("(vekdef &quot;HISTORY&quot; &quot;OUTER&quot;)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(page, std::regex("<a href=\"MIDDLE-[0-9]+\\.html\">MIDDLE</a>"))) << page;
  EXPECT_NE(page.find("<span class=\"swatch\" style=\"background:#00ff00\"></span>WALL"), std::string::npos) << page;
  EXPECT_NE(page.find("<h2>Linetypes</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Text styles</h2>"), std::string::npos);
  std::smatch lockedFile;
  ASSERT_TRUE(std::regex_search(twin, lockedFile, std::regex("href=\"blocks/([^\"]+\\.html)\""))) << twin;
  const std::string locked = text(out + "/blocks/" + lockedFile[1].str());
  EXPECT_NE(locked.find("protected by a password"), std::string::npos) << locked;
  EXPECT_EQ(locked.find("<h2>"), std::string::npos) << "no dependencies of a protected block";
}

TEST_F(CatalogTest, NamesOfAnyKindGiveSafeFiles) {
  if (!haveEzdxf()) GTEST_SKIP() << "ezdxf is missing";
  makeDrawings();
  std::vector<std::string> exprs{"(veknewlib \"HIGH\")"};
  for (const char* n : {"A", "CAF\u00c9", "\u00c9TAGE", "Z", "M\u00dcLLER", "\u00c0\u00c9\u00ce"})
    exprs.push_back(std::string("(vekwblock \"HIGH\" \"") + n + "\")");
  vekmar(dir_ + "/high.dxf", exprs);
  ToolRun r = vektool("catalog " + shellQuote(dir_ + "/HIGH.VEK") + " -o " + shellQuote(dir_ + "/c"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(cards(dir_ + "/c/index.html").size(), 6u);
  for (const auto& f : std::filesystem::directory_iterator(dir_ + "/c/previews"))
    EXPECT_TRUE(std::regex_match(f.path().filename().string(), std::regex("[A-Za-z0-9_-]+\\.svg"))) << f.path();
  ToolRun bad = vektool("catalog " + shellQuote(dir_ + "/HIGH.VEK"));
  EXPECT_EQ(bad.status, 2) << "no -o";
  EXPECT_EQ(vektool("catalog " + shellQuote(dir_ + "/NONE.VEK") + " -o " + shellQuote(dir_ + "/d")).status, 1);
  EXPECT_EQ(vektool("catalog --help", true).status, 0);
}

TEST_F(CatalogTest, InHeadlessChromium) {
  const std::string lib = exampleLibrary();
  const std::string out = dir_ + "/catalog";
  ToolRun made = vektool("catalog " + shellQuote(lib) + " -o " + shellQuote(out));
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string shot = dir_ + "/catalog.png";
  ToolRun b = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(browse()) + " " + shellQuote(out + "/index.html") +
                         " " + shellQuote(shot) + " LAMP 'L*' '~L*' 'S*,T*' '[a-l]*' 'NOSUCH'");
  if (b.status == 77) GTEST_SKIP() << b.out;
  ASSERT_EQ(b.status, 0) << b.out;
  const size_t blocks = listed(lib).size();
  ASSERT_EQ(blocks, 6u);
  EXPECT_NE(b.out.find("cards 6\n"), std::string::npos) << b.out;
  // As typed, by the library's wildcard rules (upper-cased like the names).
  for (const char* want : {"typed  6\n", "typed LAMP 1\n", "typed L* 2\n", "typed ~L* 4\n", "typed S*,T* 3\n",
                           "typed [a-l]* 2\n", "typed NOSUCH 0\n"})
    EXPECT_NE(b.out.find(want), std::string::npos) << want << b.out;
  // SWITCH has the largest stored stream; LIGHT-POINT was written last.
  for (const char* want : {"sorted size SWITCH\n", "sorted date LIGHT-POINT\n", "sorted name LAMP\n"})
    EXPECT_NE(b.out.find(want), std::string::npos) << want << b.out;
  EXPECT_TRUE(std::regex_search(b.out, std::regex("page LAMP_-_SYMBOLS [1-9][0-9]*\n"))) << b.out;
  EXPECT_EQ(b.out.find("error "), std::string::npos) << b.out;
  const std::vector<uint8_t> png = fileBytes(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // The picture of the README comes from here.
  std::filesystem::copy_file(shot, std::string(VEK_BINARY_DIR) + "/catalog_example.png",
                             std::filesystem::copy_options::overwrite_existing);

  // The harness must see errors, or its silence above proves nothing.
  writeBytes(dir_ + "/broken.html", [] {
    const std::string page =
        "<!DOCTYPE html><div class=\"card\" data-block=\"X\"><a href=\"broken.html\">x</a></div>"
        "<input id=\"search\"><script>console.error('boom'); missingFunction();</script>";
    return std::vector<uint8_t>(page.begin(), page.end());
  }());
  ToolRun broken = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(browse()) + " " +
                              shellQuote(dir_ + "/broken.html") + " " + shellQuote(dir_ + "/b.png"));
  EXPECT_NE(broken.out.find("error boom"), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("missingFunction"), std::string::npos) << broken.out;
}

}  // namespace
