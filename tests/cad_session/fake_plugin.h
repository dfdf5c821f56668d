// A small plug-in compiled into the test: it defines a few functions on
// every drawing load and answers calls through the host calls, so that the
// host's side of each call can be watched without the real plug-in.
#ifndef VEKMAR_TESTS_CAD_SESSION_FAKE_PLUGIN_H
#define VEKMAR_TESTS_CAD_SESSION_FAKE_PLUGIN_H

#include <string>
#include <vector>

#include "cad/plugin/plugin.h"

namespace fake {

// Codes of the functions the fake plug-in defines.
enum Code {
  kEcho = 0,     // "echo": answers its arguments as a list (acedRetList)
  kFail = 1,     // "failing": acdbFail("\nSomething went wrong.")
  kCommand = 2,  // "C:greet": prints "\nHello." and answers nothing
  kVoid = 3,     // "quiet": acedRetVoid
  kFirst = 4,    // "first": answers its first argument alone (acedRetList of one node)
  kUpcase = 5,   // "upcase": upper-cases its string argument in place, answers it
  kErr = 6,      // "rterror": prints "\nRefused." and answers RTERROR without acdbFail
  kCount
};

struct Log {
  std::vector<int> messages;  // message codes received, in order
};
Log& log();

cad::Plugin make();

}  // namespace fake

#endif
