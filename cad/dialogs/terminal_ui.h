// What the terminal driver's parts share: the curses screen while dialogs
// are shown, key reading, and drawing helpers. Only the terminal driver's
// files include this.
#ifndef VEKMAR_CAD_DIALOGS_TERMINAL_UI_H
#define VEKMAR_CAD_DIALOGS_TERMINAL_UI_H

#include <curses.h>

#include <optional>
#include <string>
#include <vector>

#include "cad/dialogs/dialog.h"

namespace cad::term {

// Keys beyond curses' own.
enum : int {
  kKeyEscape = 0x1000,
  kKeyAlt = 0x2000,  // + the letter, upper case
  kKeyShiftUp = 0x3000,
  kKeyShiftDown,
  kKeyCtrlUp,
  kKeyCtrlDown,
  kKeyNone = -1
};

// Reads one key; waitMs < 0 waits, else answers kKeyNone after that long.
int readKey(int waitMs);
bool isEnter(int key);

// Cells of a dialog: a character cell is 4 by 8 dialog units; the frame adds
// one cell on each side.
inline int cellsX(int units) { return (units + 3) / 4; }
inline int cellsY(int units) { return (units + 7) / 8; }

// Writes text at (y, x) of win, at most width cells, the mnemonic letter
// underlined.
void putText(WINDOW* win, int y, int x, const std::string& text, int width, attr_t attrs, bool mnemonic);
// A frame with a title in its top edge.
void frame(WINDOW* win, int y, int x, int h, int w, const std::string& title, attr_t attrs);
// The text of a list line with its tabs expanded to the stops (cells).
std::string expandTabs(const std::string& line, const std::vector<int>& stopCells);

// Boxes drawn over whatever is shown.
int messageBox(const MessageBoxRequest& request);
std::optional<FileAnswer> fileDialog(const FileRequest& request);

// Redraws every dialog shown (after a box over them closed); set by the
// driver.
extern void (*repaint)();

// The console's last output line, shown at the foot of the screen while a
// dialog runs.
void drawStatus(const std::string& line);

}  // namespace cad::term

#endif
