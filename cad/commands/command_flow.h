// The machinery the host's own commands are written with.
//
// A command is a coroutine: it asks for its next word with
// `co_await ask("Prompt: ")`, which suspends it until the processor hands it
// a word, and ends with `co_return CommandStep::Done` (or Failed). Cancelling
// a command destroys the coroutine, so whatever it staged on its frame goes
// with it and the drawing keeps nothing half-done.
//
// The word helpers read a word the way the host's prompts do: keywords with
// or without the "_" of the international form and abbreviated to their
// capital letters, numbers and points typed as text ("2.5", "0,0,0").
#ifndef VEKMAR_CAD_COMMANDS_COMMAND_FLOW_H
#define VEKMAR_CAD_COMMANDS_COMMAND_FLOW_H

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cad/commands/command_processor.h"
#include "cad/drawing/drawing.h"

namespace cad {

// ---- Coroutine commands ---------------------------------------------------------

class Flow {
 public:
  struct promise_type {
    CommandStep result = CommandStep::Done;
    std::string prompt;
    bool wholeLine = false;  // the prompt takes text with spaces (askText)
    const CommandWord* word = nullptr;

    Flow get_return_object() { return Flow(std::coroutine_handle<promise_type>::from_promise(*this)); }
    // A command runs up to its first prompt as soon as it is started.
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_value(CommandStep s) { result = s; }
    void unhandled_exception() noexcept;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Flow() = default;
  explicit Flow(Handle h) : h_(h) {}
  Flow(Flow&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Flow& operator=(Flow&& o) noexcept;
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  ~Flow();

  bool done() const { return !h_ || h_.done(); }
  CommandStep result() const { return h_ ? h_.promise().result : CommandStep::Failed; }
  const std::string& prompt() const;
  // Whether the prompt waited at takes text with spaces (askText).
  bool takesLine() const { return h_ && !h_.done() && h_.promise().wholeLine; }
  // Hands the command its next word and runs it to its next prompt or end.
  CommandStep feed(const CommandWord& w);

 private:
  Handle h_{};
};

// What `co_await ask(prompt)` answers: the next word. The awaiter holds
// nothing that needs destroying: a prompt built on the fly goes into a named
// variable first (temporaries inside a co_await expression are not safe with
// every compiler), which the deleted overload enforces.
struct Ask {
  const char* text;
  bool wholeLine = false;
  Flow::promise_type* promise = nullptr;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Flow::Handle h);
  CommandWord await_resume() const { return *promise->word; }
};
inline Ask ask(const char* prompt) { return Ask{prompt}; }
inline Ask ask(const std::string& prompt) { return Ask{prompt.c_str()}; }
Ask ask(std::string&& prompt) = delete;
// A prompt for text that may hold spaces, as the host asks for a file name
// or an attribute value: typed at the command line, a space does not end
// the answer; the rest of the line is the one word.
inline Ask askText(const char* prompt) { return Ask{prompt, true}; }
inline Ask askText(const std::string& prompt) { return Ask{prompt.c_str(), true}; }
Ask askText(std::string&& prompt) = delete;

// Registers a command whose body is a coroutine function without arguments.
void registerFlow(CommandProcessor& p, const std::string& name, Flow (*body)());

// ---- Echo ---------------------------------------------------------------------------

// Typed input: the console shows the prompts itself, so commands do not echo
// them (set by the console around lines the user typed).
void setTypedCommandInput(bool typed);
bool typedCommandInput();
// Prompts and informational lines show while CMDECHO is non-zero.
bool commandEcho();
// An informational line (shown only while CMDECHO is on).
void inform(const std::string& text);
// A complaint (always shown).
void complain(const std::string& text);

// ---- Words ------------------------------------------------------------------------------

// Enter: an empty text, or a line feed.
bool isEnter(const CommandWord& w);
// A word as text (numbers as typed); nullopt for points and names.
std::optional<std::string> wordText(const CommandWord& w);
std::optional<double> wordReal(const CommandWord& w);
std::optional<int> wordInteger(const CommandWord& w);
// A point word, or a text "x,y" / "x,y,z".
std::optional<Point3> wordPoint(const CommandWord& w);
// An angle in degrees: RTANG is radians; numbers follow AUNITS (3 radians,
// 2 grads, otherwise degrees).
std::optional<double> wordAngle(const CommandWord& w);
// The keyword a word names among `keywords` (spelled with their abbreviation
// in capitals, "LOck", "eXit"); -1 when it names none.
int matchKeyword(const CommandWord& w, const std::vector<std::string>& keywords);
int matchKeyword(const std::string& text, const std::vector<std::string>& keywords);
// "_Y"/"Yes"/"N"... ; Enter gives `def`; nullopt for another word.
std::optional<bool> wordYesNo(const CommandWord& w, bool def);
// The answer to a question that guards what follows ("Really want to
// discard...?", "Do you want to replace it?"): nullopt when it is yes and
// the command goes on; otherwise how the command ends — Done for no,
// Failed (after the invalid-keyword message) for another word.
std::optional<CommandStep> unlessYes(const CommandWord& w, bool def);
// A name list "A,B,C" split at commas (blanks around names dropped).
std::vector<std::string> splitNames(const std::string& text);
// Text with a leading "_" removed (answers such as "_BYLAYER").
std::string withoutUnderscore(const std::string& text);

// The messages for refused words.
void invalidKeyword();
void invalidPoint();
void requiresNumber();

// ---- Variables ------------------------------------------------------------------------

int16_t varShort(const char* name, int16_t fallback = 0);
double varReal(const char* name, double fallback = 0.0);
Point3 varPoint(const char* name);
std::string varText(const char* name);
// Sets a variable of the current drawing directly, read-only ones included
// (the view variables the commands keep).
void putVar(const char* name, VariableValue value);
// Through the host's setvar rules (RTNORM when taken).
int setVarText(const char* name, const std::string& value);

// ---- Drawings --------------------------------------------------------------------------

Drawing& drawingNow();
// True when new entities go into paper space (TILEMODE 0, CVPORT 1).
bool inPaperSpace();
// The block new entities go into.
int currentSpace(Drawing& d);

// A drawing file read for a command; nullptr after a message (a binary DWG
// file is refused, since this host keeps its drawings as DXF).
std::unique_ptr<Drawing> readDrawingFile(const std::string& path);
// A file on the host's search path, trying `extensions` (with their dots)
// when the name has none; nullopt when not found.
std::optional<std::string> findWithExtensions(const std::string& name, const std::vector<std::string>& extensions);
// Whether a path names an extension (".dwg") after its last separator.
bool hasExtension(const std::string& path);
// The file name without folder and extension.
std::string bareName(const std::string& path);
// "\\" becomes "/".
std::string slashes(std::string path);

// The shape numbers and names of a compiled shape file: after the text
// header up to the byte 0x1A come the first and last shape number and the
// count (u16 little-endian, each 1..255), then count pairs (number, length of
// its definition), then the definitions, each starting with its name ended by
// a 0 byte (at most 31 characters). nullopt for anything else (a font file,
// whose first shape is number 0, among them).
std::optional<std::vector<std::pair<int, std::string>>> readShapeTable(const std::string& path);

// Adds a table entry without a name (a shape file's STYLE entry).
void addUnnamedEntry(Drawing& d, const char* table, GroupList groups);

// Gives a new drawing the content of a template: variables, table entries,
// blocks, and the entities of model and paper space.
bool copyDrawingContent(Drawing& dst, const Drawing& src);

// Removes the blocks no insert reaches and the layers, linetypes and text
// styles nothing uses (what WBLOCK "*" leaves out).
void purgeUnreferenced(Drawing& d);

// Writes the drawing as DXF; false after a message.
bool writeDrawingFile(const Drawing& d, const std::string& path);

// One word at a "Select objects: " prompt: an entity name, a selection set,
// "Last" or "ALL" (of the current space). Answers 1 when it added objects
// (or nothing), 0 for Enter (the selection is complete), -1 for a word that
// selects nothing this host knows ("*Invalid selection*" printed).
int selectionWord(const CommandWord& w, std::vector<ObjectId>& picked);

// ---- Per-command registration ---------------------------------------------------------

void registerTableCommands(CommandProcessor& p);
void registerBlockCommands(CommandProcessor& p);
void registerFileCommands(CommandProcessor& p);
void registerViewCommands(CommandProcessor& p);

}  // namespace cad

#endif
