// The vekmar executable end to end: the real plug-ins loaded through their
// entry points, the console's printing and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs vekmar with `args` in folder `cwd`, `input` on its standard input.
Outcome vekmar(const std::vector<std::string>& args, const std::string& input = "",
               const fs::path& cwd = fs::temp_directory_path()) {
  // stdin and stderr go through files so that no pipe can fill up and stall.
  char inName[] = "/tmp/vekmar-in-XXXXXX";
  char errName[] = "/tmp/vekmar-err-XXXXXX";
  const int inFd = ::mkstemp(inName);
  const int errFd = ::mkstemp(errName);
  Outcome r;
  if (inFd < 0 || errFd < 0) return r;
  if (::write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return r;
  ::lseek(inFd, 0, SEEK_SET);
  int out[2];
  if (::pipe(out) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inFd, 0);
    ::dup2(out[1], 1);
    ::dup2(errFd, 2);
    ::close(out[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // The plug-in leaves its option lists to process exit, as a plug-in of
    // the host does; the leak checker of a sanitizer build would turn that
    // into a failed exit status. The host's own memory is checked by the
    // in-process tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(VEK_VEKMAR)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VEK_VEKMAR, argv.data());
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
  ::close(inFd);
  ::close(errFd);
  ::unlink(inName);
  ::unlink(errName);
  return r;
}

// The non-empty lines of the output after the plug-in's start-up line
// (the first line, which begins with the product name and no quote).
std::vector<std::string> resultLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t b = 0;
  bool first = true;
  while (b < out.size()) {
    size_t e = out.find('\n', b);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(b, e - b);
    b = e + 1;
    if (line.empty()) continue;
    if (first && line.rfind("VEKMAR ", 0) == 0) {
      first = false;
      continue;
    }
    first = false;
    lines.push_back(line);
  }
  return lines;
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vekmar-console-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path = made;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name) << text;
  }
};

TEST(Console, EveryPluginAnswersItsVersionAndRelease) {
  struct Case {
    const char* plugin;
    const char* version;
    const char* release;
  } cases[] = {
      {"R15", "\"VEKMAR 2.09 Apr  6 2009\"", "\"15.0\""},
      {"R16", "\"VEKMAR 2.09 Apr  6 2009\"", "\"16.0\""},
      {"R14", "\"VEKMAR 2.09 Apr  6 2009 (READ)\"", "\"14.0\""},
  };
  // Every name of the plug-in's function table is a function of the drawing.
  const std::string countDefined =
      "(progn (setq n 0)"
      " (foreach f '(vekver vekfind vekproto vekwblock vekdef vekxed veknewlib veklist vekdwgdef"
      " vekout vekins vekset c:hatch c:vekhatch c:veksave veksave c:vekopen vekopen c:vekhelp"
      " c:vekadd vekadd vekpswd c:vekins vekdel c:vekout vekdefs vekinfo c:vekset)"
      " (if (eval f) (setq n (1+ n)))) n)";
  for (const Case& c : cases) {
    const Outcome r = vekmar({"--plugin", c.plugin, "-e", "(vekver)", "-e", "(getvar \"ACADVER\")",
                              "-e", "(vekdefs)", "-e", countDefined});
    EXPECT_EQ(r.status, 0) << c.plugin << r.err;
    EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{c.version, c.release, "1.0", "28"}))
        << c.plugin << "\n"
        << r.out;
  }
  // A plug-in named by its path.
  const Outcome byPath =
      vekmar({"--plugin", VEK_PLUGIN_DIR "/VEK20R16.so", "-e", "(getvar \"ACADVER\")"});
  EXPECT_EQ(resultLines(byPath.out), (std::vector<std::string>{"\"16.0\""})) << byPath.err;
  // The default is the R15 plug-in; --release changes what ACADVER says.
  const Outcome r = vekmar({"--release", "14", "-e", "(vekver)", "-e", "(getvar \"ACADVER\")"});
  EXPECT_EQ(resultLines(r.out),
            (std::vector<std::string>{"\"VEKMAR 2.09 Apr  6 2009\"", "\"14.0\""}));
}

