// The frame of defineRecord and the table records: linetypes, layers and
// text styles, made through the host's own commands.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

int corrupt() {
  report("\nERROR: Corrupt entity data.");
  gShell.errorCode = 1;
  return 0;
}

// 1 when the drawing's table has an entry of that name.
bool tableHas(const char* table, const std::string& name) {
  resbuf* entry = acdbTblSearch(table, name.c_str(), 0);
  if (!entry) return false;
  acutRelRb(entry);
  return true;
}

// A group's string of a table entry, or none.
std::optional<std::string> entryText(const char* table, const char* name, int code) {
  resbuf* entry = acdbTblSearch(table, name, 0);
  if (!entry) return std::nullopt;
  std::optional<std::string> text;
  for (const resbuf* item = entry; item; item = item->rbnext)
    if (item->restype == code && item->resval.rstring) {
      text = item->resval.rstring;
      break;
    }
  acutRelRb(entry);
  return text;
}

// Ends a host command that is still waiting for words.
void endCommand() { acedCommand(RTNONE, 0); }

bool readI16(FILE* f, int16_t& v) {
  uint16_t u = 0;
  if (getU16(&u, 1, f) != 1) return false;
  v = static_cast<int16_t>(u);
  return true;
}
bool readF64(FILE* f, double& v) { return getF64(&v, 1, f) == 1; }

// Moves the work file to the record's body and checks the body's own name.
int openBody(LibRecord* record) {
  FILE* w = gLibrary.workFile;
  if (!w || record->offset <= 0 || !seekTo(w, static_cast<uint64_t>(record->offset))) return corrupt();
  std::string name;
  if (readCountedName(w, name) != 1 || name != record->name) return corrupt();
  return 1;
}

// A dash length as the LINETYPE command reads it: the shortest text that
// gives the stored value back, with a "." whatever the locale.
std::string dashText(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v);
  std::string s(text, end.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

int linetypeNotDefined(const std::string& name) {
  report("\nERROR: Could not define linetype %s.", name.c_str());
  gShell.errorCode = 1;
  return 0;
}

// A linetype without dashes is a solid line under its own name. The
// LINETYPE command wants at least one dash, so such a linetype is made as a
// table record of no dash elements (with the subclass markers that hosts of
// release 13 on ask of a made record).
int defineSolidLinetype(const std::string& name) {
  resbuf* entry =
      gShell.hostRelease >= 13
          ? acutBuildList(RTDXF0, "LTYPE", 100, "AcDbSymbolTableRecord", 100, "AcDbLinetypeTableRecord", 2,
                          name.c_str(), 70, 0, 3, name.c_str(), 72, 65, 73, 0, 40, 0.0, 0)
          : acutBuildList(RTDXF0, "LTYPE", 2, name.c_str(), 70, 0, 3, name.c_str(), 72, 65, 73, 0, 40, 0.0, 0);
  if (!entry) return linetypeNotDefined(name);
  acdbEntMake(entry);
  acutRelRb(entry);
  return tableHas("LTYPE", name) ? 1 : linetypeNotDefined(name);
}

int defineLinetype(LibRecord* record) {
  FILE* w = gLibrary.workFile;
  const std::string& name = record->name;
  int16_t count = 0;
  if (!readI16(w, count) || count < 0) return corrupt();
  // A body never holds more dashes than its length allows.
  if (record->length != 0 && static_cast<uint64_t>(count) * 8 > record->length) return corrupt();
  std::vector<double> lengths(static_cast<size_t>(count));
  for (double& d : lengths)
    if (!readF64(w, d)) return corrupt();
  if (!validSymbolName(name)) return corrupt();
  if (lengths.empty()) return defineSolidLinetype(name);

  // The definition goes through a private file that nobody else can have
  // named: its name is reserved exclusively, the host writes name + ".lin".
  const std::string reserved = platformTempName("vekmarlt");
  if (reserved.empty() || !validFileWord(reserved)) {
    if (!reserved.empty()) platformRemove(reserved);
    report("\nCannot open temporary file %s.", reserved.empty() ? "VEKMAR.LIN" : reserved.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  gShell.scratchName = reserved + ".lin";
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      platformRemove(b);
      platformRemove(a);
    }
  } cleanup{reserved, gShell.scratchName};

  acedCommand(RTSTR, commandKeyword("_.LINETYPE"), RTSTR, commandKeyword("_CREATE"), RTSTR, name.c_str(), RTSTR,
              gShell.scratchName.c_str(), RTSTR, name.c_str(), 0);
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string word = dashText(lengths[i]);
    if (i + 1 < lengths.size()) word += ',';
    acedCommand(RTSTR, word.c_str(), 0);
  }
  acedCommand(RTSTR, commandKeyword("_LOAD"), RTSTR, name.c_str(), RTSTR, gShell.scratchName.c_str(), RTSTR, "", 0);
  if (getVarShort("CMDACTIVE") != 0) endCommand();
  return tableHas("LTYPE", name) ? 1 : linetypeNotDefined(name);
}

