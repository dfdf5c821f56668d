// The settings dialog played through vekmar --dialogs: what it stores, how
// it reopens, and its notices shown once in the plug-in's life.
#include "dialogs/vekmar_run.h"

namespace {

class SettingsTest : public DialogScriptTest {};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(SettingsTest, ConfirmingUntouchedStillSetsRealCountAndCompType) {
  const RunOutcome r = play("click OK\n", {}, {"(vekset)"});
  EXPECT_TRUE(contains(r.out, "end VEKSET 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "(0 -1 3 4 30)")) << r.out;
  // Cancel changes nothing.
  const RunOutcome c = play("click Cancel\n", {}, {"(vekset 1 -1 2 8 100)", "(vekset)"});
  EXPECT_TRUE(contains(c.out, "end VEKSET 0\n\nCOMPTYPE: 1, QUANT: -1, DXFBUF: 2, REALLEN: 8, REALCOUNT: 100"))
      << c.out;
}

TEST_F(SettingsTest, WhatTheDialogStoresAndShows) {
  struct Case {
    const char* before;  // vekset arguments
    const char* script;
    const char* shown;  // controls that must be on (or enabled) as the dialog opens
    const char* after;  // the list vekset answers
  } cases[] = {
      {"0 -1 2 8 30", "click \"&128 Entities\"\nclick OK\n", "control 126 radio \"&64 Entities\" on", "(0 -1 1 8 30)"},
      {"0 -1 3 8 30", "click \"&4 byte float\"\nclick OK\n", "control 113 radio \"&8 byte float\" on", "(0 -1 3 4 30)"},
      {"0 3 3 4 30", "click OK\n", "control 101 list \"\"\n", "(0 3 3 4 30)"},
      {"0 -1 3 8 30", "click \"&Fixed point\"\nselect 101 #6\nclick \"All numbers\"\nclick OK\n",
       "control 120 group \"Fixed Point Quantization\" disabled", "(0 6 3 4 30)"},
      {"0 -1 3 8 30", "click \"&Fixed point\"\ndouble-click 101 #2\n", "control 118 radio \"All numbers\" disabled",
       "(0 2 3 4 30)"},
  };
  for (const Case& c : cases) {
    const RunOutcome r =
        play(std::string("show\n") + c.script, {}, {std::string("(vekset ") + c.before + ")", "(vekset)"});
    EXPECT_TRUE(contains(r.out, c.shown)) << c.script << r.out;
    EXPECT_TRUE(contains(r.out, c.after)) << c.script << r.out;
  }
}

TEST_F(SettingsTest, AllNumbersReopensWithTheQuantisationControlsOn) {
  const RunOutcome r = play("click \"&Fixed point\"\nselect 101 #3\nclick \"All numbers\"\nclick OK\nshow\nclick OK\n",
                            {}, {"(vekset)", "(vekset)"});
  const size_t second = r.out.find("end VEKSET 1");
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string reopened = r.out.substr(second);
  for (const char* on : {"control 112 radio \"&Fixed point\" on", "control 118 radio \"All numbers\" on",
                         "control 120 group \"Fixed Point Quantization\"\n", "  > \"1/8\\t(0.12500000)\""})
    EXPECT_TRUE(contains(reopened, on)) << on << "\n" << reopened;
  // vekset shows QUANT 3 and keeps the numbers quantised; only the dialog
  // sets "all numbers".
  EXPECT_TRUE(contains(r.out, "(0 3 3 4 30)")) << r.out;
}

TEST_F(SettingsTest, EachNoticeOncePerLifetime) {
  const std::string round = "click \"&Fixed point\"\nclick \"All numbers\"\nclick \"&8 byte float\"\nclick OK\n";
  const RunOutcome r = play(round + round + round, {}, {"(vekset)", "(vekset)", "vekset"});
  EXPECT_EQ(count(r.out, "end VEKSET 1"), 3u) << r.out;
  EXPECT_EQ(count(r.out,
                  "message \"Settings Notice\" \"New settings will affect only new libraries.\\nExisting "
                  "libraries will not change.\" (ok warning)"),
            1u)
      << r.out;
  EXPECT_EQ(count(r.out,
                  "message \"Fixed Point Notice\" \"Numbers will be rounded as determined in the\\nFixed "
                  "Point Quantization listbox.\" (ok warning)"),
            1u)
      << r.out;
  EXPECT_EQ(count(r.out,
                  "message \"All Numbers Fixed Point Warning\" \"Warning: fixed point rotation angles and "
                  "scale\\nfactors can cause significant changes.\" (ok warning)"),
            1u)
      << r.out;
}

TEST_F(SettingsTest, SettingsFromTheWriteBlocksDialog) {
  const RunOutcome r =
      play("click Settings...\nclick \"&64 Entities\"\nclick OK\nclick Exit\n", {"DOOR1"}, {"(vekout)", "(vekset)"});
  EXPECT_TRUE(contains(r.out, "dialog VEKWB \"Vekmar\"\ndialog VEKSET")) << r.out;
  EXPECT_TRUE(contains(r.out, "(0 -1 2 4 30)")) << r.out;
}

}  // namespace
