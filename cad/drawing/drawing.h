// A drawing: the database behind the host's entity, table and variable calls.
//
// CONTRACT between the drawing database (cad/drawing, cad/dxf) and the
// session/console (cad/session, cad/lisp, cad/console). Grow it freely; keep
// these members working.
//
// Every object (entity, block begin/end, table entry, table header, object of
// the OBJECTS section) lives in one store and is named by its ObjectId, which
// stays valid as long as the drawing exists (erased objects keep their id).
// An object is its group list in the form entget answers, without the -1
// group: (0 . type) (330 . owner) (5 . handle) (100 . "AcDbEntity") ...
// Extended data follows at the end as plain 1001.. groups (no -3 marker).
#ifndef VEKMAR_CAD_DRAWING_DRAWING_H
#define VEKMAR_CAD_DRAWING_DRAWING_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cad/drawing/group.h"
#include "cad/drawing/variable_value.h"

namespace cad {

// Case-insensitive (ASCII) ordering for names of variables and table entries.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Whether a name may stand for a table entry or block: at most 255
// characters, none of them a control character or one of <>/\":;?*|,=`.
bool validSymbolName(const std::string& name);
// A valid name for one that is not: each character a name may not hold
// becomes "_", and the name is cut to 255 characters ("_" for none).
std::string repairedSymbolName(const std::string& name);
// Table entries for a name that entities use but the table lacks: a layer
// of colour 7 and Continuous; a linetype as a solid line (the pattern is
// not known); a text style whose font is its name (as programs that name
// their styles after fonts mean it).
GroupList missingLayerEntry(const std::string& name);
GroupList missingLinetypeEntry(const std::string& name);
GroupList missingTextStyleEntry(const std::string& name);

// The entity types whose group 7 names a text style (TEXT, ATTDEF, ATTRIB,
// MTEXT).
bool isTextEntity(std::string_view type);

// The blocks of the model space and the paper spaces (*MODEL_SPACE...,
// *PAPER_SPACE...), in any case.
bool isLayoutBlockName(const std::string& name);

// A drawing file that cannot be read; what() names the file and the line.
class DrawingFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ObjectKind : uint8_t {
  Entity,       // graphical entity of a block, model space or paper space
  BlockBegin,   // BLOCK
  BlockEnd,     // ENDBLK
  TableHeader,  // TABLE
  TableEntry,   // LAYER, LTYPE, ..., BLOCK_RECORD
  Object,       // OBJECTS section: DICTIONARY, LAYOUT, ...
};

struct DrawingObject {
  std::string type;  // value of group 0
  ObjectKind kind = ObjectKind::Entity;
  bool erased = false;
  bool subEntity = false;  // ATTRIB, VERTEX or SEQEND of a complex entity
  int block = -1;          // entities, BLOCK, ENDBLK: index of their block
  uint32_t position = 0;   // entities: place in their block's chain
  uint64_t handle = 0;
  GroupList groups;  // (0 . type) first; never a -1 group
};

struct BlockDef {
  std::string name;
  ObjectId record = 0;             // BLOCK_RECORD entry
  ObjectId begin = 0;              // BLOCK
  ObjectId end = 0;                // ENDBLK
  std::vector<ObjectId> entities;  // in order, sub-entities after their owner
  bool erased = false;             // replaced by a redefinition
};

// The symbol tables, in the order a DXF file holds them.
inline constexpr const char* kTableNames[] = {"VPORT", "LTYPE", "LAYER",    "STYLE",       "VIEW",
                                              "UCS",   "APPID", "DIMSTYLE", "BLOCK_RECORD"};

// What acdbEntMake made of a list.
enum class MakeResult {
  Made,           // an entity, or a part of a complex entity or definition
  BlockDone,      // ENDBLK closed a named block definition
  AnonymousDone,  // ENDBLK closed an anonymous definition: see lastAnonymousBlockName()
  Rejected,       // the list cannot be made
};

class Drawing {
 public:
  Drawing();  // a new, empty drawing with the standard tables
  struct Bare {};
  explicit Drawing(Bare);  // no tables at all: what the DXF reader fills
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Reads an ASCII DXF file; throws DrawingFileError.
  static std::unique_ptr<Drawing> readDxf(const std::string& path);
  // Reads DXF text; `name` names it in error messages.
  static std::unique_ptr<Drawing> readDxfText(std::string_view text, const std::string& name);
  // Writes the drawing as ASCII DXF (release 2000 by default, 12 on request);
  // throws DrawingFileError when the file cannot be written.
  void writeDxf(const std::string& path, int release = 2000) const;
  std::string dxfText(int release = 2000) const;

