// HELP and Tab completion: what the console can tell about the names it
// knows (the host's commands, the plug-in's functions and commands).
#include <cctype>
#include <set>

#include "cad/console/console.h"
#include "cad/console/help_text.h"
#include "cad/drawing/group.h"

namespace cad {

namespace {

std::string upper(std::string_view s) { return upperAscii(std::string(s)); }

std::string lower(std::string_view s) { return lowerAscii(std::string(s)); }

}  // namespace

// With a name, the first source that knows it answers: plug-in definitions, then host commands,
// then the interpreter's functions. Plug-in names come first because runCommandLine also tries a
// C: function before a host command. Without a name, everything but the interpreter's own
// functions is listed.
void Console::showHelp(std::string_view name) {
  const CommandProcessor& commands = session_.commands();
  const std::vector<std::string> plugin = session_.definedNames();
  // Pads so the text starts at column 14: "  QUIT" is 6 characters and gets 8 spaces. A name of 12
  // or more characters still gets one space, so it never runs into its text.
  auto line = [](const std::string& n, const std::string& text) {
    std::string l = "  " + n;
    l += std::string(l.size() < 14 ? 14 - l.size() : 1, ' ');
    return l + text + "\n";
  };
  auto pluginLine = [&](const std::string& n) {
    std::string text = pluginSummary(n);
    if (text.empty()) text = "a function of the plug-in";
    const bool command = n.size() > 2 && (n[0] == 'C' || n[0] == 'c') && n[1] == ':';
    return line(command ? upper(n.substr(2)) : n, text);
  };
  freshLine();
  if (!name.empty()) {
    std::string wanted(name);
    // "(vekver)" is looked up as "vekver". A lone "(" leaves nothing behind, so the next test
    // checks for empty before it calls back().
    if (wanted.front() == '(') wanted.erase(0, 1);
    if (!wanted.empty() && wanted.back() == ')') wanted.pop_back();
    const std::string key = upper(wanted);
    std::string out;
    // No early stop here: a plug-in that defines both FOO and C:FOO gets a line for each.
    for (const std::string& n : plugin)
      if (upper(n) == key || upper(n) == "C:" + key) out += pluginLine(n);
    if (out.empty() && commands.hasCommand(key)) {
      const std::string text = hostCommandSummary(CommandProcessor::commandName(key));
      out = line(CommandProcessor::commandName(key), text.empty() ? "a command of the host" : text);
    }
    if (out.empty()) {
      const lisp::ValuePtr v = lisp_->getVariable(key);
      if (v && v->isFunction()) out = line(lower(key), "a LISP function of the console");
    }
    write(out.empty() ? "No help for \"" + wanted + "\".  Type HELP for the list.\n" : out);
    return;
  }
  write("Commands of the host (type the name; words may follow on the same line):\n");
  for (const std::string& c : commands.commandNames()) {
    // "?" is registered to do the same as HELP, so it is left out of the list.
    if (c == "?") continue;
    const std::string text = hostCommandSummary(c);
    write(line(c, text.empty() ? "a command of the host" : text));
  }
  std::string commandsOut, functionsOut;
  for (const std::string& n : plugin) {
    const bool command = n.size() > 2 && (n[0] == 'C' || n[0] == 'c') && n[1] == ':';
    (command ? commandsOut : functionsOut) += pluginLine(n);
  }
  if (session_.plugin()) {
    write("Commands of the plug-in:\n" + commandsOut);
    write("Functions of the plug-in (type them as LISP: (vekver)):\n" + functionsOut);
  } else {
    write("No plug-in is loaded.\n");
  }
  write("HELP NAME tells about one of them.  Tab completes names; Ctrl-C cancels a command.\n");
}

// The set sorts the answers and merges duplicates, such as a host command and a C: function of the
// same name.
std::vector<std::string> Console::completions(std::string_view prefix, bool inExpression) const {
  const std::string key = upper(prefix);
  std::set<std::string> found;
  auto consider = [&](const std::string& name) {
    // The key is in upper case and the comparison is exact, so a name must be held in upper case
    // to match. An empty prefix matches every name.
    if (name.size() >= key.size() && name.compare(0, key.size(), key) == 0) found.insert(name);
  };
  if (inExpression) {
    for (const std::string& n : lisp_->functionNames()) consider(n);
  } else {
    for (const std::string& n : session_.commands().commandNames())
      if (n != "?") consider(n);
    // C: functions are typed without their prefix at the command line, so they are matched and
    // offered without it.
    for (const std::string& n : lisp_->functionNames())
      if (n.size() > 2 && n.compare(0, 2, "C:") == 0) consider(n.substr(2));
  }
  // Answered in the letter case the word was begun in.
  const bool lowerCase = !prefix.empty() && std::islower(static_cast<unsigned char>(prefix[0]));
  std::vector<std::string> out;
  // The first letter alone decides: "qU" gives "quit", "Qu" gives "QUIT".
  for (const std::string& n : found) out.push_back(lowerCase ? lower(n) : n);
  return out;
}

}  // namespace cad
