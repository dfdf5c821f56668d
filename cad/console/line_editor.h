// Reading command lines on a terminal: line editing and history where the
// line-editing library is present, plain reading otherwise.
#ifndef VEKMAR_CAD_CONSOLE_LINE_EDITOR_H
#define VEKMAR_CAD_CONSOLE_LINE_EDITOR_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cad {

class LineEditor {
 public:
  // historyFile: where the history is kept between sessions ("" for none).
  explicit LineEditor(std::string historyFile);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  static bool editingAvailable();
  // One line after showing the prompt; nullopt at the end of input or when
  // the line was cancelled with Ctrl-C (then cancelled() is true).
  std::optional<std::string> read(const std::string& prompt);
  bool cancelled() const { return cancelled_; }

  // Tab: the names a word could become, given the word typed so far and
  // whether it follows "(" on the line.
  using Completer = std::function<std::vector<std::string>(const std::string& word, bool inExpression)>;
  void setCompleter(Completer completer);

 private:
  std::string historyFile_;
  bool cancelled_ = false;
};

}  // namespace cad

#endif
