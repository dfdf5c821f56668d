// The record list: adding, finding, releasing, ordering by level.
#include "library/records.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host.h"
#include "shell/services.h"

namespace {

template <typename T>
T* allocateOrAbort() {
  T* node = new (std::nothrow) T();
  if (!node) acrx_abort("\nOut of memory.");
  return node;
}

void freeChildren(LibRecord* record) {
  ChildLink* link = record->children;
  while (link) {
    ChildLink* next = link->next;
    delete link;
    link = next;
  }
  record->children = nullptr;
}

const char* selfReferenceMessage = "\nError: attempting to create a self referencing block.";

// Moves the contents of b into a and the other way round (not the links).
void swapContents(LibRecord* a, LibRecord* b) {
  std::swap(a->type, b->type);
  std::swap(a->name, b->name);
  std::swap(a->children, b->children);
  std::swap(a->level, b->level);
  std::swap(a->flags, b->flags);
  std::swap(a->offset, b->offset);
  std::swap(a->length, b->length);
  std::swap(a->prototype, b->prototype);
}

int raiseFrom(LibRecord* record, int depth, int limit) {
  if (depth > limit) return 0;
  // Only children whose level rose can break the order below them: the others
  // already stand above this record and their own children above them.
  std::vector<LibRecord*> raised;
  for (ChildLink* link = record->children; link; link = link->next) {
    LibRecord* child = link->record;
    if (!child || child->level > record->level) continue;
    if (record->level >= INT16_MAX) return 0;
    child->level = int16_t(record->level + 1);
    raised.push_back(child);
  }
  for (LibRecord* child : raised)
    if (!raiseFrom(child, depth + 1, limit)) return 0;
  return 1;
}

}  // namespace

LibRecord* addRecord(LibRecord** head, int type, const char* name, LibRecord* parent) {
  LibRecord* record = allocateOrAbort<LibRecord>();
  record->type = int8_t(type);
  if (name) {
    record->name = name;
    upperCaseName(record->name);
  }
  if (!*head) {
    record->next = record->prev = record;
    *head = record;
  } else {
    LibRecord* tail = (*head)->prev;
    record->prev = tail;
    record->next = *head;
    tail->next = record;
    (*head)->prev = record;
  }
  if (type == kDjBlock && parent && parent != *head) {
    record->level = int16_t(parent->level + 1);
    appendChild(parent, record);
  }
  return record;
}

LibRecord* findRecord(LibRecord* head, int type, const char* name) {
  if (!head || !name) return nullptr;
  LibRecord* record = head;
  do {
    if (record->type == type && equalsNoCase(record->name, name)) return record;
    record = record->next;
  } while (record != head);
  return nullptr;
}

ChildLink* appendChild(LibRecord* parent, LibRecord* child, const std::string& name) {
  ChildLink* link = allocateOrAbort<ChildLink>();
  link->record = child;
  link->name = name;
  ChildLink** end = &parent->children;
  while (*end) end = &(*end)->next;
  *end = link;
  return link;
}

int hasChildNamed(const LibRecord* parent, const char* name) {
  for (const ChildLink* link = parent->children; link; link = link->next) {
    const std::string& childName = link->record ? link->record->name : link->name;
    if (equalsNoCase(childName, name)) return 1;
  }
  return 0;
}

int freeRecords(LibRecord** head) {
  LibRecord* record = *head;
  if (record) {
    record->prev->next = nullptr;  // open the ring
    while (record) {
      LibRecord* next = record->next;
      freeChildren(record);
      delete record;
      record = next;
    }
  }
  *head = nullptr;
  return 1;
}

int recordCount(const LibRecord* head) {
  if (!head) return 0;
  int count = 0;
  const LibRecord* record = head;
  do {
    ++count;
    record = record->next;
  } while (record != head);
  return count;
}

int raiseLevels(LibRecord* record) {
  if (!record) return 0;
  // A chain of links can be no deeper than the list is long; deeper means a
  // cycle, which would otherwise raise levels for ever.
  int limit = recordCount(record);
  return raiseFrom(record, 0, limit);
}

int exchangeRecords(LibRecord* head, LibRecord* a, LibRecord* b) {
  if (a == head || b == head) {
    report("%s", selfReferenceMessage);
    return 0;
  }
  if (a == b) return 1;
  swapContents(a, b);
  // Child links name records by node; the contents just moved, so make the
  // links follow them.
  LibRecord* record = head;
  do {
    for (ChildLink* link = record->children; link; link = link->next) {
      if (link->record == a)
        link->record = b;
      else if (link->record == b)
        link->record = a;
    }
    record = record->next;
  } while (record != head);
  return 1;
}

void sortRecordsByLevel(LibRecord* head) {
  if (!head) return;
  // Levels are ordered with the exchange procedure below (repeat: walk from
  // the head, and at the first record lower than the highest level seen so
  // far, exchange it with the first record that reached that level). The
  // resulting order among equal levels is part of what gets written, so the
  // procedure is followed exactly, but on a table of positions: the walk after
  // an exchange resumes where the earlier walk is known to give the same
  // answers, and the contents are moved once at the end.
  std::vector<LibRecord*> nodes;
  LibRecord* record = head;
  do {
    nodes.push_back(record);
    record = record->next;
  } while (record != head);
  size_t n = nodes.size();
  std::vector<size_t> content(n);  // content[i]: original index now at i
  std::vector<int> level(n);
  for (size_t i = 0; i < n; ++i) {
    content[i] = i;
    level[i] = nodes[i]->level;
  }

  size_t i = 0;
  int highest = 0;
  bool haveHolder = false;
  size_t holder = 0;
  while (i < n) {
    if (haveHolder && level[i] < highest) {
      if (holder == 0 || i == 0) {  // the head is never moved
        report("%s", selfReferenceMessage);
        break;
      }
      std::swap(level[i], level[holder]);
      std::swap(content[i], content[holder]);
      // Everything before the holder is unchanged and was walked without
      // finding a lower record, so it is ascending: the walk's state at the
      // holder follows from the record just before it.
      i = holder;
      highest = 0;
      haveHolder = false;
      if (i > 0 && level[i - 1] > 0) {
        highest = level[i - 1];
        holder = i - 1;
        while (holder > 0 && level[holder - 1] == highest) --holder;
        haveHolder = true;
      }
      continue;
    }
    if (level[i] > highest) {
      highest = level[i];
      holder = i;
      haveHolder = true;
    }
    ++i;
  }

  // Move the contents into their positions and let child links follow.
  std::vector<LibRecord> saved(n);
  for (size_t k = 0; k < n; ++k) swapContents(&saved[k], nodes[k]);
  std::vector<LibRecord*> newNode(n);  // original index -> node now holding it
  for (size_t k = 0; k < n; ++k) {
    swapContents(nodes[k], &saved[content[k]]);
    newNode[content[k]] = nodes[k];
  }
  std::unordered_map<LibRecord*, size_t> originalIndex;
  for (size_t k = 0; k < n; ++k) originalIndex[nodes[k]] = k;
  for (size_t k = 0; k < n; ++k) {
    for (ChildLink* link = nodes[k]->children; link; link = link->next) {
      auto it = originalIndex.find(link->record);
      if (it != originalIndex.end()) link->record = newNode[it->second];
    }
  }
}
