// vektool list LIB [KIND [WILDCARD]]: the names veklist answers, one a line.
#include <cstdio>
#include <string>

#include "library/open_library.h"
#include "shell/library_listing.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/commands.h"
#include "tools/vektool/report.h"

int runList(int argc, char** argv) {
  if (argc < 1 || argc > 3) {
    std::fprintf(stderr, "usage: vektool list LIB [BLOCK|LAYER|LTYPE|STYLE|MISC [WILDCARD]]\n");
    return 2;
  }
  std::string library = argv[0];
  const std::string kind = argc >= 2 ? argv[1] : "BLOCK";
  std::string wildcard = argc >= 3 ? argv[2] : "*";
  upperCaseName(library);
  upperCaseName(wildcard);
  const int code = listKindCode(kind);
  if (code == 0) {
    std::fprintf(stderr, "vektool: unrecognized type: %s (BLOCK, LAYER, LTYPE, STYLE or MISC)\n", kind.c_str());
    return 2;
  }
  gShell.cmdEcho = 1;  // a missing file is reported too
  if (!openLibraryToRead(argv[0], library)) return 1;
  gShell.errorCode = 0;
  resbuf* names = libraryNames(code, wildcard.c_str());
  const bool damaged = gShell.errorCode != 0;
  for (const resbuf* item = names; item != nullptr; item = item->rbnext) std::printf("%s\n", item->resval.rstring);
  if (names != nullptr) acutRelRb(names);
  closeLibrary(1);
  if (damaged) {
    const std::string why = heldMessages();
    return failure("cannot list " + std::string(argv[0]) + (why.empty() ? "" : ": " + why));
  }
  return 0;
}
