// The commands of the write-blocks dialog (mode 0 of the block-list dialog):
// the library's blocks marked in the list, prototypes chosen by hand or
// automatically, and the write in two passes, prototypes first.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "library/directory.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/block_list_dialog.h"
#include "shell/dialog_support.h"
#include "shell/dialogs.h"
#include "shell/prototype.h"
#include "shell/state.h"

namespace {

const char kNoneSelected[] = "No items in the listbox are selected.";
const char kSelectHint[] = "Use Ctrl- and Shift- to select multiple blocks.";

struct Line {
  std::string name;
  std::string prototype;
  char marker = ' ';
};

Line parse(const std::string& text) {
  Line l;
  const size_t a = text.find('\t');
  l.name = text.substr(0, a);
  if (a == std::string::npos) return l;
  const size_t b = text.find('\t', a + 1);
  l.prototype = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos && b + 1 < text.size()) l.marker = text[b + 1];
  return l;
}

std::string compose(const std::string& name, const std::string& prototype, char marker) {
  return name + "\t" + prototype + "\t" + std::string(1, marker);
}

// The table index of a block by name (the table is sorted by name), or -1.
int findItem(const std::string& name) {
  auto& items = gBlockDialog.items;
  auto it = std::lower_bound(items.begin(), items.end(), name, [](const std::string& line, const std::string& n) {
    return line.compare(0, line.find('\t'), n) < 0;
  });
  if (it == items.end() || it->substr(0, it->find('\t')) != name) return -1;
  return static_cast<int>(it - items.begin());
}

// Replaces a line in the table and the list; the line stays selected.
bool replaceLine(HostDialog* dialog, int index, const std::string& text) {
  gBlockDialog.items[static_cast<size_t>(index)] = text;
  if (hostListReplace(dialog, kIdBlockList, index, text.c_str()) < 0 ||
      hostListSelect(dialog, kIdBlockList, index, 1) < 0) {
    unexpectedValueBox(dialog);
    hostEndDialog(dialog, 0);
    return false;
  }
  return true;
}

// The selected lines, checked against the table; none after the error box.
std::optional<std::vector<int>> selection(HostDialog* dialog) {
  const int count = hostListSelectedCount(dialog, kIdBlockList);
  std::vector<int> lines = selectedLines(dialog, kIdBlockList);
  bool bad = count < 0 || static_cast<int>(lines.size()) != count;
  for (int i : lines)
    if (i < 0 || static_cast<size_t>(i) >= gBlockDialog.items.size()) bad = true;
  if (bad) {
    unexpectedValueBox(dialog);
    hostEndDialog(dialog, 0);
    return std::nullopt;
  }
  return lines;
}

bool fillList(HostDialog* dialog) {
  hostListReset(dialog, kIdBlockList);
  for (const std::string& item : gBlockDialog.items) {
    if (hostListAdd(dialog, kIdBlockList, item.c_str()) < 0) {
      outOfMemoryBox(dialog, "Vekmar");
      hostEndDialog(dialog, 0);
      return false;
    }
  }
  return true;
}

void enablePrototypeControls(HostDialog* dialog, bool on) {
  for (int id : {kIdPrototypeEdit, kIdSelect, kIdAssign, kIdAuto, kIdClear}) hostEnable(dialog, id, on ? 1 : 0);
}

void selectPrototype(HostDialog* dialog) {
  auto lines = selection(dialog);
  if (!lines) return;
  if (lines->empty()) {
    warningBox(dialog, kNoneSelected);
    return;
  }
  const Line l = parse(gBlockDialog.items[static_cast<size_t>(lines->front())]);
  if (!l.prototype.empty()) {
    warningBox(dialog, "Block " + l.name + " is using a prototype\nand cannot be Selected as one.");
    return;
  }
  hostSetText(dialog, kIdPrototypeEdit, l.name.c_str());
}

