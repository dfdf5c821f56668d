// Runs the vekmar executable in a folder of its own with a dialog script,
// and reads what it logged.
#ifndef VEKMAR_TESTS_DIALOGS_VEKMAR_RUN_H
#define VEKMAR_TESTS_DIALOGS_VEKMAR_RUN_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

// A temporary folder with the block-making LISP file "mk.lsp": (mkblk NAME)
// defines a block of one line on layer 0.
class DialogScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the script and runs vekmar --dialogs on it, after making the
  // blocks and before running the expressions.
  RunOutcome play(const std::string& script, const std::vector<std::string>& blocks,
                  const std::vector<std::string>& expressions);
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The prototype offset each block of the library is coded against (0 none),
  // and each block's offset, from vektool dump.
  std::string dump(const std::string& library);

  TempFolder temp_{"vekdlg"};
  const std::filesystem::path dir = temp_.path();
};

bool contains(const std::string& text, const std::string& part);
// The lines of list 101 as "show" logged them ("  > " before selected
// ones): the occurrence-th showing, counted from 0 (negative: from the end).
std::vector<std::string> shownLines(const std::string& out, int occurrence = -1);

#endif
