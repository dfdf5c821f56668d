// Real symbol drawings through a library and back: every named block of
// each drawing and the drawing itself as a block (vekdwgdef) are written into
// a library with 8-byte reals, defined from it into a new drawing and
// compared with the original through ezdxf (run_corpus.py). The run prints a
// table of difference classes and fails on a class not known to be kept.
// The corpus is Debian's librecad-data; the sanitizer build takes every
// VEK_CORPUS_STEP-th drawing of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

#ifndef VEK_CORPUS_STEP
#define VEK_CORPUS_STEP 1
#endif

namespace fs = std::filesystem;

namespace {

const std::string kHere = std::string(VEK_SOURCE_DIR) + "/tests/corpus";
const char* const kSymbolLibrary = "/usr/share/librecad/library";

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.made()); }
  void TearDown() override {
    // Kept for a look when the comparison failed.
    if (HasFailure()) {
      std::cout << "files kept in " << dir_ << "\n";
      temp_.keep();
    }
  }

  // Runs the round trip over the sources; prints the table of classes.
  ToolRun roundTrip(int step, const std::vector<std::string>& sources) {
    std::string command = std::string(VEK_PYTHON) + " " + shellQuote(kHere + "/run_corpus.py") + " " +
                          shellQuote(VEK_VEKMAR) + " " + shellQuote((dir_ / "run").string()) + " " +
                          std::to_string(step);
    for (const std::string& s : sources) command += ' ' + shellQuote(s);
    ToolRun r = runCommand(command);
    std::cout << r.out;
    return r;
  }

  TempFolder temp_{"vek_corpus_"};
  const fs::path dir_ = temp_.path();
};

TEST_F(Corpus, SymbolLibraryDrawingsComeBackAsTheyWere) {
  if (!fs::is_directory(kSymbolLibrary)) GTEST_SKIP() << "librecad-data is not installed";
  const ToolRun r = roundTrip(VEK_CORPUS_STEP, {kSymbolLibrary});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("UNKNOWN CLASSES 0"), std::string::npos);
}

// The bundled example and a drawing of the newer entity types, some of
// which a library keeps and some it refuses with a reason, with a solid
// linetype of its own name and a text style with a big font.
TEST_F(Corpus, ExamplesAndNewerEntityTypesComeBackAsTheyWere) {
  const std::string kinds = (dir_ / "entity_kinds.dxf").string();
  const ToolRun made =
      runCommand(std::string(VEK_PYTHON) + " " + shellQuote(kHere + "/make_entity_kinds.py") + " " + shellQuote(kinds));
  ASSERT_EQ(made.status, 0) << made.out;
  // The fonts its styles name, found in the folder the new drawing is in.
  fs::create_directories(dir_ / "run");
  for (const char* font : {"romans.shx", "bigfont.shx"}) std::ofstream(dir_ / "run" / font) << "font";
  const ToolRun r = roundTrip(1, {std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf", kinds});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("2 drawings compared\n"), std::string::npos);
  // Refused, each with its own message, and nothing else of the drawing lost.
  EXPECT_NE(r.out.find("refused IMAGE "), std::string::npos);
  EXPECT_NE(r.out.find("refused MULTILEADER "), std::string::npos);
  EXPECT_EQ(r.out.find("block missing"), std::string::npos);
}

}  // namespace
