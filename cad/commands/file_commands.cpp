// SAVEAS, QSAVE, NEW, OPEN and SCRIPT: the commands that write, replace and
// run files. Drawings are written as DXF whatever the name's extension says.
#include <filesystem>
#include <fstream>

#include "cad/commands/command_flow.h"
#include "cad/commands/host_commands.h"
#include "cad/session.h"

namespace cad {

namespace {

std::string currentPath() {
  Session& s = Session::active();
  return s.drawingFolder() + s.drawingName();
}

bool samePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// SAVEAS asks for a name; QSAVE writes a named drawing under its name and
// asks only for an unnamed one. The drawing is then named after the file.
// SAVE writes a copy: the drawing keeps its name and its unsaved changes
// stay marked, unless the copy went to the drawing's own file.
enum class SaveKind { As, Quick, Copy };

Flow saveFlow(SaveKind kind) {
  const bool quick = kind == SaveKind::Quick;
  Session& s = Session::active();
  if (quick && s.drawingTitled()) {
    if (!writeDrawingFile(drawingNow(), currentPath())) co_return CommandStep::Failed;
    drawingNow().setModified(false);
    inform("\nDrawing saved as " + currentPath() + ".");
    co_return CommandStep::Done;
  }
  // What is written is DXF: an unnamed drawing is offered under that extension.
  const std::string def = s.drawingTitled() ? currentPath() : bareName(s.drawingName()) + ".dxf";
  const std::string wPrompt = "Save drawing as <" + def + ">: ";
  CommandWord w = co_await askText(wPrompt);
  const auto text = wordText(w);
  if (!text) co_return CommandStep::Failed;
  std::string path = text->empty() ? def : slashes(*text);
  std::error_code dirError;
  if (std::filesystem::is_directory(path, dirError)) {
    complain("\n" + path + " is a directory; give the drawing a file name.");
    co_return CommandStep::Failed;
  }
  if (!hasExtension(path)) path += ".dxf";
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !(s.drawingTitled() && samePath(path, currentPath()))) {
    CommandWord y = co_await ask("A drawing with this name already exists.\nDo you want to replace it? <N>: ");
    if (const auto end = unlessYes(y, false)) co_return *end;
  }
  if (!writeDrawingFile(drawingNow(), path)) co_return CommandStep::Failed;
  if (kind == SaveKind::Copy && !(s.drawingTitled() && samePath(path, currentPath()))) co_return CommandStep::Done;
  s.setDrawingPath(path);
  drawingNow().setModified(false);
  inform("\nDrawing saved as " + path + ".");
  co_return CommandStep::Done;
}

Flow saveasCommand() { return saveFlow(SaveKind::As); }
Flow qsaveCommand() { return saveFlow(SaveKind::Quick); }
Flow saveCommand() { return saveFlow(SaveKind::Copy); }

Flow newCommand() {
  if (drawingNow().modified()) {
    CommandWord y = co_await ask("Really want to discard all changes to drawing? <N>: ");
    if (const auto end = unlessYes(y, false)) co_return *end;
  }
  CommandWord w = co_await askText("Enter template file name or [. (for none)] <.>: ");
  auto text = wordText(w);
  if (!text) co_return CommandStep::Failed;
  Session& s = Session::active();
  // The older form "NAME=TEMPLATE" also names the new drawing (an empty
  // template: none); an existing drawing of that name is replaced only
  // when the user says so.
  std::string named;
  if (const size_t eq = text->find('='); eq != std::string::npos) {
    named = slashes(text->substr(0, eq));
    text = text->substr(eq + 1);
    if (!named.empty() && !hasExtension(named)) named += ".dwg";
    std::error_code ec;
    if (!named.empty() && std::filesystem::exists(named, ec)) {
      CommandWord y = co_await ask("A drawing with this name already exists.\nDo you want to replace it? <N>: ");
      if (const auto end = unlessYes(y, false)) co_return *end;
    }
  }
  auto nameIt = [&] {
    if (!named.empty()) s.setDrawingPath(named);
  };
  if (text->empty() || *text == ".") {
    std::error_code ec;
    s.newDrawing(std::filesystem::current_path(ec).string());
    nameIt();
    co_return CommandStep::Done;
  }
  const auto path = findWithExtensions(slashes(*text), {".dwt", ".dwg", ".dxf"});
  if (!path) {
    complain("\nCan't find file in search path:\n  " + *text);
    co_return CommandStep::Failed;
  }
  // Read before anything changes: a file that cannot be read keeps the
  // current drawing.
  std::unique_ptr<Drawing> templ = readDrawingFile(*path);
  if (!templ) co_return CommandStep::Failed;
  std::error_code ec;
  s.newDrawing(std::filesystem::current_path(ec).string());
  if (!copyDrawingContent(drawingNow(), *templ)) complain("\nSome objects of " + *path + " could not be copied.");
  nameIt();
  co_return CommandStep::Done;
}

// OPEN: a DXF drawing takes the place of the current one, after the same
// question NEW asks when there are unsaved changes.
Flow openCommand() {
  if (drawingNow().modified()) {
    CommandWord y = co_await ask("Really want to discard all changes to drawing? <N>: ");
    if (const auto end = unlessYes(y, false)) co_return *end;
  }
  CommandWord w = co_await askText("Enter name of drawing to open: ");
  const auto text = wordText(w);
  if (!text || text->empty()) co_return CommandStep::Failed;
  std::error_code ec;
  if (std::filesystem::is_directory(slashes(*text), ec)) {
    complain("\n" + *text + " is a directory.");
    co_return CommandStep::Failed;
  }
  const auto path = findWithExtensions(slashes(*text), {".dxf", ".dwg"});
  if (!path) {
    complain("\nCan't find file in search path:\n  " + *text);
    co_return CommandStep::Failed;
  }
  // Read before anything changes: a file that cannot be read keeps the
  // current drawing.
  std::unique_ptr<Drawing> opened = readDrawingFile(*path);
  if (!opened) co_return CommandStep::Failed;
  Session::active().openDrawing(std::move(opened), *path);
  inform("\nOpened " + *path + ".");
  co_return CommandStep::Done;
}

Flow scriptCommand() {
  CommandWord w = co_await askText("Enter script file name: ");
  const auto text = wordText(w);
  if (!text || text->empty()) co_return CommandStep::Failed;
  const auto path = findWithExtensions(slashes(*text), {".scr"});
  std::ifstream in(path ? *path : std::string(), std::ios::binary);
  if (!path || !in) {
    complain("\nCan't open file \"" + *text + "\".");
    co_return CommandStep::Failed;
  }
  std::string line;
  std::deque<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  auto& pending = pendingScriptLines();
  pending.insert(pending.end(), lines.begin(), lines.end());
  co_return CommandStep::Done;
}

}  // namespace

void registerFileCommands(CommandProcessor& p) {
  registerFlow(p, "SAVEAS", saveasCommand);
  registerFlow(p, "QSAVE", qsaveCommand);
  registerFlow(p, "SAVE", saveCommand);
  registerFlow(p, "NEW", newCommand);
  registerFlow(p, "OPEN", openCommand);
  registerFlow(p, "SCRIPT", scriptCommand);
}

}  // namespace cad
