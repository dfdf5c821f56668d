#include "cad/console/line_editor.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cad/session.h"

#ifdef VEK_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace cad {

namespace {

// The line-editing library completes through plain functions: the one
// completer of the editor that is reading.
LineEditor::Completer gCompleter;

#ifdef VEK_HAVE_LIBEDIT
std::vector<std::string> gMatches;

char* nextMatch(const char*, int state) {
  if (state < 0 || static_cast<size_t>(state) >= gMatches.size()) return nullptr;
  return ::strdup(gMatches[static_cast<size_t>(state)].c_str());
}

char** completeWord(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // names only, never file names
  if (!gCompleter) return nullptr;
  bool inExpression = false;
  for (int i = start - 1; i >= 0 && rl_line_buffer; --i) {
    const char c = rl_line_buffer[i];
    if (c == ' ' || c == '\t') continue;
    inExpression = c == '(';
    break;
  }
  // Only the first word of a command line names a command.
  bool firstWord = true;
  for (int i = 0; i < start && rl_line_buffer; ++i)
    if (rl_line_buffer[i] != ' ' && rl_line_buffer[i] != '\t') firstWord = false;
  if (!inExpression && !firstWord) return nullptr;
  gMatches = gCompleter(text, inExpression);
  if (gMatches.empty()) return nullptr;
  return rl_completion_matches(text, nextMatch);
}
#endif

}  // namespace

LineEditor::LineEditor(std::string historyFile) : historyFile_(std::move(historyFile)) {
#ifdef VEK_HAVE_LIBEDIT
  using_history();
  stifle_history(1000);
  if (!historyFile_.empty()) read_history(historyFile_.c_str());
  rl_attempted_completion_function = completeWord;
  rl_initialize();  // the key bindings below need the editor made
  // F1, as terminals send it, asks for help: the line typed so far goes and
  // "'HELP" is entered in its place (answered even while a command waits).
  // (Backslashes doubled once for the editor's word splitting.)
  rl_parse_and_bind("bind -s \\\\eOP ^U\\'HELP\\\\n");
  rl_parse_and_bind("bind -s \\\\e[11~ ^U\\'HELP\\\\n");
#endif
}

void LineEditor::setCompleter(Completer completer) { gCompleter = std::move(completer); }

LineEditor::~LineEditor() {
  gCompleter = nullptr;
#ifdef VEK_HAVE_LIBEDIT
  if (!historyFile_.empty()) write_history(historyFile_.c_str());
#endif
}

bool LineEditor::editingAvailable() {
#ifdef VEK_HAVE_LIBEDIT
  return true;
#else
  return false;
#endif
}

std::optional<std::string> LineEditor::read(const std::string& prompt) {
  cancelled_ = false;
#ifdef VEK_HAVE_LIBEDIT
  // While a line is typed, Ctrl-C must interrupt the read rather than be
  // restarted, so that the half-typed line can be dropped.
  // A Ctrl-C typed ahead, while the last line was still being worked on,
  // was meant for this prompt: the command that asks is cancelled.
  if (Session::takeBreak()) {
    cancelled_ = true;
    return std::nullopt;
  }
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  struct sigaction interrupting = previous;
  interrupting.sa_flags &= ~SA_RESTART;
  sigaction(SIGINT, &interrupting, nullptr);
  char* line = readline(prompt.c_str());
  sigaction(SIGINT, &previous, nullptr);
  if (!line) {
    cancelled_ = Session::takeBreak();
    return std::nullopt;
  }
  std::string text(line);
  std::free(line);
  if (!text.empty()) add_history(text.c_str());
  return text;
#else
  std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  std::string text;
  if (!std::getline(std::cin, text)) return std::nullopt;
  return text;
#endif
}

}  // namespace cad
