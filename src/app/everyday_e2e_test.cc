// The real qvv and qv98 in a pseudo-terminal as a user of an ordinary terminal meets them: the
// keys of terminals without the kitty protocol (xterm, VTE, tmux), keys typed quickly, the
// window changing its size, and names and directories of a real Linux file system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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

class EverydayEndToEnd : public ProgramFixture {
 protected:
  EverydayEndToEnd() : ProgramFixture("qveveryday") {}
  void SetUp() override {
    drive_ = drive();
    fs::create_directories(drive_ / "DOCS");
    for (const char* name : {"A1.TXT", "B2.TXT", "C3.TXT", "D4.TXT", "E5.TXT"})
      std::ofstream(drive_ / name) << name;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(drive_ / "LOCKED", fs::perms::owner_all, ec);
  }

  PtyOptions options(int cols = 80, int rows = 25) const { return ProgramFixture::options("", cols, rows); }

  // Sends bytes and waits until the program has answered them (some output, then a pause).
  static void send_and_settle(PtyScreen& pty, std::string_view bytes) {
    term::testing::send_and_settle(pty, bytes, 2000, 150, E2E_WAIT_MS);
  }
  static void end_with_esc_y(PtyScreen& pty) {
    ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
    EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  }

  fs::path drive_;
};

// Without the kitty protocol: a capital letter is the letter with SHIFT (SHIFT+S switches the
// always-sort mode instead of opening the sort box), xterm's modifyOtherKeys form of the same key
// is read, and CTRL+J (LF) is no RET.
TEST_F(EverydayEndToEnd, ShiftedLettersAndCtrlJOnALegacyTerminal) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "E5.TXT", E2E_WAIT_MS));
  EXPECT_EQ(pty.modify_other_keys(), 1) << "modifyOtherKeys was not asked for";

  pty.send("S");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"常時ソートモードが有効です"), E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(pty.screen_text().find(utf8(u8"ソート条件")), std::string::npos) << pty.dump();
  pty.send("\x1b[27;2;83~");  // SHIFT+S as modifyOtherKeys level 2 sends it
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"常時ソートモードは無効です"), E2E_WAIT_MS)) << pty.dump();

  // The bar on the directory: LF leaves it where it is, CR enters it.
  pty.wait_quiet(100, E2E_WAIT_MS);
  for (int i = 0; i < 8 && current_name(pty) != "DOCS"; ++i)
    send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "DOCS") << pty.dump();
  send_and_settle(pty, "\n");
  EXPECT_TRUE(pty.wait_for_text("C:\\", 100, 3)) << pty.dump();
  EXPECT_EQ(pty.row_text(3).find("C:\\DOCS"), std::string::npos) << pty.dump();
  pty.send("\r");
  EXPECT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  end_with_esc_y(pty);
}

// Keys typed quickly are all handled: three Downs sent at once move three entries, and "qy" sent
// at once ends the program.
TEST_F(EverydayEndToEnd, KeysTypedQuicklyAreNotLost) {
  for (const char* path : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(path);
    PtyScreen pty(options());
    ASSERT_TRUE(start_and_wait(pty, {path}, "E5.TXT", E2E_WAIT_MS));
    pty.wait_quiet(150, E2E_WAIT_MS);
    const std::string start = current_name(pty);
    for (int i = 0; i < 3; ++i) send_and_settle(pty, "\x1b[B");
    const std::string three_down = current_name(pty);
    ASSERT_NE(three_down, start) << pty.dump();
    for (int i = 0; i < 3; ++i) send_and_settle(pty, "\x1b[A");
    ASSERT_EQ(current_name(pty), start) << pty.dump();

    send_and_settle(pty, "\x1b[B\x1b[B\x1b[B");
    EXPECT_EQ(current_name(pty), three_down) << pty.dump();

    pty.send("qy");
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 0) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  }
}

