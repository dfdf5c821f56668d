// vektool: looks into library files and compressed streams without a drawing.
#include <cstdio>
#include <cstring>

#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"

namespace {

struct SubCommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

const SubCommand kCommands[] = {
    {"info", runInfo,
     "usage: vektool info LIB\n"
     "  signature, version, kind, settings, coding limits and directory of a library\n"},
    {"dump", runDump,
     "usage: vektool dump LIB\n"
     "  every record of the file in order, then the table chains\n"},
    {"list", runList,
     "usage: vektool list LIB [BLOCK|LAYER|LTYPE|STYLE|MISC [WILDCARD]]\n"
     "  the names veklist answers, one a line (default: every block)\n"},
    {"cat", runCat,
     "usage: vektool cat LIB NAME\n"
     "  a block and what it needs, decoded (password: VEKTOOL_PASSWORD)\n"},
    {"cx", runCx,
     "usage: vektool cx compress [--level 1|2|3] [--work BYTES]\n"
     "       vektool cx decompress --size N\n"
     "       vektool cx frame\n"
     "       vektool cx unframe\n"
     "  raw compressed streams and framed payloads; reads standard input, writes standard output\n"},
    {"check", runCheck,
     "usage: vektool check LIB\n"
     "  reads everything the library holds and lists each problem with its offset;\n"
     "  exit status 0 clean, 1 damaged, 2 not readable as a library\n"},
    {"preview", runPreview,
     "usage: vektool preview LIB NAME [-o FILE.svg] [--size PX] [--background dark|light]\n"
     "  draws the block as SVG (to standard output without -o); entities that cannot be\n"
     "  drawn are listed in the picture's metadata and on standard error\n"},
    {"catalog", runCatalog,
     "usage: vektool catalog LIB -o DIR\n"
     "  writes DIR/index.html: a card per block with its preview, a search box that\n"
     "  filters by wildcard, sorting, and a page per block (DIR/blocks/)\n"},
    {"compact", runCompact,
     "usage: vektool compact LIB [-o OUT]\n"
     "  rewrites the library with only its live records (into OUT, else in place)\n"
     "  and prints the sizes before and after\n"},
};

void usage(FILE* out) {
  std::fputs(
      "usage: vektool COMMAND ARGS...   (vektool COMMAND --help tells more)\n"
      "  info LIB   signature, version, kind, settings, coding limits, directory\n"
      "  dump [--show-hash] LIB\n"
      "             every record of the file in order, then the table chains\n"
      "             (--show-hash: with each password's stored hash)\n"
      "  list LIB [KIND [WILDCARD]]\n"
      "             the names veklist answers, one a line\n"
      "  cat LIB NAME\n"
      "             a block and what it needs, decoded (password: VEKTOOL_PASSWORD)\n"
      "  check LIB  every record, link, payload and block stream; problems with offsets\n"
      "  preview LIB NAME [-o FILE.svg] [--size PX] [--background dark|light]\n"
      "             the block drawn as SVG\n"
      "  catalog LIB -o DIR\n"
      "             an HTML catalog of every block, with previews\n"
      "  compact LIB [-o OUT]\n"
      "             the library rewritten with only its live records\n"
      "  cx compress [--level N] [--work BYTES] | cx decompress --size N |\n"
      "  cx frame | cx unframe\n"
      "             raw compressed streams and framed payloads, stdin to stdout\n"
      "Failures are reported on standard error, with exit status 1 (2 for wrong usage).\n",
      out);
}

bool isHelp(const char* a) {
  return std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0 || std::strcmp(a, "help") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (isHelp(command)) {
    usage(stdout);
    return 0;
  }
  for (const SubCommand& c : kCommands) {
    if (std::strcmp(command, c.name) != 0) continue;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
        std::fputs(c.usage, stdout);
        return 0;
      }
    }
    // The library code's messages are meant for a drawing's command line:
    // here its report sink holds them, and they reach standard error once.
    holdLibraryMessages();
    const int status = c.run(argc - 2, argv + 2);
    std::fflush(stdout);
    flushHeldMessages();
    return status;
  }
  std::fprintf(stderr, "vektool: unknown command \"%s\"\n", command);
  usage(stderr);
  return 2;
}
