#include "dialogs/vekmar_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

RunOutcome runProgram(const char* program, const std::vector<std::string>& args, const fs::path& cwd) {
  char errName[] = "/tmp/vekdlg-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  RunOutcome r;
  if (errFd < 0) return r;
  int out[2];
  if (::pipe(out) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(errFd, 2);
    ::close(out[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // The plug-in leaves its option lists to process exit, as a plug-in of
    // the host does; a sanitizer build's leak check would fail the exit.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  r.out = slurp(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::lseek(errFd, 0, SEEK_SET);
  r.err = slurp(errFd);
  ::close(errFd);
  ::unlink(errName);
  return r;
}

}  // namespace

RunOutcome runVekmar(const std::vector<std::string>& args, const fs::path& cwd) {
  return runProgram(VEK_VEKMAR, args, cwd);
}

void DialogScriptTest::SetUp() {
  char pattern[] = "/tmp/vekdlgXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir = pattern;
  std::ofstream(dir / "mk.lsp") << "(defun mkblk (n)\n"
                                   "  (entmake (list '(0 . \"BLOCK\") (cons 2 n) '(70 . 0) '(10 0.0 0.0 0.0)))\n"
                                   "  (entmake '((0 . \"LINE\") (8 . \"0\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)))\n"
                                   "  (entmake '((0 . \"ENDBLK\")))\n"
                                   "  (princ))\n";
}

void DialogScriptTest::TearDown() {
  std::error_code ec;
  fs::remove_all(dir, ec);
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
