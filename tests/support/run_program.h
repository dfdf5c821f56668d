// The programs of the build (the console, vektool) run as child processes,
// the way the end-to-end tests meet them: in a folder of the test's, with a
// standard input of the test's choosing, what they print read back.
#ifndef VEKMAR_TESTS_SUPPORT_RUN_PROGRAM_H
#define VEKMAR_TESTS_SUPPORT_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RunOutcome {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

inline std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// In a child whose descriptors and folder are set up: becomes `program`
// with `args`.
[[noreturn]] inline void execProgram(const char* program, const std::vector<std::string>& args) {
  // The plug-in leaves its option lists to process exit, as a plug-in of
  // the host does; the leak checker of a sanitizer build would turn that
  // into a failed exit status. The host's own memory is checked by the
  // in-process tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program, argv.data());
  ::_exit(127);
}

// Runs `program` with `args` in folder `cwd`. Standard input is /dev/null,
// or a file holding `input` when there is one; it and standard error go
// through files so that no pipe can fill up and stall.
inline RunOutcome runProgram(const char* program, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd, const std::optional<std::string>& input = std::nullopt) {
  char inName[] = "/tmp/vekrun-in-XXXXXX";
  char errName[] = "/tmp/vekrun-err-XXXXXX";
  RunOutcome r;
  const int inFd = input ? ::mkstemp(inName) : ::open("/dev/null", O_RDONLY);
  const int errFd = ::mkstemp(errName);
  const auto release = [&] {
    if (inFd >= 0) ::close(inFd);
    if (input && inFd >= 0) ::unlink(inName);
    if (errFd >= 0) {
      ::close(errFd);
      ::unlink(errName);
    }
  };
  int out[2];
  if (inFd < 0 || errFd < 0 || ::pipe(out) != 0) {
    release();
    return r;
  }
  if (input) {
    if (::write(inFd, input->data(), input->size()) != static_cast<ssize_t>(input->size())) {
      ::close(out[0]);
      ::close(out[1]);
      release();
      return r;
    }
    ::lseek(inFd, 0, SEEK_SET);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {  // no child: waitpid would answer for another, or with status 0
    ::close(out[0]);
    ::close(out[1]);
    release();
    return r;
  }
  if (pid == 0) {
    ::dup2(inFd, 0);
    ::dup2(out[1], 1);
    ::dup2(errFd, 2);
    ::close(out[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    execProgram(program, args);
  }
  ::close(out[1]);
  r.out = readAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::lseek(errFd, 0, SEEK_SET);
  r.err = readAll(errFd);
  release();
  return r;
}

// The console (vekmar) of the build.
inline RunOutcome runVekmar(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                            const std::optional<std::string>& input = std::nullopt) {
  return runProgram(VEK_VEKMAR, args, cwd, input);
}

#endif  // VEKMAR_TESTS_SUPPORT_RUN_PROGRAM_H
