// Loading a block and what it needs from the open library; see block_model.h.
#include "tools/vektool/block_model.h"
#include "tools/vektool/work_file_fields.h"

#include <cstdio>

#include "codec/codec.h"
#include "library/directory.h"
#include "library/file_layout.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/state.h"

namespace {

bool decodeBlock(const LibRecord* r, BlockDefinition& b) {
  if (!seekTo(work(), static_cast<uint64_t>(r->offset))) return false;
  std::string xref;
  if (!readBlockHeader(kDjBlock, &b.flags, b.base, &xref, r->prototype)) return false;
  for (;;) {
    resbuf* e = decodeEntity(true);
    if (e == nullptr) return false;
    const bool end = gCodec.currentEntityCode == kEntEndBlk;
    if (!end) {
      Entity entity;
      for (const resbuf* item = e; item != nullptr; item = item->rbnext) entity.push_back(groupOf(item));
      b.entities.push_back(std::move(entity));
    }
    acutRelRb(e);
    if (end) return true;
  }
}

bool decodeTable(const LibRecord* r, BlockModel& m) {
  if (!seekTo(work(), static_cast<uint64_t>(r->offset))) return false;
  std::string name;
  if (!readName(name)) return false;
  switch (r->type) {
    case kDjLayer: {
      LayerInfo l;
      uint8_t flags = 0;
      if (!readShort(l.colour) || getU8(&flags, 1, work()) != 1 || !readName(l.linetype)) return false;
      l.flags = flags;
      m.layers[r->name] = l;
      return true;
    }
    case kDjLinetype: {
      int count = 0;
      if (!readShort(count)) return false;
      LinetypeInfo t;
      for (int i = 0; i < static_cast<uint16_t>(count); ++i) {
        double d = 0;
        if (!readReal(d)) return false;
        t.dashes.push_back(d);
      }
      m.linetypes[r->name] = t;
      return true;
    }
    case kDjTextStyle: {
      StyleInfo s;
      int flags = 0;
      std::string bigFont;
      if (!readReal(s.height) || !readReal(s.width) || !readReal(s.oblique) || !readShort(s.generation) ||
          !readShort(flags) || !readName(s.font) || !readName(bigFont))
        return false;
      m.styles[r->name] = s;
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool loadBlockModel(const std::string& name, BlockModel& model, std::string& problem) {
  HostMessages messages;
  model = BlockModel();
  model.head = name;
  gShell.errorCode = 0;
  freeRecords(&gShell.itemList);
  addRecord(&gShell.itemList, kDjBlock, name, nullptr);
  auto fail = [&](const std::string& why) {
    problem = why;
    const std::string said = messages.text();
    if (!said.empty()) problem += " (" + said + ")";
    freeRecords(&gShell.itemList);
    gShell.errorCode = 0;
    return false;
  };
  if (!loadDependencies(&gShell.itemList, nullptr, 0))
    return fail(gLibrary.lastPasswordRefused ? "it is protected by a password" : "it is not in the library");
  for (LibRecord* r = gShell.itemList->next; r != gShell.itemList; r = r->next)
    model.dependencies.emplace_back(r->type, r->name);
  if (!loadRecords(&gShell.itemList)) return fail("its records cannot be loaded");
  LibRecord* head = gShell.itemList;
  LibRecord* r = head;
  do {
    bool ok = true;
    switch (r->type) {
      case kDjBlock: ok = decodeBlock(r, model.blocks[r->name]); break;
      case kDjLayer:
      case kDjLinetype:
      case kDjTextStyle: ok = decodeTable(r, model); break;
      case kDjApplication: model.applications.push_back(r->name); break;
      default: break;
    }
    if (!ok) return fail("\"" + r->name + "\" does not decode");
    r = r->next;
  } while (r != head);
  freeRecords(&gShell.itemList);
  gShell.errorCode = 0;
  return true;
}
