#include "cad/commands/host_commands.h"

#include "cad/commands/command_flow.h"

namespace cad {

std::deque<std::string>& pendingScriptLines() {
  static std::deque<std::string> lines;
  return lines;
}

std::optional<std::string> takeScriptLine() {
  auto& lines = pendingScriptLines();
  if (lines.empty()) return std::nullopt;
  std::string line = std::move(lines.front());
  lines.pop_front();
  return line;
}

void registerHostCommands(CommandProcessor& processor) {
  registerTableCommands(processor);
  registerBlockCommands(processor);
  registerFileCommands(processor);
  registerViewCommands(processor);
}

}  // namespace cad
