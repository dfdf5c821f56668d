#include "cad/console/console.h"
#include "cad/drawing/group.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cad/api/entity_lisp.h"
#include "cad/api/lisp_resbuf.h"
#include "cad/commands/command_flow.h"
#include "cad/commands/host_commands.h"

namespace cad {

using lisp::Interpreter;
using lisp::Value;
using lisp::ValuePtr;

namespace {

std::string upper(std::string_view s) { return upperAscii(std::string(s)); }

// The result is a view into the caller's text, so that text must outlive it and stay unchanged
// while the view is used.
std::string_view trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// A word of a typed command line and where it starts in the line.
struct TypedWord {
  std::string text;
  size_t at = 0;
};

std::vector<TypedWord> splitWords(std::string_view line) {
  std::vector<TypedWord> words;
  for (size_t i = 0; i < line.size();) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    TypedWord w;
    w.at = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w.text += line[i++];
    words.push_back(std::move(w));
  }
  return words;
}

// Hands typed words from `from` on to the commands, one at a time, as the
// host takes a line: a space ends a word, except where the command waits
// for text that may hold spaces (a file name, an attribute value), which
// takes the rest of the line. Answers as CommandProcessor::run.
int feedWords(CommandProcessor& commands, const std::vector<TypedWord>& words, size_t from, std::string_view line) {
  for (size_t i = from; i < words.size(); ++i) {
    if (commands.takesLine()) {
      std::string_view rest = line.substr(words[i].at);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
      return commands.run({CommandWord::str(std::string(rest))});
    }
    if (const int rc = commands.run({CommandWord::str(words[i].text)}); rc != RTNORM) return rc;
  }
  return RTNORM;
}

// A LISP value as a word of a command.
bool commandWord(const ValuePtr& v, CommandWord& w) {
  w = CommandWord();
  switch (v->type()) {
    case lisp::Type::Str:
      w.type = RTSTR;
      w.text = v->text();
      return true;
    case lisp::Type::Int:
      w.type = v->asInt() >= -32768 && v->asInt() <= 32767 ? RTSHORT : RTLONG;
      w.integer = v->asInt();
      return true;
    case lisp::Type::Real:
      w.type = RTREAL;
      w.real = v->asReal();
      return true;
    case lisp::Type::Ename:
    case lisp::Type::PickSet:
      w.type = v->type() == lisp::Type::Ename ? RTENAME : RTPICKS;
      w.name = v->words();
      return true;
    case lisp::Type::Cons: {
      const auto items = lisp::listItems(v);
      if (items.size() < 2 || items.size() > 3) return false;
      for (const auto& i : items)
        if (!i->isNumber()) return false;
      w.type = items.size() == 2 ? RTPOINT : RT3DPOINT;
      for (size_t i = 0; i < items.size(); ++i) w.point[i] = items[i]->asNumber();
      return true;
    }
    default: return false;
  }
}

// A command that asks one question and is done with the answer.
class QuestionCommand : public Command {
 public:
  QuestionCommand(std::string prompt, std::function<CommandStep(const CommandWord&)> answer)
      : prompt_(std::move(prompt)), answer_(std::move(answer)) {}
  std::string prompt() const override { return prompt_; }
  CommandStep take(const CommandWord& w) override { return answer_(w); }

 private:
  std::string prompt_;
  std::function<CommandStep(const CommandWord&)> answer_;
};

const char* const kDiscardQuestion = "Really want to discard all changes to drawing? <N>: ";

bool isHelpWord(const std::string& word) {
  const std::string name = CommandProcessor::commandName(word);
  return name == "HELP" || name == "?";
}

}  // namespace

