// The record list: the library items the current command writes or defines.
//
// gShell.itemList holds the head of a circular, doubly linked list of
// LibRecord nodes. The head is what the user asked for (a block, a drawing,
// an archived file) and is never moved; every other record is something the
// head depends on: nested blocks, linetypes, layers, text styles, registered
// applications. Names are unique per DJ type, compared without regard to case.
// A block record linked as a child always has a higher level than the record
// it is linked to, so ordering the list by level puts nested blocks after the
// blocks that insert them.
#ifndef VEKMAR_LIBRARY_RECORDS_H
#define VEKMAR_LIBRARY_RECORDS_H

#include <cstdint>
#include <string>

#include "host/host.h"

// DJ types of the records in the list (the same codes type library records).
enum : int8_t {
  kDjLinetype = 4,
  kDjLayer = 5,
  kDjTextStyle = 6,
  kDjBlock = 9,
  kDjPrototype = 16,
  kDjDependencies = 17,
  kDjBlockIndex = 18,
  kDjSetting = 19,
  kDjApplication = 20
};

// Record flag bits (set by the commands that build the list).
enum : uint8_t {
  kRecordDrawingHead = 16  // head of a compressed drawing
};

struct LibRecord;

// A block referenced by a block record, linked once, in linking order.
struct ChildLink {
  LibRecord* record = nullptr;  // the referenced block record (none for a name-only link)
  ChildLink* next = nullptr;
  std::string name;  // filled only when loaded from a library of kind != 0
};

struct LibRecord {
  int8_t type = 0;            // DJ type
  std::string name;           // upper case
  LibRecord* next = nullptr;  // circular order; the head's prev is the tail
  LibRecord* prev = nullptr;
  ChildLink* children = nullptr;  // owned
  int16_t level = 0;              // nesting level; 0 for the head and non-blocks
  uint8_t flags = 0;
  int32_t offset = 0;      // body position in the work file
  uint32_t length = 0;     // body length in bytes
  uint32_t prototype = 0;  // prototype number the block is coded against, 0 none
};

// Appends a new record of DJ type `type` named `name` (stored upper-cased) at
// the tail of the list whose head is *head (an empty list gets it as head).
// A block record (9) with a parent that is not the head gets the parent's
// level + 1 and is linked as the parent's last child. Never nullptr (running
// out of memory ends the host).
LibRecord* addRecord(LibRecord** head, int type, const char* name, LibRecord* parent);
inline LibRecord* addRecord(LibRecord** head, int type, const std::string& name, LibRecord* parent) {
  return addRecord(head, type, name.c_str(), parent);
}

// The first record from the head on with that DJ type and a name equal to
// `name` without regard to case; nullptr when none (or the list is empty).
LibRecord* findRecord(LibRecord* head, int type, const char* name);
inline LibRecord* findRecord(LibRecord* head, int type, const std::string& name) {
  return findRecord(head, type, name.c_str());
}

// Appends a link to `child` at the end of `parent`'s children; answers it.
ChildLink* appendChild(LibRecord* parent, LibRecord* child, const std::string& name = {});
// 1 when one of `parent`'s children is a record named `name` (any case).
int hasChildNamed(const LibRecord* parent, const char* name);

// Releases every record, its name and its children, and empties the list. 1.
int freeRecords(LibRecord** head);

// Number of records in the list (0 for an empty list).
int recordCount(const LibRecord* head);

// Appends to the list the records that the items (an entity list, or the part
// of a table entry to examine) depend on, as seen from `parent`, the record
// whose body is being written. 0 after printing a self-reference error (the
// rest of the items are then not examined), else 1.
int collectDependencies(LibRecord** head, LibRecord* parent, const resbuf* items);

// Gives every child of `record` a level above the record's, recursively.
// 0 when the links form a cycle (found by the depth passing the number of
// records in the list); the levels are then left as far as they got.
int raiseLevels(LibRecord* record);

// Orders the list so that levels never decrease from the head to the tail.
void sortRecordsByLevel(LibRecord* head);

// Exchanges the contents (all but next and prev) of a and b. 0 after a message
// when either is the head; 1 otherwise (also when a and b are the same).
int exchangeRecords(LibRecord* head, LibRecord* a, LibRecord* b);

#endif  // VEKMAR_LIBRARY_RECORDS_H
