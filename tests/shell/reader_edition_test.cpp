// The reader edition, loaded by the console from its plug-in file: authoring
// entries answer the version text, the others keep their behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

namespace {

// Runs vekmar with the given arguments; what it prints, its exit status in
// *status.
std::string runVekmar(const std::vector<std::string>& args, int* status) {
  std::string command = shellQuote(VEK_VEKMAR);
  for (const std::string& a : args) command += ' ' + shellQuote(a);
  const ToolRun r = runCommand(command + " </dev/null");
  *status = r.status;
  return r.out;
}

TEST(ReaderEdition, AuthoringEntriesAnswerTheVersionText) {
  const std::string version = "\"VEKMAR 2.09 Apr  6 2009 (READ)\"";
  int status = 0;
  const std::string out = runVekmar({"--plugin", "R14", "-e", "(vekver)", "-e", "(vekset 0 -1 7 5 300)", "-e",
                                     "(vekxed 1)", "-e", "(vekdefs 2.0)", "-e", "(vekpswd \"key\")"},
                                    &status);
  EXPECT_EQ(status, 0) << out;
  // vekver, then vekset and vekxed (even with a bad argument) as the version.
  std::size_t count = 0;
  for (std::size_t at = out.find(version); at != std::string::npos; at = out.find(version, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << out;
  EXPECT_EQ(out.find("All arguments must be strings."), std::string::npos) << out;
  EXPECT_EQ(out.find("COMPTYPE"), std::string::npos) << out;
  // The entries of the reader keep their behaviour.
  EXPECT_NE(out.find("1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("\"key\""), std::string::npos) << out;
}

}  // namespace
