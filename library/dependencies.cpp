// Dependency collection: the records an entity list needs in the library.
#include <cstring>
#include <string>

#include "host/host.h"
#include "library/records.h"
#include "shell/services.h"

namespace {

// The entity kinds whose groups decide a dependency. Only these names map to
// these entity codes, so comparing the type name is the same test as comparing
// its code in the entity type table.
enum class Kind { Other, Insert, Dimension, Shape, TextLike };

Kind kindOf(const char* typeName) {
  if (!typeName) return Kind::Other;
  if (equalsNoCase(typeName, "INSERT")) return Kind::Insert;
  if (equalsNoCase(typeName, "DIMENSION")) return Kind::Dimension;
  if (equalsNoCase(typeName, "SHAPE")) return Kind::Shape;
  if (equalsNoCase(typeName, "TEXT") || equalsNoCase(typeName, "ATTDEF") || equalsNoCase(typeName, "ATTRIB") ||
      equalsNoCase(typeName, "MTEXT"))
    return Kind::TextLike;
  return Kind::Other;
}

void ensureRecord(LibRecord** head, int type, const char* name) {
  if (!findRecord(*head, type, name)) addRecord(head, type, name, nullptr);
}

// A block reference from `parent` to the block `name`. 0 for a self reference.
int referenceBlock(LibRecord** head, LibRecord* parent, const char* name) {
  LibRecord* record = findRecord(*head, kDjBlock, name);
  if (!record) {
    addRecord(head, kDjBlock, name, parent);
    return 1;
  }
  if (record == *head) {
    report("\nError: attempting to create a self referencing block.");
    return 0;
  }
  if (!parent) return 1;
  if (!hasChildNamed(parent, name)) appendChild(parent, record);
  // A block already standing above the parent keeps its level: pulling it down
  // to parent + 1 would put it below another block that inserts it.
  if (record->level <= parent->level) {
    record->level = int16_t(parent->level + 1);
    if (!raiseLevels(record)) {
      // The links lead back to where they started: an indirect self reference.
      report("\nError: attempting to create a self referencing block.");
      return 0;
    }
  }
  return 1;
}

// Every shape file loaded in the drawing, because a SHAPE names its shape but
// not the file it comes from.
void collectShapeStyles(LibRecord** head) {
  for (resbuf* entry = acdbTblNext("STYLE", 1); entry; entry = acdbTblNext("STYLE", 0)) {
    int flags = 0;
    const char* file = nullptr;
    for (const resbuf* item = entry; item; item = item->rbnext) {
      if (item->restype == 70) flags = item->resval.rint;
      if (item->restype == 3) file = item->resval.rstring;
    }
    if ((flags & 1) && file) {
      std::string name = "*";
      name += file;
      ensureRecord(head, kDjTextStyle, name.c_str());
    }
    acutRelRb(entry);
  }
}

}  // namespace

int collectDependencies(LibRecord** head, LibRecord* parent, const resbuf* items) {
  Kind kind = Kind::Other;
  for (const resbuf* item = items; item; item = item->rbnext) {
    const char* text = item->resval.rstring;
    switch (item->restype) {
      case 0: kind = kindOf(text); break;
      case 2:
        if (!text) break;
        if (kind == Kind::Insert || kind == Kind::Dimension) {
          if (!referenceBlock(head, parent, text)) return 0;
        } else if (kind == Kind::Shape) {
          collectShapeStyles(head);
        }
        break;
      case 6:
        if (text && !equalsNoCase(text, "CONTINUOUS") && !equalsNoCase(text, "BYBLOCK") &&
            !equalsNoCase(text, "BYLAYER"))
          ensureRecord(head, kDjLinetype, text);
        break;
      case 7:
        if (text && kind == Kind::TextLike && !equalsNoCase(text, "STANDARD")) ensureRecord(head, kDjTextStyle, text);
        break;
      case 8:
      case 1003:
        if (text && !equalsNoCase(text, "0")) ensureRecord(head, kDjLayer, text);
        break;
      case 1001:
        if (text) ensureRecord(head, kDjApplication, text);
        break;
      default: break;
    }
  }
  return 1;
}
