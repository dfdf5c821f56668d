#include "cad/console/line_editor.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cad/session.h"

#ifdef VEK_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace cad {

LineEditor::LineEditor(std::string historyFile) : historyFile_(std::move(historyFile)) {
#ifdef VEK_HAVE_LIBEDIT
  using_history();
  stifle_history(1000);
  if (!historyFile_.empty()) read_history(historyFile_.c_str());
#endif
}

LineEditor::~LineEditor() {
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
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  struct sigaction interrupting = previous;
  interrupting.sa_flags &= ~SA_RESTART;
  sigaction(SIGINT, &interrupting, nullptr);
  Session::takeBreak();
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
