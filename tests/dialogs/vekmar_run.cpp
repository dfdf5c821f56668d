#include "dialogs/vekmar_run.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

void DialogScriptTest::SetUp() {
  ASSERT_TRUE(temp_.made());
  std::ofstream(dir / "mk.lsp") << "(defun mkblk (n)\n"
                                   "  (entmake (list '(0 . \"BLOCK\") (cons 2 n) '(70 . 0) '(10 0.0 0.0 0.0)))\n"
                                   "  (entmake '((0 . \"LINE\") (8 . \"0\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)))\n"
                                   "  (entmake '((0 . \"ENDBLK\")))\n"
                                   "  (princ))\n";
}

RunOutcome DialogScriptTest::play(const std::string& script, const std::vector<std::string>& blocks,
                                  const std::vector<std::string>& expressions) {
  std::ofstream(dir / "script.txt") << script;
  std::vector<std::string> args{"--dialogs", path("script.txt"), "-s", path("mk.lsp")};
  for (const std::string& b : blocks) {
    args.push_back("-e");
    args.push_back("(mkblk \"" + b + "\")");
  }
  for (const std::string& e : expressions) {
    args.push_back("-e");
    args.push_back(e);
  }
  return runVekmar(args, dir);
}

std::string DialogScriptTest::dump(const std::string& library) {
#ifdef VEK_VEKTOOL
  return runProgram(VEK_VEKTOOL, {"dump", library}, dir).out;
#else
  return std::string();
#endif
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> shownLines(const std::string& out, int occurrence) {
  std::vector<size_t> starts;
  for (size_t at = out.find("control 101 list"); at != std::string::npos; at = out.find("control 101 list", at + 1))
    starts.push_back(at);
  std::vector<std::string> lines;
  if (starts.empty()) return lines;
  const int n = static_cast<int>(starts.size());
  const int pick = occurrence < 0 ? n + occurrence : occurrence;
  if (pick < 0 || pick >= n) return lines;
  size_t b = out.find('\n', starts[static_cast<size_t>(pick)]);
  while (b != std::string::npos && b + 1 < out.size() && out.compare(b + 1, 2, "  ") == 0) {
    const size_t e = out.find('\n', b + 1);
    lines.push_back(out.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1));
    b = e;
  }
  return lines;
}
