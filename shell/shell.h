// Start-up and clean-up of the plug-in, and the per-drawing instance tag.
#ifndef VEKMAR_SHELL_SHELL_H
#define VEKMAR_SHELL_SHELL_H

// The start-up sequence; run on every drawing load, effective once per
// process. Answers 1 on success.
int startShell();
// The clean-up sequence, run when the application is unloaded.
void stopShell();
// Gives gShell.instanceTag a new random value of 8 upper-case hex digits.
// Renewed for every drawing loaded, so that anonymous blocks written from
// different drawings never share a name in a library.
void renewInstanceTag();

// Printed after the version text in the start-up line.
extern const char* const kNoticeText;

#endif  // VEKMAR_SHELL_SHELL_H
