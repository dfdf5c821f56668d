// vekmar: the stand-in host's console. Loads a plug-in, opens or makes a
// drawing, and runs expressions, scripts or an interactive command line.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cad/commands/command_flow.h"
#include "cad/console/console.h"
#include "cad/console/line_editor.h"
#include "cad/dialogs/script_driver.h"
#include "cad/dialogs/terminal_driver.h"
#include "cad/dxf/dxf_text.h"
#include "cad/plugin/plugin.h"
#include "cad/session.h"

#ifndef VEK_DEFAULT_PLUGIN_DIR
#define VEK_DEFAULT_PLUGIN_DIR ""
#endif

namespace {

const char* const kUsage =
    "usage: vekmar [--plugin R15|R16|R14|PATH] [--release N] [--support DIR[;DIR...]]\n"
    "              [-e EXPR]... [-s FILE]... [--save FILE] [--dialogs FILE] [DRAWING]\n"
    "\n"
    "  --plugin   the plug-in to load (default R15)\n"
    "  --release  the host release ACADVER reports (default: the plug-in's)\n"
    "  --support  folders searched for files, separated by ';'\n"
    "  -e EXPR    evaluate a LISP expression or run a command line\n"
    "  -s FILE    run a script: its lines as typed at the command line\n"
    "  --save     write the drawing as DXF before leaving\n"
    "  --dialogs  play the dialogs from FILE (one action a line) and log them\n"
    "  DRAWING    a DXF file to open (default: a new drawing, Drawing1.dwg)\n"
    "\n"
    "Without -e and -s, commands are read from the terminal (or standard input);\n"
    "HELP at the prompt lists the commands and functions. (exit N) ends with status N.\n";

struct Action {
  bool script;
  std::string text;
};

struct Options {
  std::string plugin = "R15";
  std::string release;
  std::vector<std::string> support;
  std::vector<Action> actions;
  std::string saveAs;
  std::string dialogs;
  std::string drawing;
};

// A message may quote a file name or file content: control bytes are shown
// escaped, never sent to the terminal.
void fail(const std::string& message) {
  std::fprintf(stderr, "vekmar: %s\n", cad::dxf::escapeControls(message).c_str());
}

// "15" or "15.0": digits, optionally a point and more digits.
bool validRelease(const std::string& r) {
  const size_t dot = r.find('.');
  const std::string whole = r.substr(0, dot);
  const std::string part = dot == std::string::npos ? "1" : r.substr(dot + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(whole) && digits(part);
}

// Parses the command line; answers 0 to go on, else the exit status.
int parseArguments(int argc, char** argv, Options& o) {
  auto value = [&](int& i, const char* option) -> const char* {
    if (i + 1 >= argc) {
      fail(std::string(option) + " needs a value");
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--plugin") {
      if (!(v = value(i, "--plugin"))) return 2;
      o.plugin = v;
    } else if (a == "--release") {
      if (!(v = value(i, "--release"))) return 2;
      o.release = v;
      if (!validRelease(o.release)) {
        fail("--release wants a release number such as 15 or 15.0, not " + o.release);
        return 2;
      }
    } else if (a == "--support") {
      if (!(v = value(i, "--support"))) return 2;
      std::string list = v;
      for (size_t b = 0; b <= list.size();) {
        size_t e = list.find(';', b);
        if (e == std::string::npos) e = list.size();
        if (e > b) o.support.push_back(list.substr(b, e - b));
        b = e + 1;
      }
    } else if (a == "-e") {
      if (!(v = value(i, "-e"))) return 2;
      o.actions.push_back({false, v});
    } else if (a == "-s") {
      if (!(v = value(i, "-s"))) return 2;
      o.actions.push_back({true, v});
    } else if (a == "--save") {
      if (!(v = value(i, "--save"))) return 2;
      o.saveAs = v;
    } else if (a == "--dialogs") {
      if (!(v = value(i, "--dialogs"))) return 2;
      o.dialogs = v;
    } else if (a.size() > 1 && a[0] == '-') {
      fail("unknown option " + a);
      std::fputs(kUsage, stderr);
      return 2;
    } else if (o.drawing.empty()) {
      o.drawing = a;
    } else {
      fail("only one drawing can be given");
      return 2;
    }
  }
  return 0;
}

std::string executableFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// Where the default plug-ins are: the build's plug-in folder, else next to
// the executable (or in its plugins folder).
std::string pluginFolder() {
  std::error_code ec;
  const std::string exe = executableFolder();
  for (const std::string& dir : {std::string(VEK_DEFAULT_PLUGIN_DIR), exe, exe + "/plugins", exe + "/../plugins"}) {
    if (!dir.empty() && std::filesystem::exists(dir + "/VEK20R15.so", ec)) return dir;
  }
  return exe;
}

// Text inside the host is UTF-8, and the line editor takes characters past
// ASCII only in a locale whose characters are UTF-8: in the plain C locale
// it drops those bytes, so that "Tür" typed at a prompt would arrive as
// "Tr". The user's character locale is taken; the C locale, which a bare
// environment gives, is raised to C.UTF-8, as other tools do. Only the
// character type is set: numbers keep the C locale's decimal point, which
// DXF and LISP need.
void takeCharacterLocale() {
  const char* taken = std::setlocale(LC_CTYPE, "");
  if (!taken) taken = std::setlocale(LC_CTYPE, "C");
  if (taken && (std::strcmp(taken, "C") == 0 || std::strcmp(taken, "POSIX") == 0)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void onInterrupt(int) { cad::Session::requestBreak(); }

void installInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

std::string historyFile() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.vekmar_history" : std::string();
}

// Dialogs are played from a script when one is given, else drawn on the
// terminal when there is one; otherwise they are answered as cancelled.
int installDialogDriver(const std::string& script, cad::Console& console) {
  if (script.empty()) {
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) cad::setDialogDriver(cad::makeTerminalDriver(console));
    return 0;
  }
  try {
    cad::setDialogDriver(
        std::make_shared<cad::ScriptDriver>(cad::ScriptDriver::readScript(script), [&console](const std::string& line) {
          console.freshLine();
          console.write(line + "\n");
        }));
  } catch (const std::exception& e) {
    fail(e.what());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  takeCharacterLocale();  // before the line editor starts
  Options options;
  if (const int rc = parseArguments(argc, argv, options)) return rc < 0 ? 0 : rc;

  cad::Session session;
  session.setSupportPath(options.support);
  session.setReleaseOverride(options.release);
  cad::Console console(session);
  if (const int rc = installDialogDriver(options.dialogs, console)) return rc;

  if (!options.drawing.empty()) {
    try {
      session.openDrawing(options.drawing);
    } catch (const std::exception& e) {
      fail(e.what());
      return 1;
    }
  }

  try {
    session.loadPlugin(cad::Plugin::load(cad::pluginPath(options.plugin, pluginFolder())));
  } catch (const std::exception& e) {
    fail(e.what());
    return 1;
  }
  installInterruptHandler();

  bool ok = true;
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  if (!options.actions.empty()) {
    for (const Action& a : options.actions) {
      ok = a.script ? console.runScript(a.text) : console.runInput(a.text);
      if (console.quitRequested()) break;
    }
  } else if (terminal) {
    cad::LineEditor editor(historyFile());
    editor.setCompleter(
        [&](const std::string& word, bool inExpression) { return console.completions(word, inExpression); });
    session.setInput([&](const std::string& prompt) { return editor.read(prompt); });
    console.setInputEchoed(true);
    auto readLine = [&](const std::string& prompt) -> std::optional<std::string> {
      auto line = editor.read(prompt);
      if (line || !editor.cancelled()) return line;
      // Ctrl-C cancels the command that waits, or throws the line away.
      console.cancelLine();
      return std::string();
    };
    for (;;) {
      console.runLines(readLine);
      if (console.quitRequested() || !console.unsavedChanges()) break;
      // The end of input (Ctrl-D) with changes that were not saved.
      console.freshLine();
      console.write("\n");
      const auto answer = editor.read("Really want to discard all changes to drawing? <N>: ");
      if (!answer) break;  // a second end of input: nothing more can be asked
      const auto yes = cad::wordYesNo(cad::CommandWord::str(*answer), false);
      if (yes && *yes) {
        console.setDiscardConfirmed();
        break;
      }
    }
    session.setInput(nullptr);
    ok = true;
  } else {
    // Lines from a pipe or a file: no prompts, no echo.
    auto next = []() -> std::optional<std::string> {
      std::string line;
      if (!std::getline(std::cin, line)) return std::nullopt;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    };
    // A plug-in's question shows its prompt; the console's own prompt is
    // left out, as nobody types at it.
    session.setInput([&](const std::string& prompt) {
      console.write(prompt);
      return next();
    });
    ok = console.runLines([&](const std::string&) { return next(); });
    session.setInput(nullptr);
  }

  int status = ok ? 0 : 1;
  if (console.exitCode()) status = *console.exitCode();
  if (!options.saveAs.empty()) {
    try {
      session.drawing()->writeDxf(options.saveAs);
      session.drawing()->setModified(false);
    } catch (const std::exception& e) {
      console.freshLine();
      fail(e.what());
      status = 1;
    }
  }
  if (console.unsavedChanges() && !console.discardConfirmed()) {
    // Nobody was asked: say what was lost, where the results are not.
    console.freshLine();
    fail("changes to " + session.drawingName() + " were not saved (SAVEAS or --save FILE keeps them)");
  }
  session.unloadPlugin();
  cad::setDialogDriver(nullptr);
  console.freshLine();
  return status;
}
