// Drawing a decoded block (block_model.h) as SVG: every entity flattened to
// paths in drawing units through the insert transforms, coloured from the
// colour table, then fitted into a square picture with a margin.
#ifndef VEKMAR_TOOLS_VEKTOOL_SVG_PREVIEW_H
#define VEKMAR_TOOLS_VEKTOOL_SVG_PREVIEW_H

#include <map>
#include <string>

#include "tools/vektool/block_model.h"

struct PreviewOptions {
  int size = 512;     // width and height of the picture in pixels
  bool dark = false;  // dark background, colour 7 drawn white
};

struct Preview {
  std::string svg;
  bool empty = true;                   // nothing visible was drawn
  double extents[4] = {0, 0, 0, 0};    // drawn extents in drawing units: xmin ymin xmax ymax
  int drawn = 0;                       // entities drawn (nested ones included)
  std::map<std::string, int> undrawn;  // entity type -> how many could not be drawn
};

Preview renderPreview(const BlockModel& model, const PreviewOptions& options);

// The colour of a colour number (1..255) as "#rrggbb"; 7 follows the background.
std::string aciColour(int index, bool dark);

// Text made safe for XML content and attribute values.
std::string xmlEscape(const std::string& text);

#endif
