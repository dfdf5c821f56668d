// Capturing the svar table's variables into a compressed drawing's
// saved-state record, reading that record back, and restoring the variables
// and the view in the two passes around a stored drawing's definition.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/drawing_state.h"
#include "library/cx_transfer.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definer.h"
#include "transfer/viewport_restore.h"
#include "util/platform.h"

namespace {

// The longest string the saved state can hold: its length is one byte.
constexpr size_t kMaxStoredString = 255;

void releaseValue(SvarEntry& e) {
  if (e.value.text != nullptr) acad_free(e.value.text);
  e.value = SvarValue{};
}

void setDefault(SvarEntry& e) {
  const std::string name = e.name;
  double* r = e.value.real;
  if (name == "PUCSXDIR")
    r[0] = 1.0;
  else if (name == "PUCSYDIR")
    r[1] = 1.0;
  else if (name == "PEXTMIN")
    r[0] = r[1] = r[2] = 1e20;
  else if (name == "PEXTMAX")
    r[0] = r[1] = r[2] = -1e20;
  else if (name == "PLIMMAX")
    r[0] = 12.0, r[1] = 9.0;
}

int hostType(const SvarEntry& e) { return e.type == kSvarByte ? static_cast<int>(RTSHORT) : e.type; }

bool capturedHere(const SvarEntry& e) {
  if (e.flags & kSvarDefaultOnly) return false;
  if ((e.flags & kSvarNotOld) && gShell.hostRelease < 12) return false;
  return true;
}

// A private staging file, gone as soon as it is closed: two sessions in one
// folder never meet in it, and nothing of it stays behind on any way out.
struct StagingFile {
  FILE* file = platformTempFile("vekss", true, nullptr);
  ~StagingFile() {
    if (file != nullptr) std::fclose(file);
  }
  static std::string shownName() { return platformTempFolder() + "vekssXXXXXX"; }
};

int writeValue(FILE* f, SvarEntry& e) {
  switch (e.type) {
    case RTREAL: return putF64(e.value.real, 1, f) == 1;
    case RTPOINT: return putF64(e.value.real, 2, f) == 2;
    case RT3DPOINT: return putF64(e.value.real, 3, f) == 3;
    case RTSHORT: {
      uint16_t v = static_cast<uint16_t>(e.value.shortValue);
      return putU16(&v, 1, f) == 1;
    }
    case kSvarByte: {
      if (e.value.shortValue < 0 || e.value.shortValue > 255)
        report("\nWarning: the value %d of %s does not fit the saved state's one byte; it is stored as %d.",
               e.value.shortValue, e.name, e.value.shortValue & 0xFF);
      uint8_t v = static_cast<uint8_t>(e.value.shortValue & 0xFF);
      return putU8(&v, 1, f) == 1;
    }
    case RTSTR: {
      size_t n = e.value.text != nullptr ? std::strlen(e.value.text) : 0;
      if (n > kMaxStoredString) {
        report("\nWarning: the value of %s is longer than %d characters; it is stored cut to %d.", e.name,
               static_cast<int>(kMaxStoredString), static_cast<int>(kMaxStoredString));
        n = kMaxStoredString;
      }
      uint8_t length = static_cast<uint8_t>(n);
      if (putU8(&length, 1, f) != 1) return 0;
      return n == 0 || std::fwrite(e.value.text, 1, n, f) == n;
    }
    default: return -1;
  }
}

int readValue(FILE* f, SvarEntry& e) {
  switch (e.type) {
    case RTREAL: return getF64(e.value.real, 1, f) == 1;
    case RTPOINT: return getF64(e.value.real, 2, f) == 2;
    case RT3DPOINT: return getF64(e.value.real, 3, f) == 3;
    case RTSHORT: {
      uint16_t v = 0;
      if (getU16(&v, 1, f) != 1) return 0;
      e.value.shortValue = static_cast<int16_t>(v);
      return 1;
    }
    case kSvarByte: {
      uint8_t v = 0;
      if (getU8(&v, 1, f) != 1) return 0;
      e.value.shortValue = v;
      return 1;
    }
    case RTSTR: {
      uint8_t length = 0;
      if (getU8(&length, 1, f) != 1) return 0;
      char text[kMaxStoredString + 1] = {0};
      if (length != 0 && std::fread(text, 1, length, f) != length) return 0;
      text[length] = 0;
      e.value.text = acad__strdup(text);
      if (e.value.text == nullptr) abortOutOfMemory();
      return 1;
    }
    default: return -1;
  }
}

// A name the host's table holds (the variable would refuse any other).
bool inTable(const char* table, const char* name) {
  if (name == nullptr) return false;
  resbuf* entry = acdbTblSearch(table, name, 0);
  if (entry == nullptr) return false;
  acutRelRb(entry);
  return true;
}

void cmdEchoOff() {
  resbuf zero{};
  zero.restype = RTSHORT;
  zero.resval.rint = 0;
  acedSetVar("CMDECHO", &zero);
}

void restoreView() {
  const int mode = svarShort("VIEWMODE");
  if (mode == 0) {
    acedCommand(RTSTR, commandKeyword("_.VPOINT"), RT3DPOINT, svarPoint("VIEWDIR"), 0);
    acedCommand(RTSTR, commandKeyword("_.ZOOM"), RTSTR, commandKeyword("_C"), RT3DPOINT, svarPoint("VIEWCTR"), RTREAL,
                svarReal("VIEWSIZE"), 0);
    return;
  }
  const double* target = svarPoint("TARGET");
  const double* dir = svarPoint("VIEWDIR");
  const double camera[3] = {target[0] + dir[0], target[1] + dir[1], target[2] + dir[2]};
  acedCommand(RTSTR, commandKeyword("_.DVIEW"), RTSTR, "", RTSTR, commandKeyword("_DISTANCE"), RTSTR, "", 0);
  acedCommand(RTSTR, commandKeyword("_POINTS"), RT3DPOINT, target, RT3DPOINT, camera, 0);
  acedCommand(RTSTR, commandKeyword("_ZOOM"), RTREAL, svarReal("LENSLENGTH"), 0);
  acedCommand(RTSTR, commandKeyword("_TWIST"), RTREAL, svarReal("VIEWTWIST"), 0);
  if (mode & 2) {
    if (frontClipAtEye(mode))
      acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_FRONT"), RTSTR, commandKeyword("_EYE"), 0);
    else
      acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_FRONT"), RTREAL, svarReal("FRONTZ"), 0);
  }
  if (mode & 4)
    acedCommand(RTSTR, commandKeyword("_CLIP"), RTSTR, commandKeyword("_BACK"), RTREAL, svarReal("BACKZ"), 0);
  if (acedCommand(RTSTR, commandKeyword("_EXIT"), 0) != RTNORM) {
    report("\nCould not set system variable %s", "VIEWMODE");
    acedCommand(RTNONE, 0);
  }
}

}  // namespace

