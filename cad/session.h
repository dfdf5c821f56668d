// The stand-in host's session: the loaded plug-in, the current drawing and
// the functions defined in it, the state of the function call under way,
// system variables, console input and output.
//
// The host calls (host/host.h) are free functions; they act on the active
// session. A Session makes itself active when it is constructed and hands
// back to the one before it when it goes, so a test can run a fresh session.
#ifndef VEKMAR_CAD_SESSION_H
#define VEKMAR_CAD_SESSION_H

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cad/api/resbuf_util.h"
#include "cad/commands/command_processor.h"
#include "cad/drawing/drawing.h"
#include "cad/plugin/plugin.h"

namespace cad {

// What one call of a plug-in function came to.
struct CallOutcome {
  bool ok = true;       // false: the function failed (acdbFail) or was not called
  bool isVoid = false;  // acedRetVoid: nothing to print
  ResbufChain result;   // acedRet* value; null means nil
  std::string error;    // when !ok: the text the host shows after "; error: "
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The innermost live session (a default one when none was made).
  static Session& active();

  // ---- Console output and input ----------------------------------------------
  using OutputSink = std::function<void(std::string_view)>;
  // Default: standard output.
  void setOutput(OutputSink sink) { output_ = std::move(sink); }
  void print(std::string_view text);
  // Reads one reply after showing `prompt`; nullopt at end of input or when
  // the user cancelled.
  using InputSource = std::function<std::optional<std::string>(const std::string& prompt)>;
  void setInput(InputSource source) { input_ = std::move(source); }
  std::optional<std::string> readInput(const std::string& prompt);
  // A keyword or name that acedGetInput answers next (set by a call that
  // answered RTKWORD); acedGetInput reads from the console when none is held.
  void setPendingInput(std::string text) { pendingInput_ = std::move(text); }
  std::optional<std::string> takePendingInput();

  // ---- User break (Ctrl-C) -------------------------------------------------------
  // Safe to call from a signal handler.
  static void requestBreak() noexcept;
  // True once after a break was requested; clears the request.
  static bool takeBreak() noexcept;
  static bool breakRequested() noexcept;

  // ---- The plug-in ----------------------------------------------------------------
  // Loads the plug-in (unloading any other first): application-loaded message,
  // then drawing-loaded for the current drawing (a new one is made if none).
  void loadPlugin(Plugin plugin);
  // Drawing-unloaded for the current drawing, application-unloaded, then the
  // library is closed.
  void unloadPlugin();
  const Plugin* plugin() const { return plugin_ ? &plugin_ : nullptr; }
  // "--release N": ACADVER reports N instead of the plug-in's release.
  void setReleaseOverride(std::string release) { releaseOverride_ = std::move(release); }
  // The ACADVER text: "15.0" for the R15 plug-in, "14.0", "16.0"...
  std::string releaseText() const;

  // ---- Drawings -------------------------------------------------------------------
  // A new unnamed drawing ("Drawing<n>.dwg") in `folder` becomes current.
  void newDrawing(const std::string& folder);
  // Reads a DXF file (Drawing::readDxf; throws DrawingFileError) and makes it
  // the current drawing.
  void openDrawing(const std::string& path);
  // Makes a drawing already read from `path` the current one.
  void openDrawing(std::unique_ptr<Drawing> drawing, const std::string& path);
  // The current drawing's file is now `path` (after a save under a name).
  void setDrawingPath(const std::string& path);
  Drawing* drawing() const;
  // The current drawing; the first one is "Drawing1.dwg" in the current folder.
  const std::string& drawingName() const { return drawingName_; }      // "plan.dxf"
  const std::string& drawingFolder() const { return drawingFolder_; }  // ends with "/"
  bool drawingTitled() const { return drawingTitled_; }

  // ---- Functions defined by the plug-in, per drawing ------------------------------
  bool defineFunction(std::string_view name, int code);
  bool undefineFunction(std::string_view name, int code);
  std::optional<int> functionCode(std::string_view name) const;
  // The names defined in the current drawing, in the order of definition.
  std::vector<std::string> definedNames() const;
  // Told whenever the current drawing's definitions change.
  void setDefinitionsListener(std::function<void()> listener) { definitionsListener_ = std::move(listener); }

  // ---- Calls ----------------------------------------------------------------------
  // Calls a function defined in the current drawing with `args` (not taken).
  CallOutcome call(std::string_view name, const resbuf* args);
  // Calls the plug-in with a function code of its own choosing.
  CallOutcome callCode(int code, const resbuf* args);
  bool inCall() const { return !frames_.empty(); }
  int currentFunctionCode() const;
  resbuf* currentArgs() const;
  void setResult(ResbufChain chain, bool isVoid);
  void setFailText(std::string text);

  // ---- System variables ------------------------------------------------------------
  int getVar(std::string_view name, resbuf* out) const;
  int setVar(std::string_view name, const resbuf& value);

  // ---- Files ------------------------------------------------------------------------
  void setSupportPath(std::vector<std::string> folders) { support_ = std::move(folders); }
  const std::vector<std::string>& supportPath() const { return support_; }
  // acedFindFile: the current folder, the drawing's folder, the support path.
  std::optional<std::string> findFile(std::string_view name) const;

  CommandProcessor& commands() { return commands_; }

 private:
  struct Frame {
    int code = 0;
    const resbuf* args = nullptr;
    ResbufChain argsCopy;  // the host-owned argument chain the plug-in reads
    CallOutcome outcome;
    bool failed = false;
  };
  struct Definition {
    std::string name;
    int code;
  };

  void ensureDrawingNamed();
  void drawingLoaded();
  void drawingUnloading();
  std::vector<Definition>* definitionsOfCurrent();
  const std::vector<Definition>* definitionsOfCurrent() const;
  void definitionsChanged();

  Session* previous_ = nullptr;
  Plugin plugin_;
  int appPacket_ = 0;  // stands for the host's application packet
  std::string releaseOverride_;

  std::string drawingName_;
  std::string drawingFolder_;
  bool drawingTitled_ = false;
  int untitledCount_ = 0;
  // Definitions keyed by Drawing::id().
  std::map<uint32_t, std::vector<Definition>> definitions_;
  std::function<void()> definitionsListener_;

  std::vector<std::unique_ptr<Frame>> frames_;
  std::map<std::string, VariableValue, NoCaseLess> sessionVariables_;
  std::vector<std::string> support_;
  std::optional<std::string> pendingInput_;
  OutputSink output_;
  InputSource input_;
  CommandProcessor commands_;
};

}  // namespace cad

#endif
