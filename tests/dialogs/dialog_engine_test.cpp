// The host's dialog engine in-process: templates, the control rules both
// drivers rely on, and the plug-in's own templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cad/dialogs/dialog.h"
#include "cad/dialogs/dialog_template.h"
#include "resources/dialog_templates.h"

namespace {

using cad::ControlKind;

TEST(DialogTemplate, BadTemplatesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no DIALOG line"},
      {"BUTTON 1 0 0 8 8 \"OK\"\n", "line 1: DIALOG line expected first"},
      {"DIALOG X 10 10 \"T\"\nKNOB 1 0 0 8 8 \"a\"\n", "line 2: unknown control kind KNOB"},
      {"DIALOG X 10 10 \"T\"\nBUTTON 1 0 0 8 8 \"a\" BLINK\n", "line 2: unknown style BLINK"},
      {"DIALOG X 10 10 \"T\"\nBUTTON 1 0 0 8 8 \"a\"\nBUTTON 1 0 8 8 8 \"b\"\n", "line 3: id 1 used twice"},
      {"DIALOG X 10 10 \"T\"\nBUTTON 1 0 0 8 x \"a\"\n", "line 2: bad number x"},
      {"DIALOG X 10 10 \"T\"\nBUTTON 1 0 0 8 \"a\"\n", "line 2: KIND ID X Y W H \"Text\" expected"},
      {"DIALOG X 10 10 \"T\n", "line 1: unclosed text"},
  };
  for (const Case& c : cases) {
    try {
      cad::parseDialogTemplate(c.text);
      ADD_FAILURE() << c.text;
    } catch (const cad::TemplateError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

TEST(DialogTemplate, MnemonicsAndEscapes) {
  struct Case {
    const char* text;
    const char* shown;
    char letter;
    size_t position;
  } cases[] = {
      {"&Open...", "Open...", 'O', 0},
      {"Au&to...", "Auto...", 'T', 2},
      {"E&xit", "Exit", 'X', 1},
      {"OK", "OK", 0, std::string::npos},
      {"Fish && &Chips", "Fish & Chips", 'C', 7},
  };
  for (const Case& c : cases) {
    const cad::Mnemonic m = cad::splitMnemonic(c.text);
    EXPECT_EQ(m.shown, c.shown);
    EXPECT_EQ(m.letter, c.letter) << c.text;
    EXPECT_EQ(m.position, c.position) << c.text;
  }
  const auto t = cad::parseDialogTemplate("DIALOG X 10 10 \"say \\\"hi\\\"\"\n# note\n\nSTATIC - 0 0 8 8 \"\"\n");
  EXPECT_EQ(t.title, "say \"hi\"");
  ASSERT_EQ(t.controls.size(), 1u);
  EXPECT_EQ(t.controls[0].id, -1);
}

// Every template of the plug-in parses, and ids the procedures use exist
// with the kind they expect.
TEST(PluginTemplates, ParseWithTheirControls) {
  struct Want {
    const char* dialog;
    int id;
    ControlKind kind;
    const char* text;
  } wants[] = {
      {"VEKINS", 101, ControlKind::ListBox, ""},
      {"VEKINS", 116, ControlKind::Button, "&Open..."},
      {"VEKINS", 1, ControlKind::DefaultButton, "OK"},
      {"VEKWB", 101, ControlKind::ListBox, ""},
      {"VEKWB", 114, ControlKind::Edit, ""},
      {"VEKWB", 111, ControlKind::CheckBox, "Overwrite Blocks"},
      {"VEKWB", 103, ControlKind::Button, "Au&to..."},
      {"VEKWB", 2, ControlKind::Button, "E&xit"},
      {"VEKSET", 112, ControlKind::Radio, "&Fixed point"},
      {"VEKSET", 118, ControlKind::Radio, "All numbers"},
      {"VEKSET", 101, ControlKind::ListBox, ""},
  };
  for (const Want& w : wants) {
    const char* text = dialogTemplate(w.dialog);
    ASSERT_NE(text, nullptr) << w.dialog;
    const cad::DialogTemplate t = cad::parseDialogTemplate(text);
    EXPECT_EQ(t.name, w.dialog);
    auto c = std::find_if(t.controls.begin(), t.controls.end(), [&](const auto& x) { return x.id == w.id; });
    ASSERT_NE(c, t.controls.end()) << w.dialog << " " << w.id;
    EXPECT_EQ(c->kind, w.kind) << w.dialog << " " << w.id;
    EXPECT_EQ(c->text, w.text);
  }
  const cad::DialogTemplate wb = cad::parseDialogTemplate(dialogTemplate("VEKWB"));
  for (const auto& c : wb.controls)
    if (c.id == 101) {
      EXPECT_TRUE(c.extended && c.tabStops && !c.sorted);
    }
}

intptr_t silent(HostDialog*, unsigned, intptr_t, intptr_t) { return 0; }

TEST(DialogEngine, ControlRules) {
  cad::Dialog d(cad::parseDialogTemplate("DIALOG X 100 100 \"T\"\n"
                                         "RADIO 10 0 0 8 8 \"a\" GROUP\nRADIO 11 0 8 8 8 \"b\"\n"
                                         "RADIO 12 0 16 8 8 \"c\" GROUP\nRADIO 13 0 24 8 8 \"d\"\n"
                                         "EDIT 20 0 32 8 8 \"\"\nBUTTON 21 0 40 8 8 \"&Go\" DISABLED\n"
                                         "LISTBOX 30 0 48 8 8 \"\" EXTENDED\n"),
                silent, 0, nullptr);
  cad::Control& a = *d.control(10);
  cad::Control& b = *d.control(11);
  cad::Control& c = *d.control(12);
  d.click(a);
  d.click(c);
  d.click(b);
  // A radio button clears only its own group.
  EXPECT_TRUE(!a.checked && b.checked && c.checked);

  cad::Control& edit = *d.control(20);
  edit.limit = 4;
  EXPECT_EQ(d.typeText(edit, "DOOR10"), "");
  EXPECT_EQ(edit.text, "DOOR");
  EXPECT_EQ(d.click(*d.control(21)), "it is disabled");
  EXPECT_EQ(d.controlByText("go"), d.control(21));

  cad::Control& list = *d.control(30);
  list.items = {"A", "B", "C", "D", "E"};
  list.selected.assign(5, 0);
  d.selectLine(list, 1);
  d.selectLine(list, 3, false, true);  // Shift: B..D
  d.selectLine(list, 4, true);         // Ctrl: and E
  d.selectLine(list, 2, true);         // Ctrl again: C off
  EXPECT_EQ(list.selected, (std::vector<char>{0, 1, 0, 1, 1}));
  EXPECT_EQ(d.selectLine(list, 9), "it has no such line");
}

}  // namespace
