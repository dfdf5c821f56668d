// The host's own commands (INSERT, LAYER, LINETYPE, STYLE, ZOOM, ...), as a
// program sends them through acedCommand and a user types them.
#ifndef VEKMAR_CAD_COMMANDS_HOST_COMMANDS_H
#define VEKMAR_CAD_COMMANDS_HOST_COMMANDS_H

#include <deque>
#include <optional>
#include <string>

#include "cad/commands/command_processor.h"

namespace cad {

// Registers every host command with the processor.
void registerHostCommands(CommandProcessor& processor);

// Lines of a script started with SCRIPT. They run as typed at the command
// line once the LISP call (or command line) that started the script has
// returned: the console takes them one by one.
std::deque<std::string>& pendingScriptLines();
// The next pending script line, removed from the queue; nullopt when none.
std::optional<std::string> takeScriptLine();

// Set while the console feeds the commands lines the user typed: the console
// shows the prompts itself, so the commands do not echo them.
void setTypedCommandInput(bool typed);

}  // namespace cad

#endif