std::string savedStateName(const std::string& itemName) {
  const size_t at = itemName.find("_DW");
  return (at == std::string::npos ? itemName : itemName.substr(0, at)) + "_SV";
}

void releaseDrawingState() {
  for (SvarEntry& e : gSvarTable) releaseValue(e);
}

int captureDrawingState(const char* itemName) {
  const int16_t before = getVarShort("CVPORT");
  if (gShell.tileMode == 0 && before == 1) acedCommand(RTSTR, commandKeyword("_.MSPACE"), 0);
  const int16_t after = getVarShort("CVPORT");
  acedCommand(RTSTR, commandKeyword("_.UCS"), RTSTR, commandKeyword("_W"), 0);
  for (SvarEntry& e : gSvarTable) {
    releaseValue(e);
    setDefault(e);
    if (!capturedHere(e)) continue;
    resbuf value{};
    if (acedGetVar(e.name, &value) == RTNORM && value.restype == hostType(e)) {
      switch (e.type) {
        case RTSTR: e.value.text = value.resval.rstring; break;
        case RTSHORT:
        case kSvarByte: e.value.shortValue = value.resval.rint; break;
        default: std::memcpy(e.value.real, value.resval.rpoint, sizeof e.value.real); break;
      }
      if (e.type == RTREAL) e.value.real[1] = e.value.real[2] = 0.0;
      if (e.type == RTPOINT) e.value.real[2] = 0.0;
    } else {
      if (value.restype == RTSTR && value.resval.rstring != nullptr) acad_free(value.resval.rstring);
      e.value = SvarValue{};
    }
  }
  acedCommand(RTSTR, commandKeyword("_.UCS"), RTSTR, commandKeyword("_P"), 0);
  if (gShell.tileMode == 0 && before == 1 && after != 1) acedCommand(RTSTR, commandKeyword("_.PSPACE"), 0);
  gSvarTable[svarIndex("HANDLES")].value.shortValue = 0;

  StagingFile staging;
  FILE* t = staging.file;
  if (t == nullptr) {
    report("\nCannot open temporary file %s.", StagingFile::shownName().c_str());
    return 0;
  }
  for (SvarEntry& e : gSvarTable) {
    const int written = writeValue(t, e);
    if (written < 0) {
      acdbFail("\nERROR: Unrecognized svar type");
      return 0;
    }
    if (written == 0) break;
  }
  if (std::fflush(t) != 0 || std::ferror(t)) {
    report("\nERROR writing to file %s", StagingFile::shownName().c_str());
    gShell.errorCode = 1;
    return 0;
  }
  const uint64_t length = streamLength(t);
  FILE* f = gLibrary.libraryFile;
  if (f == nullptr || !checkAppendRoom(length + 256)) return 0;
  // The record is linked into the settings chain only once its payload is
  // complete: closeLibrary(0) then makes both reachable together.
  const uint64_t pos = streamLength(f);
  ChainRecord record;
  record.type = kTypeSetting;
  record.name = savedStateName(itemName != nullptr ? itemName : "");
  record.nextLink = gLibrary.directory[kDirMisc].offset;
  uint8_t count = 0;
  if (!seekTo(f, pos) || !writeChainRecord(f, record) || putU8(&count, 1, f) != 1) {
    report("\nError writing to library.");
    gShell.errorCode = 1;
    return 0;
  }
  if (!seekTo(t, 0) || cxTransfer(f, t, kCxModeCompress, static_cast<int32_t>(length), 1) < 0) {
    gShell.errorCode = 1;
    return 0;
  }
  gLibrary.directory[kDirMisc].offset = static_cast<uint32_t>(pos);
  return 1;
}

