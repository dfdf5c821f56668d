// vektool catalog LIB -o DIR: a static HTML catalog of every block a library
// lists: DIR/index.html with a card per block, DIR/blocks/ with a page per
// block, DIR/previews/ with the pictures. Protected blocks show a lock and
// never their content.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/open_library.h"
#include "shell/library_listing.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/block_model.h"
#include "tools/vektool/catalog_pages.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/library_scan.h"
#include "tools/vektool/report.h"
#include "tools/vektool/svg_preview.h"
#include "util/platform.h"

namespace {

const char kUsage[] =
    "usage: vektool catalog LIB -o DIR\n"
    "  writes DIR/index.html: a card per block with its preview, a search box that\n"
    "  filters by wildcard, sorting, and a page per block (DIR/blocks/)\n";

int usageError(const char* why) { return usageFailure("catalog", kUsage, why); }

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// A file name for a block: its letters and digits, then its position, so
// that any name (spaces, slashes, high bytes) gives a distinct safe name.
std::string fileBase(const std::string& name, size_t index) {
  std::string out;
  for (unsigned char c : name) {
    if (out.size() >= 40) break;
    out += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  }
  return out + "-" + std::to_string(index);
}

std::string dateText(std::time_t t) {
  char text[32];
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0) return "";
  return text;
}

std::string dosDateText(uint32_t d) {
  const unsigned date = d >> 16, time = d & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                time >> 11, (time >> 5) & 63);
  return text;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

void showProgress(size_t done, size_t total) {
  const int width = 40;
  const int filled = total == 0 ? width : static_cast<int>(done * width / total);
  std::fprintf(stderr, "\rcatalog [%.*s%*s] %zu/%zu", filled, "########################################",
               width - filled, "", done, total);
  std::fflush(stderr);
}

}  // namespace

int runCatalog(int argc, char** argv) {
  std::string library, folder;
  if (const int status = parseLibraryAndOutput(argc, argv, "catalog", kUsage, "a folder", library, folder))
    return status;
  if (library.empty() || folder.empty()) return usageError(nullptr);
  // The file as the library open finds it: ".VEK" added, letter case
  // matched against the folder.
  const std::string path = resolvePath(libraryPath(library));

  LibraryScan scan;
  std::string message;
  if (scanLibrary(path, scan, message) != ScanStatus::kOk) {
    std::fprintf(stderr, "vektool: %s\n", message.c_str());
    return 1;
  }
  gShell.cmdEcho = 1;
  bool opened;
  {
    HostMessages quiet;
    opened = openLibrary(path.c_str(), 1) == 1;
    if (!opened) std::fprintf(stderr, "vektool: cannot open library %s: %s\n", library.c_str(), quiet.text().c_str());
  }
  if (!opened) {
    closeLibrary(1);
    return 1;
  }
  std::vector<std::string> names;
  {
    HostMessages quiet;
    resbuf* list = libraryNames(listKindCode("BLOCK"), "*");
    for (const resbuf* item = list; item != nullptr; item = item->rbnext) names.emplace_back(item->resval.rstring);
    if (list != nullptr) acutRelRb(list);
  }
  if (!makeFolder(folder) || !makeFolder(folder + "/previews") || !makeFolder(folder + "/blocks")) {
    std::fprintf(stderr, "vektool: cannot make the folder %s\n", folder.c_str());
    closeLibrary(1);
    return 1;
  }

  const std::map<std::string, ScannedRecord> tree = treeBlocks(scan);
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < names.size(); ++i) files[names[i]] = fileBase(names[i], i + 1);
  struct stat st {};
  const std::string libraryDate = ::stat(path.c_str(), &st) == 0 ? dateText(st.st_mtime) : "";
  CatalogInfo info;
  {
    std::string base = library;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    upperCaseName(base);
    info.libraryName = base;
  }
  info.libraryFile = path;
  info.librarySize = scan.bytes.size();
  info.blocks = static_cast<int>(names.size());

  const bool progress = ::isatty(2) != 0;
  std::vector<CatalogEntry> entries;
  int failures = 0, undrawnBlocks = 0;
  bool writeFailed = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (progress && (i % 8 == 0)) showProgress(i, names.size());
    CatalogEntry c;
    c.name = names[i];
    c.file = files[c.name];
    auto rec = tree.find(c.name);
    if (rec != tree.end()) {
      const ScannedRecord& r = rec->second;
      c.isProtected = (r.attributes & kAttrPassword) && r.passwordHash != 0;
      c.storedSize = r.payloadLength;
      c.order = r.offset;
      PlainStream plain = scan.plainPayload(r);
      c.originalSize = plain.ok ? plain.bytes.size() : 0;
      c.date = scan.kind == 2 ? dosDateText(r.entryDate) : libraryDate;
      if (r.prototypeOffset != 0) {
        ScannedRecord p;
        std::string why;
        uint64_t at;
        if (scan.parseAt(r.prototypeOffset, p, why, at)) c.prototype = p.name;
      }
    }
    if (!c.isProtected) {
      BlockModel model;
      if (loadBlockModel(c.name, model, c.problem)) {
        const Preview preview = renderPreview(model, PreviewOptions{});
        // Vertices, attributes and sequence ends belong to the entity before them.
        for (const Entity& e : model.blocks[c.name].entities) {
          const std::string type = entityType(e);
          if (type != "VERTEX" && type != "ATTRIB" && type != "SEQEND") ++c.entities;
        }
        std::copy(preview.extents, preview.extents + 4, c.extents);
        for (const auto& [type, count] : preview.undrawn) c.undrawn.push_back(type + ":" + std::to_string(count));
        if (!c.undrawn.empty()) ++undrawnBlocks;
        c.drawn = writeFile(folder + "/previews/" + c.file + ".svg", preview.svg);
        if (!c.drawn) writeFailed = true;
        for (const auto& [type, name] : model.dependencies) {
          if (type != 9) continue;
          auto f = files.find(name);
          c.nested.emplace_back(name, f != files.end() ? f->second : std::string());
        }
        for (const auto& [name, layer] : model.layers)
          c.layers.emplace_back(name, aciColour(std::abs(layer.colour), false));
        for (const auto& [name, t] : model.linetypes) {
          std::string pattern;
          for (double d : t.dashes) {
            if (!pattern.empty()) pattern += ' ';
            pattern += number(d);
          }
          c.linetypes.emplace_back(name, pattern.empty() ? "continuous" : pattern);
        }
        for (const auto& [name, s] : model.styles) c.styles.emplace_back(name, s.font);
      } else {
        ++failures;
      }
    }
    if (!writeFile(folder + "/blocks/" + c.file + ".html", catalogBlockPage(info, c))) writeFailed = true;
    entries.push_back(std::move(c));
  }
  closeLibrary(1);
  if (progress) {
    showProgress(names.size(), names.size());
    std::fputc('\n', stderr);
  }
  if (!writeFile(folder + "/index.html", catalogIndexPage(info, entries)) || writeFailed) {
    std::fprintf(stderr, "vektool: cannot write the catalog into %s\n", folder.c_str());
    return 1;
  }
  for (const CatalogEntry& c : entries)
    if (!c.problem.empty()) std::fprintf(stderr, "vektool: no preview of %s: %s\n", c.name.c_str(), c.problem.c_str());
  std::printf("%s/index.html: %zu blocks, %d without a preview, %d with entities not drawn\n", folder.c_str(),
              entries.size(), failures, undrawnBlocks);
  return failures == 0 ? 0 : 1;
}
