// The state of a drawing beyond its entities and tables: the system
// variables of the svar table, the view and the paper-space viewports, as a
// compressed drawing stores them and restores them when it is opened.
#ifndef VEKMAR_ARCHIVE_DRAWING_STATE_H
#define VEKMAR_ARCHIVE_DRAWING_STATE_H

#include <cstdint>
#include <string>

#include "host/host.h"

// A short value stored in one byte (read back as 0..255).
enum { kSvarByte = 5090 };

// Flag bits of an svar entry.
enum : uint16_t {
  kSvarFinalA = 0x01,  // restored in the final pass (mask 0x03)
  kSvarFinalB = 0x02,
  kSvarViewPass = 0x04,     // first pass, and only when the view flag is set
  kSvarNeverSet = 0x08,     // never set as a variable
  kSvarView = 0x10,         // never set; VIEWMODE restores the view
  kSvarOldView = 0x40,      // below release 12 treated as kSvarView
  kSvarFirst = 0x80,        // restored in the first pass (mask 0x84)
  kSvarNotOld = 0x100,      // below release 12 neither captured nor restored
  kSvarDefaultOnly = 0x200  // never captured: the default is stored
};

// The two restore passes around the definition of a stored drawing.
enum { kRestoreFirstPass = 0x84, kRestoreFinalPass = 0x03 };

struct SvarValue {
  double real[3] = {0.0, 0.0, 0.0};  // reals and points
  int16_t shortValue = 0;            // shorts and bytes
  char* text = nullptr;              // strings: host memory owned by the entry; none for none
};

struct SvarEntry {
  const char* name;
  int16_t type;  // RTREAL, RTPOINT, RTSHORT, RTSTR, RT3DPOINT or kSvarByte
  uint16_t flags;
  SvarValue value;
};

// The table, in its stored order (the order is part of the saved-state format).
constexpr int kSvarCount = 154;
extern SvarEntry gSvarTable[kSvarCount];

// Look-ups by variable name (case ignored): the index (-1 when absent), the
// short value (0), the first real (0.0), the point (zeros when absent).
int svarIndex(const char* name);
int16_t svarShort(const char* name);
double svarReal(const char* name);
const double* svarPoint(const char* name);

// The saved-state record's name for a drawing item: the first "_DW" and
// everything after it replaced by "_SV", or "_SV" appended.
std::string savedStateName(const std::string& itemName);

// Reads the variables into the table and appends the saved-state record to
// the library open for writing. 1, or 0 after a message.
int captureDrawingState(const char* itemName);
// Fills the table from the item's saved-state record: 1 when read, -1 when the
// library has none, 0 after a message.
int readDrawingState(const char* itemName);
// Sets the variables whose flags meet mask (and the view, in the pass that
// holds VIEWMODE). Always 1.
int restoreDrawingState(int mask);

// Releases the strings the table holds (plug-in unload).
void releaseDrawingState();

#endif  // VEKMAR_ARCHIVE_DRAWING_STATE_H
