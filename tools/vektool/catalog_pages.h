// The pages of a library's HTML catalog: an index with one card per block,
// a search box that filters by the library's wildcard rules, sorting, and a
// page per block. Static files with their style and script inside: nothing
// from the network, and they work opened straight from the file system.
#ifndef VEKMAR_TOOLS_VEKTOOL_CATALOG_PAGES_H
#define VEKMAR_TOOLS_VEKTOOL_CATALOG_PAGES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a card and a block page show of one block.
struct CatalogEntry {
  std::string name;  // as stored
  std::string file;  // base of its files: previews/FILE.svg, blocks/FILE.html
  bool isProtected = false;
  bool drawn = false;   // a preview was made
  std::string problem;  // why not, when it should have been
  int entities = 0;
  uint64_t storedSize = 0, originalSize = 0;
  std::string date;       // YYYY-MM-DD HH:MM
  uint64_t order = 0;     // position in the file: later records were written later
  std::string prototype;  // name of the block it is coded against, or empty
  double extents[4] = {0, 0, 0, 0};
  std::vector<std::string> undrawn;  // "TYPE:count"
  // Dependencies as stored with the block.
  std::vector<std::pair<std::string, std::string>> nested;     // name, file of its page ("" when it has none)
  std::vector<std::pair<std::string, std::string>> layers;     // name, "#rrggbb"
  std::vector<std::pair<std::string, std::string>> linetypes;  // name, pattern
  std::vector<std::pair<std::string, std::string>> styles;     // name, font
};

struct CatalogInfo {
  std::string libraryName;  // for the page titles and the LISP line
  std::string libraryFile;
  uint64_t librarySize = 0;
  int blocks = 0;
};

std::string catalogIndexPage(const CatalogInfo& info, const std::vector<CatalogEntry>& entries);
std::string catalogBlockPage(const CatalogInfo& info, const CatalogEntry& entry);

#endif
