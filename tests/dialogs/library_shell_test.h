// A shell session whose tests make their libraries in-process.
#ifndef VEKMAR_TESTS_DIALOGS_LIBRARY_SHELL_TEST_H
#define VEKMAR_TESTS_DIALOGS_LIBRARY_SHELL_TEST_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/shell_fixture.h"

class LibraryShellTest : public ShellTest {
 protected:
  // A library of that kind holding records of these names with one-byte
  // bodies (enough for listings and dialogs, not for defining), committed
  // `perCommit` at a time.
  void makeLibrary(const std::string& name, int kind, const std::vector<std::string>& names, size_t perCommit) {
    ASSERT_EQ(createLibrary(name.c_str(), kind), 1) << takeOutput();
    for (size_t from = 0; from < names.size(); from += perCommit) {
      ASSERT_EQ(openLibrary(name.c_str(), 0), 1) << takeOutput();
      LibRecord* list = nullptr;
      std::fseek(gLibrary.workFile, 0, SEEK_END);
      for (size_t i = from; i < std::min(names.size(), from + perCommit); ++i) {
        LibRecord* r = addRecord(&list, kTypeBlock, names[i], nullptr);
        r->offset = static_cast<int32_t>(std::ftell(gLibrary.workFile));
        r->length = 1;
        std::fputc('x', gLibrary.workFile);
      }
      ASSERT_EQ(commitRecords(&list, 0), 1) << takeOutput();
      freeRecords(&list);
      ASSERT_EQ(closeLibrary(0), 1);
    }
  }
};

#endif  // VEKMAR_TESTS_DIALOGS_LIBRARY_SHELL_TEST_H
