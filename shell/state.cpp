#include "shell/state.h"

ShellState gShell;