void assignOrClear(HostDialog* dialog, bool assign) {
  std::string prototype;
  if (assign) {
    prototype = controlText(dialog, kIdPrototypeEdit);
    if (prototype.size() > kPrototypeNameMax) prototype.resize(kPrototypeNameMax);
    const size_t bad = prototype.find_first_not_of(kPrototypeCharacters);
    if (bad != std::string::npos && std::strchr(" \t\n", prototype[bad]) != nullptr) prototype.resize(bad);
    if (prototype.empty()) {
      warningBox(dialog, "Please first use \"Select\" to choose a prototype.");
      return;
    }
    const size_t other = prototype.find_first_not_of(kPrototypeCharacters);
    if (other != std::string::npos) {
      warningBox(dialog, std::string("Invalid character \" ") + prototype[other] + " \" in prototype name.");
      return;
    }
  }
  auto lines = selection(dialog);
  if (!lines) return;
  if (lines->empty()) {
    warningBox(dialog, kNoneSelected);
    return;
  }
  for (int i : *lines) {
    const Line l = parse(gBlockDialog.items[static_cast<size_t>(i)]);
    std::string p = prototype;
    if (assign && l.name == prototype) {
      if (lines->size() == 1) {
        warningBox(dialog, "A prototype cannot reference itself.");
        return;
      }
      p.clear();  // a block is never its own prototype
    }
    if (!replaceLine(dialog, i, compose(l.name, p, l.marker))) return;
  }
}

// DOOR12A3 -> DOORxAx: every run of digits is one "x".
std::string autoKey(const std::string& name) {
  std::string key;
  for (size_t i = 0; i < name.size();) {
    if (std::isdigit(static_cast<unsigned char>(name[i]))) {
      while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
      if (key.empty() || key.back() != 'x') key += 'x';
    } else {
      key += name[i++];
    }
  }
  return key;
}

void autoPrototypes(HostDialog* dialog) {
  auto lines = selection(dialog);
  if (!lines) return;
  if (lines->size() < 2) {
    warningBox(dialog, "At least two blocknames in the listbox must be selected.");
    return;
  }
  struct Entry {
    std::string text;  // key "\t" name
    int line;
  };
  std::vector<Entry> entries;
  for (int i : *lines) {
    const std::string name = parse(gBlockDialog.items[static_cast<size_t>(i)]).name;
    entries.push_back({autoKey(name) + "\t" + name, i});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
  size_t group = 0;
  bool candidateRewritten = false;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::string key = entries[k].text.substr(0, entries[k].text.find('\t'));
    const std::string groupKey = entries[group].text.substr(0, entries[group].text.find('\t'));
    if (k == 0 || key != groupKey) {
      group = k;
      candidateRewritten = false;
      continue;
    }
    const Line candidate = parse(gBlockDialog.items[static_cast<size_t>(entries[group].line)]);
    if (!candidateRewritten) {
      // A prototype has no prototype itself.
      if (!replaceLine(dialog, entries[group].line, compose(candidate.name, "", candidate.marker))) return;
      candidateRewritten = true;
    }
    const Line l = parse(gBlockDialog.items[static_cast<size_t>(entries[k].line)]);
    if (!replaceLine(dialog, entries[k].line, compose(l.name, candidate.name, l.marker))) return;
  }
}

void showSizeIfChanged(HostDialog* dialog) {
  const long size = static_cast<long>(gLibrary.closeLength / 1024);
  if (size != gBlockDialog.lastShownSize) {
    gBlockDialog.lastShownSize = size;
    showLibraryTitle(dialog);
  }
}

// The blocks written with a block (its nested blocks) are in the library now.
// The commit orders the list by nesting level, so the written block is
// known by its name, not by its place.
void markNestedWritten(const std::string& written) {
  LibRecord* head = gShell.itemList;
  if (head == nullptr) return;
  LibRecord* r = head;
  do {
    const int i = r->type == kDjBlock && r->name != written ? findItem(r->name) : -1;
    if (i >= 0) {
      const Line l = parse(gBlockDialog.items[static_cast<size_t>(i)]);
      if (l.marker == ' ') gBlockDialog.items[static_cast<size_t>(i)] = compose(l.name, l.prototype, '*');
    }
    r = r->next;
  } while (r != head);
}

