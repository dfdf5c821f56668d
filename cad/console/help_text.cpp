#include "cad/console/help_text.h"

#include "cad/drawing/group.h"

namespace cad {

namespace {

struct Summary {
  const char* name;
  const char* text;
};

template <size_t N>
std::string find(const Summary (&table)[N], std::string_view name) {
  for (const Summary& s : table)
    if (equalNoCase(s.name, name)) return s.text;
  return std::string();
}

const Summary kHostCommands[] = {
    {"HELP", "lists the commands and functions; HELP NAME tells about one (also ?)"},
    {"OPEN", "opens a DXF drawing in place of the current one"},
    {"NEW", "starts a new drawing, empty or from a template"},
    {"SAVEAS", "writes the drawing as DXF under a name (.dxf added when none is given)"},
    {"SAVE", "the same as SAVEAS"},
    {"QSAVE", "writes the drawing under its own name (asks for one when it has none)"},
    {"QUIT", "leaves the console (asks first when there are unsaved changes)"},
    {"EXIT", "the same as QUIT"},
    {"SCRIPT", "runs a script file: its lines as typed at the command line"},
    {"INSERT", "inserts a block, or a drawing file as a block (? lists the blocks)"},
    {"XREF", "attaches or overlays an external reference (its other options are not available here)"},
    {"WBLOCK", "writes a block, or the whole drawing, to a DXF file"},
    {"ERASE", "erases selected objects"},
    {"CHPROP", "changes the layer, color, linetype or thickness of objects"},
    {"LAYER", "makes, sets and changes layers"},
    {"LINETYPE", "loads, makes and sets linetypes"},
    {"STYLE", "makes and sets text styles"},
    {"LOAD", "loads a shape file"},
    {"THICKNESS", "sets the thickness of new objects"},
    {"ZOOM", "changes the view's size and place"},
    {"VPOINT", "sets the viewing direction"},
    {"DVIEW", "sets a perspective or parallel view"},
    {"UCS", "sets the user coordinate system"},
    {"UCSICON", "shows or hides the coordinate system icon"},
    {"MSPACE", "switches to model space in a viewport"},
    {"PSPACE", "switches to paper space"},
    {"MVIEW", "makes viewports in paper space"},
    {"VIEWRES", "sets the resolution of circles and arcs"},
    {"VPLAYER", "freezes and thaws layers per viewport"},
};

const Summary kPlugin[] = {
    {"vekver", "(vekver): the plug-in's version text"},
    {"vekfind", "(vekfind LIB [BLOCK]): the name when the library, or the block in it, exists"},
    {"vekproto", "(vekproto [LIB BLOCK]): a library's block as the prototype of blocks written, or none"},
    {"vekwblock", "(vekwblock LIB BLOCK [NAME]) or (vekwblock LIB NAME POINT SS): writes a block to a library"},
    {"vekdef", "(vekdef LIB BLOCK [ITEM]): defines a block from a library into the drawing"},
    {"vekxed", "(vekxed [APP...]): the applications whose extended data is written with blocks"},
    {"veknewlib", "(veknewlib LIB): creates an empty library (replaces one of that name)"},
    {"veklist", "(veklist LIB [KIND [WILDCARD]]): the names of a library's blocks, layers, linetypes, styles"},
    {"vekdwgdef", "(vekdwgdef \"folder/*.dxf\"): defines a block from each drawing file found"},
    {"vekout", "(vekout): writes blocks of the drawing into a library, chosen in a dialog"},
    {"vekins", "(vekins): picks a block of a library in a dialog, defines and inserts it"},
    {"vekset", "(vekset [COMPTYPE QUANT DXFBUF REALLEN REALCOUNT]): settings for new libraries"},
    {"C:hatch", "a discontinued command"},
    {"C:vekhatch", "a discontinued command"},
    {"C:veksave", "saves the drawing into a compressed drawing file named after it, in the last mode"},
    {"veksave", "(veksave FILE MODE): saves the drawing into a compressed drawing file (modes 0 to 3)"},
    {"C:vekopen", "opens a compressed drawing file or an archive"},
    {"vekopen", "(vekopen FILE [OPTIONS [ITEM [FOLDER [NAME]]]]): opens a drawing or extracts files of an archive"},
    {"C:vekhelp", "the plug-in's help command"},
    {"C:vekadd", "adds a file to an archive"},
    {"vekadd", "(vekadd FILE PATH): adds a file to an archive"},
    {"vekpswd", "(vekpswd [PASSWORD]): sets the password for protected blocks"},
    {"C:vekins", "picks a block of a library in a dialog, defines and inserts it"},
    {"vekdel", "(vekdel LIB BLOCK): deletes an item from a library"},
    {"C:vekout", "writes blocks of the drawing into a library, chosen in a dialog"},
    {"vekdefs", "(vekdefs [SCALE]): the scale blocks are defined at"},
    {"vekinfo", "(vekinfo LIB): a library's QUANT, DXFBUF and REALCOUNT"},
    {"C:vekset", "settings for new libraries"},
};

}  // namespace

std::string hostCommandSummary(std::string_view command) { return find(kHostCommands, command); }

std::string pluginSummary(std::string_view name) { return find(kPlugin, name); }

}  // namespace cad
