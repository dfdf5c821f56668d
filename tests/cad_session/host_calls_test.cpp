// Host calls around the console: file search, commands, user input, break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cad/console/console.h"
#include "cad/session.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string find(const char* name) {
  char result[kHostMaxPath];
  if (acedFindFile(name, result) != RTNORM) return "<none>";
  return result;
}

TEST(FindFile, SearchesDrawingFolderAndSupportPathInAnyCase) {
  const TempFolder drawing("vekmar-session-"), support("vekmar-session-");
  ASSERT_TRUE(drawing.made());
  drawing.write("plan.DXF", "x");
  support.write("Sub/Menu.LSP", "x");
  support.write("other.txt", "x");
  cad::Session session;
  session.setDrawingPath((drawing.path() / "plan.dxf").string());
  session.setSupportPath({"/nonexistent/folder", support.path().string()});

  EXPECT_EQ(find("PLAN.dxf"), (drawing.path() / "plan.DXF").string());
  EXPECT_EQ(find("sub\\menu.lsp"), (support.path() / "Sub/Menu.LSP").string());
  EXPECT_EQ(find("SUB/MENU.LSP"), (support.path() / "Sub/Menu.LSP").string());
  // A drive-less Windows path from the root, and one with a drive letter.
  std::string windows = (support.path() / "sub" / "MENU.lsp").string();
  for (char& c : windows)
    if (c == '/') c = '\\';
  EXPECT_EQ(find(windows.c_str()), (support.path() / "Sub/Menu.LSP").string());
  EXPECT_EQ(find(("C:" + windows).c_str()), (support.path() / "Sub/Menu.LSP").string());
  EXPECT_EQ(find("missing.lsp"), "<none>");
  EXPECT_EQ(find("sub"), "<none>") << "a folder is not a file";
  EXPECT_EQ(find(""), "<none>");
}

// A command that takes two words and echoes them.
struct TwoWords : cad::Command {
  std::vector<std::string>* seen;
  explicit TwoWords(std::vector<std::string>* s) : seen(s) {}
  std::string prompt() const override { return "Word: "; }
  cad::CommandStep take(const cad::CommandWord& w) override {
    seen->push_back(w.type == RTSTR ? w.text : '#' + std::to_string(w.type));
    return seen->size() >= 2 ? cad::CommandStep::Done : cad::CommandStep::More;
  }
};

TEST(Commands, WordsGoToTheActiveCommandAndNoWordsCancel) {
  cad::Session session;
  std::string out;
  session.setOutput([&](std::string_view t) { out.append(t); });
  std::vector<std::string> seen;
  session.commands().registerCommand("TWO", [&](cad::CommandProcessor&) {
    seen.clear();
    return std::make_unique<TwoWords>(&seen);
  });
  resbuf rb{};
  EXPECT_EQ(acedCommand(RTSTR, "_.two", RTSTR, "a", 0), RTNORM);
  ASSERT_EQ(acedGetVar("CMDACTIVE", &rb), RTNORM);
  EXPECT_EQ(rb.resval.rint, 1);
  EXPECT_EQ(session.commands().prompt(), "Word: ");
  const double pt[3] = {1, 2, 3};
  EXPECT_EQ(acedCommand(RTPOINT, pt, RTNONE), RTNORM);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "#5002"}));
  EXPECT_FALSE(session.commands().active());

  EXPECT_EQ(acedCommand(RTSTR, "._TWO", 0), RTNORM);
  EXPECT_EQ(acedCommand(RTNONE), RTCAN);  // RTNONE alone cancels
  EXPECT_FALSE(session.commands().active());
  EXPECT_EQ(acedCommand(RTNONE), RTNORM) << "nothing to cancel";

  resbuf* words = acutBuildList(RTSTR, "two", RTSTR, "x", RTSTR, "", 0);
  EXPECT_EQ(acedCmd(words), RTNORM);
  acutRelRb(words);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", ""}));

  out.clear();
  EXPECT_EQ(acedCommand(RTSTR, "_.NOSUCH", 0), RTERROR);
  EXPECT_EQ(out, "\nUnknown command \"NOSUCH\".  Type HELP for a list of commands.");
}

TEST(Commands, LispCommandWithoutArgumentsCancels) {
  cad::Session session;
  cad::Console console(session);
  std::string out;
  console.setOutput([&](std::string_view t) { out.append(t); });
  std::vector<std::string> seen;
  session.commands().registerCommand("TWO", [&](cad::CommandProcessor&) {
    seen.clear();
    return std::make_unique<TwoWords>(&seen);
  });
  EXPECT_TRUE(console.runInput("(command \"two\" 5)"));
  EXPECT_TRUE(session.commands().active());
  EXPECT_EQ(console.prompt(), "Word: ");
  EXPECT_TRUE(console.runInput("(command)"));
  EXPECT_FALSE(session.commands().active());
  EXPECT_EQ(seen, (std::vector<std::string>{"#5003"}));
  // A typed line gives its words to the command.
  EXPECT_TRUE(console.runInput("two first second"));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(session.commands().active());
}

TEST(UserInput, GetStringReadsFromTheSessionInput) {
  cad::Session session;
  std::vector<std::string> replies = {"two words", "two words", std::string(3000, 'a')};
  std::vector<std::string> prompts;
  session.setInput([&](const std::string& prompt) -> std::optional<std::string> {
    prompts.push_back(prompt);
    if (replies.empty()) return std::nullopt;
    std::string r = replies.front();
    replies.erase(replies.begin());
    return r;
  });
  char result[kHostMaxInput];
  EXPECT_EQ(acedGetString(1, "Name: ", result), RTNORM);
  EXPECT_STREQ(result, "two words");
  EXPECT_EQ(acedGetString(0, "Name: ", result), RTNORM);
  EXPECT_STREQ(result, "two") << "without spaces, a blank ends the reply";
  EXPECT_EQ(acedGetString(1, "", result), RTINPUTTRUNCATED);
  EXPECT_EQ(std::string(result).size(), size_t(kHostMaxInput - 1));
  EXPECT_EQ(acedGetString(1, "", result), RTCAN) << "end of input";
  EXPECT_EQ(prompts.front(), "Name: ");

  session.setPendingInput("*U3");
  EXPECT_EQ(acedGetInput(result), RTNORM);
  EXPECT_STREQ(result, "*U3");
}

TEST(UserInput, BreakIsReportedOnce) {
  cad::Session session;
  EXPECT_EQ(acedUsrBrk(), 0);
  cad::Session::requestBreak();
  EXPECT_NE(acedUsrBrk(), 0);
  EXPECT_EQ(acedUsrBrk(), 0);
}

TEST(UserInput, BreakCancelsALispLoop) {
  cad::Session session;
  cad::Console console(session);
  std::string out;
  console.setOutput([&](std::string_view t) { out.append(t); });
  cad::Session::requestBreak();
  EXPECT_FALSE(console.runInput("(while T (setq x 1))"));
  EXPECT_NE(out.find("; error: "), std::string::npos) << out;
}

TEST(Application, CallsAnswerAsTheHostDoes) {
  int packet = 0;
  EXPECT_NE(acrxUnlockApplication(&packet), 0);
  EXPECT_NE(acrxRegisterAppMDIAware(&packet), 0);
  EXPECT_NE(adsw_acadMainWnd(), nullptr);
}

}  // namespace
