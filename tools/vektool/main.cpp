// vektool: looks into library files and compressed streams without a drawing.
#include <cstdio>
#include <cstring>

#include "tools/vektool/commands.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: vektool COMMAND ARGS...\n"
      "  info LIB   signature, version, kind, settings, coding limits, directory\n"
      "  dump LIB   every record of the file in order, then the table chains\n"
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
      "             raw compressed streams and framed payloads, stdin to stdout\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "-h") == 0 || std::strcmp(command, "--help") == 0 ||
      std::strcmp(command, "help") == 0) {
    usage(stdout);
    return 0;
  }
  if (std::strcmp(command, "info") == 0) return runInfo(argc - 2, argv + 2);
  if (std::strcmp(command, "dump") == 0) return runDump(argc - 2, argv + 2);
  if (std::strcmp(command, "cx") == 0) return runCx(argc - 2, argv + 2);
  if (std::strcmp(command, "list") == 0) return runList(argc - 2, argv + 2);
  if (std::strcmp(command, "cat") == 0) return runCat(argc - 2, argv + 2);
  if (std::strcmp(command, "check") == 0) return runCheck(argc - 2, argv + 2);
  if (std::strcmp(command, "preview") == 0) return runPreview(argc - 2, argv + 2);
  if (std::strcmp(command, "catalog") == 0) return runCatalog(argc - 2, argv + 2);
  if (std::strcmp(command, "compact") == 0) return runCompact(argc - 2, argv + 2);
  std::fprintf(stderr, "vektool: unknown command \"%s\"\n", command);
  usage(stderr);
  return 2;
}
