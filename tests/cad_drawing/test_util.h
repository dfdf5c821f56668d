// Scratch files and the ezdxf runs of the drawing tests.
#ifndef VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H
#define VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace testutil {

// A private folder for the run's files, removed at exit.
inline TempFolder scratchDir{"vek_cad_drawing_"};

inline std::filesystem::path scratch(const std::string& name) { return scratchDir.path() / name; }

// Runs a Python script with the interpreter that has ezdxf; answers its exit
// status, its output in `output`.
inline int runPython(const std::string& script, std::string* output = nullptr) {
  std::filesystem::path py = scratch("script.py");
  std::ofstream(py) << script;
  const ToolRun r = runCommand(std::string(VEK_PYTHON) + " " + shellQuote(py.string()));
  if (output) *output = r.out;
  return r.status;
}

// ezdxf reads the file strictly and its audit finds no error.
inline bool ezdxfAccepts(const std::string& file, std::string* log) {
  int rc = runPython("import ezdxf\nd=ezdxf.readfile(r'" + file +
                         "')\na=d.audit()\n"
                         "print('ERRORS', len(a.errors))\nfor e in a.errors: print(e.message)\n",
                     log);
  return rc == 0 && log->find("ERRORS 0") != std::string::npos;
}

}  // namespace testutil

#endif
