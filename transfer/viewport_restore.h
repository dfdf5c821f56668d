// Views and shapes of a stored drawing that the definer restores with its
// entities: the paper-space view and floating viewports from a VIEWPORT's
// extended data, and shape names from the shape files of loaded styles. The
// archive's drawing state restores the same views when a drawing is opened.
#ifndef VEKMAR_TRANSFER_VIEWPORT_RESTORE_H
#define VEKMAR_TRANSFER_VIEWPORT_RESTORE_H

#include <optional>
#include <string>

#include "host/host.h"

// Restores the paper-space view (viewport id 1) or a floating viewport from a
// VIEWPORT entity list with its "ACAD" extended data, through the host's
// commands. 1 when restored, 0 otherwise (a message when the extended data is
// missing).
int restoreViewport(resbuf* viewportList);

// The DVIEW front clip of a view mode: at the camera ("_EYE") or at the
// stored distance. Bit 16 of the mode says that the front plane lies at a
// distance from the target, so the camera is meant only without it.
inline bool frontClipAtEye(int viewMode) { return (viewMode & 2) != 0 && (viewMode & 16) == 0; }

// The name of the shape that a stored reference ("FILE*NUMBER") stands for,
// read from the shape table of a loaded shape-file style's file; none when no
// loaded style gives that number.
std::optional<std::string> resolveShapeName(const char* reference);

#endif  // VEKMAR_TRANSFER_VIEWPORT_RESTORE_H