// Host names a user can find: a Shift-JIS name from an archive shows as the name it is, and the
// real name behind an alias is on the message line while the cursor rests on the entry.
TEST_F(EverydayEndToEnd, NamesAUserCanFind) {
  fs::remove_all(drive_);
  fs::create_directories(drive_);
  std::ofstream(drive_ / "\x93\xFA\x96\x7B.TXT") << "sjis";  // 日本.TXT in Shift-JIS
  std::ofstream(drive_ / "a long name.txt") << "long";
  std::ofstream(drive_ / "PLAIN.TXT") << "plain";
  fs::create_directories(drive_ / "DOCS");
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "PLAIN.TXT", E2E_WAIT_MS));
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"日本.TXT"), 100)) << pty.dump();
  const int message_row = 23;
  for (int i = 0; i < 4 && current_name(pty) != "ALONGN~1.TXT"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "ALONGN~1.TXT") << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"Name: a long name.txt"), E2E_WAIT_MS, message_row)) << pty.dump();
  for (int i = 0; i < 4 && current_name(pty) != "PLAIN.TXT"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "PLAIN.TXT") << pty.dump();
  EXPECT_TRUE(pty.wait_for_text_gone("a long name.txt", E2E_WAIT_MS)) << pty.dump();
  // "." and ".." of a subdirectory are no aliases: nothing is named for them.
  for (int i = 0; i < 4 && current_name(pty) != "DOCS"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "DOCS") << pty.dump();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  for (const char* entry : {"..", "."}) {
    for (int i = 0; i < 3 && current_name(pty) != entry; ++i) send_and_settle(pty, "\x1b[A");
    ASSERT_EQ(current_name(pty), entry) << pty.dump();
    EXPECT_EQ(pty.row_text(message_row).find("Name:"), std::string::npos) << pty.dump();
  }
  end_with_esc_y(pty);
}

// Paths read the one way everywhere: a relative start path that leaves the drive lands on the
// drive that holds it, and a typed host path in the drive prompt too.
TEST_F(EverydayEndToEnd, PathsThatLeaveTheDrive) {
  fs::create_directories(root() / "other" / "INSIDE");
  std::ofstream(root() / "other" / "INSIDE" / "FOUND.TXT") << "x";
  PtyOptions o = options();
  o.env[0] = "QVDRIVES=C=" + drive_.string() + ";D=" + (root() / "other").string();
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH, "../other/inside"}, "FOUND.TXT", E2E_WAIT_MS));
  EXPECT_TRUE(pty.wait_for_text("D:\\INSIDE", E2E_WAIT_MS, 3)) << pty.dump();
  pty.send("l");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名を入力してください"), E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(100, E2E_WAIT_MS);
  pty.send((drive_ / "DOCS").string() + "\r");
  EXPECT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  end_with_esc_y(pty);
}

