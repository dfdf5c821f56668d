// Dialogs drawn on the terminal the console runs on.
#ifndef VEKMAR_CAD_DIALOGS_TERMINAL_DRIVER_H
#define VEKMAR_CAD_DIALOGS_TERMINAL_DRIVER_H

#include <memory>

#include "cad/dialogs/dialog.h"

namespace cad {

class Console;

// None when this build has no terminal dialogs.
std::shared_ptr<DialogDriver> makeTerminalDriver(Console& console);

}  // namespace cad

#endif
