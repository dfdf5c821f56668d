// The LISP functions over the drawing, as a console user types them.
#include <gtest/gtest.h>

#include <string>

#include "cad/api/entity_lisp.h"
#include "cad/drawing/current.h"
#include "cad/lisp/interpreter.h"

namespace {

class EntityLisp : public ::testing::Test {
 protected:
  void SetUp() override {
    cad::setCurrentDrawing(std::make_unique<cad::Drawing>());
    cad::installEntityFunctions(lisp);
  }
  std::string eval(const std::string& text) {
    auto r = lisp.evalText(text);
    if (!r.ok) return r.errorLine();
    return cad::lisp::Interpreter::printValue(r.value);
  }
  cad::lisp::Interpreter lisp;
};

TEST_F(EntityLisp, EntmakeEntgetAndFriends) {
  EXPECT_EQ(eval("(car (entmake '((0 . \"LINE\") (8 . \"WALLS\") (10 1.0 2.0 0.0) (11 3 4)"
                 " (-3 (\"ACAD\" (1000 . \"x\") (1070 . 3))))))"),
            "(0 . \"LINE\")");
  std::string e = eval("(entget (entlast))");
  EXPECT_EQ(e.find("((-1 . <Entity name: "), 0u) << e;
  EXPECT_NE(e.find("(0 . \"LINE\") (330 . <Entity name: "), std::string::npos) << e;
  EXPECT_NE(e.find("(100 . \"AcDbEntity\") (8 . \"WALLS\") (100 . \"AcDbLine\") (10 1.0 2.0 0.0) (11 3.0 4.0 0.0)"),
            std::string::npos)
      << e;
  EXPECT_EQ(e.find("-3"), std::string::npos);
  EXPECT_EQ(eval("(cdr (assoc -3 (entget (entlast) '(\"*\"))))"), "((\"ACAD\" (1000 . \"x\") (1070 . 3)))");
  EXPECT_EQ(eval("(entmake '((0 . \"LINE\") (10 0 0 0)))"), "nil");
  EXPECT_EQ(eval("(cdr (assoc 62 (tblsearch \"LAYER\" \"walls\")))"), "7");
  EXPECT_EQ(eval("(tblsearch \"LAYER\" \"0\")"),
            "((0 . \"LAYER\") (2 . \"0\") (70 . 0) (62 . 7) (6 . \"Continuous\"))");
  EXPECT_EQ(eval("(sslength (ssget \"X\" '((67 . 0))))"), "1");
  EXPECT_EQ(eval("(ssget \"X\" '((0 . \"CIRCLE\")))"), "nil");
  EXPECT_EQ(eval("(equal (ssname (ssget \"_X\") 0) (entlast))"), "T");
  EXPECT_EQ(eval("(setq e (entget (entlast))) (entmod (subst '(8 . \"0\") (assoc 8 e) e)) "
                 "(cdr (assoc 8 (entget (entlast))))"),
            "\"0\"");
  EXPECT_EQ(eval("(equal (handent (cdr (assoc 5 (entget (entlast))))) (entlast))"), "T");
  EXPECT_EQ(eval("(entdel (entlast)) (entlast)"), "nil");
  EXPECT_EQ(eval("(trans '(1 2 3) 0 1)"), "(1.0 2.0 3.0)");
  EXPECT_EQ(eval("(regapp \"VEKMAR\")"), "\"VEKMAR\"");
  EXPECT_EQ(eval("(regapp \"VEKMAR\")"), "nil");
  EXPECT_EQ(eval("(entget 5)").rfind("; error: bad argument type", 0), 0u);
}

TEST_F(EntityLisp, AnonymousBlockNameFromEndblk) {
  eval("(entmake '((0 . \"BLOCK\") (2 . \"*U\") (70 . 1) (10 0 0 0)))");
  eval("(entmake '((0 . \"CIRCLE\") (10 0 0 0) (40 . 1.0)))");
  std::string name = eval("(entmake '((0 . \"ENDBLK\")))");
  EXPECT_EQ(name.substr(0, 3), "\"*U");
  EXPECT_EQ(eval("(cdr (assoc 2 (tblsearch \"BLOCK\" " + name + ")))"), name);
  EXPECT_EQ(eval("(cdr (assoc 0 (entget (cdr (assoc -2 (tblsearch \"BLOCK\" " + name + "))))))"), "\"CIRCLE\"");
}

}  // namespace
