// LISP functions over the drawing: entget, entmake, entmod, entnext,
// entlast, entdel, handent, tblsearch, tblnext, regapp, ssget, sslength,
// ssname, ssadd, trans.
#ifndef VEKMAR_CAD_API_ENTITY_LISP_H
#define VEKMAR_CAD_API_ENTITY_LISP_H

#include "cad/lisp/interpreter.h"
#include "host/host.h"

namespace cad {

// Defines the functions in an interpreter (the console calls it once).
void installEntityFunctions(lisp::Interpreter& interp);

// An entity or table list as LISP shows it: ((-1 . <Entity name>) (0 . "LINE")
// (10 1.0 2.0 0.0) ... (-3 ("APP" (1000 . "x")))).
lisp::ValuePtr entityListValue(const resbuf* chain);

}  // namespace cad

#endif
