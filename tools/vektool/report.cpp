/*
 * Collects the library's messages in one string instead of printing them, and turns them or the
 * tool's own text into lines on standard error with matching exit statuses. holdLibraryMessages
 * must have run before there is anything to show; after that heldMessages reads the text,
 * flushHeldMessages prints and clears it, and failure clears it unprinted. openLibraryToRead joins
 * the two sides: it tests the file first, then opens it, and gives one message either way it
 * fails.
 */
#include "tools/vektool/report.h"

#include <cstdio>
#include <cstring>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/services.h"
#include "util/platform.h"

namespace {

std::string gHeld;

// The held text as lines: blank lines and line-break runs dropped.
std::string heldLines() {
  std::string out, line;
  auto end = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Trailing spaces are gone by now, so a line of nothing but spaces counts as blank too.
    if (!line.empty()) out += line + "\n";
    line.clear();
  };
  for (char c : gHeld) {
    if (c == '\n' || c == '\r')
      end();
    else
      line += c;
  }
  // The last message may lack a line break, so its line is ended by hand.
  end();
  return out;
}

}  // namespace

void holdLibraryMessages() { setReportSink(appendReport, &gHeld); }

void appendReport(void* text, const char* message) { static_cast<std::string*>(text)->append(message); }

std::string heldMessages() {
  std::string lines = heldLines();
  if (!lines.empty()) lines.pop_back();
  return lines;
}

void flushHeldMessages() {
  const std::string lines = heldLines();
  gHeld.clear();
  size_t b = 0;
  while (b < lines.size()) {
    // heldLines ends each line with a line feed, so find succeeds here.
    const size_t e = lines.find('\n', b);
    std::fprintf(stderr, "vektool: %s\n", lines.substr(b, e - b).c_str());
    b = e + 1;
  }
}

int failure(const std::string& text) {
  gHeld.clear();
  // Results already printed leave the buffer before the error text does.
  std::fflush(stdout);
  std::fprintf(stderr, "vektool: %s\n", text.c_str());
  return 1;
}

std::string unusableLibraryFile(const std::string& given, const std::string& path) {
  if (platformIsFolder(given) || platformIsFolder(path)) return given + " is a directory, not a library file";
  FILE* f = platformOpen(path, "rb");
  if (f == nullptr) {
    if (!platformExists(path)) return given + ": no such file";
    return given + ": cannot read the file";
  }
  char head[kSignatureSize] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const size_t titleAt = 5;  // after "VEK" and the two version digits
  const size_t titleLength = std::strlen(kSignatureTitle);
  // The length test comes first, so a short file is refused before the title is compared.
  if (n < titleAt + titleLength || std::memcmp(head, kSignatureTag, 3) != 0 ||
      std::memcmp(head + titleAt, kSignatureTitle, titleLength) != 0)
    return given + " is not a library file";
  return std::string();
}

bool openLibraryToRead(const char* given, const std::string& name) {
  // The file as given, else the name as the library layer completes it
  // (".VEK" added, the support path searched).
  const std::string path = platformExists(given) ? std::string(given) : libraryPath(name);
  const std::string why = unusableLibraryFile(given, path);
  if (!why.empty()) {
    failure(why);
    return false;
  }
  if (openLibrary(name.c_str(), 1)) return true;
  // Must be read before failure, which clears the held text.
  const std::string detail = heldMessages();
  failure("cannot open " + std::string(given) + (detail.empty() ? "" : ": " + detail));
  closeLibrary(1);
  return false;
}

int usageFailure(const char* command, const char* usage, const char* why) {
  if (why != nullptr) std::fprintf(stderr, "vektool %s: %s\n", command, why);
  std::fputs(usage, stderr);
  return 2;
}

int parseLibraryAndOutput(int argc, char** argv, const char* command, const char* usage, const char* outputWhat,
                          std::string& library, std::string& output) {
  // A second plain argument is refused, while a repeated -o replaces the earlier value.
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o") {
      if (i + 1 >= argc) return usageFailure(command, usage, ("-o needs " + std::string(outputWhat)).c_str());
      output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usageFailure(command, usage, ("unknown option " + a).c_str());
    } else if (library.empty()) {
      library = a;
    } else {
      return usageFailure(command, usage, "too many arguments");
    }
  }
  return 0;
}
