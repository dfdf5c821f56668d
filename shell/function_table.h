// The table of LISP functions and commands the plug-in defines in every
// drawing. The index of an entry is the function code under which its name
// is defined with the host, and selects its handler when the host calls it.
#ifndef VEKMAR_SHELL_FUNCTION_TABLE_H
#define VEKMAR_SHELL_FUNCTION_TABLE_H

#include "host/host.h"

using Handler = int (*)(const resbuf* args);

struct FunctionEntry {
  const char* name;  // "C:" names are host commands
  Handler handler;
  bool inReader;  // false: the reader edition answers the version text
};

constexpr int kFunctionCount = 28;
extern const FunctionEntry kFunctionTable[kFunctionCount];

// The handler that runs for a function code in this edition, or none for a
// code outside the table.
Handler handlerFor(int code);

// acedDefun of every entry in order; RTERROR at the first refusal (the rest
// stay undefined), else RTNORM.
int defineFunctions();
// acedUndef of every entry, ignoring the host's answers; RTNORM.
int undefineFunctions();

// The host called one of our functions: run its handler between the call
// prologue and epilogue; answers the handler's result.
int dispatchCall();
void beginCall();
void endCall();

#endif  // VEKMAR_SHELL_FUNCTION_TABLE_H
