// Shell command lines run for what they print: the tools of the build
// driven as a user types them.
#ifndef VEKMAR_TESTS_SUPPORT_RUN_COMMAND_H
#define VEKMAR_TESTS_SUPPORT_RUN_COMMAND_H

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
  int status = -1;
  std::string out;
};

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; stdout and stderr together unless `stdoutOnly`.
inline ToolRun runCommand(const std::string& command, bool stdoutOnly = false) {
  ToolRun r;
  FILE* p = popen((command + (stdoutOnly ? " 2>/dev/null" : " 2>&1")).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

#endif  // VEKMAR_TESTS_SUPPORT_RUN_COMMAND_H
