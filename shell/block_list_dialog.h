// The block-list dialog procedure, shared by the block picker (VEKINS, mode
// 1) and the write-blocks dialog (VEKWB, mode 0), and its state.
#ifndef VEKMAR_SHELL_BLOCK_LIST_DIALOG_H
#define VEKMAR_SHELL_BLOCK_LIST_DIALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/dialog.h"

// Control ids of the two templates.
enum {
  kIdBlockList = 101,
  kIdProgress = 102,
  kIdAuto = 103,
  kIdClear = 104,
  kIdWrite = 105,
  kIdNew = 109,
  kIdOverwrite = 111,
  kIdPrototypeEdit = 114,
  kIdAssign = 115,
  kIdOpen = 116,
  kIdSelect = 117,
  kIdSettings = 121
};

struct BlockListDialog {
  int16_t mode = 1;  // 1 pick one block (VEKINS), 0 write blocks (VEKWB)
  int16_t busy = 0;  // a command of the dialog is running
  // Mode 1: the library's block names. Mode 0: one line per drawing block,
  // "name\tprototype\tmarker", sorted; marker "*" when the library holds it.
  std::vector<std::string> items;
  std::string pattern = "*";
  int16_t openAtStart = 0;
  std::string fileName;   // the library last chosen in a file dialog
  std::string selection;  // the picked block
  int16_t overwrite = 0;
  long lastShownSize = -1;  // kilobytes in the title during a write
  HostDialog* window = nullptr;
  // The user chose to stop while a command ran: the command stops at its
  // next cancel test and the dialog closes after it.
  bool stopRequested = false;
};

extern BlockListDialog gBlockDialog;

// Prototype names: at most this long, of these characters only.
constexpr size_t kPrototypeNameMax = 32;
extern const char kPrototypeCharacters[];

intptr_t blockListProcedure(HostDialog* dialog, unsigned message, intptr_t param, intptr_t detail);

// Mode 0 commands (write_blocks_commands.cpp). Each answers 0 when the
// dialog was ended.
int writeBlocksOpening(HostDialog* dialog);
int writeBlocksCommand(HostDialog* dialog, int id);
// After a library was opened or created in mode 0.
void writeBlocksLibraryChosen(HostDialog* dialog, bool opened);
void writeBlocksLibraryFailed(HostDialog* dialog);

// Sets the title "Vekmar - library <size k>" from the last closed length.
void showLibraryTitle(HostDialog* dialog);
// A cancel test inside a dialog command: the user's break or the stop
// asked for from the dialog.
bool dialogCancelled();

#endif  // VEKMAR_SHELL_BLOCK_LIST_DIALOG_H
