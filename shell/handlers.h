// The handlers of the plug-in's LISP functions and commands.
//
// Every handler reads the host-owned argument chain (never frees it), sets
// its LISP result through the host's acedRet* calls and answers RTNORM or
// RTERROR; RTNORM without a result makes the function return nil. Command
// forms (C:...) share the handler of their function and arrive without
// arguments.
#ifndef VEKMAR_SHELL_HANDLERS_H
#define VEKMAR_SHELL_HANDLERS_H

#include "host/host.h"

int handleVekver(const resbuf* args);
int handleVekfind(const resbuf* args);
int handleVekproto(const resbuf* args);
int handleVekwblock(const resbuf* args);
int handleVekdef(const resbuf* args);
int handleVekxed(const resbuf* args);
int handleVeknewlib(const resbuf* args);
int handleVeklist(const resbuf* args);
int handleVekdwgdef(const resbuf* args);
int handleVekout(const resbuf* args);   // also C:vekout
int handleVekins(const resbuf* args);   // also C:vekins
int handleVekset(const resbuf* args);   // also C:vekset
int handleHatch(const resbuf* args);    // C:hatch and C:vekhatch
int handleVeksave(const resbuf* args);  // also C:veksave
int handleVekopen(const resbuf* args);  // also C:vekopen
int handleVekhelp(const resbuf* args);  // C:vekhelp
int handleVekadd(const resbuf* args);   // also C:vekadd
int handleVekpswd(const resbuf* args);
int handleVekdel(const resbuf* args);
int handleVekdefs(const resbuf* args);
int handleVekinfo(const resbuf* args);

#endif  // VEKMAR_SHELL_HANDLERS_H
