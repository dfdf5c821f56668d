// The plug-in's dialogs as the commands call them.
#ifndef VEKMAR_SHELL_DIALOGS_H
#define VEKMAR_SHELL_DIALOGS_H

#include <optional>
#include <string>

#include "host/host.h"

// The block picker over the blocks of a library matching pattern; with
// openAtStart it loads gShell.lastLibrary at once. The picked name, or none.
std::optional<std::string> pickLibraryBlock(const std::string& pattern, bool openAtStart);

// The write-blocks dialog over the drawing's blocks matching pattern.
// 1 when the dialog ran, 0 when it cannot start (said on the command line).
int openWriteBlocksDialog(const std::string& pattern);

// RTSTR names of the drawing's blocks that the write-blocks dialog offers,
// and their count; none (after a message for a table fault or too many).
resbuf* listDrawingBlocks(const char* pattern, int* count);
constexpr int kMaxDialogBlocks = 10000;

// Writes one drawing block with what it depends on into the library and
// commits it. keep: the record list stays for the caller (freeRecords).
// 1 written and committed, 0 otherwise.
int writeBlockFromDialog(const std::string& library, const std::string& block, bool keep);

// The settings for new libraries, owned by that window (none: the host's).
int runSettingsDialog(void* owner);
// The settings dialog's "Settings Notice" counts as shown (the save dialog
// runs the settings without it).
void markSettingsNoticeShown();

// The archive dialogs. Each starts from and edits the ShellState fields its
// command reads, and answers 1 on OK, 0 when cancelled.
// Save: lastLibrary, saveMode, savePaperSpace, saveSystemVariables.
int runSaveDialog();
// Open: lastLibrary (the archive found on the search path), blockArg (the
// item, upper case), outputFolder, openMode.
int runOpenDialog();
// Add: lastLibrary, blockArg (the file found on the search path).
int runAddDialog();

#endif  // VEKMAR_SHELL_DIALOGS_H