// A drive whose host directory is missing is refused once by the drive change, and the panel
// stays on the drive it was on.
TEST_F(EverydayEndToEnd, ADriveWithoutItsDirectoryIsRefusedOnce) {
  PtyOptions o = options();
  o.env[0] = "QVDRIVES=C=" + drive_.string() + ";D=" + (root() / "not-mounted").string();
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "E5.TXT", E2E_WAIT_MS));
  pty.send("l");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名を入力してください"), E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(100, E2E_WAIT_MS);
  pty.send("d\r");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"指定されたドライブはありません"), E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(100, E2E_WAIT_MS);
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text_gone(utf8(u8"指定されたドライブはありません"), E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_EQ(pty.screen_text().find(utf8(u8"ドライブ D:")), std::string::npos) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("C:\\ ", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_NE(pty.screen_text().find("E5.TXT"), std::string::npos) << pty.dump();
  end_with_esc_y(pty);
  // The start said it once, before the screen was taken.
  pty.pump(50);
  EXPECT_EQ(pty.row_text(0).find("QV: QVDRIVES: the directory of drive D: is missing: /"), 0u)
      << pty.dump();
}

// A directory the user may not read is not entered: the panel stays and says why. A start path
// that leads nowhere starts where the program was started, with a word about it. (The program
// runs as an ordinary user: root reads every directory.)
TEST_F(EverydayEndToEnd, DirectoriesThatCannotBeShownAreNotEntered) {
  fs::create_directories(drive_ / "LOCKED");
  std::ofstream(drive_ / "LOCKED" / "SECRET.TXT") << "x";
  fs::permissions(drive_ / "LOCKED", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  std::vector<std::string> argv = {QVV_PATH, "NOWHERE"};
  if (geteuid() == 0) {
    for (const fs::path& p : {root(), drive_, drive_ / "DOCS", root() / "home", root() / "cnf"})
      fs::permissions(p, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    // The build tree may lie where only root may enter: the plain user runs a copy kept here.
    const fs::path program = root() / "qvv";
    fs::copy_file(QVV_PATH, program);
    fs::permissions(program, fs::perms(0755));
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.string(), "NOWHERE"};
  }
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, argv, "E5.TXT", E2E_WAIT_MS));
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"ディレクトリが見つかりません: NOWHERE"), E2E_WAIT_MS, 23)) << pty.dump();
  for (int i = 0; i < 10 && current_name(pty) != "LOCKED"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "LOCKED") << pty.dump();
  pty.send("\r");
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"読み取りが許可されていません"), E2E_WAIT_MS)) << pty.dump();
  pty.send("\r");
  EXPECT_TRUE(pty.wait_for_text_gone(utf8(u8"読み取りが許可されていません"), E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("C:\\ ", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_EQ(current_name(pty), "LOCKED") << pty.dump();
  end_with_esc_y(pty);
}

// A row argument inside the accepted range but larger than the terminal is refused with a
// message that says so, naming both counts.
TEST_F(EverydayEndToEnd, ARowArgumentLargerThanTheTerminalIsNamed) {
  for (const char* path : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(path);
    PtyScreen pty(options(80, 25));
    ASSERT_TRUE(pty.start({path, "40"}));
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 1) << pty.dump();
    pty.pump(50);
    EXPECT_NE(pty.screen_text().find(utf8(u8"QV:画面行数 41 は端末の行数 25 を超えています")),
              std::string::npos)
        << pty.dump();
    EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  }
}

// The window changes its size while the program runs: qvv chooses its text mode again and
// moves the labels and the message line to the new last rows; a window below the minimum
// shows a notice until it is large enough again. qv98 keeps its 80 x 25 screen and shows the
// same notice when the window is too small.
TEST_F(EverydayEndToEnd, TheWindowChangesItsSize) {
  {
    PtyScreen pty(options(80, 25));
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Logdsk", E2E_WAIT_MS, 24));
    pty.resize(100, 30);
    EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 29)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();
    pty.resize(70, 20);
    EXPECT_TRUE(pty.wait_for_text("QV: the window is too small", E2E_WAIT_MS)) << pty.dump();
    pty.resize(90, 24);
    EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 23)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text_gone("too small", E2E_WAIT_MS)) << pty.dump();
    // The message line moved with it: the exit prompt's question is above the labels.
    end_with_esc_y(pty);
  }
  {
    PtyScreen pty(options(80, 25));
    ASSERT_TRUE(start_and_wait(pty, {QV98_PATH}, "Logdsk", E2E_WAIT_MS, 24));
    pty.resize(100, 30);
    pty.wait_quiet(200, E2E_WAIT_MS);
    EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();  // still 80 x 25
    pty.resize(80, 22);
    EXPECT_TRUE(pty.wait_for_text("80 x 25 needed, 80 x 22 now", E2E_WAIT_MS)) << pty.dump();
    pty.resize(80, 25);
    EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();
    end_with_esc_y(pty);
  }
}