  // Distinct for every drawing of the process: word 0 of its entity names.
  uint32_t id() const { return id_; }

  // Drawing-level system variables (those a DXF HEADER stores), by name
  // without "$". The session's variable table decides types and defaults.
  std::map<std::string, VariableValue, NoCaseLess>& variables() { return variables_; }
  const std::map<std::string, VariableValue, NoCaseLess>& variables() const { return variables_; }

  bool modified() const { return modified_; }
  void setModified(bool m) { modified_ = m; }

  // ---- Objects -----------------------------------------------------------
  // The object of an id, or null (erased objects are still answered).
  const DrawingObject* object(ObjectId id) const;
  DrawingObject* object(ObjectId id);
  // A live (not erased) object of this drawing.
  bool isLive(ObjectId id) const;
  ObjectId byHandle(uint64_t handle) const;
  // Number of ids handed out so far (ids run 1 .. objectCount()-1).
  size_t objectCount() const { return objects_.size(); }
  // Replaces the groups of an entity or table entry after checking them as
  // entmod does; false when the list cannot be applied.
  bool modify(ObjectId id, GroupList groups);
  // Erases (or, with false, restores) an entity with its sub-entities.
  bool erase(ObjectId id, bool erased = true);

  // ---- Symbol tables -------------------------------------------------------
  // Entry of a table by name (case-insensitive); 0 when there is none. Table
  // names as in kTableNames ("BLOCK" searches the block table).
  ObjectId tableEntry(std::string_view table, const std::string& name) const;
  // Entries of a table in order (erased ones included; skip them).
  const std::vector<ObjectId>& tableEntries(std::string_view table) const;
  ObjectId tableHeader(std::string_view table) const;
  // Adds an entry, or replaces the groups of the entry of the same name
  // (keeping its handle). The list needs (0 . table) and (2 . name); markers,
  // owner and handle are supplied. Answers the entry, 0 when refused.
  ObjectId setTableEntry(std::string_view table, GroupList groups);
  // The entry of that name in LAYER, LTYPE or STYLE, made as the missing
  // entries above when the table lacks it (an entity on a new layer makes
  // it so); 0 when the name cannot name an entry.
  ObjectId ensureEntry(std::string_view table, const std::string& name);

  // ---- Blocks ----------------------------------------------------------------
  int findBlock(const std::string& name) const;  // -1 when there is none
  const BlockDef& block(int index) const { return blocks_.at(static_cast<size_t>(index)); }
  BlockDef& block(int index) { return blocks_.at(static_cast<size_t>(index)); }
  size_t blockCount() const { return blocks_.size(); }
  int modelSpace() const { return modelSpace_; }
  int paperSpace() const { return paperSpace_; }
  // Creates (or, for an existing name, empties and redefines) a block.
  int defineBlock(GroupList blockHeader);

  // ---- Entities ----------------------------------------------------------------
  // Appends an entity to a block chain (model space, paper space or a block
  // definition), giving it owner, handle and subclass markers.
  ObjectId appendEntity(int blockIndex, GroupList groups);
  // The drawing walk of entnext: model space, then paper space, sub-entities
  // included; within a block definition its own chain. 0 at the end.
  ObjectId firstEntity() const;
  ObjectId nextEntity(ObjectId id) const;
  // Last main entity of model or paper space (entlast); 0 when none.
  ObjectId lastEntity() const;
  // Every live entity of model and paper space, in walk order.
  std::vector<ObjectId> drawingEntities() const;

