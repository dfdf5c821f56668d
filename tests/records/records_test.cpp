// The record list: adding, finding, dependencies, levels and their order.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cad/drawing/current.h"
#include "cad/session.h"
#include "library/records.h"

namespace {

struct ListDeleter {
  void operator()(resbuf* list) const { acutRelRb(list); }
};
using List = std::unique_ptr<resbuf, ListDeleter>;

// An entity list of string groups: {{0, "INSERT"}, {2, "A"}, ...}.
List entity(std::initializer_list<std::pair<int, const char*>> groups) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const auto& [code, text] : groups) {
    resbuf* item = acutNewRb(code);
    item->resval.rstring = acad__strdup(text);
    *tail = item;
    tail = &item->rbnext;
  }
  return List(head);
}

std::vector<LibRecord*> records(LibRecord* head) {
  std::vector<LibRecord*> out;
  if (!head) return out;
  LibRecord* r = head;
  do {
    out.push_back(r);
    r = r->next;
  } while (r != head);
  return out;
}

std::string order(LibRecord* head) {
  std::string out;
  for (LibRecord* r : records(head)) {
    if (!out.empty()) out += ' ';
    out += r->name + ":" + std::to_string(r->level);
  }
  return out;
}

std::vector<std::string> childNames(const LibRecord* r) {
  std::vector<std::string> out;
  for (const ChildLink* link = r->children; link; link = link->next) out.push_back(link->record->name);
  return out;
}

// Every block linked as a child stands above the block it is linked to.
void expectLevelsAboveParents(LibRecord* head) {
  for (LibRecord* r : records(head)) {
    if (r == head) continue;
    for (const ChildLink* link = r->children; link; link = link->next)
      EXPECT_GT(link->record->level, r->level) << link->record->name << " below " << r->name;
  }
}

class RecordList : public ::testing::Test {
 protected:
  void SetUp() override {
    session.setOutput([this](std::string_view text) { output += text; });
  }
  void TearDown() override { freeRecords(&head); }

  // Writes every block record from the head on, as the block writer does, each
  // inserting the blocks `inserts` names for it; records appended on the way
  // are written too.
  void writeBlocks(const std::map<std::string, std::vector<std::string>>& inserts) {
    LibRecord* r = head;
    do {
      auto it = inserts.find(r->name);
      if (r->type == kDjBlock && it != inserts.end()) {
        for (const std::string& name : it->second) {
          List insert = entity({{0, "INSERT"}, {8, "0"}, {2, name.c_str()}});
          collectDependencies(&head, r, insert.get());
        }
      }
      r = r->next;
    } while (r != head);
  }

  cad::Session session;
  std::string output;
  LibRecord* head = nullptr;
};

TEST_F(RecordList, AddAndFind) {
  LibRecord* h = addRecord(&head, kDjBlock, "Door", nullptr);
  EXPECT_EQ(head, h);
  EXPECT_EQ(h->next, h);
  EXPECT_EQ(h->prev, h);
  EXPECT_EQ(h->name, "DOOR");

  LibRecord* a = addRecord(&head, kDjBlock, "frame", h);  // from the head: not linked
  EXPECT_EQ(a->level, 0);
  EXPECT_EQ(h->children, nullptr);
  LibRecord* b = addRecord(&head, kDjBlock, "Hinge", a);
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(childNames(a), std::vector<std::string>{"HINGE"});
  LibRecord* layer = addRecord(&head, kDjLayer, "Hinge", a);  // not a block: not linked
  EXPECT_EQ(layer->level, 0);
  EXPECT_EQ(childNames(a).size(), 1u);
  EXPECT_EQ(order(head), "DOOR:0 FRAME:0 HINGE:1 HINGE:0");
  EXPECT_EQ(h->prev, layer);
  EXPECT_EQ(layer->next, h);

  EXPECT_EQ(findRecord(head, kDjBlock, "hinge"), b);
  EXPECT_EQ(findRecord(head, kDjLayer, "HINGE"), layer);
  EXPECT_EQ(findRecord(head, kDjBlock, "door"), h);
  EXPECT_EQ(findRecord(head, kDjLinetype, "HINGE"), nullptr);
  EXPECT_EQ(findRecord(nullptr, kDjBlock, "HINGE"), nullptr);

  EXPECT_EQ(freeRecords(&head), 1);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(recordCount(head), 0);
}