// A window that changes within the supported sizes is followed at once wherever the user is: a
// prompt is drawn again centred on the new size with its typed text, the viewer and tree mode
// fill the new screen, and what lies under them is the panel of the new size when they close.
TEST_F(EverydayEndToEnd, TheScreenFollowsTheWindowWhereverTheUserIs) {
  {
    std::ofstream log(drive_ / "LOG.TXT");
    for (int i = 1; i <= 100; ++i) log << "line " << (i < 10 ? "00" : i < 100 ? "0" : "") << i << "\n";
  }
  PtyScreen pty(options(90, 30));
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Logdsk", E2E_WAIT_MS, 29));
  pty.wait_quiet(100, E2E_WAIT_MS);
  const std::string prompt = utf8(u8"コピー先のパスを入力してください");
  auto too_small = [&] { return pty.screen_text().find("too small") != std::string::npos; };

  // The copy prompt, shrunk to 85 x 28 and grown to 100 x 30 while a path is typed.
  for (int i = 0; i < 8 && current_name(pty) != "A1.TXT"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "A1.TXT") << pty.dump();
  send_and_settle(pty, "c");
  ASSERT_TRUE(pty.wait_for_text(prompt, E2E_WAIT_MS, 14)) << pty.dump();
  for (char c : std::string("XYZ")) send_and_settle(pty, std::string(1, c));
  pty.resize(85, 28);
  EXPECT_TRUE(pty.wait_for_text(prompt, E2E_WAIT_MS, 13)) << pty.dump();  // centred: row 27 / 2
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 27)) << pty.dump();
  EXPECT_FALSE(too_small()) << pty.dump();
  send_and_settle(pty, "W");
  EXPECT_TRUE(pty.wait_for_text("XYZW", E2E_WAIT_MS, 14)) << pty.dump();
  const int col_85 = static_cast<int>(pty.row_text(13).find(prompt));
  pty.resize(100, 30);
  EXPECT_TRUE(pty.wait_for_text("XYZW", E2E_WAIT_MS, 15)) << pty.dump();
  EXPECT_GT(static_cast<int>(pty.row_text(14).find(prompt)), col_85) << pty.dump();  // moved right
  send_and_settle(pty, "\x1b");
  EXPECT_TRUE(pty.wait_for_text_gone(prompt, E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 29)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();

  // The viewer: more rows show more lines, fewer show fewer, never the notice.
  for (int i = 0; i < 10 && current_name(pty) != "LOG.TXT"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "LOG.TXT") << pty.dump();
  send_and_settle(pty, "v");
  ASSERT_TRUE(pty.wait_for_text("line 026", E2E_WAIT_MS, 27)) << pty.dump();  // 30 rows: 26 lines
  pty.resize(100, 36);
  EXPECT_TRUE(pty.wait_for_text("line 032", E2E_WAIT_MS, 33)) << pty.dump();
  pty.resize(80, 24);
  EXPECT_TRUE(pty.wait_for_text_gone("line 032", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("line 020", E2E_WAIT_MS, 21)) << pty.dump();
  EXPECT_FALSE(too_small()) << pty.dump();
  send_and_settle(pty, "\x1b");
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 23)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text_gone("line 020", E2E_WAIT_MS)) << pty.dump();

  // Tree mode: the tree in the new list area, the bar kept.
  send_and_settle(pty, "t");
  ASSERT_TRUE(pty.wait_for_text("DOCS", E2E_WAIT_MS)) << pty.dump();
  send_and_settle(pty, "\x1b[B");
  pty.resize(96, 32);
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 31)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("DOCS", E2E_WAIT_MS)) << pty.dump();
  EXPECT_FALSE(too_small()) << pty.dump();
  send_and_settle(pty, "\r");  // picks DOCS
  EXPECT_TRUE(pty.wait_for_text("Path C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();

  // A question without an input line: the end question, centred again.
  const std::string question = utf8(u8"QV を終了しますか");
  send_and_settle(pty, "\x1b");
  ASSERT_TRUE(pty.wait_for_text(question, E2E_WAIT_MS, 14)) << pty.dump();  // 32 rows: 31 / 2 - 1
  pty.resize(84, 26);
  EXPECT_TRUE(pty.wait_for_text(question, E2E_WAIT_MS, 11)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 25)) << pty.dump();
  EXPECT_FALSE(too_small()) << pty.dump();
  send_and_settle(pty, "n");
  EXPECT_TRUE(pty.wait_for_text_gone(question, E2E_WAIT_MS)) << pty.dump();
  end_with_esc_y(pty);
}

