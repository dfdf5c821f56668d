// Scratch files and the ezdxf runs of the drawing tests.
#ifndef VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H
#define VEKMAR_TESTS_CAD_DRAWING_TEST_UTIL_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

inline std::filesystem::path scratch(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vek_cad_drawing_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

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