Console::Console(Session& session) : session_(session), lisp_(std::make_unique<Interpreter>()) {
  session_.setOutput([this](std::string_view t) { write(t); });
  lisp_->setOutput([this](std::string_view t) { write(t); });

  lisp_->setGetVarHook([this](const std::string& name) -> ValuePtr {
    resbuf rb{};
    if (session_.getVar(name, &rb) != RTNORM) return Value::nil();
    ValuePtr v = resbufToValue(&rb);
    if (rb.restype == RTSTR) acad_free(rb.resval.rstring);
    return v;
  });

  lisp_->setSetVarHook([this](const std::string& name, const ValuePtr& value) -> ValuePtr {
    const std::string refused = "variable setting rejected: \"" + upper(name) + "\" " + Interpreter::printValue(value);
    ResbufChain chain;
    try {
      chain = valueToResbuf(value);
    } catch (const ValueConversionError&) {
      Interpreter::fail(refused);
    }
    if (!chain || chain->rbnext || session_.setVar(name, *chain) != RTNORM) Interpreter::fail(refused);
    return value;
  });

  lisp_->setCommandHook([this](Interpreter&, const std::vector<ValuePtr>& args) -> ValuePtr {
    std::vector<CommandWord> words;
    for (const ValuePtr& a : args) {
      if (lisp::isNil(a)) continue;
      CommandWord w;
      if (!commandWord(a, w)) Interpreter::badArgument("point or string", a);
      words.push_back(std::move(w));
    }
    session_.commands().run(words);  // the processor printed any complaint
    return Value::nil();
  });

  lisp_->setInterruptCheck([] { return Session::takeBreak(); });
  installEntityFunctions(*lisp_);

  lisp_->setFileFinder(
      [this](const std::string& name) -> std::string { return session_.findFile(name).value_or(std::string()); });

  registerConsoleCommands();

  session_.setDefinitionsListener([this] { syncDefinitions(); });
  syncDefinitions();
}

void Console::registerConsoleCommands() {
  CommandProcessor& commands = session_.commands();
  for (const char* name : {"QUIT", "EXIT"}) {
    commands.registerCommand(name, [this](CommandProcessor&) -> std::unique_ptr<Command> {
      // Only someone at the terminal can answer; a script's QUIT discards
      // the changes, and the console says so when it ends.
      if (!inputEchoed_ || !unsavedChanges()) {
        quit_ = true;
        return nullptr;
      }
      return std::make_unique<QuestionCommand>(kDiscardQuestion, [this](const CommandWord& w) {
        // An answer that is neither yes nor no gives no value and fails the command. A plain no is
        // a normal end that leaves quit_ unset, so the console goes on.
        const auto yes = wordYesNo(w, false);
        if (!yes) {
          invalidKeyword();
          return CommandStep::Failed;
        }
        if (*yes) {
          discardConfirmed_ = true;
          quit_ = true;
        }
        return CommandStep::Done;
      });
    });
  }
  // HELP and ? through (command "HELP"): the whole list. A name typed after
  // them at the command line is taken by the console (runCommandLine).
  for (const char* name : {"HELP", "?"}) {
    commands.registerCommand(name, [this](CommandProcessor&) -> std::unique_ptr<Command> {
      showHelp();
      return nullptr;
    });
  }
  lisp_->defineBuiltin("help", [this](Interpreter&, const std::vector<ValuePtr>& args) {
    Interpreter::checkArgCount(args, 0, 1);
    std::string name;
    if (!args.empty() && !lisp::isNil(args[0])) {
      const ValuePtr& a = args[0];
      if (a->type() == lisp::Type::Str || a->type() == lisp::Type::Sym)
        name = a->text();
      else
        Interpreter::badArgument("stringp", a);
    }
    showHelp(name);
    return Value::symbol("");
  });
}

// With no drawing open there is nothing to lose, so the answer is false.
bool Console::unsavedChanges() const {
  const Drawing* d = session_.drawing();
  return d && d->modified();
}

// The flag is what runLines checks after each read to drop the line and any expression begun
// before it. Waiting script lines go too, otherwise the script would carry on after the cancel.
void Console::cancelLine() {
  freshLine();
  lineCancelled_ = true;
  if (session_.commands().active())
    session_.commands().cancel();  // says "*Cancel*"
  else
    write("*Cancel*\n");
  pendingScriptLines().clear();
}

// Both callbacks hold a pointer to this console, and the session is only borrowed and may live on,
// so they are cleared before the console goes.
Console::~Console() {
  session_.setDefinitionsListener(nullptr);
  session_.setOutput(nullptr);
}

