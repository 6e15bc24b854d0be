// The real qvv in a pseudo-terminal: a file opened from the panel in the viewer, paged to its
// end, searched and jumped in, the editor started at the line shown (a script stands in for the
// editor and records its arguments; the real vi once), the pager, the help and the disk
// information.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;


std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ViewerEndToEnd : public ProgramFixture {
 protected:
  ViewerEndToEnd() : ProgramFixture("qvviewe2e") {}
  void SetUp() override {
    drive_ = drive().string();
    for (const char* d : {"/tmp", "/bin"}) fs::create_directories(root_ + d);
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "row " + std::to_string(i) + "\n";
    std::ofstream(drive_ + "/notes.txt", std::ios::binary) << text;
    // The stand-in editor: its arguments, one a line, into a file.
    script("rec", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + root_ + "/args\n");
  }
  void script(const std::string& name, const std::string& body) {
    const std::string p = root_ + "/bin/" + name;
    std::ofstream(p) << body;
    chmod(p.c_str(), 0755);
  }
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> e = {"TMPDIR=" + root_ + "/tmp", "SHELL=/bin/sh",
                                  "PATH=" + root_ + "/bin:/usr/bin:/bin"};
    e.insert(e.end(), more.begin(), more.end());
    return environment(e);
  }
  void start(PtyScreen& pty, const std::vector<std::string>& more = {}) {
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, env(more), "C:\\", E2E_WAIT_MS, 3));
    ASSERT_TRUE(pty.wait_for_text("notes.txt", E2E_WAIT_MS)) << pty.dump();
    pty.wait_quiet(150, E2E_WAIT_MS);
  }
  // Opens NOTES.TXT (the only file, so the bar is on it after one step down from "..").
  void open_notes(PtyScreen& pty) {
    send_and_wait(pty, "\x14");  // CTRL+T: the first entry
    key(pty, TermKey::Kind::Down);
    pty.wait_quiet(150, E2E_WAIT_MS);
    key(pty, TermKey::Kind::Enter);
    ASSERT_TRUE(pty.wait_for_text("FILE : notes.txt", E2E_WAIT_MS, 0)) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text("Line :    1/300", E2E_WAIT_MS, 0)) << pty.dump();
  }
  // SHIFT+RET as xterm sends it once the program has asked for modifyOtherKeys.
  static void shift_enter(PtyScreen& pty) { pty.send("\x1b[27;2;13~"); }
  static void send_and_wait(PtyScreen& pty, std::string_view bytes) {
    pty.send(bytes);
    pty.wait_quiet(150, E2E_WAIT_MS);
  }
  std::string root_ = root().string();
  std::string drive_;
};

