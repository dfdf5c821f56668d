// The vekmar executable end to end: the real plug-ins loaded through their
// entry points, the console's printing and its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs vekmar with `args` in folder `cwd`, `input` on its standard input.
RunOutcome vekmar(const std::vector<std::string>& args, const std::string& input = "",
                  const fs::path& cwd = fs::temp_directory_path()) {
  // runVekmar takes the folder before the input, the reverse of this wrapper's order. Here the
  // input comes first so that tests which only type text can leave the folder out; a test that
  // needs a folder but types nothing must pass "" for the input.
  return runVekmar(args, cwd, input);
}

// The non-empty lines of the output after the plug-in's start-up line
// (the first line, which begins with the product name and no quote).
std::vector<std::string> resultLines(const std::string& out) {
  // Blank lines are dropped, so a test that cares about them has to search the raw output. With
  // "\nVEKMAR x\n\"15.0\"\n" the blank line leaves `first` set, the start-up line is dropped and
  // clears it, and only "\"15.0\"" is returned.
  std::vector<std::string> lines;
  size_t b = 0;
  bool first = true;
  while (b < out.size()) {
    size_t e = out.find('\n', b);
    // A last line without a newline still counts: its end becomes out.size(), and the step to e +
    // 1 then passes the end and stops the loop.
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(b, e - b);
    b = e + 1;
    if (line.empty()) continue;
    // Only the first non-empty line can be dropped. `first` is cleared on both paths, so a later
    // line that begins the same way is kept as a result.
    if (first && line.rfind("VEKMAR ", 0) == 0) {
      first = false;
      continue;
    }
    first = false;
    lines.push_back(line);
  }
  return lines;
}

TEST(Console, EveryPluginAnswersItsVersionAndRelease) {
  struct Case {
    const char* plugin;
    const char* version;
    const char* release;
  } cases[] = {
      {"R15", "\"VEKMAR 2.09 Apr  6 2009\"", "\"15.0\""},
      {"R16", "\"VEKMAR 2.09 Apr  6 2009\"", "\"16.0\""},
      {"R14", "\"VEKMAR 2.09 Apr  6 2009 (READ)\"", "\"14.0\""},
  };
  // Every name of the plug-in's function table is a function of the drawing.
  const std::string countDefined =
      "(progn (setq n 0)"
      " (foreach f '(vekver vekfind vekproto vekwblock vekdef vekxed veknewlib veklist vekdwgdef"
      " vekout vekins vekset c:hatch c:vekhatch c:veksave veksave c:vekopen vekopen c:vekhelp"
      " c:vekadd vekadd vekpswd c:vekins vekdel c:vekout vekdefs vekinfo c:vekset)"
      " (if (eval f) (setq n (1+ n)))) n)";
  // The four expressions give four result lines in order. The last counts the names that evaluate
  // to something other than nil; the list holds 28, so one undefined name would answer 27. A name
  // added to the list must raise the expected number too.
  for (const Case& c : cases) {
    const RunOutcome r = vekmar(
        {"--plugin", c.plugin, "-e", "(vekver)", "-e", "(getvar \"ACADVER\")", "-e", "(vekdefs)", "-e", countDefined});
    EXPECT_EQ(r.status, 0) << c.plugin << r.err;
    EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{c.version, c.release, "1.0", "28"})) << c.plugin << "\n"
                                                                                                 << r.out;
  }
  // A plug-in named by its path.
  const RunOutcome byPath = vekmar({"--plugin", VEK_PLUGIN_DIR "/VEK20R16.so", "-e", "(getvar \"ACADVER\")"});
  // 16.0 is the release of the R16 case above, not the 15.0 of the default, so the answer shows
  // that the plug-in given by path was really the one loaded.
  EXPECT_EQ(resultLines(byPath.out), (std::vector<std::string>{"\"16.0\""})) << byPath.err;
  // The default is the R15 plug-in; --release changes what ACADVER says.
  const RunOutcome r = vekmar({"--release", "14", "-e", "(vekver)", "-e", "(getvar \"ACADVER\")"});
  // The version has no (READ), which the R14 plug-in would have answered, so --release moves
  // ACADVER to 14.0 without choosing another plug-in.
  EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{"\"VEKMAR 2.09 Apr  6 2009\"", "\"14.0\""}));
}

