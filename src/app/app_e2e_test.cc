// The real qvv and qv98 in a pseudo-terminal read by libvterm: the first screen, keys, the end
// through the exit prompt with the terminal given back, the directory the user is left in, and the
// refusal of a terminal of the wrong size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

const Program PROGRAMS[] = {{"qvv", QVV_PATH}, {"qv98", QV98_PATH}};

class AppEndToEnd : public ProgramParamFixture {
 protected:
  AppEndToEnd() : ProgramParamFixture("qvapp") {}
  void SetUp() override {
    make_file("ALPHA.TXT", "alpha");
    make_file("SUB/INNER.TXT", "inner");
  }
  // Started in C:\SUB, the directory left in written to root/last.
  PtyOptions options(int cols = 80, int rows = 25) const {
    return ProgramParamFixture::options("SUB", cols, rows, {"QVLASTDIR=" + (root() / "last").string()});
  }

  std::string last_dir() const {
    std::ifstream in(root() / "last");
    std::string line;
    std::getline(in, line);
    return line;
  }
};

TEST_P(AppEndToEnd, FirstScreenKeysAndEndWithEscY) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "Unpack", E2E_WAIT_MS, 24));
  ASSERT_TRUE(pty.wait_for_text("INNER.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.alt_screen());
  EXPECT_NE(pty.screen_text().find("C:\\SUB"), std::string::npos) << pty.dump();
  EXPECT_NE(pty.row_text(24).find("Logdsk"), std::string::npos) << pty.dump();

  // BS goes to the parent directory: the root of C: with ALPHA.TXT.
  key(pty, TermKey::Kind::Backspace);
  ASSERT_TRUE(pty.wait_for_text("ALPHA.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text_gone("INNER.TXT", E2E_WAIT_MS)) << pty.dump();

  // ESC N keeps the program running.
  answer_exit_prompt(pty, "n", E2E_WAIT_MS);
  ASSERT_TRUE(pty.wait_for_text_gone(utf8(u8"QV を終了しますか"), E2E_WAIT_MS)) << pty.dump();
  EXPECT_NE(pty.screen_text().find("ALPHA.TXT"), std::string::npos) << pty.dump();

  quit_with_esc_y(pty, E2E_WAIT_MS);
  EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  // `exit` = 1 (built in): back in the start directory.
  EXPECT_EQ(last_dir(), (root() / "drive" / "SUB").string());
}

// A FIFO named qv.cnf in the QVCNF directory: the program starts with its built-in values
// instead of waiting for a writer.
TEST_P(AppEndToEnd, AFifoNamedQvCnfDoesNotHoldTheStart) {
  ASSERT_EQ(0, mkfifo((root() / "cnf" / "qv.cnf").c_str(), 0644));
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

// Where the user is left: the start directory after Y with `exit` = 1; the directory shown last
// after Q, or after Y with `exit` = 0 from a settings file.
TEST_P(AppEndToEnd, EndAnswerAndSettingDecideTheDirectoryLeftIn) {
  struct Case {
    const char* answer;
    bool exit_off;
    bool back_to_start;
  } cases[] = {{"q", false, false}, {"y", true, false}, {"q", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << (c.exit_off ? " exit=0" : " exit=1"));
    fs::remove(root() / "cnf" / "QV.CNF");
    fs::remove(root() / "last");
    if (c.exit_off) write_settings("@environ\nexit = 0\n@end\n");
    PtyScreen pty(options());
    ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
    pty.send("\\");  // the root directory
    ASSERT_TRUE(pty.wait_for_text("ALPHA.TXT", E2E_WAIT_MS)) << pty.dump();
    answer_exit_prompt(pty, c.answer, E2E_WAIT_MS);
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 0) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored());
    EXPECT_EQ(last_dir(), ((c.back_to_start ? root() / "drive" / "SUB" : root() / "drive")).string());
  }
}

// A compiled settings file reaches what the user sees: the three-line header, the names-only
// form and the colours of the path, a plain file and a directory.
TEST_P(AppEndToEnd, CompiledSettingsReachTheScreen) {
  write_settings(
      "@environ\nsignboard = 2\nform = 5\nsort = 1\n@end\n"
      "@color\nsbpath = green, none\nflnormal = red, none\nfldirectory = magenta, none\n@end\n");
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));

  // The three-line header has the path on row 0, at column 7, in sbpath.
  EXPECT_NE(pty.row_text(0).find("C:\\SUB"), std::string::npos) << pty.dump();
  EXPECT_EQ(pty.cell(7, 0).text, "C");
  EXPECT_EQ(pty.cell(7, 0).fg, 2) << pty.dump();

  // The list starts on row 3: this directory, the parent, then the file, names only.
  const std::string row = pty.row_text(5);
  const size_t col = row.find("INNER.TXT");
  ASSERT_NE(col, std::string::npos) << pty.dump();
  EXPECT_EQ(row.find_first_of("0123456789"), std::string::npos) << row;
  EXPECT_EQ(pty.cell(static_cast<int>(col), 5).fg, 1) << pty.dump();
  // Of the two directory entries, the one not under the bar is in fldirectory.
  int plain = 0;
  for (int r : {3, 4}) {
    // The first drawn character of the name (the names are double-width text here).
    int x = static_cast<int>(col);
    while (x < 8 && (pty.cell(x, r).text.empty() || pty.cell(x, r).text == " ")) ++x;
    const CellInfo c = pty.cell(x, r);
    if (c.reverse || c.bg > 0) continue;
    ++plain;
    EXPECT_EQ(c.fg, 5) << "row " << r << "\n" << pty.dump();
  }
  EXPECT_EQ(plain, 1) << pty.dump();

  quit_with_esc_y(pty, E2E_WAIT_MS);
}