TEST_F(ViewerEndToEnd, PageSearchJumpAndEditAtTheShownLine) {
  PtyScreen pty(80, 25);
  start(pty, {"VISUAL=rec"});
  open_notes(pty);
  EXPECT_NE(std::string::npos, pty.row_text(2).find("row 1")) << pty.dump();

  key(pty, TermKey::Kind::PgDn);  // next page
  ASSERT_TRUE(pty.wait_for_text("Line :   22/300", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::End);  // the end of the file
  ASSERT_TRUE(pty.wait_for_text("[EOD]", E2E_WAIT_MS, 0)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("Line :  280/300", E2E_WAIT_MS, 0)) << pty.dump();
  EXPECT_NE(std::string::npos, pty.row_text(22).find("row 300")) << pty.dump();

  // Search backward from the end, then forward again.
  send_and_wait(pty, "b");
  ASSERT_TRUE(pty.wait_for_text(u8"方向に文字列を検索します", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, "row 15\r");
  ASSERT_TRUE(pty.wait_for_text(u8"row 15 発見！", E2E_WAIT_MS, 1)) << pty.dump();
  EXPECT_EQ("row 159", pty.row_text(2).substr(0, 7)) << pty.dump();

  // Jump to line 42.
  send_and_wait(pty, "\x0A");  // CTRL+J
  ASSERT_TRUE(pty.wait_for_text("[ 1 - 300 ]", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, "42\r");
  ASSERT_TRUE(pty.wait_for_text("Line :   42/300", E2E_WAIT_MS, 0)) << pty.dump();
  EXPECT_EQ("row 42", pty.row_text(2).substr(0, 6)) << pty.dump();

  // SHIFT+RET: the editor (here the stand-in named by $VISUAL) on the file at line 42.
  shift_enter(pty);
  for (int i = 0; i < E2E_WAIT_MS / 50 && slurp(root_ + "/args").empty(); ++i) pty.pump(50);
  EXPECT_EQ("+42\nnotes.txt\n", slurp(root_ + "/args"));
  // Back in the viewer at the same line.
  ASSERT_TRUE(pty.wait_for_text("Line :   42/300", E2E_WAIT_MS, 0)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("FILE : notes.txt", E2E_WAIT_MS, 0)) << pty.dump();

  // ESC: the panel as it was.
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : notes.txt", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
}

// The window changes its width in the viewer: the lines are cut again for the new width (a
// wider window shows longer display lines, a narrower one cuts them sooner, nothing is lost at
// the edge) and the view keeps its top line.
TEST_F(ViewerEndToEnd, ANewWidthCutsTheLinesAgainKeepingTheTopLine) {
  // 100 lines of 190 bytes: 300 display lines at 80 columns, 200 at 100, 300 at 84.
  std::vector<std::string> lines;
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "L%03d", i);
    std::string line = head;
    for (int k = 0; line.size() < 190; ++k) line += static_cast<char>('a' + k % 26);
    lines.push_back(line);
    text += line + "\r\n";
  }
  std::ofstream(drive_ + "/notes.txt", std::ios::binary) << text;
  PtyScreen pty(80, 25);
  start(pty);
  open_notes(pty);
  auto shown = [&](int row) {
    std::string r = pty.row_text(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  };
  for (int i = 0; i < 4; ++i) key(pty, TermKey::Kind::Down);
  ASSERT_TRUE(pty.wait_for_text("Line :    5/300", E2E_WAIT_MS, 0)) << pty.dump();
  EXPECT_EQ(lines[1].substr(80, 80), shown(2)) << pty.dump();

  struct Case {
    int cols;
    const char* status;  // the top line's number and the count at this width
    size_t width;
  } cases[] = {
      {100, "Line :    3/200", 100},  // the old top lay inside the second line's first display line
      {84, "Line :    4/300", 84},   // a source line's start is kept as it is
      {80, "Line :    4/300", 80},
  };
  for (const Case& c : cases) {
    pty.resize(c.cols, 25);
    EXPECT_TRUE(pty.wait_for_text(c.status, E2E_WAIT_MS, 0)) << c.cols << "\n" << pty.dump();
    pty.wait_quiet(150, E2E_WAIT_MS);
    EXPECT_EQ(lines[1].substr(0, c.width), shown(2)) << c.cols << "\n" << pty.dump();
    EXPECT_EQ(lines[1].substr(c.width, c.width), shown(3)) << c.cols << "\n" << pty.dump();
    EXPECT_EQ(lines[2].substr(0, c.width), shown(c.width == 100 ? 4 : 5)) << c.cols << "\n" << pty.dump();
  }
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : notes.txt", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
}

// The configured editor with its line convention (vz: the file, a blank, the option and number),
// found along PATH; the Editor command from the panel with the file name only.
TEST_F(ViewerEndToEnd, ConfiguredEditorConventionsAndTheEditorCommand) {
  script("vz", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + root_ + "/args\n");
  write_settings("@cmds\neditor = vz\njump = +\n@end\n");
  PtyScreen pty(80, 25);
  start(pty);
  open_notes(pty);
  send_and_wait(pty, "\x0A");
  send_and_wait(pty, "7\r");
  ASSERT_TRUE(pty.wait_for_text("Line :    7/300", E2E_WAIT_MS, 0)) << pty.dump();
  shift_enter(pty);
  for (int i = 0; i < E2E_WAIT_MS / 50 && slurp(root_ + "/args").empty(); ++i) pty.pump(50);
  EXPECT_EQ("notes.txt\n+7\n", slurp(root_ + "/args"));
  ASSERT_TRUE(pty.wait_for_text("Line :    7/300", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : notes.txt", E2E_WAIT_MS)) << pty.dump();

  fs::remove(root_ + "/args");
  send_and_wait(pty, "e");
  for (int i = 0; i < E2E_WAIT_MS / 50 && slurp(root_ + "/args").empty(); ++i) pty.pump(50);
  EXPECT_EQ("notes.txt\n", slurp(root_ + "/args"));
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
}

// An editor that leaves a backup file beside the one it edited: the directory read again after it
// lists more entries before the viewed file, and SHIFT+RET still opens the viewed file.
TEST_F(ViewerEndToEnd, EditAgainOpensTheViewedFileAfterTheListChanged) {
  fs::remove(drive_ + "/notes.txt");
  for (const char* n : {"a.txt", "b.txt", "notes.txt"}) std::ofstream(drive_ + "/" + n) << "x\n";
  script("bak", "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\necho \"$last\" >> " + root_ + "/args\n"
                "n=$(wc -l < " + root_ + "/args)\ntouch " + drive_ + "/0$n.bak\n");
  write_settings("@environ\nsort = 1\n@end\n");
  PtyScreen pty(80, 25);
  start(pty, {"VISUAL=bak"});
  send_and_wait(pty, "\x14");  // the first entry: ".." is not listed at the root
  for (int i = 0; i < 2; ++i) key(pty, TermKey::Kind::Down);
  pty.wait_quiet(150, E2E_WAIT_MS);
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("FILE : notes.txt", E2E_WAIT_MS, 0)) << pty.dump();
  for (int i = 1; i <= 3; ++i) {
    shift_enter(pty);
    auto runs = [&] {
      const std::string a = slurp(root_ + "/args");
      return static_cast<int>(std::count(a.begin(), a.end(), '\n'));
    };
    for (int k = 0; k < E2E_WAIT_MS / 50 && runs() < i; ++k) pty.pump(50);
    ASSERT_TRUE(pty.wait_for_text("FILE : notes.txt", E2E_WAIT_MS, 0)) << pty.dump();
    pty.wait_quiet(300, E2E_WAIT_MS);
  }
  EXPECT_EQ("notes.txt\nnotes.txt\nnotes.txt\n", slurp(root_ + "/args"));
}

// The Editor command on two marked files gives both names; the marks are cleared afterwards.
TEST_F(ViewerEndToEnd, EditorCommandOnMarkedFiles) {
  std::ofstream(drive_ + "/other.txt") << "x\n";
  PtyScreen pty(80, 25);
  start(pty, {"VISUAL=rec"});
  send_and_wait(pty, "\x14");
  send_and_wait(pty, " ");  // marks the first file and moves down
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text("Marked    2", E2E_WAIT_MS, 3)) << pty.dump();
  send_and_wait(pty, "e");
  for (int i = 0; i < E2E_WAIT_MS / 50 && slurp(root_ + "/args").empty(); ++i) pty.pump(50);
  // In panel order, each name once.
  const std::string args = slurp(root_ + "/args");
  EXPECT_TRUE(args == "notes.txt\nother.txt\n" || args == "other.txt\nnotes.txt\n") << args;
  ASSERT_TRUE(pty.wait_for_text("Marked    0", E2E_WAIT_MS, 3)) << pty.dump();
}

// The real vi, started at the line shown, and left with :q.
TEST_F(ViewerEndToEnd, RealViAtTheShownLine) {
  if (!fs::exists("/usr/bin/vi")) GTEST_SKIP() << "no vi";
  PtyScreen pty(80, 25);
  start(pty, {"VISUAL=", "EDITOR="});
  open_notes(pty);
  send_and_wait(pty, "\x0A");
  send_and_wait(pty, "120\r");
  ASSERT_TRUE(pty.wait_for_text("Line :  120/300", E2E_WAIT_MS, 0)) << pty.dump();
  shift_enter(pty);
  ASSERT_TRUE(pty.wait_for_text("\"notes.txt\"", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_NE(std::string::npos, pty.row_text(pty.cursor_row()).find("row 120")) << pty.dump();
  send_and_wait(pty, "\x1b:q\r");
  ASSERT_TRUE(pty.wait_for_text("Line :  120/300", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : notes.txt", E2E_WAIT_MS)) << pty.dump();
}

// With a pager set, View hands the file to it (the real less) and the built-in viewer never
// opens.
TEST_F(ViewerEndToEnd, PagerTakesTheFile) {
  write_settings("@cmds\npager = less\n@end\n");
  PtyScreen pty(80, 25);
  start(pty, {"LESS=", "LESSHISTFILE=-"});
  send_and_wait(pty, "\x14");
  key(pty, TermKey::Kind::Down);
  pty.wait_quiet(150, E2E_WAIT_MS);
  send_and_wait(pty, "v");
  ASSERT_TRUE(pty.wait_for_text("row 24", E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.screen_text().find("FILE : notes.txt"));
  send_and_wait(pty, "q");
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.screen_text().find("row 24")) << pty.dump();
}

// A binary file's escape sequences and control bytes are shown as reversed letters: the
// terminal never receives them.
TEST_F(ViewerEndToEnd, BinaryFileIsHarmless) {
  fs::remove(drive_ + "/notes.txt");
  std::ofstream(drive_ + "/bin.dat", std::ios::binary)
      << std::string("MZ\0\1\x1b[2J\x1b]0;pwned\x07\x1b[?1049l\x9b" "31mEND\n", 34);
  PtyScreen pty(80, 25);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, env(), "bin.dat", E2E_WAIT_MS));
  pty.wait_quiet(150, E2E_WAIT_MS);
  send_and_wait(pty, "v");
  ASSERT_TRUE(pty.wait_for_text("FILE : bin.dat", E2E_WAIT_MS, 0)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("[2J", E2E_WAIT_MS, 2)) << pty.dump();
  EXPECT_NE(std::string::npos, pty.row_text(2).find("END")) << pty.dump();
  EXPECT_TRUE(pty.alt_screen());
  const size_t esc = pty.row_text(2).find("[2J");
  ASSERT_NE(std::string::npos, esc);
  const auto cell = pty.cell(static_cast<int>(esc) - 1, 2);  // ESC, as a reversed '['
  EXPECT_TRUE(cell.reverse || cell.bg > 0) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : bin.dat", E2E_WAIT_MS)) << pty.dump();
}

// The PC-98 edition: the same viewer on its keys (ROLL UP is PgDn, HELP is End, the end of the
// file SHIFT+HOME CLR).
TEST_F(ViewerEndToEnd, Pc98Edition) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(start_and_wait(pty, {QV98_PATH}, env(), "notes.txt", E2E_WAIT_MS));
  pty.wait_quiet(150, E2E_WAIT_MS);
  send_and_wait(pty, "v");
  ASSERT_TRUE(pty.wait_for_text("FILE : notes.txt", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::PgDn);
  ASSERT_TRUE(pty.wait_for_text("Line :   22/300", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::Home, 0, term::MOD_SHIFT);
  ASSERT_TRUE(pty.wait_for_text("Line :  280/300", E2E_WAIT_MS, 0)) << pty.dump();
  key(pty, TermKey::Kind::End);  // HELP: two pages of the viewer's keys
  ASSERT_TRUE(pty.wait_for_text("[R-UP],[R-DOWN]", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text("[CTRL+J]", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone("[CTRL+J]", E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("FILE : notes.txt", E2E_WAIT_MS)) << pty.dump();
}

TEST_F(ViewerEndToEnd, HelpAndDiskInformation) {
  PtyScreen pty(80, 25);
  start(pty);
  key(pty, TermKey::Kind::Home, 0, term::MOD_CTRL);  // HELP on DOS/V
  ASSERT_TRUE(pty.wait_for_text(u8"[Logdsk]   カレントドライブの変更", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text(u8"[Info]     ディスク情報の表示", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone("[Info]", E2E_WAIT_MS)) << pty.dump();

  send_and_wait(pty, "i");
  ASSERT_TRUE(pty.wait_for_text("[ Disk Information ]", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, "\r");
  ASSERT_TRUE(pty.wait_for_text(u8"全ディスク容量", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(u8"ドライブ番号                   C:", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"全ディスク容量", E2E_WAIT_MS)) << pty.dump();

  send_and_wait(pty, "I");  // SHIFT+I: the drive map
  ASSERT_TRUE(pty.wait_for_text("[Drive Connect Map]", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("C: LOCAL", E2E_WAIT_MS)) << pty.dump();
  send_and_wait(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone("[Drive Connect Map]", E2E_WAIT_MS)) << pty.dump();
}

}  // namespace
}  // namespace qv