void Console::write(std::string_view text) {
  // Needed before back(), which is undefined on an empty view; empty text also must not change
  // atLineStart_.
  if (text.empty()) return;
  atLineStart_ = text.back() == '\n';
  if (sink_) {
    sink_(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A prompt has no newline at its end, so without the flush it could stay in the buffer while
    // the user waits.
    std::fflush(stdout);
  }
}

void Console::freshLine() {
  if (!atLineStart_) write("\n");
}

// Brings the interpreter in step with the session: names that are gone are undefined, new ones are
// added, and those in both are left alone. Names are compared in upper case, so spellings that
// differ only in case become one entry.
void Console::syncDefinitions() {
  const std::vector<std::string> names = session_.definedNames();
  std::set<std::string> now;
  for (const std::string& n : names) now.insert(upper(n));
  for (auto it = registered_.begin(); it != registered_.end();) {
    if (!now.count(*it)) {
      lisp_->undefine(*it);
      // erase returns the next element, which is why the loop header has no increment.
      it = registered_.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::string& name : now) {
    if (registered_.count(name)) continue;
    registered_.insert(name);
    // The lambda keeps its own copy of the name and the session resolves it at each call, so a
    // function redefined under the same name needs no new registration.
    lisp_->defineBuiltin(name, [this, name](Interpreter&, const std::vector<ValuePtr>& args) {
      ResbufChain chain;
      try {
        chain = argumentsToResbuf(args);
      } catch (const ValueConversionError& e) {
        Interpreter::fail(e.what());
      }
      CallOutcome outcome = session_.call(name, chain.get());
      if (!outcome.ok) Interpreter::fail(outcome.error);
      if (outcome.isVoid) return Value::symbol("");
      return resbufToValue(outcome.result.get());
    });
  }
}

// Handles an exit request first, then errors. A failure marked as handled prints nothing more but
// still returns false.
bool Console::printOutcome(const lisp::EvalResult& r) {
  if (r.exitCode) {
    // At the terminal, (exit) asks as QUIT does before changes go.
    if (inputEchoed_ && unsavedChanges()) {
      freshLine();
      const auto answer = session_.readInput(kDiscardQuestion);
      // End of input counts as yes, because nobody is left to answer. A no or an unreadable answer
      // drops the exit request: exitCode_ stays unset and the console goes on.
      const auto yes = answer ? wordYesNo(CommandWord::str(*answer), false) : std::optional<bool>(true);
      if (!yes || !*yes) return true;
      discardConfirmed_ = true;
    }
    exitCode_ = r.exitCode;
    quit_ = true;
    return true;
  }
  if (!r.ok && !r.handled) {
    freshLine();
    write(r.errorLine());
    write("\n");
  }
  return r.ok;
}

bool Console::runExpressions(std::string_view text, std::string_view sourceName) {
  const lisp::EvalResult r = lisp_->evalText(
      text,
      [this](const ValuePtr& v) {
        const std::string s = Interpreter::printValue(v);
        if (s.empty()) return;
        // The expression may itself have printed text without a newline, and the result must not
        // run on from it.
        freshLine();
        write(s);
        write("\n");
      },
      sourceName);
  return printOutcome(r);
}

namespace {
// Lines typed at the command line: the console shows the prompts itself.
class TypedInput {
 public:
  TypedInput() { setTypedCommandInput(true); }
  // Reset in the destructor because runCommandLine has many returns and a command may throw.
  ~TypedInput() { setTypedCommandInput(false); }
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;
};
}  // namespace

bool Console::runCommandLine(std::string_view line) {
  TypedInput typed;
  const std::vector<TypedWord> words = splitWords(line);
  CommandProcessor& commands = session_.commands();
  auto helpWord = [&words](size_t k) -> std::string { return words.size() > k ? words[k].text : std::string(); };
  if (commands.active()) {
    // 'HELP answers without disturbing the command that waits.
    const std::string& first = helpWord(0);
    if (first.size() > 1 && first[0] == '\'' && isHelpWord(first.substr(1))) {
      showHelp(helpWord(1));
      return true;
    }
    if (words.empty()) return commands.run({CommandWord::str("")}) == RTNORM;  // Enter
    return feedWords(commands, words, 0, line) == RTNORM;
  }
  if (words.empty()) return true;
  const std::string& first = words[0].text;
  // A C: function (of the plug-in or of LISP code) goes before a host
  // command of the same name, as in the host.
  const std::string function = "C:" + upper(first);
  const ValuePtr value = lisp_->getVariable(function);
  if (value && value->isFunction()) {
    const lisp::EvalResult r = lisp_->evalText("(" + function + ")");
    freshLine();
    if (!printOutcome(r)) return false;
    return feedWords(commands, words, 1, line) == RTNORM;
  }
  if (isHelpWord(first) || (first.size() > 1 && first[0] == '\'' && isHelpWord(first.substr(1)))) {
    showHelp(helpWord(1));
    return true;
  }
  const int rc = feedWords(commands, words, 0, line);
  freshLine();
  return rc == RTNORM;
}

bool Console::runInput(std::string_view text) {
  // Nothing a command or a plug-in throws may end the console.
  try {
    const bool ok = runInputUnguarded(text);
    // A script started by this input runs now, after the call returned.
    if (pendingScriptLines().empty()) return ok;
    const bool scriptOk = runLines([](const std::string&) { return takeScriptLine(); });
    return ok && scriptOk;
  } catch (const std::exception& e) {
    freshLine();
    write(std::string("; error: ") + e.what() + "\n");
  } catch (...) {
    freshLine();
    write("; error: internal error\n");
  }
  return false;
}

bool Console::runInputUnguarded(std::string_view text) {
  const std::string_view t = trimLeft(text);
  if (!t.empty() && t[0] == '(') return runExpressions(t);
  if (!t.empty() && t[0] == '!' && !session_.commands().active()) return runExpressions(t.substr(1));
  return runCommandLine(t);
}

bool Console::runScript(const std::string& path) {
  std::error_code ec;
  // Checked apart because on some systems a directory opens as a stream and fails only when read.
  // With the error code given, a failed query does not throw but reads as false, and the open
  // below reports the problem.
  if (std::filesystem::is_directory(path, ec)) {
    freshLine();
    write("; error: cannot run script " + path + ": it is a directory\n");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    freshLine();
    write("; error: cannot open script " + path + "\n");
    return false;
  }
  // A script is text: a library, a picture or a program run as one would
  // only spill its bytes onto the command line.
  {
    char head[4096];
    in.read(head, sizeof head);
    // A zero byte within the first 4096 bytes marks the file as not text. gcount limits the search
    // to what was read, since a short file leaves the rest of the buffer unset.
    if (std::string_view(head, static_cast<size_t>(in.gcount())).find('\0') != std::string_view::npos) {
      freshLine();
      write("; error: cannot run script " + path + ": it is not a text file\n");
      return false;
    }
    // Reading a file shorter than the buffer sets the fail bit, and seekg does nothing until that
    // is cleared; every script line would then be lost.
    in.clear();
    in.seekg(0);
  }
  std::string line;
  auto next = [&]() -> std::optional<std::string> {
    if (!std::getline(in, line)) return std::nullopt;
    // The stream is binary, so lines ending in CR LF still carry the CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  return runLines([&](const std::string&) { return next(); });
}

std::string Console::prompt() const {
  const CommandProcessor& c = session_.commands();
  if (c.active()) {
    std::string p = c.prompt();
    // An active command without a prompt of its own is shown by its name, as in "LINE: ".
    return p.empty() ? c.activeName() + ": " : p;
  }
  return "Command: ";
}

bool Console::runLines(const std::function<std::optional<std::string>(const std::string&)>& readLine) {
  bool ok = true;
  while (!quit_) {
    if (inputEchoed_) freshLine();  // the prompt starts a line of its own
    lineCancelled_ = false;
    auto line = readLine(prompt());
    if (!line) break;
    Session::takeBreak();  // a Ctrl-C at the prompt only clears the line
    if (lineCancelled_) continue;
    if (inputEchoed_) atLineStart_ = true;
    std::string text = *line;
    const std::string_view t = trimLeft(text);
    if (t.empty() && !session_.commands().active()) continue;  // nothing to run
    if (!t.empty() && (t[0] == '(' || t[0] == '!')) {
      // An expression may go on over further lines.
      while (Interpreter::needsMoreInput(text)) {
        auto more = readLine("(_> ");
        if (!more || lineCancelled_) break;
        if (inputEchoed_) atLineStart_ = true;
        text += "\n" + *more;
      }
    }
    if (lineCancelled_) continue;  // the expression was thrown away
    ok = runInput(text);
  }
  return ok;
}

}  // namespace cad
