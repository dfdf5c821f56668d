// Drawing a dialog into its curses window (the terminal driver's part).
#ifndef VEKMAR_CAD_DIALOGS_TERMINAL_DRAW_H
#define VEKMAR_CAD_DIALOGS_TERMINAL_DRAW_H

#include <curses.h>

#include "cad/dialogs/dialog.h"

namespace cad::term {

// The window is the dialog's size with its frame.
void drawDialog(WINDOW* win, Dialog& dialog);

}  // namespace cad::term

#endif
