// Names of table entries and blocks that the drawing cannot hold, repaired.
#include <gtest/gtest.h>

#include <string>

#include "cad/drawing/drawing.h"

TEST(SymbolName, RepairedNamesAreValidAndKeepWhatTheyCan) {
  const std::string x254(254, 'x');
  struct Case {
    std::string name, repaired;
  };
  const Case cases[] = {
      {"W\xC3\xA4nde", "W\xC3\xA4nde"},  // already valid
      {"????? ESK", "_____ ESK"},
      {"a<b>c/d\\e\"f:g;h*i|j,k=l`m", "a_b_c_d_e_f_g_h_i_j_k_l_m"},
      {"tab\there", "tab_here"},
      {"", "_"},
      {std::string(300, 'y'), std::string(255, 'y')},
      // Cut before a character that does not fit whole.
      {x254 + "\xC3\xBC"
              "z",
       x254},
      {x254 + "\xE2\x82\xAC", x254},
      {x254 + "a\xC3\xBC", x254 + "a"},
  };
  for (const auto& c : cases) {
    const std::string r = cad::repairedSymbolName(c.name);
    EXPECT_EQ(r, c.repaired) << c.name;
    EXPECT_TRUE(cad::validSymbolName(r)) << c.name;
  }
}