TEST(Console, ExitStatusFollowsTheLastExpression) {
  RunOutcome r = vekmar({"-e", "(vekxed 1)"});
  EXPECT_NE(r.status, 0);
  // Searched in the raw output because the newline in front belongs to the expected message, and
  // resultLines would cut it off.
  EXPECT_NE(r.out.find("\nAll arguments must be strings."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; error: "), std::string::npos) << r.out;

  // The same mix of a failing and a working expression is run in both orders: failure first ends
  // with status 0 here, failure last ends with 1 below.
  r = vekmar({"-e", "(nosuch)", "-e", "(vekxed)"});
  EXPECT_EQ(r.status, 0) << "the console goes on after an error";
  EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{"; error: no function definition: NOSUCH", "(\"VEKMAR\")"}));

  r = vekmar({"-e", "(vekver)", "-e", "(car 1)"});
  EXPECT_EQ(r.status, 1);
}

TEST(Console, SettingsAnswerAsTheHostPrintsThem) {
  // vekset answers 0 and -1 as given but turns 7 into 3, 5 into 4 and 300 into 225. vekdefs
  // answers the value from before the call, so it is called twice: the first answer is still 1.0,
  // and the second shows that 2.0 was kept.
  const RunOutcome r = vekmar({"-e", "(vekset 0 -1 7 5 300)", "-e", "(vekdefs 2.0)", "-e", "(vekdefs 2.0)", "-e",
                               "(setvar \"ACADVER\" \"1\")"});
  const auto lines = resultLines(r.out);
  // The answers are counted from the end, so lines printed ahead of them do no harm. The size must
  // be asserted first, since size() - 4 is unsigned and would wrap on a shorter output.
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[lines.size() - 4], "(0 -1 3 4 225)");
  EXPECT_EQ(lines[lines.size() - 3], "1.0");
  EXPECT_EQ(lines[lines.size() - 2], "2.0");
  EXPECT_EQ(lines.back(), "; error: variable setting rejected: \"ACADVER\" \"1\"");
}

TEST(Console, ReadsLinesFromStandardInput) {
  // The sum is split over two lines and must be evaluated once, when its parenthesis closes,
  // giving 3. The empty line adds no result, and the unknown command, echoed in capitals, does not
  // keep !a from being read and answering 1.
  const RunOutcome r = vekmar({}, "(setq a 1)\n(+ a\n  2)\n\nnosuchcommand\n!a\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(resultLines(r.out),
            (std::vector<std::string>{"1", "3", "Unknown command \"NOSUCHCOMMAND\".  Type HELP for a list of commands.",
                                      "1"}));
}