// Checks prototypes before anything is written; false after a message.
bool prototypesAvailable(HostDialog* dialog, const std::vector<int>& lines) {
  const bool all = lines.size() == gBlockDialog.items.size();
  for (int i : lines) {
    const Line l = parse(gBlockDialog.items[static_cast<size_t>(i)]);
    if (l.prototype.empty()) continue;
    const int p = findItem(l.prototype);
    if (p < 0) continue;  // not a drawing block: it may be in the library
    const Line proto = parse(gBlockDialog.items[static_cast<size_t>(p)]);
    if (!proto.prototype.empty()) {
      warningBox(dialog, "ERROR: Cannot nest prototypes.\nBlock " + l.name + " cannot use " + l.prototype +
                             "\nas a prototype because " + l.prototype + " also uses a prototype.");
      return false;
    }
    const bool protoSelected = std::find(lines.begin(), lines.end(), p) != lines.end();
    if (proto.marker == ' ' && !all && !protoSelected) {
      warningBox(dialog, "ERROR: Prototype " + l.prototype +
                             " is unavailable.\nIt is neither selected nor is it in the library file.\n(" + l.name +
                             " uses the prototype)");
      return false;
    }
  }
  return true;
}

enum class PassEnd { Done, Stopped, Abandoned };

PassEnd writePass(HostDialog* dialog, const std::vector<int>& lines, bool withPrototype, unsigned& n) {
  const unsigned total = static_cast<unsigned>(lines.size());
  for (int i : lines) {
    const Line l = parse(gBlockDialog.items[static_cast<size_t>(i)]);
    if (l.prototype.empty() == withPrototype) continue;
    if (dialogCancelled()) return PassEnd::Stopped;
    if (total > 1) {
      ++n;
      char text[64];
      std::snprintf(text, sizeof text, withPrototype ? ", %u of %u" : ", %u of %u.", n, total);
      hostSetText(dialog, kIdProgress, ("Processing " + l.name + text).c_str());
      showSizeIfChanged(dialog);
    }
    if (gBlockDialog.overwrite || l.marker == ' ') {
      if (withPrototype) {
        const int set = setPrototype(gShell.lastLibrary.c_str(), l.prototype.c_str());
        if (set == 0) {
          warningBox(dialog, "Did not write block " + l.name + ".");
          return PassEnd::Stopped;
        }
        if (set < 0) {
          std::string q;
          if (set == -2) {
            q = "ERROR: Cannot nest prototypes.\t\t\t\t\t\t\t   \nBlock " + l.name + " cannot use " + l.prototype +
                " (in library)\nas a prototype because " + l.prototype + " also uses a prototype.";
          } else {
            q = "ERROR: Could not find prototype " + l.prototype + "\nfor block " + l.name + " in " +
                gShell.lastLibrary + ".\n";
          }
          q += "\nWould you like to write the block\nwithout using a prototype and continue?";
          if (questionBox(dialog, q) != kIdYes) return PassEnd::Abandoned;
          setPrototype(nullptr, nullptr);
        }
      }
      if (!writeBlockFromDialog(gShell.lastLibrary, l.name, true)) {
        freeRecords(&gShell.itemList);
        warningBox(dialog, "Did not write block " + l.name + ".");
        return PassEnd::Stopped;
      }
      markNestedWritten(l.name);
      freeRecords(&gShell.itemList);
    }
    const Line now = parse(gBlockDialog.items[static_cast<size_t>(i)]);
    gBlockDialog.items[static_cast<size_t>(i)] = compose(now.name, now.prototype, '*');
  }
  return PassEnd::Done;
}

void refresh(HostDialog* dialog, const std::vector<int>& lines) {
  for (int i : lines)
    if (!replaceLine(dialog, i, gBlockDialog.items[static_cast<size_t>(i)])) return;
  // Nested blocks written with the selected ones are marked in the table:
  // their lines must show it too.
  for (size_t i = 0; i < gBlockDialog.items.size(); ++i) {
    const int line = static_cast<int>(i);
    if (listLine(dialog, kIdBlockList, line) != gBlockDialog.items[i] &&
        hostListReplace(dialog, kIdBlockList, line, gBlockDialog.items[i].c_str()) < 0) {
      unexpectedValueBox(dialog);
      hostEndDialog(dialog, 0);
      return;
    }
  }
  hostSetText(dialog, kIdProgress, kSelectHint);
  setPrototype(nullptr, nullptr);
  showLibraryTitle(dialog);
}