TEST_P(AppEndToEnd, TerminalOfTheWrongSizeIsRefused) {
  const std::u8string_view columns = u8"QV:画面桁数は 80 ～ 106 桁の範囲内でなければなりません";
  const std::u8string_view rows = u8"QV:画面行数は 11 ～ 45 行の範囲内でなければなりません";
  struct Case {
    int cols, rows;
    std::u8string_view message;
  } cases[] = {
      // DOS/V offers a 70-column mode, which is refused; the PC-98 takes the 20 rows but not the
      // 70 columns.
      {70, 20, columns},
      {80, 10, rows},
      {79, 25, columns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    PtyScreen pty(options(c.cols, c.rows));
    ASSERT_TRUE(pty.start({GetParam().path}));
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 1) << pty.dump();
    pty.pump(50);
    EXPECT_NE(pty.screen_text().find(utf8(c.message)), std::string::npos) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  }
}

// The usual 80x24 terminal: the DOS/V text mode is refused by neither edition, and the PC-98
// screen takes the 24 lines, with the labels on the last one.
TEST_P(AppEndToEnd, StartsInAnEightyByTwentyFourTerminal) {
  PtyScreen pty(options(80, 24));
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 23)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS);
  EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
}

// The arguments: a bottom-row override, and a start path on a drive letter.
TEST_P(AppEndToEnd, ArgumentsGiveTheRowsAndTheStartDirectory) {
  {
    PtyScreen pty(options(80, 40));
    ASSERT_TRUE(pty.start({GetParam().path, "30"}));
    // The labels sit on row 30 of the 40-row terminal.
    EXPECT_TRUE(pty.wait_for_text("Unpack", E2E_WAIT_MS, 30)) << pty.dump();
    quit_with_esc_y(pty, E2E_WAIT_MS);
  }
  {
    // Launched from the root of C:, told to start in SUB.
    PtyOptions o = options();
    o.cwd = (root() / "drive").string();
    PtyScreen pty(o);
    ASSERT_TRUE(start_and_wait(pty, {GetParam().path, "c:\\sub"}, "INNER.TXT", E2E_WAIT_MS));
    key(pty, TermKey::Kind::Backspace);
    ASSERT_TRUE(pty.wait_for_text("ALPHA.TXT", E2E_WAIT_MS)) << pty.dump();
    quit_with_esc_y(pty, E2E_WAIT_MS);
    // Y with `exit` = 1 goes back to the start directory the argument gave.
    EXPECT_EQ(last_dir(), (root() / "drive" / "SUB").string());
  }
}

