// A block as a library stores it, decoded for drawing: the block and every
// nested block it needs as entity lists, and the layers, linetypes and text
// styles stored with it.
//
// Loaded through the product's own reading path (loadDependencies and
// loadRecords into the work file, then the codec's decoder), so that what is
// drawn is what defining the block into a drawing would make.
#ifndef VEKMAR_TOOLS_VEKTOOL_BLOCK_MODEL_H
#define VEKMAR_TOOLS_VEKTOOL_BLOCK_MODEL_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/vektool/stream_decode.h"

struct LayerInfo {
  int colour = 7;  // negative: the layer is off
  int flags = 0;   // bit 0 frozen
  std::string linetype;
};

struct LinetypeInfo {
  std::vector<double> dashes;  // positive dash, negative gap, 0 dot
};

struct StyleInfo {
  double height = 0, width = 1, oblique = 0;
  int generation = 0;
  std::string font;
};

struct BlockDefinition {
  double base[3] = {0, 0, 0};
  int flags = 0;
  std::vector<Entity> entities;
};

struct BlockModel {
  std::string head;
  std::map<std::string, BlockDefinition> blocks;  // the head and its nested blocks
  std::map<std::string, LayerInfo> layers;
  std::map<std::string, LinetypeInfo> linetypes;
  std::map<std::string, StyleInfo> styles;
  std::vector<std::pair<int, std::string>> dependencies;  // DJ type and name, as stored
  std::vector<std::string> applications;
};

// Loads `name` from the open library. false with a reason in `problem`
// (not found, refused for its password, damaged).
bool loadBlockModel(const std::string& name, BlockModel& model, std::string& problem);

#endif
