// The current drawing of the process: the one the host calls work on.
//
// NOTE for cad/session: this holder is the one place the current drawing
// lives. The session keeps it here rather than in a member of its own: call
// setCurrentDrawing() when a drawing is opened or created (NEW, the DRAWING
// argument) and takeCurrentDrawing() to hand the old one over; the entity,
// table and selection calls in cad/api use currentDrawing(). If the session
// wants `Session::instance().drawing()`, let it forward to currentDrawing().
//
// NOTE for the console: the LISP functions entget, entmake, entmod, entnext,
// entlast, entdel, handent, tblsearch, tblnext, regapp, ssget, sslength,
// ssname, ssadd and trans are defined by cad::installEntityFunctions
// (cad/api/entity_lisp.h); call it once for the console's interpreter.
//
// NOTE for cad/api/resbuf_calls.cpp (resbufKind): entget chains carry entity
// names in groups 320..369, 390..399 and 480..481 (rlname, never a string to
// free), and groups 38 and 39 are reals, not points; the value types of
// every group code are in cad/drawing/group.h (groupType).
#ifndef VEKMAR_CAD_DRAWING_CURRENT_H
#define VEKMAR_CAD_DRAWING_CURRENT_H

#include <memory>
#include <string>

#include "cad/drawing/drawing.h"

namespace cad {

// The current drawing; a new empty drawing is made on first use.
Drawing& currentDrawing();
// Makes `drawing` current (a null pointer makes a new empty drawing current).
// Selection sets of the previous drawing are released.
void setCurrentDrawing(std::unique_ptr<Drawing> drawing);
// Hands out the current drawing; a new empty drawing becomes current.
std::unique_ptr<Drawing> takeCurrentDrawing();

// Name the host gave the last anonymous block definition made with
// acdbEntMake ("*U12"); acedGetInput answers it after ENDBLK's RTKWORD.
std::string lastAnonymousBlockName();

// Selection sets are per process; a new current drawing releases them.
void releaseSelectionSets();

}  // namespace cad

#endif
