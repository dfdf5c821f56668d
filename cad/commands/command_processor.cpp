#include "cad/commands/command_processor.h"

#include <cctype>

#include "cad/dxf/dxf_text.h"
#include "cad/session.h"

namespace cad {

CommandProcessor::CommandProcessor() = default;

void CommandProcessor::registerCommand(const std::string& name, CommandFactory start) {
  commands_[commandName(name)] = std::move(start);
}

bool CommandProcessor::hasCommand(const std::string& name) const { return commands_.count(commandName(name)) != 0; }

std::vector<std::string> CommandProcessor::commandNames() const {
  std::vector<std::string> names;
  for (const auto& [name, start] : commands_) names.push_back(name);
  return names;
}

std::string CommandProcessor::commandName(const std::string& word) {
  size_t i = 0;
  while (i < word.size() && (word[i] == '_' || word[i] == '.')) ++i;
  std::string name;
  for (; i < word.size(); ++i) name += static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  return name;
}

int CommandProcessor::start(const CommandWord& word) {
  if (word.type != RTSTR) {
    acutPrintf("\nUnknown command.");
    return RTERROR;
  }
  const std::string name = commandName(word.text);
  if (name.empty()) return RTNORM;  // Enter at the command prompt: nothing to do
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    // The word may come from any file run as a script: no raw control bytes.
    acutPrintf("\nUnknown command \"%s\".  Type HELP for a list of commands.", dxf::escapeControls(name).c_str());
    return RTERROR;
  }
  // Copy the factory: a command may register or replace commands.
  CommandFactory factory = it->second;
  activeName_ = name;
  active_ = factory(*this);
  if (!active_) activeName_.clear();
  return RTNORM;
}

int CommandProcessor::run(const std::vector<CommandWord>& words) {
  // A program ends the command on purpose: nothing to tell the user.
  if (words.empty() || (words.size() == 1 && words[0].type == RTNONE)) return cancel(false);
  for (const CommandWord& w : words) {
    if (w.type == RTNONE) {
      // RTNONE ends the word list; what was sent so far stands.
      break;
    }
    if (!active_) {
      const int rc = start(w);
      if (rc != RTNORM) return rc;
      continue;
    }
    // A line feed answers a prompt as Enter does; a backslash pauses for
    // the user, whose answer the command takes in its place.
    CommandWord given = w;
    if (given.type == RTSTR && given.text == "\n") given.text.clear();
    if (given.type == RTSTR && given.text == "\\") {
      std::optional<std::string> typed = Session::active().readInput(active_->prompt());
      if (!typed) return cancel();
      given.text = *typed;
    }
    const CommandStep step = active_->take(given);
    if (step != CommandStep::More) {
      active_.reset();
      activeName_.clear();
      if (step == CommandStep::Failed) return RTERROR;
    }
  }
  return RTNORM;
}

int CommandProcessor::cancel(bool announce) {
  if (!active_) return RTNORM;
  active_->cancel();
  active_.reset();
  activeName_.clear();
  if (announce) acutPrintf("*Cancel*\n");
  return RTCAN;
}

}  // namespace cad
