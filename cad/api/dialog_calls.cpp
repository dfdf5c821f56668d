// The user-interface calls of host/dialog.h: they act on the dialog engine
// (cad/dialogs/dialog.h) and its driver.
#include <algorithm>
#include <cstring>

#include "cad/api/guard.h"
#include "cad/dialogs/dialog.h"
#include "host/dialog.h"
#include "host/host.h"

using cad::Control;
using cad::Dialog;

namespace {

char* hostCopy(const std::string& s) {
  char* p = static_cast<char*>(acad_malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Runs f on the dialog's control; `onError` when either is missing.
template <class F>
int onControl(HostDialog* d, int id, int onError, F&& f) {
  return cad::guarded(onError, [&] {
    Dialog* dialog = Dialog::from(d);
    Control* c = dialog ? dialog->control(id) : nullptr;
    if (!c) return onError;
    return f(*dialog, *c);
  });
}

template <class F>
int onList(HostDialog* d, int id, F&& f) {
  return onControl(d, id, kListError, [&](Dialog& dialog, Control& c) {
    if (!c.isList()) return static_cast<int>(kListError);
    return f(dialog, c);
  });
}

bool inRange(const Control& c, int index) { return index >= 0 && index < static_cast<int>(c.items.size()); }

int fileDialog(HostFileDialog* r, bool save) {
  if (!r) return 0;
  r->file = nullptr;
  r->typedExtension = 0;
  return cad::guarded(0, [&] {
    cad::FileRequest q;
    q.save = save;
    q.title = r->title ? r->title : (save ? "Save As" : "Open");
    for (int i = 0; r->filters && i < r->filterCount; ++i) {
      const char* name = r->filters[2 * i];
      const char* patterns = r->filters[2 * i + 1];
      q.filters.emplace_back(name ? name : "", patterns && *patterns ? patterns : "*");
    }
    if (q.filters.empty()) q.filters.emplace_back("All files", "*");
    q.defaultExtension = r->defaultExtension && std::strcmp(r->defaultExtension, "*") != 0 ? r->defaultExtension : "";
    q.folder = r->initialFolder ? r->initialFolder : "";
    q.name = r->initialName ? r->initialName : "";
    q.flags = r->flags;
    auto answer = cad::dialogDriver().fileDialog(q);
    if (!answer || answer->path.empty()) return 0;
    r->file = hostCopy(answer->path);
    r->typedExtension = answer->typedExtension ? 1 : 0;
    return r->file ? 1 : 0;
  });
}

}  // namespace

extern "C" {

intptr_t hostDialogBox(const char* templateText, void* owner, HostDialogProc procedure, intptr_t param) {
  try {
    return cad::runDialog(templateText, owner, procedure, param);
  } catch (...) {
    return -1;
  }
}

int hostEndDialog(HostDialog* d, intptr_t result) {
  Dialog* dialog = Dialog::from(d);
  if (!dialog) return 0;
  dialog->end(result);
  return 1;
}

int hostPostCommand(HostDialog* d, int id) {
  return cad::guarded(0, [&] {
    Dialog* dialog = Dialog::from(d);
    if (!dialog) return 0;
    dialog->post(id);
    return 1;
  });
}

void* hostDialogWindow(HostDialog* d) { return d; }

int hostWindowRect(void* window, int rect[4]) {
  if (!rect) return 0;
  // The host's main window is the console: its cells in dialog units.
  int w = 320, h = 192;
  cad::guarded(0, [&] { return cad::dialogDriver().screenSize(w, h) ? 1 : 0; });
  if (window && window != adsw_acadMainWnd()) {
    Dialog* dialog = Dialog::from(static_cast<HostDialog*>(window));
    if (!dialog) return 0;
    rect[0] = dialog->left;
    rect[1] = dialog->top;
    rect[2] = dialog->left + dialog->width();
    rect[3] = dialog->top + dialog->height();
    return 1;
  }
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = w;
  rect[3] = h;
  return 1;
}

int hostMoveDialog(HostDialog* d, int left, int top) {
  Dialog* dialog = Dialog::from(d);
  if (!dialog) return 0;
  dialog->left = left;
  dialog->top = top;
  return 1;
}

int hostSetTitle(HostDialog* d, const char* title) {
  return cad::guarded(0, [&] {
    Dialog* dialog = Dialog::from(d);
    if (!dialog) return 0;
    dialog->setTitle(title ? title : "");
    return 1;
  });
}

int hostSetText(HostDialog* d, int id, const char* text) {
  return onControl(d, id, 0, [&](Dialog& dialog, Control& c) {
    std::string t = text ? text : "";
    if (c.limit > 0 && c.t.kind == cad::ControlKind::Edit && t.size() > c.limit) t.resize(c.limit);
    if (c.text != t) {
      c.text = std::move(t);
      dialog.changed(c);
    }
    return 1;
  });
}

char* hostGetText(HostDialog* d, int id) {
  char* out = nullptr;
  onControl(d, id, 0, [&](Dialog&, Control& c) {
    out = hostCopy(c.text);
    return 1;
  });
  return out;
}

int hostLimitText(HostDialog* d, int id, int limit) {
  return onControl(d, id, 0, [&](Dialog&, Control& c) {
    c.limit = limit > 0 ? static_cast<size_t>(limit) : 0;
    return 1;
  });
}

int hostEnable(HostDialog* d, int id, int enabled) {
  return onControl(d, id, 0, [&](Dialog& dialog, Control& c) {
    c.enabled = enabled != 0;
    // Focus never stays on a control that cannot take it.
    if (!c.enabled && dialog.focus >= 0 && &dialog.controls()[static_cast<size_t>(dialog.focus)] == &c)
      dialog.moveFocus(1);
    return 1;
  });
}

int hostSetFocus(HostDialog* d, int id) {
  return onControl(d, id, 0, [&](Dialog& dialog, Control& c) {
    if (!c.takesFocus()) return 0;
    dialog.focus = static_cast<int>(&c - dialog.controls().data());
    return 1;
  });
}

int hostSetCheck(HostDialog* d, int id, int checked) {
  return onControl(d, id, 0, [&](Dialog&, Control& c) {
    c.checked = checked != 0;
    return 1;
  });
}

int hostIsChecked(HostDialog* d, int id) {
  return onControl(d, id, 0, [&](Dialog&, Control& c) { return c.checked ? 1 : 0; });
}

int hostCheckRadio(HostDialog* d, int id) {
  return onControl(d, id, 0, [&](Dialog& dialog, Control& c) {
    auto& all = dialog.controls();
    size_t self = static_cast<size_t>(&c - all.data());
    size_t first = self;
    while (first > 0 && !all[first].t.groupStart && all[first - 1].t.kind == cad::ControlKind::Radio) --first;
    for (size_t i = first; i < all.size() && all[i].t.kind == cad::ControlKind::Radio; ++i) {
      if (i != first && all[i].t.groupStart) break;
      all[i].checked = false;
    }
    c.checked = true;
    return 1;
  });
}

int hostListReset(HostDialog* d, int id) {
  return onList(d, id, [](Dialog&, Control& c) {
    c.items.clear();
    c.selected.clear();
    c.current = c.anchor = -1;
    c.top = 0;
    return 0;
  });
}

int hostListAdd(HostDialog* d, int id, const char* text) {
  return onList(d, id, [&](Dialog&, Control& c) {
    if (!text) return static_cast<int>(kListError);
    std::string t = text;
    size_t at = c.items.size();
    // Lines mostly come in order: only a line that does not is searched for.
    if (c.t.sorted && !c.items.empty() && t < c.items.back()) {
      at = static_cast<size_t>(std::upper_bound(c.items.begin(), c.items.end(), t) - c.items.begin());
      if (c.current >= static_cast<int>(at)) ++c.current;
    }
    c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(t));
    c.selected.insert(c.selected.begin() + static_cast<std::ptrdiff_t>(at), 0);
    return static_cast<int>(at);
  });
}

int hostListReplace(HostDialog* d, int id, int index, const char* text) {
  return onList(d, id, [&](Dialog&, Control& c) {
    if (!text || !inRange(c, index)) return static_cast<int>(kListError);
    c.items[static_cast<size_t>(index)] = text;
    return index;
  });
}

int hostListCount(HostDialog* d, int id) {
  return onList(d, id, [](Dialog&, Control& c) { return static_cast<int>(c.items.size()); });
}

char* hostListText(HostDialog* d, int id, int index) {
  char* out = nullptr;
  onList(d, id, [&](Dialog&, Control& c) {
    if (!inRange(c, index)) return static_cast<int>(kListError);
    out = hostCopy(c.items[static_cast<size_t>(index)]);
    return 0;
  });
  return out;
}

int hostListSetTabStops(HostDialog* d, int id, int count, const int* stops) {
  return onList(d, id, [&](Dialog&, Control& c) {
    c.tabStops.assign(stops, stops + (stops && count > 0 ? count : 0));
    return 1;
  });
}

int hostListCurrent(HostDialog* d, int id) {
  return onList(d, id, [](Dialog&, Control& c) { return inRange(c, c.current) ? c.current : kListError; });
}

int hostListSetCurrent(HostDialog* d, int id, int index) {
  return onList(d, id, [&](Dialog&, Control& c) {
    if (!inRange(c, index)) return static_cast<int>(kListError);
    c.current = index;
    return index;
  });
}

int hostListSelect(HostDialog* d, int id, int index, int selected) {
  return onList(d, id, [&](Dialog&, Control& c) {
    if (!c.t.extended || !inRange(c, index)) return static_cast<int>(kListError);
    c.selected[static_cast<size_t>(index)] = selected ? 1 : 0;
    return 0;
  });
}

int hostListSelectedCount(HostDialog* d, int id) {
  return onList(d, id, [](Dialog&, Control& c) { return c.t.extended ? c.selectedCount() : kListError; });
}

int hostListSelectedItems(HostDialog* d, int id, int* items, int room) {
  return onList(d, id, [&](Dialog&, Control& c) {
    if (!c.t.extended || (!items && room > 0)) return static_cast<int>(kListError);
    int n = 0;
    for (size_t i = 0; i < c.selected.size() && n < room; ++i)
      if (c.selected[i]) items[n++] = static_cast<int>(i);
    return n;
  });
}

int hostMessageBox(void* /*owner*/, const char* text, const char* caption, unsigned flags) {
  return cad::guarded(kIdOk, [&] {
    cad::MessageBoxRequest r;
    r.text = text ? text : "";
    r.caption = caption ? caption : "Error";
    r.flags = flags;
    return cad::dialogDriver().messageBox(r);
  });
}

int hostOpenFileDialog(HostFileDialog* request) { return fileDialog(request, false); }

int hostSaveFileDialog(HostFileDialog* request) { return fileDialog(request, true); }

}  // extern "C"