void writeBlocks(HostDialog* dialog) {
  setPrototype(nullptr, nullptr);
  gBlockDialog.lastShownSize = -1;
  auto lines = selection(dialog);
  if (!lines) return;
  if (lines->empty()) {
    warningBox(dialog, kNoneSelected);
    return;
  }
  if (!prototypesAvailable(dialog, *lines)) return;
  unsigned n = 0;
  PassEnd end = writePass(dialog, *lines, false, n);
  if (end == PassEnd::Done) end = writePass(dialog, *lines, true, n);
  if (end == PassEnd::Abandoned) {
    setPrototype(nullptr, nullptr);
    return;
  }
  refresh(dialog, *lines);
}

}  // namespace

int writeBlocksOpening(HostDialog* dialog) {
  gBlockDialog.overwrite = 0;
  hostLimitText(dialog, kIdPrototypeEdit, static_cast<int>(kPrototypeNameMax));
  static const int kTabStops[] = {71, 150};
  hostListSetTabStops(dialog, kIdBlockList, 2, kTabStops);
  return fillList(dialog) ? 1 : 0;
}

void writeBlocksLibraryChosen(HostDialog* dialog, bool opened) {
  for (std::string& item : gBlockDialog.items) {
    const Line l = parse(item);
    item = compose(l.name, l.prototype, ' ');
  }
  if (opened) {
    resbuf* listed = listRecords(kDjPrototype, gBlockDialog.pattern.c_str());
    if (gShell.errorCode != 0) {
      acutRelRb(listed);
      writeBlocksLibraryFailed(dialog);
      return;
    }
    for (resbuf* r = listed; r != nullptr; r = r->rbnext) {
      if (r->restype != RTSTR || r->resval.rstring == nullptr) continue;
      std::string text = r->resval.rstring;
      const int i = findItem(text.substr(0, text.find('\t')));
      if (i < 0) continue;
      if (text.find('\t') == std::string::npos) text += '\t';
      gBlockDialog.items[static_cast<size_t>(i)] = text + "\t*";
    }
    acutRelRb(listed);
  }
  if (!fillList(dialog)) return;
  for (int id : {kIdBlockList, kIdWrite, kIdOverwrite, kIdProgress}) hostEnable(dialog, id, 1);
  enablePrototypeControls(dialog, gLibrary.libraryKind == 0);
  hostSetFocus(dialog, kIdBlockList);
  closeLibrary(1);
  showLibraryTitle(dialog);
}

void writeBlocksLibraryFailed(HostDialog* dialog) {
  gShell.lastLibrary.clear();
  hostSetTitle(dialog, "Vekmar");
  for (int id : {kIdBlockList, kIdWrite, kIdOverwrite, kIdProgress}) hostEnable(dialog, id, 0);
  enablePrototypeControls(dialog, gLibrary.libraryKind == 0);
  closeLibrary(1);
  warningBox(dialog, "Could not open library file.", gBlockDialog.fileName.c_str());
}

int writeBlocksCommand(HostDialog* dialog, int id) {
  switch (id) {
    case kIdSettings: runSettingsDialog(hostDialogWindow(dialog)); break;
    case kIdOverwrite: gBlockDialog.overwrite = hostIsChecked(dialog, kIdOverwrite) ? 1 : 0; break;
    case kIdSelect: selectPrototype(dialog); break;
    case kIdAssign: assignOrClear(dialog, true); break;
    case kIdClear: assignOrClear(dialog, false); break;
    case kIdAuto: autoPrototypes(dialog); break;
    case kIdWrite: writeBlocks(dialog); break;
    default: break;
  }
  return 1;
}
