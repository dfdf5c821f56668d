// INSERT, XREF, ERASE, SAVEAS, QSAVE, WBLOCK: words sent and the blocks,
// entities and files afterwards.
#include "commands_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "cad/api/entity_resbuf.h"

namespace cmdtest {
namespace {

using Calls = std::vector<std::vector<W>>;

// Every test sends words through acedCommand or send and then looks at the drawing, at the
// captured output or at files in the temporary folder. run plays the calls of a table case, while
// groups, point and real read values out of one object.
class BlockCommands : public CommandsTest {
 protected:
  // Goes on after a call that fails, so the result holds one code per call and a case that spreads
  // a command over several calls can state the code of each.
  std::vector<int> run(const Calls& calls) {
    std::vector<int> rc;
    for (const auto& c : calls) rc.push_back(send(c));
    return rc;
  }
  // The id must name an object the drawing holds, since the pointer is used unchecked. The
  // reference points into that object and is no copy.
  const cad::GroupList& groups(cad::ObjectId id) { return d().object(id)->groups; }
  // The group must be present and hold a point; test the entity's type or count first where that
  // is in doubt.
  cad::Point3 point(cad::ObjectId id, int code) { return cad::findGroup(groups(id), code)->pt()->xyz; }
  double real(cad::ObjectId id, int code) { return cad::findGroup(groups(id), code)->number(); }
  // A block A with a circle and one attribute definition (tag T, default D).
  void blockWithAttribute(const char* prompt = "Tag value") {
    using cad::Group;
    // The records build the block in order: BLOCK opens it, the entities made next go into it and
    // ENDBLK closes it. The base point at the origin lets block coordinates be added to an
    // insertion point as they are.
    ASSERT_EQ(
        d().make({Group::text(0, "BLOCK"), Group::text(2, "A"), Group::shortInt(70, 2), Group::point(10, 0, 0, 0)}),
        cad::MakeResult::Made);
    ASSERT_EQ(d().make({Group::text(0, "CIRCLE"), Group::point(10, 0, 0, 0), Group::real(40, 1)}),
              cad::MakeResult::Made);
    // The attribute sits one unit off the base point, so the scale of an insert shows in where it
    // lands. Group 70 is 0, so it is neither constant nor preset and its value is asked for.
    ASSERT_EQ(d().make({Group::text(0, "ATTDEF"), Group::point(10, 1, 0, 0), Group::real(40, 0.2), Group::text(1, "D"),
                        Group::text(2, "T"), Group::text(3, prompt), Group::shortInt(70, 0)}),
              cad::MakeResult::Made);
    // Closing the block answers BlockDone where the records before it answered Made.
    ASSERT_EQ(d().make({Group::text(0, "ENDBLK")}), cad::MakeResult::BlockDone);
  }
};

// The definition is read as soon as the name word is taken, before the insertion point is asked
// for, so a cancel at that prompt leaves the block but no insert.
TEST_F(BlockCommands, InsertOfAFileCancelledAtThePointKeepsTheDefinition) {
  drawingFile("$EKMAR.DWG");
  // The last 0 ends the argument list. The words run out at the insertion point, which is no
  // error: the call returns RTNORM and the command stays active.
  ASSERT_EQ(acedCommand(RTSTR, "_.INSERT", RTSTR, "PLAN=$EKMAR.DWG", 0), RTNORM);
  EXPECT_EQ(shortVar("CMDACTIVE"), 1);
  EXPECT_EQ(acedCommand(RTNONE), RTCAN);
  EXPECT_EQ(shortVar("CMDACTIVE"), 0);
  const int b = d().findBlock("PLAN");
  ASSERT_GE(b, 0);
  ASSERT_EQ(d().block(b).entities.size(), 1u);
  EXPECT_EQ(d().object(d().block(b).entities[0])->type, "LINE");
  EXPECT_EQ(point(d().block(b).begin, 10), (cad::Point3{1, 1, 0})) << "the file's base point";
  ASSERT_NE(entry("LAYER", "L1"), nullptr) << "the layers the entities need come along";
  // 5 is the colour drawingFile gives L1, so the layer came across with its own values.
  EXPECT_EQ(cad::groupInt(*entry("LAYER", "L1"), 62), 5);
  EXPECT_TRUE(entities("INSERT").empty());

  // Redefined from a file again, then inserted in full.
  EXPECT_EQ(send({S("_.INSERT"), S("PLAN=$EKMAR"), S("2,3,0"), S("2"), kEnter, R(90)}), RTNORM);
  // The file was named without its extension this time, and $EKMAR.DWG was still found.
  EXPECT_FALSE(active());
  ASSERT_EQ(entities("INSERT").size(), 1u);
  const cad::ObjectId ins = entities("INSERT")[0];
  EXPECT_EQ(cad::groupText(groups(ins), 2), "PLAN");
  EXPECT_EQ(point(ins, 10), (cad::Point3{2, 3, 0}));
  EXPECT_DOUBLE_EQ(real(ins, 41), 2);
  // The Y scale was answered with an empty word, which takes over the X scale of 2.
  EXPECT_DOUBLE_EQ(real(ins, 42), 2);
  EXPECT_DOUBLE_EQ(real(ins, 50), 90);
  EXPECT_EQ(d().block(d().findBlock("PLAN")).entities.size(), 1u) << "redefined, not added to";
}

TEST_F(BlockCommands, InsertWordsAndRefusals) {
  drawingFile("part.dxf");
  // The length is given because the text holds zero bytes: 6 characters and 4 zeros make 10. Built
  // from the pointer alone, the string would end after AC1015.
  write("binary.dwg", std::string("AC1015\0\0\0\0", 10));
  struct Case {
    const char* what;
    Calls calls;
    std::vector<int> rc;
    int inserts, lines;  // in model space afterwards
    // Expected groups 41 and 42 of the insert. They are compared only when the case leaves an
    // insert, so the other cases put 0 here.
    double sx, sy;
  };
  // A corner answers both scales at once: 4,6 seen from 0,0 gives 4 and 6, and the next word is
  // already the rotation. A starred name places the file's entities themselves and takes a single
  // scale word before the rotation. In the case over several calls the Enter after 3 makes the Y
  // scale 3 too.
  const std::vector<Case> cases = {
      {"file found by its bare name",
       {{S("_.INSERT"), S("part"), P(0, 0, 0), S("1"), S("1"), S("0")}},
       {RTNORM},
       1,
       0,
       1,
       1},
      {"corner gives both scales", {{S("INSERT"), S("part"), S("0,0"), S("4,6"), S("0")}}, {RTNORM}, 1, 0, 4, 6},
      {"exploded", {{S("_.INSERT"), S("*part.dxf"), S("0,0,0"), S("1"), S("0")}}, {RTNORM}, 0, 1, 0, 0},
      {"over several calls",
       {{S("_.INSERT"), S("part")}, {P(5, 5, 0)}, {R(3)}, {kEnter}, {kEnter}},
       {RTNORM, RTNORM, RTNORM, RTNORM, RTNORM},
       1,
       0,
       3,
       3},
      {"refused scale", {{S("_.INSERT"), S("part"), S("0,0"), S("big")}}, {RTERROR}, 0, 0, 0, 0},
      {"refused point", {{S("_.INSERT"), S("part"), S("here")}}, {RTERROR}, 0, 0, 0, 0},
      {"missing file", {{S("_.INSERT"), S("nothere")}}, {RTERROR}, 0, 0, 0, 0},
      {"binary drawing refused", {{S("_.INSERT"), S("B=binary.dwg")}}, {RTERROR}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new drawing for each case keeps inserts, lines and the block "part" of one case out of the
    // counts of the next. The files in the folder stay.
    session_.newDrawing(".");
    // After the loop only the output of the last case is left, and the check there depends on it:
    // the binary drawing case must stay last.
    out.clear();
    EXPECT_EQ(run(c.calls), c.rc);
    EXPECT_FALSE(active());
    // This has to be an ASSERT, because the checks below index the first insert.
    ASSERT_EQ(entities("INSERT").size(), static_cast<size_t>(c.inserts));
    EXPECT_EQ(entities("LINE").size(), static_cast<size_t>(c.lines));
    if (c.inserts) {
      EXPECT_DOUBLE_EQ(real(entities("INSERT")[0], 41), c.sx);
      EXPECT_DOUBLE_EQ(real(entities("INSERT")[0], 42), c.sy);
    }
    if (c.lines) {
      // Placed with the file's base point (1,1) at the origin.
      EXPECT_EQ(point(entities("LINE")[0], 10), (cad::Point3{0, 0, 0}));
      EXPECT_EQ(d().findBlock("part"), -1) << "an exploded file leaves no block";
    }
  }
  EXPECT_NE(out.find("binary DWG"), std::string::npos) << out;
}

TEST_F(BlockCommands, LineFeedIsEnterAndBackslashPausesForTheUser) {
  drawingFile("part.dxf");
  std::vector<std::string> prompts;
  // Gives the same answer to whatever is asked and records the prompt, so the test can tell which
  // prompts reached the user.
  session_.setInput([&](const std::string& p) -> std::optional<std::string> {
    prompts.push_back(p);
    return std::string("4,5,0");
  });
  // The backslash stands in for the insertion point; the three line feeds answer X scale, Y scale
  // and rotation.
  EXPECT_EQ(acedCommand(RTSTR, "_.INSERT", RTSTR, "part", RTSTR, "\\", RTSTR, "\n", RTSTR, "\n", RTSTR, "\n", 0),
            RTNORM);
  EXPECT_FALSE(active());
  // Exactly one prompt was passed on, so the line feeds were taken as answers and did not pause.
  EXPECT_EQ(prompts, std::vector<std::string>{"Specify insertion point: "});
  ASSERT_EQ(entities("INSERT").size(), 1u);
  EXPECT_EQ(point(entities("INSERT")[0], 10), (cad::Point3{4, 5, 0}));
  EXPECT_DOUBLE_EQ(real(entities("INSERT")[0], 41), 1);
}

TEST_F(BlockCommands, AnAttributeWithoutAPromptIsAskedForByItsTag) {
  for (const char* prompt : {"Tag value", ""}) {
    // Block A is made again with another prompt, so each round needs a drawing without it.
    session_.newDrawing(".");
    blockWithAttribute(prompt);
    std::vector<std::string> prompts;
    session_.setInput([&](const std::string& p) -> std::optional<std::string> {
      prompts.push_back(p);
      return std::string("V");
    });
    // The two empty words and the 0 settle scale and rotation, which leaves the backslash for the
    // attribute.
    EXPECT_EQ(
        acedCommand(RTSTR, "_.INSERT", RTSTR, "A", RTSTR, "0,0,0", RTSTR, "", RTSTR, "", RTSTR, "0", RTSTR, "\\", 0),
        RTNORM);
    EXPECT_FALSE(active());
    // An empty prompt text starts with the zero character, so the tag T is expected in its place.
    // Both forms show the default D.
    EXPECT_EQ(prompts, std::vector<std::string>{*prompt ? "Tag value <D>: " : "T <D>: "});
  }
}

TEST_F(BlockCommands, InsertAsksForAttributesWhenAttreqIsOn) {
  blockWithAttribute();
  // The words end after the rotation, with only the attribute value still open.
  EXPECT_EQ(acedCommand(RTSTR, "_.INSERT", RTSTR, "A", RTSTR, "0,0,0", RTSTR, "", RTSTR, "", RTSTR, "0", 0), RTNORM);
  EXPECT_TRUE(active()) << "waiting for the attribute";
  EXPECT_EQ(acedCommand(RTSTR, "VALUE", 0), RTNORM);
  EXPECT_FALSE(active());
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.rint = 0;
  ASSERT_EQ(acedSetVar("ATTREQ", &rb), RTNORM);
  EXPECT_EQ(acedCommand(RTSTR, "_.INSERT", RTSTR, "A", RTSTR, "5,0,0", RTREAL, 2.0, RTSTR, "", RTSTR, "0", 0), RTNORM);
  EXPECT_FALSE(active()) << "ATTREQ off: defaults, no prompt";
  std::vector<std::string> values;
  std::vector<cad::Point3> at;
  // Walks the block's own list, since entities() passes over sub-entities. The list is in the
  // order of creation, so the first insert's attribute comes first.
  for (cad::ObjectId id : d().block(d().modelSpace()).entities) {
    const cad::DrawingObject* o = d().object(id);
    if (o->type != "ATTRIB") continue;
    values.push_back(cad::groupText(o->groups, 1));
    at.push_back(cad::findGroup(o->groups, 10)->pt()->xyz);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"VALUE", "D"}));
  // The definition lies at x = 1, so with scale 2 and insertion at x = 5 it lands at 5 + 1 * 2 =
  // 7.
  EXPECT_EQ(at[1], (cad::Point3{7, 0, 0})) << "placed with the insert's scale";
}

TEST_F(BlockCommands, XrefAttachThenEraseLastLeavesTheDefinition) {
  drawingFile("ref.dwg");
  // The words stop after the insertion point, so the scale and rotation prompts are left for the
  // loop below.
  ASSERT_EQ(acedCommand(RTSTR, "_.XREF", RTSTR, "_ATTACH", RTSTR, "REF1=ref.dwg", RTSTR, "0,0,0", 0), RTNORM);
  // The prompt answerer's line feeds.
  int guard = 0;
  while (shortVar("CMDACTIVE") && guard++ < 10) ASSERT_EQ(acedCommand(RTSTR, "\n", 0), RTNORM);
  // The loop counts a line feed only while the command is active, so guard is the number of
  // prompts answered. The limit of 10 ends the loop if the command never finishes.
  EXPECT_EQ(guard, 3) << "scale X, scale Y and rotation";
  ASSERT_EQ(entities("INSERT").size(), 1u);
  // The empty word closes the selection; without it ERASE would go on asking for objects.
  EXPECT_EQ(acedCommand(RTSTR, "_.ERASE", RTSTR, "_LAST", RTSTR, "", 0), RTNORM);
  EXPECT_TRUE(entities("INSERT").empty());
  const int b = d().findBlock("REF1");
  ASSERT_GE(b, 0);
  const cad::GroupList& h = groups(d().block(b).begin);
  // Bit 4 of group 70 marks an external reference. It is masked out because other flags may be set
  // beside it.
  EXPECT_EQ(cad::groupInt(h, 70) & 4, 4);
  EXPECT_EQ(cad::groupText(h, 1), "ref.dwg");

  EXPECT_EQ(send({S("_.XREF"), S("_A"), S("R2=missing.dwg")}), RTERROR);
  // A file that cannot be found must not leave an empty definition behind.
  EXPECT_EQ(d().findBlock("R2"), -1);
}

// INSERT and XREF ask the same scale and rotation prompts; which of them
// come depends on the answers (a corner gives both scales, so no Y prompt).
TEST_F(BlockCommands, InsertAndXrefScalePrompts) {
  drawingFile("part.dxf");
  drawingFile("ref.dwg");
  // These texts are expected results and also the search keys for the scan of the output below, so
  // they must match the shown prompts to the last space.
  const std::string kX = "Enter X scale factor, specify opposite corner, or [Corner/XYZ] <1>: ",
                    kCorner = "Specify opposite corner: ", kY = "Enter Y scale factor <use X scale factor>: ",
                    kRotation = "Specify rotation angle <0>: ";
  // Both lists stop after the insertion point, so the answers of a case begin at the X scale
  // prompt. The point is 1,1 and not the origin, so that a corner must be measured from it.
  const std::vector<W> insert = {S("_.INSERT"), S("part"), S("1,1")},
                       xref = {S("_.XREF"), S("_ATTACH"), S("REF=ref.dwg"), S("1,1")};
  struct Case {
    const char* what;
    std::vector<W> command, answers;
    std::vector<std::string> prompts;
    double sx, sy, rotation;
  };
  // A corner counts from the insertion point 1,1: 5,7 gives the scales 4 and 6, 3,2 gives 2 and 1,
  // and 3,4 gives 2 and 3. An Enter at the Y prompt repeats X, as in 2 and 2.
  const std::vector<Case> cases = {
      {"insert, defaults", insert, {kEnter, kEnter, kEnter}, {kX, kY, kRotation}, 1, 1, 0},
      {"insert, X then Y", insert, {S("2"), R(3), S("30")}, {kX, kY, kRotation}, 2, 3, 30},
      {"insert, Y from X", insert, {R(2), kEnter, R(45)}, {kX, kY, kRotation}, 2, 2, 45},
      {"insert, typed corner", insert, {S("5,7"), kEnter}, {kX, kRotation}, 4, 6, 0},
      {"insert, Corner keyword", insert, {S("C"), P(3, 2, 0), kEnter}, {kX, kCorner, kRotation}, 2, 1, 0},
      {"xref, defaults", xref, {kEnter, kEnter, kEnter}, {kX, kY, kRotation}, 1, 1, 0},
      {"xref, X then Y", xref, {S("2"), S("0.5"), R(90)}, {kX, kY, kRotation}, 2, 0.5, 90},
      {"xref, corner as its prompt offers", xref, {S("C"), S("3,4"), kEnter}, {kX, kCorner, kRotation}, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session_.newDrawing(".");
    std::vector<W> words = c.command;
    words.insert(words.end(), c.answers.begin(), c.answers.end());
    // The prompts are read back from this text, so those of the case before must be gone.
    out.clear();
    ASSERT_EQ(send(words), RTNORM) << out;
    EXPECT_FALSE(active());
    // The prompts in the order they were shown.
    std::vector<std::string> prompts;
    // Each round takes whichever prompt appears earliest from `at` on. A prompt that is not found
    // gives npos, which is never below `first`, so `next` stays null once none is left and the
    // loop ends.
    for (size_t at = 0;;) {
      const std::string* next = nullptr;
      size_t first = std::string::npos;
      for (const std::string* p : {&kX, &kCorner, &kY, &kRotation})
        if (const size_t f = out.find(*p, at); f < first) first = f, next = p;
      if (!next) break;
      prompts.push_back(*next);
      // Moves past the whole prompt, or the same one would be found again without end.
      at = first + next->size();
    }
    EXPECT_EQ(prompts, c.prompts) << out;
    ASSERT_EQ(entities("INSERT").size(), 1u);
    const cad::ObjectId ins = entities("INSERT")[0];
    EXPECT_DOUBLE_EQ(real(ins, 41), c.sx);
    EXPECT_DOUBLE_EQ(real(ins, 42), c.sy);
    // The Z scale follows X even where Y differs: for 2 then 3 it is 2.
    EXPECT_DOUBLE_EQ(real(ins, 43), c.sx);
    EXPECT_DOUBLE_EQ(real(ins, 50), c.rotation);
  }
  session_.newDrawing(".");
  out.clear();
  // A scale of 0 is refused with a message, and the command ends without placing anything.
  EXPECT_EQ(send({S("_.XREF"), S("_ATTACH"), S("REF=ref.dwg"), S("1,1"), S("0")}), RTERROR);
  EXPECT_NE(out.find("Requires numeric value"), std::string::npos) << out;
  EXPECT_TRUE(entities("INSERT").empty());
}

TEST_F(BlockCommands, EraseSelections) {
  using cad::Group;
  // Hands back the id of the line just made, so a test can name it later.
  auto line = [&](double y) {
    d().make({Group::text(0, "LINE"), Group::point(10, 0, y, 0), Group::point(11, 1, y, 0)});
    return d().lastEntity();
  };
  // The order of creation matters: the third line, made last, is the one _LAST must pick.
  const cad::ObjectId first = line(0), second = line(1);
  line(2);
  ads_name n;
  cad::objectName(d(), first, n);
  struct Case {
    const char* what;
    Calls calls;
    std::vector<int> rc;
    size_t left;
  };
  // All cases work on the same three lines, so their order counts. The cancel leaves 3, _LAST
  // removes the third line, the name removes the first, the refused word removes none and _ALL
  // takes the second.
  const std::vector<Case> cases = {
      {"cancelled", {{S("_.ERASE"), S("_L")}, {kNone}}, {RTNORM, RTCAN}, 3},
      {"last", {{S("_.ERASE"), S("_LAST"), kEnter}}, {RTNORM}, 2},
      {"by name, over two calls", {{S("_.ERASE"), E(n)}, {kEnter}}, {RTNORM, RTNORM}, 1},
      {"refused selection", {{S("_.ERASE"), S("_WINDOW")}}, {RTERROR}, 1},
      {"all", {{S("_.ERASE"), S("_ALL"), kEnter}}, {RTNORM}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.calls), c.rc);
    EXPECT_FALSE(active());
    EXPECT_EQ(entities("LINE").size(), c.left);
  }
  // The second line was never named, so only _ALL can have erased it.
  EXPECT_FALSE(d().isLive(second));
}

TEST_F(BlockCommands, SaveasQsaveAndWblockWriteDxf) {
  using cad::Group;
  drawingFile("part.dxf");
  // No entity lies on this layer, which makes it the one WBLOCK has to leave out.
  d().setTableEntry("LAYER", {Group::text(0, "LAYER"), Group::text(2, "UNUSED"), Group::shortInt(70, 0),
                              Group::shortInt(62, 1), Group::text(6, "Continuous")});
  ASSERT_EQ(send({S("_.INSERT"), S("USED=part"), S("0,0"), kEnter, kEnter, kEnter}), RTNORM);
  // The insert is cancelled at its point by the next line, so SPARE is defined but nothing refers
  // to it, unlike USED.
  ASSERT_EQ(send({S("_.INSERT"), S("SPARE=part")}), RTNORM);
  send({kNone});
  ASSERT_GE(d().findBlock("SPARE"), 0);

  EXPECT_EQ(acedCommand(RTSTR, "_.SAVEAS", RTSTR, "$ekmar", 0), RTNORM);  // .dxf added
  EXPECT_FALSE(active());
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // file begins.
  EXPECT_EQ(read("$ekmar.dxf").rfind("  0\nSECTION", 0), 0u) << "DXF, named so";
  EXPECT_EQ(textVar("DWGNAME"), "$ekmar.dxf");
  EXPECT_EQ(shortVar("DWGTITLED"), 1);
  EXPECT_EQ(shortVar("DBMOD"), 0);
  auto saved = cad::Drawing::readDxf(path("$ekmar.dxf"));
  EXPECT_GE(saved->findBlock("SPARE"), 0) << "SAVEAS keeps everything";

  // A change made after the save: it sets DBMOD again and gives QSAVE something that can be looked
  // for in the file.
  d().setTableEntry("LAYER", {Group::text(0, "LAYER"), Group::text(2, "LATE"), Group::shortInt(70, 0),
                              Group::shortInt(62, 1), Group::text(6, "Continuous")});
  EXPECT_EQ(shortVar("DBMOD"), 1);
  // No file name is sent, since SAVEAS has already named the drawing.
  EXPECT_EQ(acedCommand(RTSTR, "_.QSAVE", 0), RTNORM);
  EXPECT_EQ(shortVar("DBMOD"), 0);
  EXPECT_NE(cad::Drawing::readDxf(path("$ekmar.dxf"))->tableEntry("LAYER", "LATE"), 0u);

  // The star stands for the whole drawing. A name without an extension becomes $w.dwg here, where
  // SAVEAS added .dxf.
  EXPECT_EQ(acedCommand(RTSTR, "_.WBLOCK", RTSTR, "$w", RTSTR, "*", 0), RTNORM);
  EXPECT_FALSE(active());
  auto purged = cad::Drawing::readDxf(path("$w.dwg"));
  EXPECT_GE(purged->findBlock("USED"), 0);
  EXPECT_EQ(purged->findBlock("SPARE"), -1) << "unreferenced blocks are left out";
  // L1 is kept because the line inside USED lies on it.
  EXPECT_NE(purged->tableEntry("LAYER", "L1"), 0u);
  EXPECT_EQ(purged->tableEntry("LAYER", "UNUSED"), 0u) << "unreferenced layers are left out";
  EXPECT_GE(d().findBlock("SPARE"), 0) << "the drawing itself keeps them";
  EXPECT_EQ(textVar("DWGNAME"), "$ekmar.dxf") << "WBLOCK does not rename the drawing";

  // An existing file asks before it is replaced.
  EXPECT_EQ(acedCommand(RTSTR, "_.WBLOCK", RTSTR, "$w", 0), RTNORM);
  EXPECT_TRUE(active());
  // Declining is a normal end of the command and not a cancel, hence RTNORM.
  EXPECT_EQ(acedCommand(RTSTR, "_N", 0), RTNORM);
  EXPECT_FALSE(active());
  // A block written alone.
  EXPECT_EQ(acedCommand(RTSTR, "_.WBLOCK", RTSTR, "spare.dxf", RTSTR, "SPARE", 0), RTNORM);
  auto alone = cad::Drawing::readDxf(path("spare.dxf"));
  // The line of the block becomes an entity of the new drawing, even though SPARE is inserted
  // nowhere.
  EXPECT_EQ(alone->drawingEntities().size(), 1u);
}

// A file that is replaced keeps what its user gave it; a new one follows
// the umask. Each case saves over (or beside) a file prepared with a mode.
TEST_F(BlockCommands, ReplacedFilesKeepTheirModeOwnerAndLinks) {
  drawingFile("plan.dxf");
  // Opened from disk so that the drawing already has a file for QSAVE to write over.
  session_.openDrawing(path("plan.dxf"));
  ASSERT_EQ(send({S("_.INSERT"), S("PART=plan")}), RTNORM);
  send({kNone});
  // With this mask a new file gets 0666 without 027, which is 0640. A replaced file must not pass
  // through it: 0604 would shrink to 0600. The old mask is put back after the cases, as it belongs
  // to the whole process.
  const mode_t oldMask = ::umask(027);
  struct Case {
    const char* what;
    const char* file;  // prepared with `mode` unless 0
    mode_t mode;
    std::vector<W> words;
    mode_t expected;
  };
  // QSAVE has to come first, because the SAVEAS after it makes other.dxf the current drawing. The
  // link and read-only checks further down rely on that too.
  const std::vector<Case> cases = {
      {"QSAVE over itself", "plan.dxf", 0600, {S("_.QSAVE")}, 0600},
      {"SAVEAS over another drawing", "other.dxf", 0640, {S("_.SAVEAS"), S("other.dxf"), S("_Y")}, 0640},
      {"WBLOCK over a file", "part.dxf", 0604, {S("_.WBLOCK"), S("part.dxf"), S("_Y"), S("PART")}, 0604},
      {"a new file", nullptr, 0, {S("_.WBLOCK"), S("new.dxf"), S("PART")}, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.file ? c.file : "new.dxf";
    if (c.file) {
      // Files that do not exist yet get a text that is no DXF, so the check of the beginning shows
      // they were really replaced.
      if (!fs::exists(path(file))) write(file, "old");
      ASSERT_EQ(::chmod(path(file).c_str(), c.mode), 0);
    }
    EXPECT_EQ(send(c.words), RTNORM) << out;
    EXPECT_FALSE(active());
    struct stat st {};
    ASSERT_EQ(::stat(path(file).c_str(), &st), 0);
    // Drops the file type bits, leaving the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(read(file).rfind("  0\nSECTION", 0), 0u);
  }
  ::umask(oldMask);

  // A link saved over stays a link; the drawing it points to is replaced
  // and keeps its mode.
  ASSERT_EQ(::chmod(path("other.dxf").c_str(), 0660), 0);
  // The target is relative, so it is looked up in the folder of the link.
  fs::create_symlink("other.dxf", path("link.dxf"));
  ASSERT_EQ(send({S("_.SAVEAS"), S("link.dxf")}), RTNORM);  // the current drawing: not asked
  EXPECT_TRUE(fs::is_symlink(path("link.dxf")));
  struct stat st {};
  // Asks about the target by its own name; the mode must still be the 0660 set before saving
  // through the link.
  ASSERT_EQ(::stat(path("other.dxf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  // Saved by a privileged user, a file of another owner keeps its owner.
  if (::geteuid() == 0) {
    // Giving a file to another owner needs privilege, so this part runs only as root.
    ASSERT_EQ(::chown(path("part.dxf").c_str(), 1, 1), 0);
    ASSERT_EQ(send({S("_.WBLOCK"), S("part.dxf"), S("_Y"), S("PART")}), RTNORM);
    ASSERT_EQ(::stat(path("part.dxf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_gid, 1u);
  }
  // A read-only drawing is not replaced (a privileged user may write it).
  ASSERT_EQ(::chmod(path("other.dxf").c_str(), 0444), 0);
  const std::string readOnly = read("other.dxf");
  // Nothing was edited since the last save, so the drawing is marked as changed by hand.
  d().setModified(true);
  // Root may write a file in spite of mode 0444, so the refusal can only be seen as another user.
  if (::geteuid() != 0) {
    send({S("_.QSAVE")});
    EXPECT_NE(out.find("cannot write the file"), std::string::npos) << out;
    EXPECT_EQ(read("other.dxf"), readOnly);
  }
  // No temporary file is left beside them.
  for (const auto& e : fs::directory_iterator(path(".")))
    EXPECT_EQ(e.path().filename().string().find(".dxf."), std::string::npos) << e.path();
}

TEST_F(BlockCommands, SavedDrawingReadsWithEzdxf) {
  blockWithAttribute();
  // After the three Enters for scale and rotation, V answers the attribute.
  ASSERT_EQ(send({S("_.INSERT"), S("A"), S("1,1"), kEnter, kEnter, kEnter, S("V")}), RTNORM);
  // ezdxf reads DXF, so this also shows that a name ending in .dwg still gets DXF content.
  ASSERT_EQ(send({S("_.SAVEAS"), S("check.dwg")}), RTNORM);
  const std::string script =
      "import ezdxf,sys\n"
      "doc=ezdxf.readfile(sys.argv[1])\n"
      "i=doc.modelspace().query('INSERT')[0]\n"
      "print(i.dxf.name, i.get_attrib_text('T'), len(doc.blocks.get('A')))\n";
  write("check.py", script);
  // Both output streams go to out.txt, so a Python error shows up in the failure message below.
  const std::string cmd =
      std::string(VEK_PYTHON) + " " + path("check.py") + " " + path("check.dwg") + " > " + path("out.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read("out.txt");
  // The 2 counts the circle and the attribute definition inside block A.
  EXPECT_EQ(read("out.txt"), "A V 2\n");
}

}  // namespace
}  // namespace cmdtest