// A file table that cannot be allocated ends the start before the screen is touched: the message
// and status 1, the terminal never switched over. The failing allocation is forced with libfiu
// (package fiu-utils, which scripts/deps.sh installs: the test is never skipped).
TEST_P(AppEndToEnd, FileTableThatCannotBeAllocatedEndsBeforeTheScreen) {
  const char* fiu_run = "/usr/bin/fiu-run";
  ASSERT_TRUE(fs::exists(fiu_run)) << "fiu-run is missing: scripts/deps.sh installs fiu-utils";
  PtyScreen pty(options());
  ASSERT_TRUE(pty.start({fiu_run, "-x", "-c", "enable name=libc/mm/calloc", GetParam().path}));
  EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 1) << pty.dump();
  pty.pump(50);
  const std::string out = pty.take_output();
  // The whole message, in the locale's charset (UTF-8 here), and nothing else.
  EXPECT_EQ(out, utf8(u8"QV:指定されたファイル数が多すぎてメモリが確保できません\r\n\r\n")) << out;
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << "the screen was touched: " << out;
}

// In the C and POSIX locales a start-up message is still UTF-8, as the screen is: never a line
// of question marks.
TEST_P(AppEndToEnd, StartUpMessagesAreUtf8InTheCAndPosixLocales) {
  for (const char* locale : {"LANG=C", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(locale);
    PtyOptions o = options(80, 10);
    o.env.push_back(locale);
    PtyScreen pty(o);
    ASSERT_TRUE(pty.start({GetParam().path}));
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 1) << pty.dump();
    pty.pump(50);
    EXPECT_NE(pty.screen_text().find(utf8(u8"QV:画面行数は 11 ～ 45 行の範囲内でなければなりません")),
              std::string::npos)
        << pty.dump();
  }
}

// In a locale of another charset (EUC-JP, made here with localedef where the machine has its
// sources) a start-up message comes in that charset.
TEST_P(AppEndToEnd, StartUpMessagesComeInTheLocalesCharset) {
  const std::string locales = (root() / "locales").string();
  const std::string make = "localedef -i ja_JP -f EUC-JP " + locales + "/ja_JP.EUC-JP >/dev/null 2>&1";
  std::filesystem::create_directories(locales);
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make ja_JP.EUC-JP here";
  PtyOptions o = options(80, 10);
  o.env.push_back("LOCPATH=" + locales);
  o.env.push_back("LANG=ja_JP.EUC-JP");
  PtyScreen pty(o);
  ASSERT_TRUE(pty.start({GetParam().path}));
  EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 1) << pty.dump();
  pty.pump(50);
  const std::string out = pty.take_output();
  EXPECT_NE(out.find("QV:\xb2\xe8\xcc\xcc\xb9\xd4\xbf\xf4"), std::string::npos) << out;  // "画面行数"
  EXPECT_EQ(out.find(utf8(u8"画面行数")), std::string::npos) << out;
}

// A drive map that cannot be read is reported once, and the program runs on the default map
// (C: the home directory, Z: the root), where the start directory is found as well.
TEST_P(AppEndToEnd, BadDriveMapIsReportedAndTheDefaultMapUsed) {
  PtyOptions o = options();
  o.env[0] = "QVDRIVES=C";
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  EXPECT_NE(pty.screen_text().find("Z:\\"), std::string::npos) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS);
  pty.pump(50);
  EXPECT_NE(pty.screen_text().find("QV: QVDRIVES: expected LETTER=/path in \"C\""),
            std::string::npos)
      << pty.dump();
}

// A signal that ends the program still gives the terminal back.
TEST_P(AppEndToEnd, TerminatedProgramRestoresTheTerminal) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  pty.kill(SIGTERM);
  EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 128 + SIGTERM);
  EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
}

// A hang-up the program was told to ignore (as under nohup) still ends it: the input is gone for
// good, so the main loop stops instead of polling a dead terminal.
TEST_P(AppEndToEnd, IgnoredHangUpEndsTheProgram) {
  PtyScreen pty(options());
  ASSERT_TRUE(pty.start({"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", GetParam().path}));
  ASSERT_TRUE(pty.wait_for_text("INNER.TXT", E2E_WAIT_MS)) << pty.dump();
  pty.hang_up();
  EXPECT_NE(pty.wait_exit(E2E_WAIT_MS), -1);
}