int defineLayer(LibRecord* record) {
  FILE* w = gLibrary.workFile;
  const std::string& name = record->name;
  int16_t colour = 0;
  uint8_t flags = 0;
  if (!readI16(w, colour) || getU8(&flags, 1, w) != 1) return corrupt();
  std::string linetype;
  if (readCountedName(w, linetype) != 1) return corrupt();
  // A layer's colour is 1..255, negative when the layer is off.
  const int absolute = colour < 0 ? -colour : colour;
  if (absolute < 1 || absolute > 255 || !validSymbolName(name) || !validSymbolName(linetype)) return corrupt();
  // Some programs give a layer the linetype BYLAYER or BYBLOCK, which draws
  // as a solid line and which the LAYER command refuses: the layer is made
  // with CONTINUOUS.
  std::string upper = linetype;
  upperCaseName(upper);
  if (upper == "BYLAYER" || upper == "BYBLOCK") linetype = "CONTINUOUS";
  if (!tableHas("LTYPE", linetype)) {
    report("\nERROR: undefined linetype %s in layer definition %s", linetype.c_str(), name.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  const char* n = name.c_str();
  // "_COLOR" takes only 1..255: a layer that is off is switched off by name.
  acedCommand(RTSTR, commandKeyword("_.LAYER"), RTSTR, commandKeyword("_NEW"), RTSTR, n, RTSTR,
              commandKeyword("_COLOR"), RTSHORT, absolute, RTSTR, n, 0);
  if (colour < 0) acedCommand(RTSTR, commandKeyword("_OFF"), RTSTR, n, 0);
  if (flags & 1) acedCommand(RTSTR, commandKeyword("_FREEZE"), RTSTR, n, 0);
  if (flags & 4) acedCommand(RTSTR, commandKeyword("_LOCK"), RTSTR, n, 0);
  acedCommand(RTSTR, commandKeyword("_LTYPE"), RTSTR, linetype.c_str(), RTSTR, n, RTSTR, "", 0);
  if (getVarShort("CMDACTIVE") != 0) endCommand();
  if (gShell.tileMode == 0 && (flags & 2)) {
    acedCommand(RTSTR, commandKeyword("_.VPLAYER"), RTSTR, commandKeyword("_VPVISDFLT"), RTSTR, n, RTSTR,
                commandKeyword("_FROZEN"), RTSTR, "", 0);
    if (getVarShort("CMDACTIVE") != 0) endCommand();
  }
  if (!tableHas("LAYER", name)) {
    report("\nERROR: Could not define layer %s.", n);
    gShell.errorCode = 1;
    return 0;
  }
  return 1;
}

bool containsNoCase(const std::string& text, const char* part) {
  std::string u = text;
  upperCaseName(u);
  return u.find(part) != std::string::npos;
}

// The bare file name (no folder, no extension) in upper case.
std::string bareName(const std::string& path) {
  PathParts p = splitPath(std::string_view(path));
  std::string n = p.name.value_or("");
  upperCaseName(n);
  return n;
}

// A shape-file style for that file is in the drawing.
bool shapeFileLoaded(const std::string& file) {
  const std::string want = bareName(file);
  bool found = false;
  for (resbuf* entry = acdbTblNext("STYLE", 1); entry; entry = acdbTblNext("STYLE", 0)) {
    int flags = 0;
    std::string font;
    for (const resbuf* item = entry; item; item = item->rbnext) {
      if (item->restype == 70) flags = item->resval.rint;
      if (item->restype == 3 && item->resval.rstring) font = item->resval.rstring;
    }
    acutRelRb(entry);
    if ((flags & 1) && !want.empty() && bareName(font) == want) {
      found = true;
      break;
    }
  }
  return found;
}

// Font check: a font with an extension of its own (a TrueType font, say)
// is looked for under that name first, then as a compiled shape font.
bool fontFound(const std::string& font) {
  if (hasExtension(font) && findFile(font.c_str(), gShell.scratchName2) == RTNORM) return true;
  gShell.scratchName = font;
  makePath(gShell.scratchName, nullptr, nullptr, "SHX", true);
  return findFile(gShell.scratchName.c_str(), gShell.scratchName2) == RTNORM;
}

// Sends the STYLE command's words; answers whether the command started.
bool sendStyle(const std::string& name, const std::string& font, double height, double width, double oblique,
               const char* backwards, const char* upsideDown, const char* vertical, bool testStart) {
  const int rc =
      acedCommand(RTSTR, commandKeyword("_.STYLE"), RTSTR, name.c_str(), RTSTR, font.c_str(), RTREAL, height, 0);
  const bool started = rc == RTNORM;
  if (started || !testStart) {
    acedCommand(RTREAL, width, RTREAL, oblique, 0);
    acedCommand(RTSTR, backwards, RTSTR, upsideDown, 0);
    // Only fonts that can be written vertically ask about it.
    if (!containsNoCase(font, ".PFB") && getVarShort("CMDACTIVE") != 0) acedCommand(RTSTR, vertical, 0);
  }
  return started;
}

int defineStyle(LibRecord* record) {
  FILE* w = gLibrary.workFile;
  const std::string& name = record->name;
  double height = 0.0, width = 0.0, oblique = 0.0;
  int16_t generation = 0, styleFlags = 0;
  if (!readF64(w, height) || !readF64(w, width) || !readF64(w, oblique) || !readI16(w, generation) ||
      !readI16(w, styleFlags))
    return corrupt();
  if (width == 0.0) width = 1.0;
  const char* backwards = (generation & 2) ? "_Y" : "_N";
  const char* upsideDown = (generation & 4) ? "_Y" : "_N";
  const char* vertical = (styleFlags & 4) ? "_Y" : "_N";
  std::string font, bigFont;
  if (readCountedName(w, font) != 1 || readCountedName(w, bigFont) != 1) return corrupt();
  upperCaseName(font);

  if (styleFlags & 1) {
    // A shape file: loaded once; its style has no name of its own.
    if (!validFileWord(font) || (!bigFont.empty() && !validFileWord(bigFont))) return corrupt();
    if (shapeFileLoaded(font)) return 1;
    std::string word = font;
    if (!bigFont.empty()) word += "," + bigFont;
    acedCommand(RTSTR, commandKeyword("_LOAD"), RTSTR, word.c_str(), 0);
    if (getVarShort("CMDACTIVE") != 0) endCommand();
    if (!shapeFileLoaded(font)) {
      report("\nERROR: Could not load shape file %s.", font.c_str());
      gShell.errorCode = 1;
      return 0;
    }
    return 1;
  }

  if (!validSymbolName(name) || (!font.empty() && !validFileWord(font)) ||
      (!bigFont.empty() && !validFileWord(bigFont)))
    return corrupt();
  // A font that cannot be found becomes the STANDARD style's (a big font
  // STANDARD's big font); the user is told, or the lettering would change
  // without a word.
  std::string missing;
  if (font.empty() || !fontFound(font)) {
    if (!font.empty()) missing = font;
    font = entryText("STYLE", "STANDARD", 3).value_or("");
  }
  if (!bigFont.empty() && !fontFound(bigFont)) {
    missing += (missing.empty() ? "" : ",") + bigFont;
    bigFont = entryText("STYLE", "STANDARD", 4).value_or("");
  }
  if (!font.empty() && !validFileWord(font)) font.clear();
  if (!bigFont.empty() && !validFileWord(bigFont)) bigFont.clear();
  // The STYLE command takes a big font after the font: "font,bigfont".
  if (!bigFont.empty()) font += "," + bigFont;
  if (!missing.empty() && gShell.cmdEcho)
    report("\nNote: font %s of style %s not found; using %s.", missing.c_str(), name.c_str(), font.c_str());

  const bool started = sendStyle(name, font, height, width, oblique, backwards, upsideDown, vertical, true);
  if (getVarShort("CMDACTIVE") != 0) endCommand();
  if (tableHas("STYLE", name)) return 1;
  if (!started) {
    sendStyle(name, "", height, width, oblique, backwards, upsideDown, vertical, false);
    if (getVarShort("CMDACTIVE") != 0) endCommand();
    if (tableHas("STYLE", name)) {
      report("\nWARNING: Could not define style %s with font %s.  Using default font.", name.c_str(), font.c_str());
      return 1;
    }
  }
  endCommand();
  report(
      "\nERROR: Font %s is unavailable.  Please use the STYLE command to create %s manually, "
      "selecting another font.",
      font.c_str(), name.c_str());
  gShell.errorCode = 1;
  return 0;
}

// The system variables every record is defined under, put back on every way out.
struct VariableFrame {
  int16_t cmdEcho, regenMode, expert, cmdDia;
  std::optional<std::string> textStyle, currentColour;
  VariableFrame() {
    if (getVarShort("CMDACTIVE") != 0) endCommand();
    cmdEcho = setVarShort("CMDECHO", 0);
    regenMode = setVarShort("REGENMODE", 0);
    expert = setVarShort("EXPERT", 3);
    cmdDia = setVarShort("CMDDIA", 0);
    textStyle = getVarString("TEXTSTYLE");
    currentColour = getVarString("CECOLOR");
    setVarString("CECOLOR", "BYLAYER");
  }
  ~VariableFrame() {
    setVarShort("CMDECHO", cmdEcho);
    setVarShort("REGENMODE", regenMode);
    setVarShort("EXPERT", expert);
    setVarShort("CMDDIA", cmdDia);
    if (textStyle) setVarString("TEXTSTYLE", *textStyle);
    if (currentColour) setVarString("CECOLOR", *currentColour);
  }
};

bool hasAny(const std::string& text, const char* forbidden) {
  for (unsigned char c : text)
    if (c < 32 || c == 127 || std::strchr(forbidden, static_cast<char>(c))) return true;
  return false;
}

}  // namespace

const char* commandKeyword(const char* keyword) {
  if (keyword && gShell.hostRelease < 13 && std::strcmp(keyword, "_BYLAYER") == 0) return keyword + 1;
  return keyword;
}

int validSymbolName(const std::string& name) {
  if (name.empty() || name[0] == '~') return 0;
  return hasAny(name, "<>/\\\":;?*|,=`") ? 0 : 1;
}

int validFileWord(const std::string& name) {
  if (name.empty()) return 0;
  return hasAny(name, "<>\";?*|,=") ? 0 : 1;
}

int defineTableRecord(LibRecord* record) {
  const char* table = record->type == kDjLinetype ? "LTYPE" : record->type == kDjLayer ? "LAYER" : "STYLE";
  // What the drawing has stays as it is.
  if (!record->name.empty() && record->name[0] != '*' && tableHas(table, record->name)) return 1;
  if (!openBody(record)) return 0;
  switch (record->type) {
    case kDjLinetype: return defineLinetype(record);
    case kDjLayer: return defineLayer(record);
    default: return defineStyle(record);
  }
}

int16_t defineRecord(LibRecord* record, const char* newName) {
  if (!record) return 0;
  gLibraryClosedHook = freeAnonymousMap;
  VariableFrame frame;
  switch (record->type) {
    case kDjLinetype:
    case kDjLayer:
    case kDjTextStyle: return static_cast<int16_t>(defineTableRecord(record));
    case kDjBlock: return static_cast<int16_t>(defineBlockRecord(record, newName));
    default:
      report("\nUndefined DJ type %d.", record->type);
      gShell.errorCode = 1;
      return 0;
  }
}
