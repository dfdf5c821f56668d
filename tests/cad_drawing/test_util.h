// Scratch files and the ezdxf runs of the drawing tests.
#ifndef VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H
#define VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

// A private folder for the run's files (made with mkdtemp, removed at exit).
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vek_cad_drawing_XXXXXX").string();
    if (::mkdtemp(templ.data())) path = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
inline ScratchDir scratchDir;

inline std::filesystem::path scratch(const std::string& name) { return scratchDir.path / name; }

// Runs a Python script with the interpreter that has ezdxf; answers its exit
// status, its output in `output`.
inline int runPython(const std::string& script, std::string* output = nullptr) {
  std::filesystem::path py = scratch("script.py");
  std::ofstream(py) << script;
  std::string cmd = std::string(VEK_PYTHON) + " " + py.string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (output) *output = out;
  return rc;
}

// ezdxf reads the file strictly and its audit finds no error.
inline bool ezdxfAccepts(const std::string& file, std::string* log) {
  int rc = runPython("import ezdxf\nd=ezdxf.readfile(r'" + file + "')\na=d.audit()\n"
                     "print('ERRORS', len(a.errors))\nfor e in a.errors: print(e.message)\n",
                     log);
  return rc == 0 && log->find("ERRORS 0") != std::string::npos;
}

}  // namespace testutil

#endif