// A menu open when the window changes its size comes back centred on the new size at the step
// it is at, with what was chosen and the bar where it was; the panel under it is the new size's
// once it has closed.
TEST_F(EverydayEndToEnd, MenusFollowTheWindowWithTheirState) {
  std::ofstream(drive_ / "BIG.TXT") << std::string(5000, 'x');
  PtyScreen pty(options(90, 30));
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Logdsk", E2E_WAIT_MS, 29));
  pty.wait_quiet(100, E2E_WAIT_MS);
  // The column of a cell holding `text` in `row` (-1 when none does).
  auto column_of = [&](int row, const std::string& text) {
    for (int col = 0; col < pty.cols(); ++col)
      if (pty.cell(col, row).text == text) return col;
    return -1;
  };
  auto too_small = [&] { return pty.screen_text().find("too small") != std::string::npos; };

  // The sort menu, the key chosen (size) and the order menu open with its bar on "U".
  const std::string prompt = utf8(u8"ソート条件を入力してください");
  send_and_settle(pty, "s");
  ASSERT_TRUE(pty.wait_for_text(prompt, E2E_WAIT_MS, 15)) << pty.dump();  // 29 / 2 + 1
  send_and_settle(pty, "S");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"U: 昇　順"), E2E_WAIT_MS, 14)) << pty.dump();
  pty.resize(84, 26);
  EXPECT_TRUE(pty.wait_for_text(prompt, E2E_WAIT_MS, 13)) << pty.dump();  // 25 / 2 + 1
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"U: 昇　順"), E2E_WAIT_MS, 12)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"S: サイズ"), E2E_WAIT_MS, 11)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 25)) << pty.dump();
  EXPECT_FALSE(too_small()) << pty.dump();
  const int u = column_of(12, "U");
  ASSERT_EQ(u, 42 - 13) << pty.dump();  // centred on 84 columns
  EXPECT_TRUE(pty.cell(u, 12).reverse || pty.cell(u, 12).bg != pty.cell(u - 2, 12).bg)
      << "the bar was not drawn again\n" << pty.dump();
  // The chosen key is the size: descending, confirmed, sorts by size with the dialog gone.
  send_and_settle(pty, "D");
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"よろしいですか"), E2E_WAIT_MS, 13)) << pty.dump();
  pty.resize(90, 30);
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"よろしいですか"), E2E_WAIT_MS, 15)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"D: 降　順"), E2E_WAIT_MS, 14)) << pty.dump();
  send_and_settle(pty, "y");
  EXPECT_TRUE(pty.wait_for_text_gone(prompt, E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 29)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_LT(row_of(pty, "BIG.TXT"), row_of(pty, "A1.TXT")) << "not sorted by size, descending\n" << pty.dump();

  // The shortcut menu (Alt+0 keeps it open) at its second page.
  send_and_settle(pty, "\x1b" "0");
  ASSERT_TRUE(pty.wait_for_text(" Page:  0 ", E2E_WAIT_MS, 27)) << pty.dump();  // 29 - 2
  send_and_settle(pty, " ");
  ASSERT_TRUE(pty.wait_for_text(" Page:  1 ", E2E_WAIT_MS, 27)) << pty.dump();
  pty.resize(84, 26);
  EXPECT_TRUE(pty.wait_for_text(" Page:  1 ", E2E_WAIT_MS, 23)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 25)) << pty.dump();
  EXPECT_EQ(column_of(25 - 15, "A"), 42 - 37) << pty.dump();  // the first entry, centred on 84 columns
  send_and_settle(pty, " ");
  EXPECT_TRUE(pty.wait_for_text(" Page:  2 ", E2E_WAIT_MS, 23)) << pty.dump();
  send_and_settle(pty, "\x1b");
  EXPECT_TRUE(pty.wait_for_text_gone(" Page:  ", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();

  // The Attr editor with Read Only switched on and the cursor on Hidden.
  for (int i = 0; i < 10 && current_name(pty) != "A1.TXT"; ++i) send_and_settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "A1.TXT") << pty.dump();
  send_and_settle(pty, "a");
  ASSERT_TRUE(pty.wait_for_text("[ A1.TXT", E2E_WAIT_MS, 8)) << pty.dump();  // 25 / 2 - 5 + 1
  send_and_settle(pty, " ");
  send_and_settle(pty, "\x1b[B");
  pty.resize(90, 30);
  EXPECT_TRUE(pty.wait_for_text("[ A1.TXT", E2E_WAIT_MS, 10)) << pty.dump();  // 29 / 2 - 5 + 1
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 29)) << pty.dump();
  EXPECT_EQ("O", pty.cell(45 + 12, 11).text) << "the new Read Only value\n" << pty.dump();
  EXPECT_EQ("N", pty.cell(45 + 13, 11).text) << pty.dump();
  EXPECT_EQ(pty.cursor_row(), 12) << "the cursor on Hidden\n" << pty.dump();
  EXPECT_EQ(pty.cursor_col(), 45 + 12) << pty.dump();
  send_and_settle(pty, "\x1b");
  EXPECT_TRUE(pty.wait_for_text_gone("[ A1.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(0, ::access((drive_ / "A1.TXT").c_str(), W_OK)) << "ESC changed nothing";
  end_with_esc_y(pty);
}

// The Attr choice for marked files open when the window changes its size comes back centred on
// the new size with the bar on the item it was on, in a window that grows and one that shrinks;
// ESC then leaves the panel of the new size and the files as they were.
TEST_F(EverydayEndToEnd, TheAttrChoiceForMarkedFilesFollowsTheWindow) {
  PtyScreen pty(options(80, 25));
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "E5.TXT", E2E_WAIT_MS));
  pty.wait_quiet(100, E2E_WAIT_MS);
  send_and_settle(pty, "\x1b[H");  // Home: every file marked
  ASSERT_TRUE(pty.wait_for_text("Marked    5", E2E_WAIT_MS)) << pty.dump();
  const std::string question = utf8(u8"マークファイルの変更を行います");
  send_and_settle(pty, "a");
  ASSERT_TRUE(pty.wait_for_text(question, E2E_WAIT_MS, 11)) << pty.dump();  // 24 / 2 - 1
  send_and_settle(pty, "\x1b[C");  // the bar to "S: 日付／時間の変更"
  // The bar: its cells stand out from the box's plain cells on the row.
  auto barred = [&](int col, int row) {
    const CellInfo bar = pty.cell(col, row), beside = pty.cell(col - 2, row);
    return bar.reverse != beside.reverse || bar.bg != beside.bg || bar.fg != beside.fg;
  };
  struct Case {
    int cols, rows;
  };
  for (const Case& size : {Case{90, 30}, Case{84, 26}}) {
    SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
    pty.resize(size.cols, size.rows);
    const int c = size.cols / 2, m = (size.rows - 1) / 2;
    EXPECT_TRUE(pty.wait_for_text(question, E2E_WAIT_MS, m - 1)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text("Attr", E2E_WAIT_MS, size.rows - 1)) << "the labels" << pty.dump();
    pty.wait_quiet(100, E2E_WAIT_MS);
    EXPECT_EQ("A", pty.cell(c - 17, m + 1).text) << pty.dump();
    EXPECT_EQ("S", pty.cell(c - 2, m + 1).text) << pty.dump();
    EXPECT_TRUE(barred(c - 2, m + 1)) << "the bar is not on S\n" << pty.dump();
    EXPECT_FALSE(barred(c - 17 + 2, m + 1)) << "the bar is on A\n" << pty.dump();
    EXPECT_EQ(std::string::npos, pty.screen_text().find("too small")) << pty.dump();
  }
  send_and_settle(pty, "\x1b");
  EXPECT_TRUE(pty.wait_for_text_gone(question, E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 25)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("E5.TXT", E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(0, ::access((drive_ / "A1.TXT").c_str(), W_OK)) << "ESC changed nothing";
  end_with_esc_y(pty);
}

// A change of the window's size is answered with one frame, not the old screen first and the
// new one after it: the label row is written once ("L" of Logdsk has a colour of its own).
TEST_F(EverydayEndToEnd, AResizeDrawsOneFrame) {
  struct Case {
    const char* path;
    int cols, rows, new_cols, new_rows;
  } cases[] = {{QVV_PATH, 80, 24, 80, 25}, {QVV_PATH, 90, 30, 85, 28}, {QV98_PATH, 80, 25, 90, 26}};
  for (const Case& c : cases) {
    PtyScreen pty(options(c.cols, c.rows));
    ASSERT_TRUE(start_and_wait(pty, {c.path}, "Logdsk", E2E_WAIT_MS)) << pty.dump();
    pty.wait_quiet(300, E2E_WAIT_MS);
    pty.take_output();
    pty.resize(c.new_cols, c.new_rows);
    const int label_row = std::string_view(c.path) == QV98_PATH ? 24 : c.new_rows - 1;
    EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, label_row)) << pty.dump();
    pty.wait_quiet(300, E2E_WAIT_MS);
    const std::string out = pty.take_output();
    size_t frames = 0;
    for (size_t at = out.find("ogdsk"); at != std::string::npos; at = out.find("ogdsk", at + 1)) ++frames;
    EXPECT_EQ(1u, frames) << c.path << " " << c.new_cols << "x" << c.new_rows << ": " << out.size()
                          << " bytes";
    end_with_esc_y(pty);
  }
}