TEST(Console, ScriptsDrawingsAndTheSupportPath) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  // The file is written as Support/Tools.LSP but asked for as "tools" in "support", so the search
  // has to ignore case in both folder and file name and supply the extension itself, also on a
  // file system that tells case apart.
  dir.write("Support/Tools.LSP", "(setq loaded 42)\n");
  dir.write("run.scr", "(load \"tools\")\n(+ loaded\n 1)\n");
  // The support path is a list split at semicolons, and its first folder does not exist: the
  // search must pass over it and go on to the second.
  const RunOutcome r = vekmar({"--support", "/nonexistent;" + (dir.path() / "support").string(), "-s", "run.scr", "-e",
                               "(getvar \"DWGNAME\")", "-e", "(getvar \"DWGTITLED\")", "--save", "out.dxf"},
                              "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  // 42 is what load answers, the value of the file's last expression, and 43 comes from the sum
  // split over two script lines. The drawing still has its default name and is untitled when the
  // expressions run, although --save is given.
  EXPECT_EQ(resultLines(r.out), (std::vector<std::string>{"42", "43", "\"Drawing1.dwg\"", "0"}));
  ASSERT_TRUE(fs::exists(dir.path() / "out.dxf"));

  // The saved drawing opens again, under its own name.
  const RunOutcome again =
      vekmar({"out.dxf", "-e", "(getvar \"DWGNAME\")", "-e", "(getvar \"DWGTITLED\")", "-e", "(getvar \"DWGPREFIX\")"},
             "", dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  // The temporary folder may be reached through a symbolic link, so the expected prefix is built
  // from the resolved path. It ends in a slash and carries the quotes the console prints around
  // strings.
  const std::string prefix = '"' + fs::canonical(dir.path()).string() + "/\"";
  EXPECT_EQ(resultLines(again.out), (std::vector<std::string>{"\"out.dxf\"", "1", prefix}));
}

TEST(Console, TextPromptsTakeTheRestOfTheLine) {
  // A space ends a typed word, except at prompts for text: file names and
  // attribute values take the rest of the line, also after other words of
  // the same line. The value is read back from the drawing opened again.
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  const std::string block =
      "(entmake '((0 . \"BLOCK\") (2 . \"TAG\") (70 . 2) (10 0.0 0.0 0.0)))\n"
      "(entmake '((0 . \"ATTDEF\") (10 0.0 0.0 0.0) (40 . 1.0) (1 . \"\") (2 . \"T\") (3 . \"Value\") (70 . 0)))\n"
      "(entmake '((0 . \"ENDBLK\")))\n";
  // Spaces end the block name, the point, both scales and the rotation; what is left, "two words
  // ", answers the attribute prompt and loses its trailing blanks. SAVEAS gets its name on a line
  // of its own, OPEN on the same line. After reopening, entlast is the insert and entnext its
  // attribute, whose group 1 is the value.
  const RunOutcome r = vekmar({},
                              block +
                                  "INSERT TAG 0,0 1 1 0 two words  \nSAVEAS\nmy plan\nOPEN my plan.dxf\n"
                                  "(cdr (assoc 1 (entget (entnext (entlast)))))\n(getvar \"DWGNAME\")\n",
                              dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  // The name is saved whole, space included, and gets its extension added. Were it cut at the
  // space, this file would not exist and the OPEN after it would have nothing to find.
  EXPECT_TRUE(fs::exists(dir.path() / "my plan.dxf")) << r.out;
  EXPECT_EQ(r.out.find("Can't find"), std::string::npos) << r.out;
  const std::vector<std::string> lines = resultLines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[lines.size() - 2], "\"two words\"") << r.out;
  EXPECT_EQ(lines.back(), "\"my plan.dxf\"") << r.out;
}

TEST(Console, BadArgumentsAndFilesAreReported) {
  // A plug-in, drawing or script that cannot be opened ends with status 1, an unknown option with
  // 2. The plug-in and the drawing are named on standard error, while the script's failure appears
  // on standard output like any other expression error.
  RunOutcome r = vekmar({"--plugin", "/nonexistent/plugin.so", "-e", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/plugin.so"), std::string::npos) << r.err;

  r = vekmar({"/nonexistent/drawing.dxf", "-e", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("drawing.dxf"), std::string::npos) << r.err;

  r = vekmar({"--no-such-option"});
  EXPECT_EQ(r.status, 2);

  r = vekmar({"-s", "/nonexistent/script.scr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("; error: cannot open script"), std::string::npos) << r.out;
}

// The bytes of a message a terminal would act on rather than show.
bool hasControlBytes(const std::string& text) {
  // Without the cast, a byte such as 0xC3 would be -61 where char is signed, fall below 0x20 and
  // be taken for a control byte. Newline is let through because it ends the lines of a message; a
  // tab is not.
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

TEST(Console, FilesThatAreNoDrawingsAreNamedForWhatTheyAre) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  fs::create_directories(dir.path() / "folder.dxf");
  dir.write("notes.txt", "shopping list\n");
  // A library made by the plug-in itself.
  ASSERT_EQ(vekmar({"-e", "(veknewlib \"LIB\")"}, "", dir.path()).status, 0);
  // The LIB.VEK cases below, as drawing, as script and with OPEN, all need this file, so the test
  // stops here if it was not made. The name was given without an extension, and .VEK was added.
  ASSERT_TRUE(fs::exists(dir.path() / "LIB.VEK"));
  // A DXF file whose group code line holds control bytes.
  dir.write("bad.dxf", std::string("  0\nSECTION\n\x1b[2J\x07\n"));
  // In bad.dxf the first pair is well formed, so reading gets as far as the second group code
  // before it fails. The message has to quote that code with its escape and bell bytes spelled out
  // as \x1B and \x07.
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"folder.dxf", "folder.dxf is a directory"},
      {"LIB.VEK", "LIB.VEK is not a DXF drawing (it is a .VEK library: use vektool or vekdef)"},
      {"notes.txt", "notes.txt is not a DXF drawing"},
      {"bad.dxf", "invalid group code \"\\x1B[2J\\x07\""},
  };
  for (const auto& c : cases) {
    const RunOutcome r = vekmar({c.file, "-e", "(vekver)"}, "", dir.path());
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.file << ": " << r.err;
    EXPECT_FALSE(hasControlBytes(r.err)) << c.file << ": " << r.err;
    // The answer of (vekver) would contain this text, so its absence shows that the expression was
    // not run after the drawing failed to open.
    EXPECT_EQ(r.out.find("VEKMAR 2.09"), std::string::npos) << "nothing ran: " << r.out;
  }
  // A folder or a library as the script; a typed word with control bytes.
  const RunOutcome script = vekmar({"-s", "folder.dxf"}, "", dir.path());
  EXPECT_EQ(script.status, 1);
  EXPECT_NE(script.out.find("folder.dxf: it is a directory"), std::string::npos) << script.out;
  const RunOutcome binary = vekmar({"-s", "LIB.VEK"}, "", dir.path());
  EXPECT_EQ(binary.status, 1);
  EXPECT_NE(binary.out.find("LIB.VEK: it is not a text file"), std::string::npos) << binary.out;
  EXPECT_FALSE(hasControlBytes(binary.out)) << binary.out;
  // The word comes back in capitals with its escape byte written as the four characters \x1B, so
  // the terminal shows it instead of clearing the screen.
  const RunOutcome typed = vekmar({}, "a\x1b[2Jb\n", dir.path());
  EXPECT_NE(typed.out.find("Unknown command \"A\\x1B[2JB\""), std::string::npos) << typed.out;
  // The same drawings opened with OPEN keep the drawing that is open.
  const RunOutcome open = vekmar({}, "OPEN folder.dxf\nOPEN LIB.VEK\n(getvar \"DWGNAME\")\n", dir.path());
  EXPECT_NE(open.out.find("folder.dxf is a directory"), std::string::npos) << open.out;
  EXPECT_NE(open.out.find("LIB.VEK is not a DXF drawing"), std::string::npos) << open.out;
  EXPECT_NE(open.out.find("\"Drawing1.dwg\""), std::string::npos) << open.out;
}

TEST(Console, ScriptsEndWithTheStatusTheyAskFor) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  // The library NOPE does not exist, so vekdef answers nil and the script leaves with 3 between
  // its two princ calls. "before" without "after" in the output then shows where it stopped.
  dir.write("check.scr", "(princ \"before\")\n(if (not (vekdef \"NOPE\" \"X\")) (exit 3))\n(princ \"after\")\n");
  const struct {
    std::vector<std::string> args;
    // An exit status has only eight bits, in which 300 would turn into 44; the case with 300
    // therefore expects the error status 1.
    int status;
  } cases[] = {
      {{"-e", "(exit)"}, 0},
      {{"-e", "(quit 7)", "-e", "(car 1)"}, 7},  // nothing after the exit runs
      {{"-e", "(car 1)", "-e", "(exit 0)"}, 0},
      {{"-e", "(exit 2)"}, 2},
      {{"-s", "check.scr"}, 3},
      {{"-e", "(exit 300)"}, 1},  // a code out of range is an error
      {{"-e", "(vekver)", "-e", "(car 1)"}, 1},
  };
  for (const auto& c : cases) {
    const RunOutcome r = vekmar(c.args, "", dir.path());
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.out << r.err;
  }
  const RunOutcome script = vekmar({"-s", "check.scr"}, "", dir.path());
  EXPECT_NE(script.out.find("before"), std::string::npos);
  EXPECT_EQ(script.out.find("after"), std::string::npos) << script.out;
  // Lines from standard input too.
  EXPECT_EQ(vekmar({}, "(setq a 1)\n(exit (+ a 4))\n(exit 9)\n", dir.path()).status, 5);
}

TEST(Console, HelpListsCommandsAndFunctionsAndTellsOfOne) {
  // The entries searched for include the newline, the indent and the space after the name, so each
  // must be a whole name at the start of a line. Case matters as well: VEKINS is the command,
  // while vekins is the function.
  const RunOutcome all = vekmar({}, "HELP\n");
  for (const char* entry : {"\n  INSERT ", "\n  OPEN ", "\n  QUIT ", "\n  HELP ", "\n  VEKINS ", "\n  vekdef ",
                            "\n  vekdwgdef ", "\n  veknewlib "})
    EXPECT_NE(all.out.find(entry), std::string::npos) << entry << "\n" << all.out;
  EXPECT_EQ(all.out.find("Unknown command"), std::string::npos) << all.out;
  // The same list from ?, from LISP and from a program's command.
  for (const char* other : {"?\n", "(help)\n"})
    EXPECT_EQ(resultLines(vekmar({}, other).out), resultLines(all.out)) << other;
  auto throughCommand = resultLines(vekmar({}, "(command \"HELP\")\n").out);
  ASSERT_FALSE(throughCommand.empty());
  EXPECT_EQ(throughCommand.back(), "nil");  // what (command) answers
  throughCommand.pop_back();
  EXPECT_EQ(throughCommand, resultLines(all.out));

  const RunOutcome one = vekmar({}, "HELP vekdef\n? insert\n(help \"vekins\")\nHELP NOSUCH\nNOSUCH\n");
  const auto lines = resultLines(one.out);
  // Five requests give six lines because vekins has two entries. The size is asserted, not just
  // expected, since fixed indexes follow.
  ASSERT_EQ(lines.size(), 6u) << one.out;
  EXPECT_EQ(lines[0].rfind("  vekdef ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("  INSERT ", 0), 0u) << lines[1];
  // vekins is a function and a command of the plug-in.
  EXPECT_EQ(lines[2].rfind("  vekins ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("  VEKINS ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "No help for \"NOSUCH\".  Type HELP for the list.");
  EXPECT_EQ(lines[5], "Unknown command \"NOSUCH\".  Type HELP for a list of commands.");
}

TEST(Console, UnsavedChangesAreNotLostWithoutAWord) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  const std::string change = "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)))";
  // Nobody to ask: the console says what it did not keep, on standard error.
  RunOutcome r = vekmar({"-e", change});
  // Unsaved changes lead to a warning only; the status stays that of the last expression.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("changes to Drawing1.dwg were not saved"), std::string::npos) << r.err;
  r = vekmar({}, change + "\nQUIT\n");
  EXPECT_NE(r.err.find("were not saved"), std::string::npos) << r.err;
  r = vekmar({"-e", change, "--save", "kept.dxf"}, "", dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir.path() / "kept.dxf"));
  r = vekmar({"-e", "(vekver)"});
  EXPECT_EQ(r.err, "") << "nothing changed, nothing to say";

  // SAVEAS: a name without extension gets the one of what is written, and
  // the file written is named.
  r = vekmar({}, change + "\nSAVEAS plan\n", dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Drawing saved as plan.dxf."), std::string::npos) << r.out;
  // Asserted because the steps below open this file again, first by its full name for QSAVE and
  // then as "plan" through OPEN.
  ASSERT_TRUE(fs::exists(dir.path() / "plan.dxf"));
  EXPECT_FALSE(fs::exists(dir.path() / "plan.dwg"));
  r = vekmar({"plan.dxf"}, "QSAVE\n", dir.path());
  EXPECT_NE(r.out.find("Drawing saved as " + fs::canonical(dir.path() / "plan.dxf").string() + "."), std::string::npos)
      << r.out;

  // OPEN asks NEW's question first; No keeps the drawing and its changes.
  r = vekmar({}, change + "\nOPEN\nN\n(getvar \"DWGNAME\")\nOPEN\nY\nplan\n(getvar \"DWGNAME\")\n", dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const auto lines = resultLines(r.out);
  // The first answer is searched for anywhere among the lines, since the text of prompts may stand
  // around it; the second must be the last line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\"Drawing1.dwg\""), lines.end()) << r.out;
  EXPECT_EQ(lines.back(), "\"plan.dxf\"") << r.out;
  EXPECT_EQ(r.err, "") << "the opened drawing has no changes";
}

TEST(Console, InsertListsTheBlocksAndAProgramsCancelIsQuiet) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  const std::string example = VEK_SOURCE_DIR "/examples/symbols.dxf";
  // The empty line after ? accepts the default and lists the blocks unfiltered; L* leaves out
  // SOCKET. The INSERT begun by the program still waits for its point when (command) without
  // arguments cancels it, and that must print no *Cancel*.
  RunOutcome r = vekmar({example}, "INSERT\n?\n\nINSERT ? L*\n(command \"INSERT\" \"LAMP\")\n(command)\n");
  EXPECT_NE(r.out.find("Defined blocks.\n  LAMP\n  LIGHT-POINT\n  SOCKET\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Defined blocks.\n  LAMP\n  LIGHT-POINT\n2 blocks."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Invalid block name"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("*Cancel*"), std::string::npos) << r.out;

  // vekdwgdef: every file defined, none "cancelled", each path as on disk.
  fs::create_directories(dir.path() / "Parts");
  fs::copy_file(example, dir.path() / "Parts" / "Valve.dxf");
  fs::copy_file(example, dir.path() / "Parts" / "pump.DXF");
  // The pattern is in lower case while the folder is Parts and one file ends in .DXF: both files
  // must match, and the paths must be printed with the case they have on disk.
  r = vekmar({"-e", "(vekdwgdef \"parts/*.dxf\")"}, "", dir.path());
  EXPECT_EQ(resultLines(r.out).back(), "2") << r.out;
  EXPECT_EQ(r.out.find("*Cancel*"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Parts/Valve.dxf"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Parts/pump.DXF"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\\'), std::string::npos) << r.out;
}

TEST(Console, ReplacingALibrarySaysWhatItHeld) {
  const TempFolder dir("vekmar-console-");
  ASSERT_TRUE(dir.made());
  const std::string example = VEK_SOURCE_DIR "/examples/symbols.dxf";
  dir.write("plan.dxf", "  0\nEOF\n");
  const RunOutcome r =
      vekmar({example, "-e", "(veknewlib \"ACME\")", "-e", "(vekwblock \"ACME\" \"LAMP\")", "-e",
              "(vekwblock \"ACME\" \"VALVE\")", "-e", "(veknewlib \"ACME\")", "-e", "(veklist \"ACME\")", "-e",
              "(setvar \"CMDECHO\" 0)", "-e", "(veknewlib \"ACME\")", "-e", "(veknewlib \"plan.dxf\")"},
             "", dir.path());
  const auto lines = resultLines(r.out);
  // Only the second veknewlib finds the two blocks stored by the vekwblock calls, so this exact
  // line may appear once. By the third call the library is already empty, as veklist's nil shows.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Existing library ACME replaced. It held 2 blocks."), 1) << r.out;
  EXPECT_EQ(lines.front(), "\"ACME\"") << "a new library replaces nothing";
  EXPECT_NE(r.out.find("\nnil\n"), std::string::npos) << "the library was emptied: " << r.out;
  // A file that is not a library is not emptied.
  EXPECT_NE(r.out.find("plan.dxf is not a library file; it is left as it is."), std::string::npos) << r.out;
  // Had the file been emptied, getline would leave `first` empty and the comparison would fail.
  std::ifstream plan(dir.path() / "plan.dxf");
  std::string first;
  std::getline(plan, first);
  EXPECT_EQ(first, "  0");
}

}  // namespace
