// What the terminal driver's parts share: the curses screen while dialogs
// are shown, key reading, and drawing helpers. Only the terminal driver's
// files include this.
#ifndef VEKMAR_CAD_DIALOGS_TERMINAL_UI_H
#define VEKMAR_CAD_DIALOGS_TERMINAL_UI_H

#include <curses.h>

#include <optional>
#include <string>
#include <string_view>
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
// Whether a key is a byte of typed text: printable ASCII, or a byte of a
// character past ASCII (which the terminal sends as its UTF-8 bytes).
inline bool isTypedByte(int key) { return (key >= 32 && key < 127) || (key >= 0x80 && key <= 0xFF); }

// Cells of a dialog: a character cell is 4 by 8 dialog units; the frame adds
// one cell on each side.
inline int cellsX(int units) { return (units + 3) / 4; }
inline int cellsY(int units) { return (units + 7) / 8; }

// The host's text as the terminal shows it (see nextCharacter), each
// character that cannot be shown as '?'.
std::wstring screenText(std::string_view text);
// The cells a character takes on the terminal (0 for a combining one).
int characterCells(wchar_t c);
// The cells a text takes on the terminal.
int textCells(std::string_view text);
// The first characters of text that fit `cells`; `used` gets their cells.
std::wstring fitCells(const std::wstring& text, int cells, int& used);
// The last characters of text that fit `cells` (an edit field shows the end
// of what was typed).
std::string lastCells(const std::string& text, int cells);
// Whether the bytes typed so far make whole characters: a UTF-8 sequence
// is whole once it has all its bytes, or once a byte shows it was none.
bool endsCharacter(const std::string& bytes);
// Removes the last character, all of its bytes (Backspace in a field).
void dropLastCharacter(std::string& text);

// Writes text at (y, x) of win, at most width cells, the mnemonic letter
// underlined.
void putText(WINDOW* win, int y, int x, const std::string& text, int width, attr_t attrs, bool mnemonic);
// A frame with a title in its top edge.
void frame(WINDOW* win, int y, int x, int h, int w, const std::string& title, attr_t attrs);
// The text of a list line with its tabs expanded to the stops (cells), and
// padded with spaces to `width` cells.
std::wstring expandTabs(const std::string& line, const std::vector<int>& stopCells, int width);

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
