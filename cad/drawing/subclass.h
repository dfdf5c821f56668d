// Subclass markers (group 100) of entities and table entries.
//
// Lists that come without markers (release 12 files, entities made by a
// program that left them out) are given the markers their type has in a
// newer drawing, with each group moved into the subclass it belongs to.
#ifndef VEKMAR_CAD_DRAWING_SUBCLASS_H
#define VEKMAR_CAD_DRAWING_SUBCLASS_H

#include <string_view>

#include "cad/drawing/drawing.h"

namespace cad {

// Marker of the records of a symbol table ("AcDbLayerTableRecord").
const char* tableRecordClass(std::string_view table);

// When `groups` holds no group 100, inserts the markers of its type (group 0)
// and orders the groups by subclass. Groups other than markers are kept.
void addSubclassMarkers(GroupList& groups, ObjectKind kind);

// Removes the markers again (release 12 output).
void removeSubclassMarkers(GroupList& groups);

}  // namespace cad

#endif
