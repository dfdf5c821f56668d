// The host's command line: a line that starts with "(" (or "!") is LISP, any
// other line is a command with its words. Results print as the host prints
// them; an error prints "; error: " and its text, and the console goes on.
#ifndef VEKMAR_CAD_CONSOLE_CONSOLE_H
#define VEKMAR_CAD_CONSOLE_CONSOLE_H

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cad/lisp/interpreter.h"
#include "cad/session.h"

namespace cad {

class Console {
 public:
  // Installs itself as the session's output and registers the plug-in's
  // functions with the interpreter as they are defined.
  explicit Console(Session& session);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  lisp::Interpreter& interpreter() { return *lisp_; }
  Session& session() { return session_; }

  // Where everything the console shows goes (default: standard output).
  void setOutput(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
  void write(std::string_view text);
  // Starts a new line unless the output is at the start of one.
  void freshLine();

  // One line as typed at the command prompt (or text of -e). False when it
  // ended in an error.
  bool runInput(std::string_view text);
  // LISP text: every expression of it, each result printed.
  bool runExpressions(std::string_view text, std::string_view sourceName = {});
  // A command and its words (or words for the active command).
  bool runCommandLine(std::string_view line);
  // A script: its lines as typed at the command line; an expression may go
  // on over several lines. False when the last line ended in an error, or the
  // file cannot be read.
  bool runScript(const std::string& path);

  // Reads lines from `readLine` (given the prompt; nullopt at the end) and
  // runs them until the end or QUIT. Answers whether the last input ended
  // in an error.
  bool runLines(const std::function<std::optional<std::string>(const std::string&)>& readLine);

  // Lines are typed on a terminal: the user's Enter ends each one, so the
  // output is at the start of a line after every input.
  void setInputEchoed(bool echoed) { inputEchoed_ = echoed; }

  // The prompt for the next line: "Command: " or the active command's.
  std::string prompt() const;
  bool quitRequested() const { return quit_; }
  // The status (exit code) asked for, when the user
  // left with it; nullopt otherwise.
  std::optional<int> exitCode() const { return exitCode_; }
  // The user said yes to discarding the drawing's unsaved changes.
  bool discardConfirmed() const { return discardConfirmed_; }
  void setDiscardConfirmed() { discardConfirmed_ = true; }
  // Whether the drawing has changes that were not saved.
  bool unsavedChanges() const;

  // Ctrl-C at a prompt: cancels the active command, or throws away the
  // line being typed (and an expression begun on earlier lines).
  void cancelLine();

  // HELP: every host command and every function and command of the plug-in,
  // one line each; with a name, that entry alone.
  void showHelp(std::string_view name = {});
  // What a word typed so far could become: command names, or function
  // names when it follows "(" (`inExpression`). In the letter case typed.
  std::vector<std::string> completions(std::string_view prefix, bool inExpression) const;

 private:
  void syncDefinitions();
  void registerConsoleCommands();
  bool runInputUnguarded(std::string_view text);
  bool printOutcome(const lisp::EvalResult& r);

  Session& session_;
  std::unique_ptr<lisp::Interpreter> lisp_;
  std::set<std::string> registered_;  // plug-in names known to the interpreter
  std::function<void(std::string_view)> sink_;
  bool atLineStart_ = true;
  bool quit_ = false;
  bool inputEchoed_ = false;
  bool lineCancelled_ = false;
  bool discardConfirmed_ = false;
  std::optional<int> exitCode_;
};

}  // namespace cad

#endif
