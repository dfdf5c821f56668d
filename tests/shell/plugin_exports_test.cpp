// Each built plug-in exports exactly its three entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "support/run_command.h"

namespace {

bool haveNm() { return std::system("command -v nm >/dev/null 2>&1") == 0; }

// The dynamic symbols a shared library defines (nm -D --defined-only).
std::set<std::string> definedSymbols(const std::string& path, int* status) {
  const ToolRun r = runCommand("nm -D --defined-only " + shellQuote(path), true);
  *status = r.status;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(PluginExports, ExactlyTheThreeEntryPoints) {
  if (!haveNm()) GTEST_SKIP() << "nm is not installed";
  const std::set<std::string> expected = {"acrxEntryPoint", "acrxGetApiVersion", "_SetacrxPtp"};
  for (const char* edition : {"VEK20R15", "VEK20R16", "VEK20R14"}) {
    SCOPED_TRACE(edition);
    int status = 0;
    const auto names = definedSymbols(std::string(VEK_PLUGIN_DIR) + "/" + edition + ".so", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