TEST_F(RecordList, LevelsOfNestedBlocks) {
  const struct {
    const char* what;
    std::map<std::string, std::vector<std::string>> inserts;
    const char* written;  // list after writing
    const char* sorted;   // list after sortRecordsByLevel
  } cases[] = {
      {"H: A, B; A: B", {{"H", {"A", "B"}}, {"A", {"B"}}}, "H:0 A:0 B:1", "H:0 A:0 B:1"},
      {"H: B, A; A: B", {{"H", {"B", "A"}}, {"A", {"B"}}}, "H:0 B:1 A:0", "H:0 A:0 B:1"},
      {"X from the head and through B", {{"H", {"X", "B"}}, {"B", {"X"}}}, "H:0 X:1 B:0", "H:0 B:0 X:1"},
      {"chain", {{"H", {"A"}}, {"A", {"B"}}, {"B", {"C"}}}, "H:0 A:0 B:1 C:2", "H:0 A:0 B:1 C:2"},
      // C is nested two deep under A and one deep under D: it keeps the deeper
      // level, so B, which inserts it, still comes before it.
      {"shared below two depths",
       {{"H", {"A", "B", "D"}}, {"A", {"B"}}, {"B", {"C"}}, {"D", {"C"}}},
       "H:0 A:0 B:1 D:0 C:2",
       "H:0 A:0 D:0 B:1 C:2"},
      // A block reached again after its parents rose is raised with them.
      {"raise propagates", {{"H", {"B", "A"}}, {"B", {"C"}}, {"A", {"B"}}}, "H:0 B:1 A:0 C:2", "H:0 A:0 B:1 C:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freeRecords(&head);
    addRecord(&head, kDjBlock, "H", nullptr);
    writeBlocks(c.inserts);
    EXPECT_EQ(order(head), c.written);
    expectLevelsAboveParents(head);
    sortRecordsByLevel(head);
    EXPECT_EQ(order(head), c.sorted);
    expectLevelsAboveParents(head);
  }
  EXPECT_EQ(output, "");
}

TEST_F(RecordList, ChildrenAreLinkedOnceInOrder) {
  addRecord(&head, kDjBlock, "H", nullptr);
  writeBlocks({{"H", {"A"}}, {"A", {"B", "C", "b", "B"}}});
  LibRecord* a = findRecord(head, kDjBlock, "A");
  EXPECT_EQ(childNames(a), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(recordCount(head), 4);
}

TEST_F(RecordList, SelfReferenceIsReported) {
  for (const char* type : {"INSERT", "DIMENSION"}) {
    SCOPED_TRACE(type);
    output.clear();
    freeRecords(&head);
    LibRecord* h = addRecord(&head, kDjBlock, "Door", nullptr);
    List self = entity({{0, type}, {8, "FIRST"}, {2, "dOOR"}, {8, "AFTER"}});
    EXPECT_EQ(collectDependencies(&head, h, self.get()), 0);
    EXPECT_EQ(output, "\nError: attempting to create a self referencing block.");
    // What comes before is collected, the rest of the entity is not examined.
    EXPECT_NE(findRecord(head, kDjLayer, "FIRST"), nullptr);
    EXPECT_EQ(findRecord(head, kDjLayer, "AFTER"), nullptr);
  }
}

TEST_F(RecordList, IndirectCycleEnds) {
  addRecord(&head, kDjBlock, "H", nullptr);
  writeBlocks({{"H", {"A"}}, {"A", {"B"}}});
  LibRecord* b = findRecord(head, kDjBlock, "B");
  List back = entity({{0, "INSERT"}, {2, "A"}});
  EXPECT_EQ(collectDependencies(&head, b, back.get()), 0);
  EXPECT_EQ(output, "\nError: attempting to create a self referencing block.");
  sortRecordsByLevel(head);  // still ends
  EXPECT_EQ(raiseLevels(b), 0);
}

TEST_F(RecordList, TableDependencies) {
  const struct {
    const char* what;
    std::vector<std::pair<int, const char*>> groups;
    std::vector<std::pair<int, std::string>> added;  // DJ type and name, in order
  } cases[] = {
      {"layer 0, continuous", {{0, "LINE"}, {8, "0"}, {6, "Continuous"}}, {}},
      {"by layer, by block", {{0, "LINE"}, {6, "ByLayer"}, {6, "byblock"}}, {}},
      {"layer and linetype", {{0, "LINE"}, {8, "Walls"}, {6, "DASHED"}}, {{5, "WALLS"}, {4, "DASHED"}}},
      {"layer on a linetype", {{0, "LAYER"}, {2, "WALLS"}, {6, "dashed"}}, {{4, "DASHED"}}},
      {"standard text", {{0, "TEXT"}, {7, "Standard"}}, {}},
      {"text style", {{0, "TEXT"}, {7, "Romans"}}, {{6, "ROMANS"}}},
      {"attdef, attrib, mtext",
       {{0, "ATTDEF"}, {7, "S1"}, {0, "ATTRIB"}, {7, "S2"}, {0, "MTEXT"}, {7, "S3"}},
       {{6, "S1"}, {6, "S2"}, {6, "S3"}}},
      {"group 7 of a line", {{0, "LINE"}, {7, "Romans"}}, {}},
      {"dimension", {{0, "DIMENSION"}, {2, "*D1"}, {3, "DIMSTD"}}, {{9, "*D1"}}},
      {"group 2 of a line", {{0, "LINE"}, {2, "NAME"}}, {}},
      {"extended data",
       {{0, "LINE"}, {1001, "APP1"}, {1003, "XLAYER"}, {1003, "0"}, {1001, "app1"}},
       {{20, "APP1"}, {5, "XLAYER"}}},
      {"one record per name in any case", {{0, "LINE"}, {8, "Walls"}, {8, "WALLS"}, {8, "walls"}}, {{5, "WALLS"}}},
      {"before any type", {{8, "EARLY"}, {2, "NOBLOCK"}}, {{5, "EARLY"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freeRecords(&head);
    LibRecord* h = addRecord(&head, kDjBlock, "H", nullptr);
    resbuf* list = nullptr;
    resbuf** tail = &list;
    for (const auto& [code, text] : c.groups) {
      *tail = acutNewRb(code);
      (*tail)->resval.rstring = acad__strdup(text);
      tail = &(*tail)->rbnext;
    }
    List items(list);
    EXPECT_EQ(collectDependencies(&head, h, items.get()), 1);
    std::vector<std::pair<int, std::string>> added;
    for (LibRecord* r : records(head))
      if (r != head) added.emplace_back(r->type, r->name);
    EXPECT_EQ(added, c.added);
  }
}

TEST_F(RecordList, ShapeTakesEveryShapeFile) {
  cad::Drawing& drawing = cad::currentDrawing();
  auto style = [&](const char* name, short flags, const char* file) {
    cad::GroupList groups;
    groups.push_back(cad::Group::text(0, "STYLE"));
    groups.push_back(cad::Group::text(2, name));
    groups.push_back(cad::Group::shortInt(70, flags));
    groups.push_back(cad::Group::text(3, file));
    ASSERT_NE(drawing.setTableEntry("STYLE", groups), 0u);
  };
  style("SHAPES1", 1, "ltypeshp.shx");
  style("ROMANS", 0, "romans.shx");
  style("SHAPES2", 1, "Symbols.shx");

  LibRecord* h = addRecord(&head, kDjBlock, "H", nullptr);
  List shape = entity({{0, "SHAPE"}, {8, "0"}, {2, "BOX"}});
  EXPECT_EQ(collectDependencies(&head, h, shape.get()), 1);
  EXPECT_EQ(collectDependencies(&head, h, shape.get()), 1);  // no second records
  std::vector<std::pair<int, std::string>> added;
  for (LibRecord* r : records(head))
    if (r != head) added.emplace_back(r->type, r->name);
  EXPECT_EQ(added, (std::vector<std::pair<int, std::string>>{{6, "*LTYPESHP.SHX"}, {6, "*SYMBOLS.SHX"}}));
}

// The ordering procedure as it is defined: walk from the head; at the first
// record lower than the highest level seen, exchange it with the first record
// that reached that level, and start again.
std::vector<int> referenceSort(std::vector<int> levels, std::vector<int>& contents) {
  for (;;) {
    int highest = 0;
    int holder = -1;
    bool changed = false;
    for (size_t i = 0; i < levels.size(); ++i) {
      if (holder >= 0 && levels[i] < highest) {
        std::swap(levels[i], levels[size_t(holder)]);
        std::swap(contents[i], contents[size_t(holder)]);
        changed = true;
        break;
      }
      if (levels[i] > highest) {
        highest = levels[i];
        holder = int(i);
      }
    }
    if (!changed) return levels;
  }
}

TEST_F(RecordList, SortFollowsTheExchangeProcedure) {
  addRecord(&head, kDjBlock, "H", nullptr);
  const char* names[] = {"X", "Y", "Z"};
  const int levels[] = {2, 2, 1};
  for (int i = 0; i < 3; ++i) addRecord(&head, kDjBlock, names[i], nullptr)->level = int16_t(levels[i]);
  sortRecordsByLevel(head);
  EXPECT_EQ(order(head), "H:0 Z:1 Y:2 X:2");

  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    freeRecords(&head);
    addRecord(&head, kDjBlock, "H", nullptr);
    size_t n = 1 + random() % 30;
    std::vector<int> want(1, 0), contents(1, 0);
    for (size_t i = 0; i < n; ++i) {
      int level = int(random() % 5);
      LibRecord* r = addRecord(&head, kDjBlock, std::to_string(i + 1), nullptr);
      r->level = int16_t(level);
      r->offset = int32_t(i + 1);
      want.push_back(level);
      contents.push_back(int(i + 1));
    }
    want = referenceSort(want, contents);
    sortRecordsByLevel(head);
    std::vector<int> gotContents;
    for (LibRecord* r : records(head)) {
      gotContents.push_back(r->offset);
      EXPECT_EQ(r->name, r == head ? "H" : std::to_string(r->offset));
    }
    ASSERT_EQ(gotContents, contents) << "round " << round;
  }
}

TEST_F(RecordList, ExchangeMovesContentsAndKeepsLinks) {
  LibRecord* h = addRecord(&head, kDjBlock, "H", nullptr);
  writeBlocks({{"H", {"A", "B"}}, {"A", {"C"}}, {"B", {"C"}}});
  LibRecord* a = findRecord(head, kDjBlock, "A");
  LibRecord* c = findRecord(head, kDjBlock, "C");
  a->flags = 3;
  a->offset = 40;
  a->length = 12;
  a->prototype = 7;
  LibRecord* aNext = a->next;

  EXPECT_EQ(exchangeRecords(head, a, c), 1);
  EXPECT_EQ(a->name, "C");
  EXPECT_EQ(c->name, "A");
  EXPECT_EQ(c->flags, 3);
  EXPECT_EQ(c->offset, 40);
  EXPECT_EQ(c->length, 12u);
  EXPECT_EQ(c->prototype, 7u);
  EXPECT_EQ(c->level, 0);
  EXPECT_EQ(a->level, 1);
  EXPECT_EQ(a->next, aNext);
  // The children still name the same blocks.
  EXPECT_EQ(childNames(c), std::vector<std::string>{"C"});
  EXPECT_EQ(childNames(findRecord(head, kDjBlock, "B")), std::vector<std::string>{"C"});
  expectLevelsAboveParents(head);

  EXPECT_EQ(exchangeRecords(head, a, a), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(exchangeRecords(head, h, a), 0);
  EXPECT_EQ(output, "\nError: attempting to create a self referencing block.");
  EXPECT_EQ(h->name, "H");
}

TEST_F(RecordList, RaiseLevelsOnSharedChildren) {
  // 40 rows of two blocks, each linked to both blocks of the row below:
  // 2^40 paths, which a walk revisiting shared children would never finish.
  LibRecord* h = addRecord(&head, kDjBlock, "H", nullptr);
  std::vector<std::vector<LibRecord*>> rows;
  for (int row = 0; row < 40; ++row) {
    rows.push_back({addRecord(&head, kDjBlock, 'L' + std::to_string(row), nullptr),
                    addRecord(&head, kDjBlock, 'R' + std::to_string(row), nullptr)});
    if (row > 0)
      for (LibRecord* parent : rows[size_t(row) - 1])
        for (LibRecord* child : rows.back()) appendChild(parent, child);
  }
  (void)h;
  rows[0][0]->level = 1;
  EXPECT_EQ(raiseLevels(rows[0][0]), 1);
  for (int row = 1; row < 40; ++row) {
    EXPECT_EQ(rows[size_t(row)][0]->level, row + 1);
    EXPECT_EQ(rows[size_t(row)][1]->level, row + 1);
  }
  EXPECT_EQ(rows[0][1]->level, 0);
  expectLevelsAboveParents(head);
}

}  // namespace
