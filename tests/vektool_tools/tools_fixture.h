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

struct ToolRun {
  int status = -1;
  std::string out;
};

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; stdout and stderr together unless `stdoutOnly`.
inline ToolRun runCommand(const std::string& command, bool stdoutOnly = false) {
  ToolRun r;
  FILE* p = popen((command + (stdoutOnly ? " 2>/dev/null" : " 2>&1")).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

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
    char pattern[] = "/tmp/vek_tools_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  bool haveEzdxf() {
    return access(VEK_PYTHON, X_OK) == 0 && runCommand(std::string(VEK_PYTHON) + " -c 'import ezdxf'").status == 0;
  }
  // The cross-check's drawings (nested.dxf, small.dxf, high.dxf) in the folder.
  void makeDrawings() {
    ToolRun r = runCommand(std::string(VEK_PYTHON) + " " +
                       shellQuote(std::string(VEK_SOURCE_DIR) + "/tests/library_crosscheck/drawings.py") + " make " +
                       shellQuote(dir_));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Runs the console in the folder on a drawing with LISP expressions.
  std::string vekmar(const std::string& drawing, const std::vector<std::string>& exprs) {
    std::string cmd = std::string(VEK_VEKMAR);
    for (const std::string& e : exprs) cmd += " -e " + shellQuote(e);
    cmd += " " + shellQuote(drawing);
    return runCommand("cd " + shellQuote(dir_) + " && " + cmd).out;
  }
  ToolRun vektool(const std::string& args, bool stdoutOnly = false) {
    return runCommand(std::string(VEK_VEKTOOL) + " " + args, stdoutOnly);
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
    std::string out = vekmar(dir_ + "/nested.dxf",
                             {"(veknewlib \"" + lib + "\")", wb("INNER"), wb("OUTER"), wb("TWIN1"), wb("TWIN2"),
                              "(vekproto \"" + lib + "\" \"INNER\")", wb("BIG"), wb("SOLO"), "(vekproto)",
                              wb("INNER"), wb("OUTER"), "(vekdel \"" + lib + "\" \"TWIN2\")",
                              "(vekpswd \"secret\")", wb("TWIN1"), "(vekpswd)"});
    EXPECT_NE(out.find("TWIN1 added to"), std::string::npos) << out;
    return lib + ".VEK";
  }

  std::string dir_;
};

#endif