// Without a terminal the program cannot take the screen: it says so and ends with status 1.
TEST_P(AppEndToEnd, WithoutATerminalTheStartIsRefused) {
  const fs::path out = root() / "out.txt";
  const std::string cmd = "cd " + (root() / "drive").string() + " && QVCNF=" +
                          (root() / "cnf").string() + " " + GetParam().path + " </dev/null >" +
                          out.string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("QV:", 0), 0u) << text.str();
}

// With the kitty keyboard protocol the terminal reports SHIFT held alone: the labels follow it.
TEST_P(AppEndToEnd, LabelsFollowAHeldShiftKey) {
  PtyOptions o = options();
  o.kitty = true;
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "Logdsk", E2E_WAIT_MS, 24));
  pty.send_key(modifier_event(57441, term::MOD_SHIFT, term::MOD_SHIFT, true));  // left Shift
  EXPECT_TRUE(pty.wait_for_text(" Attr ", E2E_WAIT_MS, 24)) << pty.dump();
  pty.send_key(modifier_event(57441, term::MOD_SHIFT, 0, false));
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS);
  EXPECT_TRUE(pty.terminal_restored());
  EXPECT_EQ(pty.kitty_depth(), 0);
}

// A resized terminal gets the whole screen again: qvv in the text mode that fits it (the labels
// on its last row), qv98 in its 80 x 25.
TEST_P(AppEndToEnd, ResizeRepaints) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
  pty.resize(90, 30);
  pty.pump(100);
  const int labels = std::string_view(GetParam().name) == "qvv" ? 29 : 24;
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, labels)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("INNER.TXT", E2E_WAIT_MS)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

