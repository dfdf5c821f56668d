#include <gtest/gtest.h>

#include "host/host.h"

TEST(WcMatch, TheHostsWildcardSyntax) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"ABC", "ABC", true},
      {"ABC", "abc", false},
      {"", "", true},
      {"", "*", true},
      {"ABC", "A*", true},
      {"ABC", "*C", true},
      {"ABC", "*B*", true},
      {"ABC", "*D*", false},
      {"A1", "A#", true},
      {"AB", "A#", false},
      {"A1", "@#", true},
      {"11", "@#", false},
      {"A-B", "A.B", true},
      {"AXB", "A.B", false},
      {"A B", "A.B", true},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"ABC", "~ABC", false},
      {"ABD", "~ABC", true},
      {"ABC", "~*", false},
      {"B", "[ABC]", true},
      {"D", "[ABC]", false},
      {"D", "[~ABC]", true},
      {"B", "[~ABC]", false},
      {"M", "[A-Z]", true},
      {"m", "[A-Z]", false},
      {"X9", "[A-Z][0-9]", true},
      {"A*B", "A`*B", true},
      {"AXB", "A`*B", false},
      {"A,B", "A`,B", true},
      {"#1", "`#1", true},
      {"DOOR", "WALL,DOOR", true},
      {"WINDOW", "WALL,DOOR", false},
      {"DOOR", "W*,~D*", false},
      {"ROOF", "W*,~D*", true},
      {"A]", "A]", true},
      {"]", "[]]", true},
      {"-", "[a-]", true},
      {"[", "[", true},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", "*A*A*A*A*A*A*A*A*C", false},
      {"_VEKMAR1", "_VEKMAR*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(acutWcMatch(c.text, c.pattern) == RTNORM, c.match) << '"' << c.text << "\" ~ \"" << c.pattern << '"';
  EXPECT_NE(acutWcMatch(nullptr, "*"), RTNORM);
}
