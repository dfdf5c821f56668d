// A dialog template as the plug-in gives it: a text of one line per control.
//
//   DIALOG   NAME  W H "Title"
//   KIND     ID  X Y W H "Text" STYLE...
//
// KIND is STATIC, GROUPBOX, BUTTON, DEFBUTTON, CHECKBOX, RADIO, EDIT or
// LISTBOX; ID is a number or "-" for none; sizes are dialog units (a
// character cell is 4 wide and 8 high). STYLEs: DISABLED, CHECKED, GROUP (a
// radio button that starts a new group), SORT, TABSTOPS, NOTIFY, EXTENDED.
// Lines starting with "#" and blank lines are comments.
#ifndef VEKMAR_CAD_DIALOGS_DIALOG_TEMPLATE_H
#define VEKMAR_CAD_DIALOGS_DIALOG_TEMPLATE_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cad {

enum class ControlKind { Static, GroupBox, Button, DefaultButton, CheckBox, Radio, Edit, ListBox };

struct ControlTemplate {
  ControlKind kind = ControlKind::Static;
  int id = -1;  // -1: none
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;
  bool disabled = false;
  bool checked = false;
  bool groupStart = false;
  bool sorted = false;
  bool tabStops = false;
  bool notify = false;
  bool extended = false;
};

struct DialogTemplate {
  std::string name;
  std::string title;
  int w = 0, h = 0;
  std::vector<ControlTemplate> controls;
};

struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws TemplateError naming the line at fault.
DialogTemplate parseDialogTemplate(std::string_view text);

// The text without its "&" marks ("&&" stands for "&"), and the mnemonic
// letter (upper case, 0 when none) with its position in the shown text.
struct Mnemonic {
  std::string shown;
  char letter = 0;
  size_t position = std::string::npos;
};
Mnemonic splitMnemonic(std::string_view text);

}  // namespace cad

#endif