int readDrawingState(const char* itemName) {
  const std::string name = savedStateName(itemName != nullptr ? itemName : "");
  if (searchDirectory(kTypeSetting, name.c_str()) == 0) return -1;
  FILE* f = gLibrary.libraryFile;
  StagingFile staging;
  FILE* t = staging.file;
  if (t == nullptr) {
    report("\nCannot open temporary file %s.", StagingFile::shownName().c_str());
    return 0;
  }
  uint8_t count = 0;
  if (getU8(&count, 1, f) != 1) {
    report("\nERROR reading file %s.", StagingFile::shownName().c_str());
    return 0;
  }
  if (cxTransfer(t, f, kCxModeExpand, kCxLengthFromSource, 0) < 0) return 0;
  if (!seekTo(t, 0)) return 0;
  // Values are read into a copy first: a short or damaged record leaves the
  // table as it was.
  static SvarEntry read[kSvarCount];
  bool ok = true;
  for (int i = 0; i < kSvarCount; ++i) {
    read[i] = gSvarTable[i];
    read[i].value = SvarValue{};
  }
  for (int i = 0; ok && i < kSvarCount; ++i) {
    const int r = readValue(t, read[i]);
    if (r < 0) {
      for (SvarEntry& e : read) releaseValue(e);
      acdbFail("\nERROR: Unrecognized svar type");
      return 0;
    }
    ok = r == 1;
  }
  if (!ok || std::ferror(t)) {
    for (SvarEntry& e : read) releaseValue(e);
    report("\nERROR reading file %s.", StagingFile::shownName().c_str());
    return 0;
  }
  for (int i = 0; i < kSvarCount; ++i) {
    releaseValue(gSvarTable[i]);
    gSvarTable[i].value = read[i].value;
    read[i].value = SvarValue{};
  }
  return 1;
}

int restoreDrawingState(int mask) {
  const bool viewFlag = svarShort("TILEMODE") != 0 || (svarShort("CVPORT") != 1 && gShell.tileMode != 0);
  for (SvarEntry& e : gSvarTable) {
    const bool old = gShell.hostRelease < 12;
    if ((e.flags & kSvarNotOld) && old) continue;
    if ((e.flags & mask) == 0) continue;
    if ((e.flags & kSvarViewPass) && !viewFlag) continue;
    if ((e.flags & (kSvarNeverSet | kSvarView)) || ((e.flags & kSvarOldView) && old)) {
      cmdEchoOff();
      if (std::strcmp(e.name, "VIEWMODE") == 0) restoreView();
      continue;
    }
    resbuf value{};
    value.restype = static_cast<short>(hostType(e));
    switch (e.type) {
      case RTSTR: value.resval.rstring = e.value.text != nullptr ? e.value.text : const_cast<char*>(""); break;
      case RTSHORT:
      case kSvarByte: value.resval.rint = e.value.shortValue; break;
      default: std::memcpy(value.resval.rpoint, e.value.real, sizeof value.resval.rpoint); break;
    }
    const char* table = std::strcmp(e.name, "CELTYPE") == 0     ? "LTYPE"
                        : std::strcmp(e.name, "CLAYER") == 0    ? "LAYER"
                        : std::strcmp(e.name, "TEXTSTYLE") == 0 ? "STYLE"
                                                                : nullptr;
    if (table != nullptr && !inTable(table, value.resval.rstring)) continue;
    if (acedSetVar(e.name, &value) != RTNORM) report("\nCould not set system variable %s", e.name);
  }
  return 1;
}
