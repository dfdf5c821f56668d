// One line of what each command and function does, for HELP: the host's own
// commands and the functions and commands the plug-in defines.
#ifndef VEKMAR_CAD_CONSOLE_HELP_TEXT_H
#define VEKMAR_CAD_CONSOLE_HELP_TEXT_H

#include <string>
#include <string_view>

namespace cad {

// The line for a host command (upper case, "INSERT"); empty when none is known.
std::string hostCommandSummary(std::string_view command);
// The line for a plug-in name as the plug-in defines it ("vekdef",
// "C:vekins"; any letter case); empty when none is known.
std::string pluginSummary(std::string_view name);

}  // namespace cad

#endif
