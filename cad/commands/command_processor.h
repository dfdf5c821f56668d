// The host's command processor: what acedCommand/acedCmd and the console's
// command words are handed to.
//
// A command is started by name and then takes one word at a time; it stays
// active (CMDACTIVE) until it says it is done, so that a caller may send a
// command's words in several acedCommand calls. A call without words, or with
// RTNONE alone, cancels the active command (quietly: the program meant it).
#ifndef VEKMAR_CAD_COMMANDS_COMMAND_PROCESSOR_H
#define VEKMAR_CAD_COMMANDS_COMMAND_PROCESSOR_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "host/host.h"

namespace cad {

// One typed word of a command: RTSTR (an empty text is Enter), RTSHORT,
// RTLONG, RTREAL, RTANG, RTORINT, RTPOINT, RT3DPOINT, RTENAME, RTPICKS.
struct CommandWord {
  int type = RTSTR;
  std::string text;
  double real = 0.0;
  int32_t integer = 0;
  Point3 point{0.0, 0.0, 0.0};
  std::array<int32_t, 2> name{0, 0};

  static CommandWord str(std::string s) {
    CommandWord w;
    w.text = std::move(s);
    return w;
  }
  bool isEnter() const { return type == RTSTR && text.empty(); }
};

// What a command answers after each word.
enum class CommandStep {
  More,    // wants further words
  Done,    // finished
  Failed,  // finished with an error (it printed why)
};

class CommandProcessor;

// One running command.
class Command {
 public:
  virtual ~Command() = default;
  // The prompt shown while the command waits for its next word.
  virtual std::string prompt() const { return ""; }
  // Whether that prompt takes text with spaces: typed, the rest of the line.
  virtual bool takesLine() const { return false; }
  // The next word the user or a program gave.
  virtual CommandStep take(const CommandWord& word) = 0;
  // The command is being cancelled while it still wanted words.
  virtual void cancel() {}
};

// Starts a command; answers the command object, or null when the command ran
// to its end at once (it then printed whatever it had to).
using CommandFactory = std::function<std::unique_ptr<Command>(CommandProcessor&)>;

class CommandProcessor {
 public:
  CommandProcessor();

  // Registers a command under its international name (without "_" or ".").
  // A later registration of the same name replaces the earlier one.
  void registerCommand(const std::string& name, CommandFactory start);
  bool hasCommand(const std::string& name) const;
  std::vector<std::string> commandNames() const;

  // Hands words to the processor: when no command is active the first word
  // names one (prefixes "_" and "." are accepted in any order). Answers
  // RTNORM when every word was taken, RTERROR for an unknown command or a
  // command that failed, RTCAN when the words cancelled a command.
  int run(const std::vector<CommandWord>& words);

  // Cancels the active command, if any (RTCAN when one was active, else
  // RTNORM). `announce`: say "*Cancel*", as when the user cancelled.
  int cancel(bool announce = true);

  bool active() const { return active_ != nullptr; }
  std::string activeName() const { return activeName_; }
  std::string prompt() const { return active_ ? active_->prompt() : std::string(); }
  bool takesLine() const { return active_ && active_->takesLine(); }

  // The command name a word names: "_.LINE" and "._line" both give "LINE".
  static std::string commandName(const std::string& word);

 private:
  int start(const CommandWord& word);

  std::map<std::string, CommandFactory, NoCaseLess> commands_;
  std::unique_ptr<Command> active_;
  std::string activeName_;
};

}  // namespace cad

#endif
