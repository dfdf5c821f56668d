#include "shell/function_table.h"

#include "shell/edition.h"
#include "shell/handlers.h"

const FunctionEntry kFunctionTable[kFunctionCount] = {
    {"vekver", handleVekver, true},         // 0
    {"vekfind", handleVekfind, true},       // 1
    {"vekproto", handleVekproto, false},    // 2
    {"vekwblock", handleVekwblock, false},  // 3
    {"vekdef", handleVekdef, true},         // 4
    {"vekxed", handleVekxed, false},        // 5
    {"veknewlib", handleVeknewlib, false},  // 6
    {"veklist", handleVeklist, true},       // 7
    {"vekdwgdef", handleVekdwgdef, false},  // 8
    {"vekout", handleVekout, false},        // 9
    {"vekins", handleVekins, true},         // 10
    {"vekset", handleVekset, false},        // 11
    {"C:hatch", handleHatch, true},         // 12
    {"C:vekhatch", handleHatch, true},      // 13
    {"C:veksave", handleVeksave, false},    // 14
    {"veksave", handleVeksave, false},      // 15
    {"C:vekopen", handleVekopen, true},     // 16
    {"vekopen", handleVekopen, true},       // 17
    {"C:vekhelp", handleVekhelp, true},     // 18
    {"C:vekadd", handleVekadd, false},      // 19
    {"vekadd", handleVekadd, false},        // 20
    {"vekpswd", handleVekpswd, true},       // 21
    {"C:vekins", handleVekins, true},       // 22
    {"vekdel", handleVekdel, false},        // 23
    {"C:vekout", handleVekout, false},      // 24
    {"vekdefs", handleVekdefs, true},       // 25
    {"vekinfo", handleVekinfo, true},       // 26
    {"C:vekset", handleVekset, false},      // 27
};

Handler handlerFor(int code) {
  if (code < 0 || code >= kFunctionCount) return nullptr;
  const FunctionEntry& entry = kFunctionTable[code];
  if (kEdition.reader && !entry.inReader) return handleVekver;
  return entry.handler;
}

int defineFunctions() {
  for (int i = 0; i < kFunctionCount; ++i) {
    if (acedDefun(kFunctionTable[i].name, static_cast<short>(i)) == 0) return RTERROR;
  }
  return RTNORM;
}

int undefineFunctions() {
  for (int i = 0; i < kFunctionCount; ++i) {
    acedUndef(kFunctionTable[i].name, static_cast<short>(i));
  }
  return RTNORM;
}