  // entmake: an entity into model or paper space, or the parts of a block
  // definition (BLOCK, entities, ENDBLK) and of complex entities.
  MakeResult make(GroupList groups);
  // Drops a block definition or complex entity still being made.
  void abandonMake();
  bool definitionOpen() const;
  // Why make() last answered Rejected, for messages ("it has no group 10").
  const std::string& makeProblem() const { return makeProblem_; }
  // Name the host chose for the last anonymous block definition made.
  const std::string& lastAnonymousBlockName() const { return lastAnonymous_; }

  // ---- Other sections ------------------------------------------------------------
  // Objects of the OBJECTS section, in file order.
  std::vector<ObjectId>& objectsSection() { return objectsSection_; }
  const std::vector<ObjectId>& objectsSection() const { return objectsSection_; }
  // CLASSES entries, kept as read.
  std::vector<GroupList>& classes() { return classes_; }
  const std::vector<GroupList>& classes() const { return classes_; }
  // The group code each HEADER variable had in the file it was read from
  // (0 for none), so that it is written back the same way.
  std::map<std::string, int, NoCaseLess>& variableCodes() { return variableCodes_; }
  const std::map<std::string, int, NoCaseLess>& variableCodes() const { return variableCodes_; }

  // tblnext positions per table (upper-case table name -> next entry index).
  std::map<std::string, size_t, NoCaseLess>& tableCursors() { return tableCursors_; }

  // ---- Building blocks (reader, writer, host calls) -----------------------------------
  // Adds an object. With assignHandle its handle is registered (or a new one
  // given); without, a missing or duplicate handle stays 0 until
  // assignMissingHandles() (the reader gives handles after the whole file).
  ObjectId newObject(DrawingObject obj, bool assignHandle = true);
  void assignMissingHandles();
  uint64_t nextHandle() const { return handseed_; }
  void setNextHandle(uint64_t h) {
    if (h > handseed_) handseed_ = h;
  }
  // Installs a table (reader); entries are added with addToTable.
  void addToTable(std::string_view table, ObjectId entry);
  void setTableHeader(std::string_view table, ObjectId header);
  int addBlock(BlockDef def);
  void setSpaces(int model, int paper) {
    modelSpace_ = model;
    paperSpace_ = paper;
  }
  void reindexTables();
  // Reassigns the block record of BLOCK names after a rename.
  void rebuildBlockIndex();
  // Ensures the objects a release 2000 file needs (block records, layouts,
  // root dictionary) exist.
  void completeStructure();

 private:
  struct TableData {
    ObjectId header = 0;
    std::vector<ObjectId> entries;
    std::map<std::string, ObjectId, NoCaseLess> byName;
  };
  TableData* table(std::string_view name);
  const TableData* table(std::string_view name) const;
  void registerHandle(ObjectId id);
  MakeResult makeEntity(GroupList groups);
  bool prepareEntity(GroupList& groups, bool forModify);

  uint32_t id_;
  bool modified_ = false;
  std::map<std::string, VariableValue, NoCaseLess> variables_;
  std::map<std::string, int, NoCaseLess> variableCodes_;
  std::deque<DrawingObject> objects_;
  std::unordered_map<uint64_t, ObjectId> handles_;
  uint64_t handseed_ = 1;
  std::map<std::string, TableData, std::less<>> tables_;
  std::vector<BlockDef> blocks_;
  std::map<std::string, int, NoCaseLess> blockIndex_;
  mutable std::vector<ObjectId> blockBegins_;
  mutable size_t blockBeginsFor_ = SIZE_MAX;
  std::map<std::string, size_t, NoCaseLess> tableCursors_;
  int modelSpace_ = -1;
  int paperSpace_ = -1;
  std::vector<ObjectId> objectsSection_;
  std::vector<GroupList> classes_;
  std::string lastAnonymous_;
  std::string makeProblem_;
  // entmake state: an open block definition and a complex entity being built.
  struct Pending;
  std::unique_ptr<Pending> pending_;
};

}  // namespace cad

#endif
