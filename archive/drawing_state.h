// Restoring parts of a drawing's state that the block definer meets while it
// makes the entities of a stored drawing or a block.
#ifndef VEKMAR_ARCHIVE_DRAWING_STATE_H
#define VEKMAR_ARCHIVE_DRAWING_STATE_H

#include <optional>
#include <string>

#include "host/host.h"

// Restores the paper-space view (viewport id 1) or a floating viewport from a
// VIEWPORT entity list with its "ACAD" extended data, through the host's
// commands. 1 when restored, 0 otherwise (a message when the extended data is
// missing).
int restoreViewport(resbuf* viewportList);

// The name of the shape that a stored reference ("FILE*NUMBER") stands for,
// read from the shape table of a loaded shape-file style's file; none when no
// loaded style gives that number.
std::optional<std::string> resolveShapeName(const char* reference);

#endif  // VEKMAR_ARCHIVE_DRAWING_STATE_H