TEST(Console, ExitStatusFollowsTheLastExpression) {
  Outcome r = vekmar({"-e", "(vekxed 1)"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("\nAll arguments must be strings."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; error: "), std::string::npos) << r.out;

  r = vekmar({"-e", "(nosuch)", "-e", "(vekxed)"});
  EXPECT_EQ(r.status, 0) << "the console goes on after an error";
  EXPECT_EQ(resultLines(r.out),
            (std::vector<std::string>{"; error: no function definition: NOSUCH", "(\"VEKMAR\")"}));

  r = vekmar({"-e", "(vekver)", "-e", "(car 1)"});
  EXPECT_EQ(r.status, 1);
}

TEST(Console, SettingsAnswerAsTheHostPrintsThem) {
  const Outcome r = vekmar({"-e", "(vekset 0 -1 7 5 300)", "-e", "(vekdefs 2.0)", "-e",
                            "(vekdefs 2.0)", "-e", "(setvar \"ACADVER\" \"1\")"});
  const auto lines = resultLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[lines.size() - 4], "(0 -1 3 4 225)");
  EXPECT_EQ(lines[lines.size() - 3], "1.0");
  EXPECT_EQ(lines[lines.size() - 2], "2.0");
  EXPECT_EQ(lines.back(), "; error: variable setting rejected: \"ACADVER\" \"1\"");
}

TEST(Console, ReadsLinesFromStandardInput) {
  const Outcome r = vekmar({}, "(setq a 1)\n(+ a\n  2)\n\nnosuchcommand\n!a\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(resultLines(r.out),
            (std::vector<std::string>{
                "1", "3", "Unknown command \"NOSUCHCOMMAND\".  Type HELP for a list of commands.", "1"}));
}

TEST(Console, ScriptsDrawingsAndTheSupportPath) {
  TempFolder dir;
  ASSERT_FALSE(dir.path.empty());
  dir.write("Support/Tools.LSP", "(setq loaded 42)\n");
  dir.write("run.scr", "(load \"tools\")\n(+ loaded\n 1)\n");
  const Outcome r =
      vekmar({"--support", "/nonexistent;" + (dir.path / "support").string(), "-s", "run.scr", "-e",
              "(getvar \"DWGNAME\")", "-e", "(getvar \"DWGTITLED\")", "--save", "out.dxf"},
             "", dir.path);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{"42", "43", "\"Drawing1.dwg\"", "0"}));
  ASSERT_TRUE(fs::exists(dir.path / "out.dxf"));

  // The saved drawing opens again, under its own name.
  const Outcome again = vekmar({"out.dxf", "-e", "(getvar \"DWGNAME\")", "-e",
                                "(getvar \"DWGTITLED\")", "-e", "(getvar \"DWGPREFIX\")"},
                               "", dir.path);
  EXPECT_EQ(again.status, 0) << again.err;
  const std::string prefix = "\"" + fs::canonical(dir.path).string() + "/\"";
  EXPECT_EQ(resultLines(again.out), (std::vector<std::string>{"\"out.dxf\"", "1", prefix}));
}

TEST(Console, BadArgumentsAndFilesAreReported) {
  Outcome r = vekmar({"--plugin", "/nonexistent/plugin.so", "-e", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/plugin.so"), std::string::npos) << r.err;

  r = vekmar({"/nonexistent/drawing.dxf", "-e", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("drawing.dxf"), std::string::npos) << r.err;

  r = vekmar({"--no-such-option"});
  EXPECT_EQ(r.status, 2);

  r = vekmar({"-s", "/nonexistent/script.scr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("; error: cannot open script"), std::string::npos) << r.out;
}

}  // namespace
