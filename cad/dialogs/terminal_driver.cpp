#include "cad/dialogs/terminal_driver.h"

namespace cad {

std::shared_ptr<DialogDriver> makeTerminalDriver(Console&) { return nullptr; }

}  // namespace cad
