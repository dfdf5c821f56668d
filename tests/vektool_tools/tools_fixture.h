// Libraries written through the console in a private folder, and vektool
// run on them, for the tests of check, preview, catalog and compact.
#ifndef VEKMAR_TESTS_VEKTOOL_TOOLS_TOOLS_FIXTURE_H
#define VEKMAR_TESTS_VEKTOOL_TOOLS_TOOLS_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One record line of `vektool dump`: its offset, kind, name and fields.
struct DumpedRecord {
  uint64_t offset = 0;
  std::string kind, name;
  std::map<std::string, long> fields;
};

inline std::vector<DumpedRecord> dumpRecords(const std::string& text) {
  std::vector<DumpedRecord> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    DumpedRecord r;
    std::string kind;
    if (!(words >> r.offset >> kind)) continue;
    r.kind = kind.substr(0, kind.find('('));
    for (std::string w; words >> w;) {
      if (w.size() > 1 && w.front() == '"' && w.back() == '"') {
        r.name = w.substr(1, w.size() - 2);
      } else if (auto eq = w.find('='); eq != std::string::npos) {
        r.fields[w.substr(0, eq)] = std::strtol(w.c_str() + eq + 1, nullptr, 10);
      }
    }
    out.push_back(r);
  }
  return out;
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    dir_ = temp_.str();
  }

  bool haveEzdxf() {
    return access(VEK_PYTHON, X_OK) == 0 && runCommand(std::string(VEK_PYTHON) + " -c 'import ezdxf'").status == 0;
  }
  // The cross-check's drawings (nested.dxf, small.dxf, high.dxf) in the folder.
  void makeDrawings() {
    ToolRun r = runCommand(std::string(VEK_PYTHON) + " " +
                           shellQuote(std::string(VEK_SOURCE_DIR) + "/tests/library_crosscheck/drawings.py") +
                           " make " + shellQuote(dir_));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Runs the console in the folder on a drawing with LISP expressions.
  std::string vekmar(const std::string& drawing, const std::vector<std::string>& exprs) {
    std::string cmd = std::string(VEK_VEKMAR);
    for (const std::string& e : exprs) cmd += " -e " + shellQuote(e);
    cmd += ' ' + shellQuote(drawing);
    return runCommand("cd " + shellQuote(dir_) + " && " + cmd).out;
  }
  ToolRun vektool(const std::string& args, bool stdoutOnly = false) {
    return runCommand(std::string(VEK_VEKTOOL) + " " + args, stdoutOnly);
  }
  // The block names vektool list gives, in its order.
  std::vector<std::string> listed(const std::string& lib) {
    std::vector<std::string> names;
    std::istringstream in(vektool("list " + shellQuote(lib), true).out);
    for (std::string n; std::getline(in, n);)
      if (!n.empty()) names.push_back(n);
    return names;
  }
  // SYMBOLS.VEK: every block of the bundled example drawing.
  std::string exampleLibrary() {
    vekmar(std::string(VEK_SOURCE_DIR) + "/examples/symbols.dxf",
           {"(load \"" + std::string(VEK_SOURCE_DIR) + "/examples/write_library.lsp\")"});
    return dir_ + "/SYMBOLS.VEK";
  }
  // HISTORY.VEK from nested.dxf: blocks written again, deleted, protected
  // and coded against a prototype (INNER) that is itself replaced later.
  std::string historyLibrary() {
    makeDrawings();
    const std::string lib = dir_ + "/HISTORY";
    auto wb = [&](const std::string& b) { return "(vekwblock \"" + lib + "\" \"" + b + "\")"; };
    std::string out =
        vekmar(dir_ + "/nested.dxf",
               {"(veknewlib \"" + lib + "\")", wb("INNER"), wb("OUTER"), wb("TWIN1"), wb("TWIN2"),
                "(vekproto \"" + lib + "\" \"INNER\")", wb("BIG"), wb("SOLO"), "(vekproto)", wb("INNER"), wb("OUTER"),
                "(vekdel \"" + lib + "\" \"TWIN2\")", "(vekpswd \"secret\")", wb("TWIN1"), "(vekpswd)"});
    EXPECT_NE(out.find("TWIN1 added to"), std::string::npos) << out;
    return lib + ".VEK";
  }

  TempFolder temp_{"vek_tools_"};
  std::string dir_;
};

#endif