// The prompts as a terminal types into them: the editing keys in xterm encoding reach the line
// editor with the codes of its table on each edition (DOS/V: End clears, Ctrl+End recalls; PC-98:
// Home is HOME/CLR, End is HELP), Japanese text arrives in one write as an input method commits
// it, the field keeps its width, ESC gives the screen back, and the path prompt pages its history.
TEST_P(AppEndToEnd, PromptsEditWhatTheTerminalTypes) {
  const bool pc98 = std::string_view(GetParam().name) == "qv98";
  for (const bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty keyboard protocol" : "xterm keys");
    PtyOptions o = options();
    o.kitty = kitty;
    PtyScreen pty(o);
    ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "INNER.TXT", E2E_WAIT_MS));
    ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
    std::vector<std::string> panel;
    for (int row = 2; row < 24; ++row) panel.push_back(pty.row_text(row));

    // A key press; with the kitty protocol the terminal reports its release too, and the press
    // and release of the Shift or Ctrl key held with it.
    auto modifier = [&](uint8_t mod, bool down) {
      const uint32_t code = mod == term::MOD_SHIFT ? 57441 : 57442;  // left Shift, left Ctrl
      pty.send_key(modifier_event(code, mod, down ? mod : 0, down));
    };
    auto press_key = [&](TermKey k) {
      const uint8_t held = kitty ? k.mods & (term::MOD_SHIFT | term::MOD_CTRL) : 0;
      if (held) modifier(held, true);
      pty.send_key(k);
      if (kitty) {
        k.event = term::EVENT_RELEASE;
        pty.send_key(k);
      }
      if (held) modifier(held, false);
      pty.wait_quiet(30, E2E_WAIT_MS);
    };
    auto press = [&](TermKey::Kind kind, uint8_t mods = 0, int fn = 0) {
      TermKey k;
      k.kind = kind;
      k.mods = mods;
      k.fn = fn;
      press_key(k);
    };
    auto press_char = [&](char32_t ch, uint8_t mods = 0) {
      TermKey k;
      k.kind = TermKey::Kind::Char;
      k.ch = ch;
      k.mods = mods;
      press_key(k);
    };
    auto clear_line = [&] { press(pc98 ? TermKey::Kind::Home : TermKey::Kind::End); };
    auto recall = [&] {
      if (pc98) press(TermKey::Kind::End);
      else press(TermKey::Kind::End, term::MOD_CTRL);
    };
    // ASCII key by key; other text in one write, as an input method commits it.
    auto type = [&](std::u8string_view text) {
      if (std::all_of(text.begin(), text.end(), [](char8_t c) { return c < 0x80; })) {
        for (char8_t c : text) press_char(c);
        return;
      }
      pty.send_text(text);
      pty.wait_quiet(30, E2E_WAIT_MS);
    };
    // The mask prompt: a field of 14 cells at column 16 of row 13 on an 80 x 25 screen.
    constexpr int FIELD_COL = 16, FIELD_ROW = 13;
    // Waits until the field row shows (or no longer shows) a text.
    auto field_has = [&](std::u8string_view text, bool shown = true) {
      for (int waited = 0;; waited += 10) {
        if ((pty.row_text(FIELD_ROW).find(utf8(text)) != std::string::npos) == shown) return true;
        if (waited >= E2E_WAIT_MS) return false;
        pty.pump(10);
      }
    };
    auto expect_field = [&](std::u8string_view text, int cursor) {
      EXPECT_TRUE(field_has(text)) << pty.dump();
      for (int waited = 0; waited < E2E_WAIT_MS && pty.cursor_col() != FIELD_COL + cursor; waited += 10)
        pty.pump(10);
      EXPECT_EQ(FIELD_COL + cursor, pty.cursor_col()) << pty.dump();
      EXPECT_EQ(FIELD_ROW, pty.cursor_row()) << pty.dump();
    };

    press(TermKey::Kind::F, 0, 7);
    ASSERT_TRUE(pty.wait_for_text(utf8(u8"ファイル名のマスクパターン"), E2E_WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
    expect_field(u8"*.*", 3);
    clear_line();
    type(u8"日本ab");
    expect_field(u8"日本ab", 6);
    // Left over b, a and the double-byte 本; BS takes 日 whole.
    press(TermKey::Kind::Left);
    press(TermKey::Kind::Left);
    press(TermKey::Kind::Left);
    expect_field(u8"日本ab", 2);
    press(TermKey::Kind::Backspace);
    type(u8"x");
    expect_field(u8"x本ab ", 1);
    // Shift+Right to the end; the field holds 13 bytes and takes no more.
    press(TermKey::Kind::Right, term::MOD_SHIFT);
    type(u8"123456789");
    expect_field(u8"x本ab12345678 ", 13);
    // Del under the cursor after Shift+Left, Ctrl+D right over the double-byte character.
    press(TermKey::Kind::Left, term::MOD_SHIFT);
    press(TermKey::Kind::Del);
    press_char('d', term::MOD_CTRL);
    expect_field(u8"本ab12345678 ", 2);
    // Clear, then recall with the cursor at the end.
    clear_line();
    EXPECT_TRUE(field_has(u8"本ab", false)) << pty.dump();
    recall();
    expect_field(u8"本ab12345678 ", 12);
    // ESC leaves the mask alone and gives the screen back.
    press(TermKey::Kind::Esc);
    ASSERT_TRUE(pty.wait_for_text_gone(utf8(u8"ファイル名のマスクパターン"), E2E_WAIT_MS)) << pty.dump();
    for (int row = 3; row < 24; ++row) EXPECT_EQ(panel[row - 2], pty.row_text(row)) << "row " << row;

    // The path prompt of Logdsk records C:\ and offers it again with Up; Down past it is empty.
    press(TermKey::Kind::F, 0, 1);
    ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名"), E2E_WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
    type(u8"C:\\");
    press(TermKey::Kind::Enter);
    ASSERT_TRUE(pty.wait_for_text("ALPHA.TXT", E2E_WAIT_MS)) << pty.dump();
    press(TermKey::Kind::F, 0, 1);
    ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名"), E2E_WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
    press(TermKey::Kind::Up);
    EXPECT_TRUE(field_has(u8"C:\\ ")) << pty.dump();
    press(TermKey::Kind::Down);
    EXPECT_TRUE(field_has(u8"C:\\", false)) << pty.dump();
    press(TermKey::Kind::Esc);
    ASSERT_TRUE(pty.wait_for_text_gone(utf8(u8"変更するドライブ名"), E2E_WAIT_MS)) << pty.dump();

    quit_with_esc_y(pty, E2E_WAIT_MS);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, AppEndToEnd, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
