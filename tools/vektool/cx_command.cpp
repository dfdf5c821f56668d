// Placeholder until the compressed-stream commands are built.
#include <cstdio>

#include "tools/vektool/commands.h"

int runCx(int, char**) {
  std::fprintf(stderr, "cx: not built\n");
  return 2;
}