// The notice of a window below the smallest screen speaks the user's language.
TEST_F(EverydayEndToEnd, TheTooSmallNoticeSpeaksTheUsersLanguage) {
  PtyOptions o = options(80, 25);
  o.env.push_back("LANG=ja_JP.UTF-8");
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Logdsk", E2E_WAIT_MS, 24));
  pty.resize(70, 20);
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"QV:ウィンドウが小さすぎます"), E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"80 x 20 以上が必要です (現在 70 x 20)"), E2E_WAIT_MS)) << pty.dump();
  pty.resize(80, 25);
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();
  end_with_esc_y(pty);
}

// --help and --version of the three programs: a short usage or the version on standard output,
// exit status 0, the terminal never touched.
TEST(EverydayPrograms, HelpAndVersion) {
  struct Case {
    const char* path;
    const char* option;
    const char* starts_with;
  } cases[] = {
      {QVV_PATH, "--help", "Usage: qvv [ROWS | DIRECTORY]\n"},
      {QV98_PATH, "--help", "Usage: qv98 [ROWS | DIRECTORY]\n"},
      {QVCC_PATH, "--help", "Usage: qvcc SOURCE [OUTPUT-DIRECTORY]\n"},
      {QVV_PATH, "--version", "qvv (QV) 1.23h\n"},
      {QV98_PATH, "--version", "qv98 (QV) 1.23h\n"},
      {QVCC_PATH, "--version", "qvcc (QV) 1.23h\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.option);
    FILE* p = popen((std::string(c.path) + " " + c.option + " </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, out.find(c.starts_with)) << out;
    EXPECT_EQ(std::string::npos, out.find('\x1b')) << out;
  }
}

}  // namespace
}  // namespace qv
