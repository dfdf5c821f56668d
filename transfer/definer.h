// The block definer: records of the record list, whose bodies a library load
// has placed in the work file, become linetypes, layers, text styles and
// block definitions of the current drawing.
//
// Table entries are made through the host's own commands, blocks entity by
// entity with acdbEntMake. Nothing the drawing already has is changed, except
// the block the user asked for (the head), which is always (re)defined.
// Every call saves the command-related system variables, sets its own and
// puts them back on every way out.
#ifndef VEKMAR_TRANSFER_DEFINER_H
#define VEKMAR_TRANSFER_DEFINER_H

#include <cstdint>
#include <string>

#include "host/host.h"

struct LibRecord;  // library/records.h

// Defines one record (DJ type 4, 5, 6 or 9). newName, when given and not
// empty, is the name under which the head block is defined. 1 when the
// record's object exists in the drawing afterwards (or was left as it was),
// 0 after a message with gShell.errorCode set (a user break sets no message).
int16_t defineRecord(LibRecord* record, const char* newName);

// The command keyword adapted to the host release: "_BYLAYER" loses its
// underscore on a host below release 13; every other keyword is unchanged.
const char* commandKeyword(const char* keyword);

// Applies gShell.definitionScale to an entity list in place (points and
// lengths; angles, extrusion directions, ratios, bulges, parameters and
// extended data are left alone). May insert items; answers the list.
resbuf* scaleForDefinition(resbuf* list, int entityCode, const char* recordName);

// 1 when the name may be sent to a host command as a symbol name: not empty,
// none of <>/\":;?*|,= or a backquote, no leading "~", no control character.
int validSymbolName(const std::string& name);
// 1 when a file name may be sent as a command word: not empty, none of
// <>";?*|,= and no control character (folders and drive letters are fine).
int validFileWord(const std::string& name);

// Makes the major axis a perpendicular to the normal n, keeping the two
// components that do not belong to n's largest component. A zero normal
// leaves the axis as it is.
void repairEllipseAxis(double a[3], const double n[3]);

// The anonymous-block map: library names of anonymous blocks defined while
// the library is open, and the names the host gave them. Lookups ignore
// case; nullptr when the name is not mapped.
const char* mappedBlockName(const char* libraryName);
void addMappedBlock(const std::string& libraryName, const std::string& drawingName);
// Frees the whole map (the library is being closed).
void freeAnonymousMap();

// Defines library item `item` of `library` (blocks stored item by item, or
// a whole drawing stored as item "_DWG" and optionally "_DWE") into the
// drawing, under the bare name of defineAs (none or empty: the item's).
// Opens and closes the library itself. 1 when the block exists afterwards.
int defineFromLibrary(const char* library, const char* item, const char* defineAs);

// Pieces of defineRecord, for its two source files.
int defineTableRecord(LibRecord* record);
int defineBlockRecord(LibRecord* record, const char* newName);

#endif  // VEKMAR_TRANSFER_DEFINER_H
