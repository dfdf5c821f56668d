// Resbuf chains on the host heap and the typing of LISP values into them.
#include <gtest/gtest.h>

#include <string>

#include "cad/api/lisp_resbuf.h"
#include "cad/lisp/interpreter.h"
#include "cad/session.h"

namespace {

std::string describe(const resbuf* chain) {
  std::string s;
  for (const resbuf* p = chain; p; p = p->rbnext) {
    if (!s.empty()) s += ' ';
    switch (p->restype) {
      case RTSHORT: s += "S" + std::to_string(p->resval.rint); break;
      case RTLONG: s += "L" + std::to_string(p->resval.rlong); break;
      case RTREAL: s += "R" + std::to_string(p->resval.rreal); break;
      case RTSTR: s += std::string("\"") + p->resval.rstring + "\""; break;
      case RTPOINT: s += "P2"; break;
      case RT3DPOINT: s += "P3"; break;
      case RTLB: s += "("; break;
      case RTLE: s += ")"; break;
      case RTDOTE: s += "."; break;
      case RTNIL: s += "nil"; break;
      case RTT: s += "T"; break;
      default: s += "#" + std::to_string(p->restype); break;
    }
  }
  return s;
}

TEST(Resbuf, BuildListCopiesAndReleases) {
  const double pt[3] = {1, 2, 3};
  const int32_t name[2] = {7, 8};
  resbuf* list = acutBuildList(RTSTR, "abc", RTSHORT, 5, RTLONG, int32_t(70000), RTREAL, 2.5, RTPOINT, pt, RT3DPOINT,
                               pt, RTENAME, name, RTLB, RTT, RTLE, 8, "LAYER", 10, pt, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(describe(list), "\"abc\" S5 L70000 R2.500000 P2 P3 #5006 ( T ) #8 #10");
  const resbuf* p = list;
  for (int i = 0; i < 4; ++i) p = p->rbnext;
  EXPECT_EQ(p->resval.rpoint[2], 0.0) << "a 2D point has no z";
  EXPECT_EQ(p->rbnext->resval.rpoint[2], 3.0);
  cad::ResbufChain copy = cad::copyChain(list);
  acutRelRb(list);  // the copy owns its own strings
  EXPECT_EQ(describe(copy.get()), "\"abc\" S5 L70000 R2.500000 P2 P3 #5006 ( T ) #8 #10");
  EXPECT_EQ(acutRelRb(nullptr), RTNORM);
}

TEST(Resbuf, HeapCalls) {
  char* s = acad__strdup("text");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "text");
  acad_free(s);
  EXPECT_EQ(acad__strdup(nullptr), nullptr);
  resbuf* rb = acutNewRb(RTSTR);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->rbnext, nullptr);
  EXPECT_EQ(rb->resval.rstring, nullptr);
  acutRelRb(rb);
}

// Arguments typed as the host types them, and back to the same value.
TEST(LispResbuf, ArgumentTypingRoundTrip) {
  cad::lisp::Interpreter lisp;
  struct Case {
    const char* value;  // LISP text of one value
    const char* typed;  // the chain
    const char* back;   // printed after the way back
  } cases[] = {
      {"5", "S5", "5"},
      {"-32768", "S-32768", "-32768"},
      {"32768", "L32768", "32768"},
      {"-40000", "L-40000", "-40000"},
      {"2.5", "R2.500000", "2.5"},
      {"\"a\"", "\"a\"", "\"a\""},
      {"nil", "nil", "nil"},
      {"T", "T", "T"},
      {"'(1 2)", "P2", "(1.0 2.0)"},
      {"'(1.5 2 3)", "P3", "(1.5 2.0 3.0)"},
      {"'(1 2 3 4)", "( S1 S2 S3 S4 )", "(1 2 3 4)"},
      {"'(1 \"a\")", "( S1 \"a\" )", "(1 \"a\")"},
      {"'(1 . \"a\")", "( S1 \"a\" .", "(1 . \"a\")"},
      {"'(1 2 . 3)", "( S1 S2 S3 .", "(1 2 . 3)"},
      {"'(\"x\" (1 2) (3 4 5 6))", "( \"x\" P2 ( S3 S4 S5 S6 ) )", "(\"x\" (1.0 2.0) (3 4 5 6))"},
      {"'(nil)", "( nil )", "(nil)"},
  };
  for (const Case& c : cases) {
    const auto r = lisp.evalText(c.value);
    ASSERT_TRUE(r.ok) << c.value << ": " << r.error;
    cad::ResbufChain chain = cad::valueToResbuf(r.value);
    EXPECT_EQ(describe(chain.get()), c.typed) << c.value;
    EXPECT_EQ(cad::lisp::Interpreter::printValue(cad::resbufToValue(chain.get())), c.back) << c.value;
  }
  // A dotted pair inside a list ends where its RTDOTE is.
  resbuf* pairs = acutBuildList(RTLB, RTLB, RTSHORT, 1, RTSTR, "a", RTDOTE, RTSTR, "b", RTLE, 0);
  EXPECT_EQ(cad::lisp::Interpreter::printValue(cad::resbufToValue(pairs)), "((1 . \"a\") \"b\")");
  acutRelRb(pairs);
}

TEST(LispResbuf, EntityListsBecomeGroupPairs) {
  const double pt[3] = {1, 2, 0};
  const int32_t name[2] = {1, 2};
  resbuf* list = acutBuildList(RTLB, -1, name, RTDXF0, "LINE", 8, "0", 10, pt, 62, 3, 40, 0.5, RTLE, 0);
  const std::string printed = cad::lisp::Interpreter::printValue(cad::resbufToValue(list));
  acutRelRb(list);
  EXPECT_NE(printed.find("(0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 0.0) (62 . 3) (40 . 0.5))"), std::string::npos)
      << printed;
}

TEST(LispResbuf, FunctionsCannotBeArguments) {
  cad::lisp::Interpreter lisp;
  const auto r = lisp.evalText("car");
  ASSERT_TRUE(r.ok);
  EXPECT_THROW(cad::argumentsToResbuf({r.value}), cad::ValueConversionError);
}

}  // namespace
