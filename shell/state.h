// ShellState: the one record of plug-in state that lives between calls.
//
// Plain data, one global instance (gShell). Field names, widths and defaults
// are part of the plug-in's contract with every subsystem; texts are held in
// std::string so that no name or path is ever cut or overflows a buffer.
#ifndef VEKMAR_SHELL_STATE_H
#define VEKMAR_SHELL_STATE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"

struct LibRecord;  // library/records.h

// Settings for new libraries, as vekset and the settings dialog edit them.
struct NewLibrarySettings {
  int16_t compType = 1;     // COMPTYPE: 0 or 1
  int16_t quant = 5;        // QUANT: 0..8, step 1/2^quant
  int16_t quantOn = 0;      // 0 none, 1 coordinates only, -1 all numbers
  int16_t dxfBuf = 3;       // DXFBUF: 1..3 (prototype of 128, 64, 32 entities)
  int16_t realLen = 4;      // REALLEN: 4 or 8
  int16_t realCount = 225;  // REALCOUNT: 10..225
};

struct ShellState {
  // Identity and host.
  int16_t hostRelease = 0;
  std::string instanceTag;  // 8 upper-case hex digits, random, renewed for every drawing loaded
  void* mainWindow = nullptr;

  // Files.
  std::string lastLibrary;
  std::string outputFolder;

  NewLibrarySettings newLibrary;

  // Options that live across calls.
  resbuf* xdataApps = nullptr;  // RTSTR chain on the host heap; "*" at start-up
  double definitionScale = 1.0;
  uint16_t passwordHash = 0;      // 0: no password
  std::vector<double> realCache;  // the codec's table of reals
  int16_t saveMode = 0;
  int16_t savePaperSpace = -1;
  int16_t saveSystemVariables = 1;
  int16_t openMode = 0;

  // Prototype (vekproto).
  std::string protoBlock;        // empty: none
  std::string protoLibrary;      // empty: none
  uint32_t protoOffset = 0;      // non-zero: a prototype is active
  std::string protoLibraryPath;  // resolved path of protoLibrary
  FILE* protoFile = nullptr;

  // Per call and request.
  int16_t cmdEcho = 0;
  int16_t tileMode = 0;
  char* dwgPrefix = nullptr;  // host-owned, released after the call
  int16_t progressEcho = 0;
  std::string equalName;
  std::string libraryArg;
  std::string blockArg;
  std::string scratchName;
  std::string scratchName2;
  double insertPoint[3] = {0.0, 0.0, 0.0};
  const int32_t* writeSelection = nullptr;  // selection-set name or none
  int32_t selectionLength = 0;
  LibRecord* itemList = nullptr;
  int16_t errorCode = 0;
  int16_t skipDependencies = 0;

  // Life cycle.
  bool initialised = false;
  bool bannerShown = false;
  bool resumePending = false;
};

extern ShellState gShell;

#endif  // VEKMAR_SHELL_STATE_H
