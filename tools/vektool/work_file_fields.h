// The fields of table-entry bodies as loadRecords leaves them in the open
// library's work file: counted names, 16-bit numbers, doubles.
#ifndef VEKMAR_TOOLS_VEKTOOL_WORK_FILE_FIELDS_H
#define VEKMAR_TOOLS_VEKTOOL_WORK_FILE_FIELDS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "library/file_layout.h"
#include "library/open_library.h"

inline FILE* work() { return gLibrary.workFile; }

inline bool readName(std::string& s) { return readCountedName(work(), s) == 1; }

inline bool readShort(int& v) {
  uint16_t u = 0;
  if (getU16(&u, 1, work()) != 1) return false;
  v = static_cast<int16_t>(u);
  return true;
}

inline bool readReal(double& v) { return getF64(&v, 1, work()) == 1; }

#endif
