// Block records: a block body read from the work file becomes a block
// definition of the drawing (or, for a stored drawing's head, entities of the
// drawing itself), each entity adapted to what the host accepts.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/edition.h"
#include "shell/services.h"
#include "shell/state.h"
#include "transfer/definable.h"
#include "transfer/definer.h"
#include "transfer/viewport_restore.h"
#include "util/platform.h"
#include "util/util.h"

namespace {

// ---- The anonymous-block map ---------------------------------------------------
std::vector<std::pair<std::string, std::string>> gAnonymousMap;

// ---- Entity codes the definer adapts -------------------------------------------
enum : int { kEntEllipse = 5, k3DLine = 21, kViewport = 24, k3DSolid = 25 };

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// ---- Building items ---------------------------------------------------------------
resbuf* newItem(int code) {
  resbuf* rb = acutNewRb(code);
  if (!rb) abortOutOfMemory();
  rb->rbnext = nullptr;
  std::memset(&rb->resval, 0, sizeof rb->resval);
  return rb;
}
resbuf* newText(int code, const std::string& text) {
  resbuf* rb = newItem(code);
  rb->resval.rstring = acad__strdup(text.c_str());
  if (!rb->resval.rstring) abortOutOfMemory();
  return rb;
}
resbuf* newReal(int code, double v) {
  resbuf* rb = newItem(code);
  rb->resval.rreal = v;
  return rb;
}
resbuf* newPoint(int code, double x, double y, double z) {
  resbuf* rb = newItem(code);
  rb->resval.rpoint[0] = x;
  rb->resval.rpoint[1] = y;
  rb->resval.rpoint[2] = z;
  return rb;
}
resbuf* newShort(int code, int v) {
  resbuf* rb = newItem(code);
  rb->resval.rint = static_cast<short>(v);
  return rb;
}
void insertAfter(resbuf* at, resbuf* item) {
  item->rbnext = at->rbnext;
  at->rbnext = item;
}
void replaceText(resbuf* item, const std::string& text) {
  char* copy = acad__strdup(text.c_str());
  if (!copy) abortOutOfMemory();
  acad_free(item->resval.rstring);
  item->resval.rstring = copy;
}

resbuf* findCode(resbuf* list, int code) {
  for (resbuf* p = list; p; p = p->rbnext) {
    if (p->restype == -3) return nullptr;  // extended data is not the entity's own
    if (p->restype == code) return p;
  }
  return nullptr;
}

// The item after which items that belong to the entity itself are appended:
// the last one before the extended data.
resbuf* lastOwnItem(resbuf* list) {
  resbuf* last = list;
  for (resbuf* p = list; p && p->restype != -3; p = p->rbnext) last = p;
  return last;
}

// ---- Definition scale ---------------------------------------------------------------
bool unitless(int entityCode, int code, int hatchEdge) {
  switch (entityCode) {
    case kEntEllipse:  // axis ratio, start and end parameters
      return code == 40 || code == 41 || code == 42;
    case kEntLwPolyline:  // bulge
      return code == 42;
    case kEntMText:  // line-spacing factor
      return code == 44;
    case kEntDimension:  // line-spacing factor
      return code == 41;
    case kEntHatch:
      // Bulges and spline weights; ellipse-edge ratios and spline knots;
      // the gradient's angle, shift and tint.
      if (code == 42) return true;
      if (code == 40) return hatchEdge == 3 || hatchEdge == 4;
      return code >= 460 && code <= 462;
    default: return false;
  }
}

// ---- Entity adaptations --------------------------------------------------------------
struct BlockState {
  std::string recordName;
  int polylineColour = -1;
  std::string polylineLinetype;
  std::string ownerLayer;  // of the latest POLYLINE or INSERT, for its SEQEND
};

void rememberOwnerLayer(resbuf* list, BlockState& st) {
  const resbuf* layer = findCode(list, 8);
  st.ownerLayer = layer && layer->resval.rstring ? layer->resval.rstring : "";
}

int adaptInsert(resbuf* list, BlockState& st) {
  resbuf* nameItem = entityNameItem(list);
  if (!nameItem) {
    acdbFail("\nInvalid insert entity in library.");
    gShell.errorCode = 1;
    return 0;
  }
  const char* name = nameItem->resval.rstring;
  if (name[0] == '*' || startsWith(name, "_VEKMAR")) {
    if (const char* mapped = mappedBlockName(name)) {
      replaceText(nameItem, mapped);
    } else if (name[0] == '*') {
      report("\nCould not create insert %s for block %s.", name, st.recordName.c_str());
      printList(list);
      gShell.errorCode = 1;
      return 0;
    }
  }
  return 1;
}

void adaptVertex(resbuf*& list, BlockState& st) {
  // The host wants the vertex's point after its other groups.
  resbuf* before = nullptr;
  resbuf* point = nullptr;
  for (resbuf *p = list, *prev = nullptr; p && p->restype != -3; prev = p, p = p->rbnext)
    if (p->restype == 10) {
      point = p;
      before = prev;
      break;
    }
  if (point && before) {
    before->rbnext = point->rbnext;
    point->rbnext = nullptr;
    insertAfter(lastOwnItem(list), point);
  }
  if (st.polylineColour != -1 && !findCode(list, 62)) insertAfter(lastOwnItem(list), newShort(62, st.polylineColour));
  if (!st.polylineLinetype.empty() && !findCode(list, 6))
    insertAfter(lastOwnItem(list), newText(6, st.polylineLinetype));
}

void adaptSolid(resbuf* list) {
  resbuf* p = lastOwnItem(list);
  if (p->restype == 1) {
    insertAfter(p, newText(100, "AcDb3dSolid"));
    p = p->rbnext;
  }
  if (p->restype == 100) insertAfter(p, newItem(350));
}

// 1, or 0 when the entity cannot be defined.
int adaptEntity(resbuf* list, int code, BlockState& st) {
  switch (code) {
    case kEntInsert: rememberOwnerLayer(list, st); return adaptInsert(list, st);
    case kEntDimension: return adaptInsert(list, st);
    case kEntSeqend:
      // The library keeps no layer for the end of a complex entity: it is
      // on its owner's layer, as the host puts it.
      if (!findCode(list, 8) && !st.ownerLayer.empty()) insertAfter(list, newText(8, st.ownerLayer));
      return 1;
    case kEntPolyline: {
      rememberOwnerLayer(list, st);
      const resbuf* colour = findCode(list, 62);
      st.polylineColour = colour ? colour->resval.rint : -1;
      const resbuf* lt = findCode(list, 6);
      st.polylineLinetype.clear();
      if (lt && lt->resval.rstring) copyBounded(st.polylineLinetype, lt->resval.rstring, 255);
      if (!findCode(list, 10)) insertAfter(list, newPoint(10, 0.0, 0.0, 0.0));
      return 1;
    }
    case kEntVertex: adaptVertex(list, st); return 1;
    case k3DLine: replaceText(list, "LINE"); return 1;
    case kEntShape: {
      resbuf* nameItem = entityNameItem(list);
      if (!nameItem) {
        gShell.errorCode = 1;
        return 0;
      }
      if (std::strchr(nameItem->resval.rstring, '*')) {
        if (auto name = resolveShapeName(nameItem->resval.rstring)) replaceText(nameItem, *name);
      }
      return 1;
    }
    case kEntEllipse: {
      resbuf* axis = findCode(list, 11);
      resbuf* normal = findCode(list, 210);
      if (axis && normal) repairEllipseAxis(axis->resval.rpoint, normal->resval.rpoint);
      return 1;
    }
    case kEntHatch: {
      resbuf* at = findCode(list, 10);
      if (!findCode(list, 210) && at) insertAfter(at, newPoint(210, 0.0, 0.0, 1.0));
      return 1;
    }
    case k3DSolid:
      if (gShell.hostRelease >= 17) adaptSolid(list);
      return 1;
    default: return 1;
  }
}

// ---- Xref attachment ---------------------------------------------------------------
bool findDrawing(const std::string& file) {
  // A drawing named with its own extension (our host's drawings are DXF)
  // is looked for as it is first.
  if (hasExtension(file) && findFile(file.c_str(), gShell.scratchName2) == RTNORM) {
    gShell.scratchName = file;
    return true;
  }
  gShell.scratchName = file;
  makePath(gShell.scratchName, nullptr, nullptr, "DWG", true);
  return findFile(gShell.scratchName.c_str(), gShell.scratchName2) == RTNORM;
}

int attachXref(const std::string& recordName, const std::string& blockName, const std::string& path) {
  std::string file = path;
  bool found = findDrawing(file);
  if (!found) {
    // The bare file name on the search path; it keeps an extension of its
    // own, since a drawing need not be a ".DWG" file on every host.
    const PathParts stored = splitPath(std::string_view(path));
    const PathParts parts = splitPath(std::string_view(gShell.scratchName));
    if (parts.name && parts.extension) {
      file = *parts.name;
      if (stored.extension) file += "." + *stored.extension;
      found = findDrawing(file);
    }
  }
  // The drawing tried when the user just presses Enter.
  static const char* const kDefaultDrawing = "xref_b";
  while (!found) {
    report("\nERROR: Cannot find drawing file \"%s\" for xref %s.", file.c_str(), recordName.c_str());
    char answer[kHostMaxInput] = {0};
    const std::string prompt = std::string("\nPlease enter Drawing name <") + kDefaultDrawing + ">: ";
    if (acedGetString(0, prompt.c_str(), answer) != RTNORM) {
      gShell.errorCode = 1;
      return 0;
    }
    file = answer[0] ? answer : kDefaultDrawing;
    found = findDrawing(file);
  }
  // The words name the block and the file: neither may change what the
  // command does.
  if (!validSymbolName(blockName) || !validFileWord(file)) {
    report("\nERROR: Corrupt entity data.");
    gShell.errorCode = 1;
    return 0;
  }
  ads_name before = {0, 0};
  const bool hadLast = acdbEntLast(before) == RTNORM;
  gShell.scratchName2 = blockName + "=" + file;
  acedCommand(RTSTR, commandKeyword("_.XREF"), RTSTR, commandKeyword("_ATTACH"), RTSTR, gShell.scratchName2.c_str(),
              RTSTR, "0,0,0", 0);
  if (getVarShort("CMDACTIVE") != 0) finishCommand(0);
  // Only the block definition is wanted: remove the reference the attach
  // placed, and nothing else.
  ads_name last = {0, 0};
  if (acdbEntLast(last) == RTNORM && (!hadLast || last[0] != before[0] || last[1] != before[1])) {
    if (resbuf* data = acdbEntGet(last)) {
      const resbuf* type = nullptr;
      const resbuf* name = nullptr;
      for (const resbuf* p = data; p; p = p->rbnext) {
        if (p->restype == 0) type = p;
        if (p->restype == 2) name = p;
      }
      if (type && name && type->resval.rstring && name->resval.rstring &&
          equalsNoCase(type->resval.rstring, "INSERT") && equalsNoCase(name->resval.rstring, blockName))
        acdbEntDel(last);
      acutRelRb(data);
    }
  }
  resbuf* block = acdbTblSearch("BLOCK", blockName.c_str(), 0);
  if (!block) {
    report("\nERROR: Could not attach xref %s.", blockName.c_str());
    gShell.errorCode = 1;
    return 0;
  }
  acutRelRb(block);
  return 1;
}

// ---- Definition from entities ----------------------------------------------------------
struct ListHolder {
  resbuf* list = nullptr;
  ~ListHolder() { acutRelRb(list); }
  void reset(resbuf* l) {
    acutRelRb(list);
    list = l;
  }
};

int makeEntities(LibRecord* record, resbuf* header, const std::string& blockName) {
  const bool drawingMode = (record->flags & kRecordDrawingHead) != 0;
  BlockState st;
  st.recordName = record->name;
  acdbEntMake(nullptr);
  int code = kEntBlock;
  bool paper = false;
  ListHolder current;
  current.list = header;
  // A definition that fails is abandoned at once, so that the host takes
  // the next BLOCK header, whoever sends it.
  struct Abandon {
    bool finished = false;
    ~Abandon() {
      if (!finished) acdbEntMake(nullptr);
    }
  } abandon;
  int lastResult = RTNORM;
  int refused = 0;
  long counter = 0;
  for (;;) {
    resbuf* list = current.list;
    list = scaleForDefinition(list, code, record->name.c_str());
    current.list = list;
    if (!adaptEntity(list, code, st)) return 0;
    if (drawingMode && !paper && gShell.tileMode == 0 && !findCode(list, 67)) insertAfter(list, newShort(67, 0));
    if (gCodec.hasExtendedData && code != kEntBlock) {
      for (resbuf* p = list; p; p = p->rbnext)
        if (p->restype == 1005) {
          p->restype = 1000;
          if (gLibrary.conversions < 255) ++gLibrary.conversions;
        }
    }
    const bool frame = code == kEntBlock || code == kEntEndBlk;
    if (drawingMode) {
      if (code == kViewport) {
        restoreViewport(list);
      } else if (!frame) {
        lastResult = acdbEntMake(list);
      }
    } else if (!paper || frame) {
      lastResult = acdbEntMake(list);
      if (frame && lastResult != RTNORM && lastResult != RTKWORD) {
        // Without its header or its end the block is not defined at all.
        report("\nERROR: Unable to make entity ");
        printList(list);
        gShell.errorCode = 1;
        return 0;
      }
    }
    if (!frame && lastResult == RTREJ) {
      if (refused++ == 0 && gShell.cmdEcho != 0) {
        report("\nERROR: Unable to make entity ");
        printList(list);
      }
      lastResult = RTNORM;
    }
    current.reset(nullptr);
    if (counter++ % 50 == 0 && acedUsrBrk()) {
      gShell.errorCode = 1;
      return 0;
    }
    if (code == kEntEndBlk) break;
    resbuf* next = decodeEntity(true);
    if (!next) return 0;
    current.list = next;
    code = gCodec.currentEntityCode;
    paper = gCodec.paperSpaceEntity;
  }

  if (!drawingMode) {
    if (record->name[0] == '*') {
      if (lastResult == RTKWORD) {
        char given[kHostMaxInput] = {0};
        if (acedGetInput(given) == RTNORM && given[0]) {
          gShell.scratchName = given;
          upperCaseName(gShell.scratchName);
          addMappedBlock(record->name, gShell.scratchName);
        }
      }
    } else if (resbuf* block = acdbTblSearch("BLOCK", blockName.c_str(), 0)) {
      acutRelRb(block);
    } else {
      report("\nERROR: Could not define block %s.", blockName.c_str());
      gShell.errorCode = 1;
      return 0;
    }
  }
  abandon.finished = true;
  resetCodec();
  return 1;
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

const char* mappedBlockName(const char* libraryName) {
  if (!libraryName) return nullptr;
  for (const auto& [stored, given] : gAnonymousMap)
    if (equalsNoCase(stored, libraryName)) return given.c_str();
  return nullptr;
}

void addMappedBlock(const std::string& libraryName, const std::string& drawingName) {
  gLibraryClosedHook = freeAnonymousMap;
  gAnonymousMap.emplace_back(libraryName, drawingName);
}

void freeAnonymousMap() {
  gAnonymousMap.clear();
  gAnonymousMap.shrink_to_fit();
}

void repairEllipseAxis(double a[3], const double n[3]) {
  int k;
  if (std::fabs(n[1]) < std::fabs(n[0]) && std::fabs(n[2]) < std::fabs(n[0]))
    k = 0;
  else if (std::fabs(n[2]) < std::fabs(n[1]))
    k = 1;
  else
    k = 2;
  if (n[k] == 0.0 || !std::isfinite(n[k])) return;  // a zero normal: nothing to keep it against
  const int i = (k + 1) % 3;
  const int j = (k + 2) % 3;
  a[k] = -(a[i] * n[i] + a[j] * n[j]) / n[k];
}

resbuf* scaleForDefinition(resbuf* list, int entityCode, const char* recordName) {
  const double scale = gShell.definitionScale;
  if (!list || scale == 1.0 || !recordName || recordName[0] == '*' || recordName[0] == '_') return list;
  bool blockScaledOnItsOwn = false;
  if (entityCode == kEntInsert) {
    resbuf* nameItem = findCode(list, 2);
    if (nameItem) {
      if (!findCode(list, 41)) {
        resbuf* sx = newReal(41, 1.0);
        resbuf* sy = newReal(42, 1.0);
        resbuf* sz = newReal(43, 1.0);
        sx->rbnext = sy;
        sy->rbnext = sz;
        sz->rbnext = nameItem->rbnext;
        nameItem->rbnext = sx;
      }
      const char* n = nameItem->resval.rstring;
      blockScaledOnItsOwn = n && n[0] && n[0] != '*' && n[0] != '_';
    }
  }
  const bool widthFactor =
      entityCode == kEntAttdef || entityCode == kEntAttrib || entityCode == kEntShape || entityCode == kEntText;
  int hatchEdge = 0;
  for (resbuf* p = list; p && p->restype != -3; p = p->rbnext) {
    const int g = p->restype;
    if (entityCode == kEntHatch && g == 72) hatchEdge = p->resval.rint;
    bool scaled;
    if (g == 41)
      scaled = !widthFactor && !blockScaledOnItsOwn;
    else if (g == 42)
      scaled = entityCode != kEntVertex && !blockScaledOnItsOwn;
    else if (g == 43)
      scaled = !blockScaledOnItsOwn;
    else if (g >= 50 && g <= 58)
      scaled = false;
    else if (g == 210)
      scaled = false;
    else
      scaled = g >= 0;
    if (!scaled || unitless(entityCode, g, hatchEdge)) continue;
    switch (valueKind(g)) {
      case kKindReal: p->resval.rreal *= scale; break;
      case kKind2DPoint:
      case kKind3DPoint:
        for (double& c : p->resval.rpoint) c *= scale;
        break;
      default: break;
    }
  }
  return list;
}

int defineBlockRecord(LibRecord* record, const char* newName) {
  const bool isHead = record == gShell.itemList;
  const bool drawingMode = (record->flags & kRecordDrawingHead) != 0;
  const std::string& name = record->name;
  if (name.empty()) {
    report("\nERROR: Corrupt entity data.");
    gShell.errorCode = 1;
    return 0;
  }
  if (!drawingMode && !isHead && name[0] != '*' && !startsWith(name, "_VEKMAR")) {
    if (resbuf* existing = acdbTblSearch("BLOCK", name.c_str(), 0)) {
      acutRelRb(existing);
      return 1;  // the drawing's own nested block stays
    }
  }
  if (gShell.progressEcho && !kEdition.reader) report("\rDefining: %-24s", name.c_str());

  // A stored drawing's head is the first body of its work file: offset 0
  // is where it stands, not "no body".
  FILE* w = gLibrary.workFile;
  const bool bodyAtStart = record->offset == 0 && gLibrary.libraryKind != 0 && isHead;
  if (!w || (record->offset <= 0 && !bodyAtStart) || !seekTo(w, static_cast<uint64_t>(record->offset))) {
    report("\nERROR reading file.");
    gShell.errorCode = 1;
    return 0;
  }
  int flags = 0;
  std::string xrefPath;
  if (!readBlockHeader(kDjBlock, &flags, gShell.insertPoint, &xrefPath, record->prototype)) return 0;

  std::string blockName = name;
  if (name[0] == '*')
    blockName = "*U";
  else if (isHead && newName && newName[0])
    blockName = newName;

  if (gLibrary.libraryKind == 2 && !isHead) {
    resbuf* entry = decodeEntity(true);
    if (!entry) return 0;
    acutRelRb(entry);
  }

  resbuf* header = newText(0, "BLOCK");
  resbuf* tail = header;
  auto append = [&tail](resbuf* item) {
    tail->rbnext = item;
    tail = item;
  };
  append(newText(2, blockName));
  append(newShort(70, flags & 0xFF));
  append(newPoint(10, gShell.insertPoint[0], gShell.insertPoint[1], gShell.insertPoint[2]));
  append(newText(1, xrefPath));

  if (!xrefPath.empty() && !drawingMode) {
    acutRelRb(header);
    return attachXref(name, blockName, xrefPath);
  }
  return makeEntities(record, header, blockName);
}
