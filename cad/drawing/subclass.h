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

// Release 2018 files end the attribute part of an ATTDEF or ATTRIB with the
// attribute type (71), a group 72 and, for an aligned one, a copy of the
// alignment point (11). For a single-line attribute (type 1) these say
// nothing, and in an entity list they would clash with the text part's
// groups of the same codes once the markers are gone: the host's entity
// lists leave them out (the drawing keeps them). Multiline attributes are
// answered as they are.
void dropSingleLineAttributeType(GroupList& groups);

// Removes the markers again (release 12 output).
void removeSubclassMarkers(GroupList& groups);

}  // namespace cad

#endif
