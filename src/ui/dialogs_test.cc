/*
 * Checks the pop-up boxes and the highlight-bar menu by feeding them scripted keys and comparing
 * the screen seen while they wait with positions worked out from the screen size. The
 * parameterised tests repeat this for each geometry of the running edition, and the box must
 * afterwards leave the video memory exactly as it was. Separate tests cover the smallest screen,
 * the menu on its own, and the answers given when the save area cannot be allocated. A
 * ScriptedUser has to exist with its keys queued before a box is opened, and its sights are read
 * after the box returns.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/testing.h"
#include "platform/dos/drives.h"
#include "platform/text/sjis.h"
#include "ui/line_input.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"
#include "ui/ui_testing.h"

namespace qv {
namespace {

namespace ct = console_testing;
using ui_test::expect_frame;
using ui_test::ScriptedUser;
using ui_test::Sight;

// The stream operator lets the test framework print a failing parameter as "80x25" instead of raw
// bytes.
struct Geometry {
  int cols, rows;
  friend std::ostream& operator<<(std::ostream& os, const Geometry& g) { return os << g.cols << "x" << g.rows; }
};

// The PC-98 edition is tested at 80 columns only, so there just the row count varies; the other
// edition adds a 100-column screen to show that boxes are centred from the real width.
std::vector<Geometry> geometries() {
  if (console_edition() == Edition::Pc98) return {{80, 25}, {80, 30}};
  return {{80, 25}, {80, 45}, {100, 45}};
}

// Every box on every screen size: drawn where its layout says, giving the specified answer, and
// leaving the screen exactly as it was.
class BoxTest : public ::testing::TestWithParam<Geometry> {
 protected:
  // The snapshot has to come after the pattern is drawn, since expect_restored compares against
  // it. On an 80x25 screen the values are C = 79, R = 24, c = 40 and m = 12; all expected
  // positions in the tests derive from these four.
  void SetUp() override {
    ui_test::start(GetParam().rows, GetParam().cols);
    ui_test::distinct_colours();
    ui_state().directpop = 1;
    ui_test::fill_screen_with_pattern();
    before_ = ui_test::video_memory();
    bells_ = ct::bell_count();
    C = text_screen().last_col;
    R = text_screen().last_row;
    c = (C + 1) / 2;
    m = R / 2;
  }
  // The box is gone and nothing else changed.
  void expect_restored() {
    // Besides the cells, the current attribute must be back at plain white, or text written after
    // the box would take on the box's colours.
    EXPECT_TRUE(ui_test::screen_is(before_)) << "the screen differs from before the box";
    EXPECT_EQ(make_attr(7, 0), get_attr());
  }
  // Both directions matter: leftover keys mean the box closed too early, and running dry means
  // that it ignored a key which should have ended it.
  void expect_done(const ScriptedUser& user) {
    EXPECT_TRUE(user.done()) << "the box ended before reading every key";
    EXPECT_FALSE(user.ran_dry()) << "the box wanted more keys";
  }
  // An odd remainder rounds to the left: 17 bytes on 80 columns give (80 - 17) / 2 = 31.
  int center_column(const char* text) { return (C + 1 - static_cast<int>(std::strlen(text))) / 2; }
  uint16_t title1() { return make_attr(settings().dltitle1); }
  uint16_t title2() { return make_attr(settings().dltitle2); }
  void expect_text(const Sight& s, int col, int row, const std::string& text, uint16_t attr) {
    EXPECT_EQ(text, s.text(col, row, static_cast<int>(text.size()))) << "at (" << col << ", " << row << ")";
    EXPECT_EQ(attr, s.cell(col, row).attr) << "attribute of " << text;
  }

  std::vector<ct::CellWords> before_;
  int bells_ = 0;
  int C = 0, R = 0, c = 0, m = 0;
};

TEST_P(BoxTest, InputBox) {
  ScriptedUser user;
  // The field starts with "ab" and typing goes on behind it. The left arrow must step over both
  // bytes of 日, so that the y lands before the character and not inside it.
  user.text("x日").key(KEY_LEFT).text("y").key(KEY_RET);
  char buf[41] = "ab";
  const char* title = "ファイル名の変更";               // 16 bytes
  const char* subtitle = "新しい名前を入力してください";  // 28 bytes
  EXPECT_EQ(0x0D, input_box(title, subtitle, 40, buf));
  EXPECT_STREQ("abxy日", buf);
  expect_done(user);
  expect_restored();

  // The widest of title, subtitle, field (40) and 34 decides: d = (C + 1 - 40) / 2.
  const int d = (C + 1 - 40) / 2;
  // On 80 columns d = 20, so the frame runs from column 16 to 59. The field begins at d - 2 and
  // already holds two bytes, which puts the cursor at d.
  const Sight& s = user.sight(0);
  expect_frame(s, d - 4, m - 2, C - d, m + 2);
  expect_text(s, d - 2, m - 1, title, title1());
  expect_text(s, d - 2, m, subtitle, title2());
  expect_text(s, d - 2, m + 1, "ab", make_attr(settings().effield));
  EXPECT_EQ(d, s.cursor_col);
  EXPECT_EQ(m + 1, s.cursor_row);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_EQ(bells_ + 1, ct::bell_count());

  // A short prompt is 34 wide; ESC gives the text back untouched.
  ScriptedUser esc;
  // Typing before ESC shows that the edit is thrown away and the buffer keeps its old text. The
  // field of 10 is below the minimum of 34, so on 80 columns d34 = 23 and the frame runs from 19
  // to 56.
  esc.text("zz").key(KEY_ESC);
  std::strcpy(buf, "keep");
  EXPECT_EQ(0x1B, input_box("A", "B", 10, buf));
  EXPECT_STREQ("keep", buf);
  const int d34 = (C + 1 - 34) / 2;
  expect_frame(esc.sight(0), d34 - 4, m - 2, C - d34, m + 2);
  expect_restored();
}

TEST_P(BoxTest, YesNoBox) {
  struct Case {
    KeyCode key;
    int16_t answer;
  };
  // Only RET, Y and y mean yes; a stray key such as 'x' must count as no, so that a slip cannot
  // confirm a deletion.
  const Case cases[] = {{KEY_RET, 0}, {'Y', 0}, {'y', 0}, {'N', 1}, {'n', 1}, {KEY_ESC, 1}, {'x', 1}};
  // 50 bytes: wider than the minimum of 42.
  const char* message = "ABCDEFGHIJ.TXT を削除します。属性は読み出し専用!!!";
  ASSERT_EQ(50u, std::strlen(message));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    ScriptedUser user;
    user.key(k.key);
    EXPECT_EQ(k.answer, yes_no_box(message));
    expect_done(user);
    expect_restored();

    const int d = (C + 1 - 50) / 2;
    const Sight& s = user.sight(0);
    // With 50 bytes on 80 columns d = 15 and the frame spans columns 11 to 67.
    expect_frame(s, d - 4, m - 2, d + 52, m + 2);
    expect_text(s, center_column(message), m - 1, message, title1());
    // The answer cell is already filled with a reversed Y and the cursor stands on it, in
    // agreement with RET being taken as yes.
    expect_text(s, c + 11, m + 1, "Y", make_attr(7, ATTR_REVERSE));
    expect_text(s, c - 13, m + 1, "よろしいですか (Y/N)？", make_attr(7, 0));
    EXPECT_EQ(c + 11, s.cursor_col);
    EXPECT_EQ(m + 1, s.cursor_row);
    EXPECT_TRUE(s.cursor_visible);
    // The box shows the cursor only while it waits; once it has returned the cursor is hidden.
    EXPECT_EQ(0, text_screen().cursor_visible);
  }

  // A short message keeps the minimum width of 42.
  ScriptedUser user;
  user.key('y');
  EXPECT_EQ(0, yes_no_box("削除しますか"));
  const int d = (C + 1 - 42) / 2;
  expect_frame(user.sight(0), d - 4, m - 2, d + 44, m + 2);
}

// A message wider than the screen allows (a long path in it) is cut at a character, so the
// frame stays on the screen.
TEST_P(BoxTest, LongMessagesAreCutToTheScreen) {
  // The three-byte prefix puts every double-byte character at an odd offset, so the even limit C -
  // 7 falls in the middle of one. On 80 columns the limit is 72, and 3 + 34 * 2 = 71 bytes are
  // kept.
  std::string line = "C:\\";
  for (int i = 0; i < 60; ++i) line += "日";
  line += " を削除できません";
  ScriptedUser user;
  user.key(KEY_RET);
  EXPECT_EQ(0, message_box(line.c_str(), "削除を中止しました"));
  expect_restored();
  // At most C - 7 bytes keep the frame on the screen; the cut falls before the double-byte
  // character that would not fit whole.
  const size_t kept = sjis::fit(line, static_cast<size_t>(C - 7));
  ASSERT_EQ(static_cast<size_t>(C - 8), kept);
  const int w = static_cast<int>(kept);
  const int d = (C + 1 - w) / 2;
  ASSERT_GE(d - 4, 0);
  const Sight& s = user.sight(0);
  // With 71 bytes kept on 80 columns d = (80 - 71) / 2 = 4, so the frame starts at column 0 and
  // ends at 77, still inside the last column 79.
  expect_frame(s, d - 4, m - 2, d + w + 2, m + 2);
  expect_text(s, center_column(line.substr(0, kept).c_str()), m - 1, line.substr(0, kept), title1());

  // The same for the title of a prompt.
  ScriptedUser prompt;
  prompt.key(KEY_ESC);
  char buf[41] = "";
  EXPECT_EQ(0x1B, input_box(line.c_str(), "", 40, buf));
  expect_restored();
  // The prompt measures its right edge as C - d, not d + w + 2 as the message box does: 75 here on
  // 80 columns.
  expect_frame(prompt.sight(0), d - 4, m - 2, C - d, m + 2);
  expect_text(prompt.sight(0), d - 2, m - 1, line.substr(0, kept), title1());
}

TEST_P(BoxTest, MessageBox) {
  ScriptedUser user;
  user.key('q');
  const char* first = "コピー先のディスクが一杯です";
  const char* second = "コピーを中止しました";
  EXPECT_EQ(0, message_box(first, second));
  expect_done(user);
  expect_restored();
  // Both lines, 28 and 20 bytes long, are below the minimum of 42, so that minimum sets the frame
  // width.
  const int d = (C + 1 - 42) / 2;
  const Sight& s = user.sight(0);
  expect_frame(s, d - 4, m - 2, d + 44, m + 2);
  expect_text(s, center_column(first), m - 1, first, title1());
  expect_text(s, center_column(second), m, second, title2());
  expect_text(s, c - 14, m + 1, "何かキーを押してください", make_attr(7, 0));
  EXPECT_EQ(bells_ + 1, ct::bell_count());
}

TEST_P(BoxTest, BusyBoxLeavesTheRestoreToItsCaller) {
  const char* message = "ファイル検索中...";
  SaveArea area = busy_box(message);
  // A fatal check, because the area is passed to restore_screen further down.
  ASSERT_NE(nullptr, area);
  // The busy box reads no key, so no scripted user takes a sight of it; the screen is captured
  // directly while the box is still up.
  const Sight s = ui_test::capture();
  const int d = (C + 1 - 36) / 2;
  // The minimum width is 36 here and the frame is only three rows high. On 80 columns d = 22 and
  // it spans columns 18 to 60.
  expect_frame(s, d - 4, m - 1, d + 38, m + 1);
  expect_text(s, center_column(message), m, message, title1());
  EXPECT_EQ(bells_, ct::bell_count()) << "the busy notice is silent";
  EXPECT_EQ(make_attr(7, 0), get_attr());
  restore_screen(area.get());
  expect_restored();
}

TEST_P(BoxTest, DrivePrompt) {
  // Five drives; C: is current.
  ui_test::TempDrive temp;
  // All five letters share one host directory, since only the range of letters matters to the
  // prompt.
  std::vector<dos::DriveConfig> map;
  for (char letter = 'A'; letter <= 'E'; ++letter) {
    dos::DriveConfig d;
    d.letter = letter;
    d.host_root = temp.root();
    map.push_back(d);
  }
  ASSERT_EQ(dos::DOS_OK, dos::dos_install_drives(map));

  struct Case {
    const char* keys;
    int16_t answer;
  };
  const Case cases[] = {
      {"\r", 3}, {"b\r", 2}, {"e\r", 5}, {"\x1b", 0}, {"f\r\x1b", 0}, {"1a\r", 1}, {"x", 0},
  };
  const char* message = "どのドライブを調べますか";
  // RET alone takes the current drive, C = 3. F lies beyond the last drive, so RET does not accept
  // it and the prompt stays open until ESC. The digit in "1a" is refused and the letter after it
  // still works.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    const int bells = ct::bell_count();
    ScriptedUser user;
    user.text(k.keys);
    if (std::strcmp(k.keys, "x") == 0) user.key(KEY_ESC);  // 'x' takes the cell; ESC then cancels
    EXPECT_EQ(k.answer, drive_prompt(message));
    expect_done(user);
    expect_restored();
    // Only the refused digit sounds a second beep; the out-of-range F is expected to add none.
    const int extra = std::strcmp(k.keys, "1a\r") == 0 ? 1 : 0;
    EXPECT_EQ(bells + 1 + extra, ct::bell_count());

    const int d = (C + 1 - 36) / 2;
    const Sight& s = user.sight(0);
    expect_frame(s, d - 4, m - 2, d + 38, m + 2);
    expect_text(s, center_column(message), m - 1, message, title1());
    expect_text(s, d + 2, m, "ドライブ名を入力してください", title2());
    // The range shown is built from the installed drives, so it ends at E:. The answer cell to its
    // right starts with the current drive.
    EXPECT_EQ("< A: - E: >", s.text(d + 4, m + 1, 11));
    expect_text(s, d + 18, m + 1, "C", make_attr(7, ATTR_REVERSE));
    EXPECT_EQ(d + 18, s.cursor_col);
    EXPECT_TRUE(s.cursor_visible);
  }
}

TEST_P(BoxTest, ExitPrompt) {
  struct Case {
    std::vector<KeyCode> keys;
    int16_t answer;
  };
  const Case cases[] = {
      {{KEY_RET}, 0},          {{KEY_ESC}, 1},          {{'q'}, 2},
      {{'N'}, 1},              {{'y'}, 0},              {{KEY_RIGHT, KEY_RET}, 1},
      {{KEY_LEFT, KEY_RET}, 2}, {{'z', KEY_DOWN, KEY_DOWN, KEY_RET}, 2},
  };
  // Movement wraps: LEFT from the first item reaches Q, and so do two DOWN after an ignored 'z'.
  // The answers 0, 1 and 2 follow the order of the items.
  for (const Case& k : cases) {
    ScriptedUser user;
    for (KeyCode key : k.keys) user.key(key);
    EXPECT_EQ(k.answer, exit_prompt());
    expect_done(user);
    expect_restored();

    const Sight& s = user.sight(0);
    expect_frame(s, c - 18, m - 2, c + 18, m + 2);
    expect_text(s, c - 10, m - 1, "QV を終了しますか？", title1());
    // The labels are seven bytes wide and start eight columns apart, which leaves one blank
    // between them. Y starts highlighted, so RET alone ends the program.
    expect_text(s, c - 11, m + 1, "Y: 終了", make_attr(7, ATTR_REVERSE));
    expect_text(s, c - 3, m + 1, "N: 中止", make_attr(7, 0));
    expect_text(s, c + 5, m + 1, "Q: 変更", make_attr(7, 0));
  }
}

TEST_P(BoxTest, NameClashBox) {
  const char* choose = "コピー条件を選んでください";
  const char* confirm = "よろしいですか？ (Y/N)    ";
  {
    // R, then N at the confirmation: back to the choice with R still highlighted; RET takes it,
    // a stray key beeps, Y confirms.
    ScriptedUser user;
    // These five keys give the sights used below: 0 is the first choice, 1 the confirmation after
    // 'r', and 2 the choice again after 'n'.
    user.key('r').key('n').key(KEY_RET).key('x').key('y');
    EXPECT_EQ(1, name_clash_box("README.TXT"));
    expect_done(user);
    expect_restored();

    const Sight& first = user.sight(0);
    expect_frame(first, c - 20, m - 3, c + 18, m + 6);
    // The name is padded to 12 cells, the length of a full 8.3 name, so the brackets stay in place
    // whatever the file is called.
    EXPECT_EQ("[ README.TXT   ]", first.text(c - 13, m - 2, 16));
    EXPECT_EQ("同名のファイルがあります", first.text(c - 13, m - 1, 24));
    const char* labels[] = {"U: 新しい日付をコピー", "R: 名前を変えてコピー", "O: 全て上書きコピー",
                            "N: 同名はコピーしない"};
    for (int i = 0; i < 4; ++i)
      expect_text(first, c - 11, m + i, labels[i], make_attr(7, i == 0 ? ATTR_REVERSE : 0));
    expect_text(first, c - 13, m + 5, choose, title1());

    const Sight& asking = user.sight(1);
    // The confirmation is as long as the prompt it overwrites, 26 bytes, so its trailing blanks
    // wipe the rest of the old text. Just 22 bytes are compared because the answer cell Y stands
    // among those blanks, at offset 24.
    expect_text(asking, c - 13, m + 5, std::string(confirm, 22), title1());
    expect_text(asking, c + 11, m + 5, "Y", make_attr(7, ATTR_REVERSE));
    // The underline marks the item being confirmed; when the confirmation is refused it turns back
    // into the reversed highlight, as the third sight shows.
    expect_text(asking, c - 11, m + 1, labels[1], make_attr(7, ATTR_UNDERLINE));
    EXPECT_EQ(c + 11, asking.cursor_col);
    EXPECT_EQ(m + 5, asking.cursor_row);

    const Sight& again = user.sight(2);
    expect_text(again, c - 11, m + 1, labels[1], make_attr(7, ATTR_REVERSE));
    expect_text(again, c - 11, m, labels[0], make_attr(7, 0));
    expect_text(again, c - 13, m + 5, choose, title1());
  }
  struct Case {
    std::vector<KeyCode> keys;
    int16_t answer;
  };
  const Case cases[] = {
      {{KEY_ESC}, -1},
      {{'u', KEY_RET}, 0},
      {{'o', 'Y'}, 2},
      {{KEY_UP, KEY_RET, KEY_ESC, KEY_UP, KEY_RET, KEY_RET}, 2},
      {{'n', KEY_ESC, KEY_ESC}, -1},
  };
  // ESC at the confirmation only goes back to the choice, and a second ESC there cancels. In the
  // fourth case UP wraps from U to N, ESC refuses N, and the next UP reaches O, hence 2.
  for (const Case& k : cases) {
    ScriptedUser user;
    for (KeyCode key : k.keys) user.key(key);
    EXPECT_EQ(k.answer, name_clash_box("A.B"));
    expect_done(user);
    expect_restored();
  }
}

// On an 11-row screen the same-name box ends above the message line (which shows the two files'
// facts) and the function-key labels, without the blank row above its prompt.
TEST(SmallScreenTest, NameClashBoxStaysOnTheScreen) {
  ui_test::start_smallest();
  ASSERT_EQ(10, text_screen().last_row);
  ui_state().directpop = 1;
  ScriptedUser user;
  user.key(KEY_ESC);
  EXPECT_EQ(-1, name_clash_box("A.B", "facts of the two files"));
  const int c = (text_screen().last_col + 1) / 2;
  // The usual layout would run from m - 3 = 2 to m + 6 = 11, past the last row 10. Here it takes
  // rows 0 to 8, which leaves row 9 for the facts and row 10 for the labels.
  expect_frame(user.sight(0), c - 20, 0, c + 18, 8);
  EXPECT_EQ("[ A.B          ]", user.sight(0).text(c - 13, 1, 16));
  EXPECT_EQ("N: 同名はコピーしない", user.sight(0).text(c - 11, 6, 21));
  EXPECT_EQ("コピー条件を選んでください", user.sight(0).text(c - 13, 7, 26));
  EXPECT_NE(std::string::npos, user.sight(0).rows[9].find("facts of the two files"));
  EXPECT_EQ(std::string(text_screen().last_col + 1, ' '), user.sight(0).rows[10]);
}

INSTANTIATE_TEST_SUITE_P(Screens, BoxTest, ::testing::ValuesIn(geometries()),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                           // Test names may hold only letters, digits and underscores, so the size
                           // is joined with an "x".
                           return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

class ChoiceMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::start(); }
  const MenuItem items_[3] = {{10, 5, "Y: 終了"}, {20, 5, "N: 中止"}, {30, 6, "Q: 変更"}};
};

TEST_F(ChoiceMenuTest, MovesWrapsAndChoosesByHotKey) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int start;
    uint16_t result;
    int index;
  };
  // Each row gives the starting index, the keys and the index expected at the end. Stepping
  // forward three times from 0 goes 1, 2, 0, and stepping back twice from 0 goes 2, 1. After ESC
  // the caller's index must still be the starting one, although the highlight had moved.
  const Case cases[] = {
      {"RET takes the highlighted item", {KEY_RET}, 1, 0x0D, 1},
      {"a hot key chooses at once, lower case too", {'q'}, 0, 0x0D, 2},
      {"down from the last wraps to the first", {KEY_DOWN, KEY_RET}, 2, 0x0D, 0},
      {"up from the first wraps to the last", {KEY_UP, KEY_RET}, 0, 0x0D, 2},
      {"right, Ctrl+C and Ctrl+D step forward", {KEY_RIGHT, 0x03, 0x04, KEY_RET}, 0, 0x0D, 0},
      {"left, Ctrl+R and Ctrl+S step back", {KEY_LEFT, 0x12, KEY_RET}, 0, 0x0D, 1},
      {"Ctrl+S steps back", {0x13, KEY_RET}, 1, 0x0D, 0},
      {"a key of no item is ignored", {'z', KEY_FN, KEY_RET}, 0, 0x0D, 0},
      {"ESC leaves the index alone", {KEY_DOWN, KEY_ESC}, 1, 0x1B, 1},
  };
  // The PC-98 GRPH keys type lead bytes alone; the key after one still acts.
  const Case grph_cases[] = {
      {"a lead byte typed alone does not swallow RET", {0x85, KEY_RET}, 1, 0x0D, 1},
      {"nor ESC", {0x85, KEY_ESC}, 1, 0x1B, 1},
      {"nor an arrow", {0x85, KEY_DOWN, KEY_RET}, 0, 0x0D, 1},
      {"a character chooses nothing, though its trail byte is a hot key", {0x8551, KEY_RET}, 1, 0x0D,
       1},
  };
  // The cases with lead bytes typed alone are added only for the PC-98 edition. In the last of
  // them the low byte 0x51 is 'Q', the hot key of the third item, yet the whole character must not
  // choose it.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (console_edition() == Edition::Pc98)
    all.insert(all.end(), std::begin(grph_cases), std::end(grph_cases));
  for (const Case& k : all) {
    SCOPED_TRACE(k.name);
    // The menu restores nothing, so the screen is set up anew for each case; otherwise the
    // underline of the last choice would still be there.
    ui_test::start();
    ScriptedUser user;
    for (KeyCode key : k.keys) user.key(key);
    int index = k.start;
    EXPECT_EQ(k.result, choice_menu(items_, 3, index));
    EXPECT_EQ(k.index, index);
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    // The highlight starts on the given item; a choice is left underlined.
    const Sight& s = user.sight(0);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(make_attr(7, i == k.start ? ATTR_REVERSE : 0), s.cell(items_[i].column, items_[i].row).attr);
    // Only a choice leaves the underline behind; after ESC no attribute is checked.
    if (k.result == 0x0D) {
      EXPECT_EQ(make_attr(7, ATTR_UNDERLINE), ct::cell(items_[k.index].column, items_[k.index].row).attr);
    }
    EXPECT_EQ(make_attr(7, 0), get_attr());
  }
}

// Without memory for the save area every box says so on the message line, beeps, draws nothing
// else and answers "cancelled".
TEST(NoMemoryTest, EveryBoxAnswersCancelled) {
  struct Case {
    const char* name;
    std::function<int()> open;
    int answer;
  };
  char buf[41] = "old";
  InputHistory history;
  // The braces widen each 16-bit result to int without narrowing, so one function type fits all
  // boxes. message_box has a single answer, so it gives 0 here too.
  const Case cases[] = {
      {"input_box", [&] { return int{input_box("t", "s", 20, buf)}; }, 0x1B},
      {"history_input_box", [&] { return int{history_input_box("t", "s", 20, buf, history, 0)}; }, 0x1B},
      {"yes_no_box", [] { return int{yes_no_box("m")}; }, 1},
      {"message_box", [] { return int{message_box("a", "b")}; }, 0},
      {"drive_prompt", [] { return int{drive_prompt("m")}; }, 0},
      {"name_clash_box", [] { return int{name_clash_box("A.B")}; }, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ui_test::start();
    ui_test::fill_screen_with_pattern();
    const ui_test::Sight before = ui_test::capture();
    // Armed after start and for one allocation only, so that it is the box's own request that
    // fails.
    fail_next_save_areas(1);
    ScriptedUser user;
    EXPECT_EQ(k.answer, k.open());
    EXPECT_TRUE(user.sights().empty()) << "no key is read";
    EXPECT_EQ(1, ct::bell_count());
    const int line = text_screen().last_row - 1;
    EXPECT_EQ("メモリが不足しています", ct::row_text(line, 0, 22));
    const ui_test::Sight after = ui_test::capture();
    // The message line has changed, so the screen cannot be compared as a whole; the other rows
    // are compared one by one.
    for (int row = 0; row <= text_screen().last_row; ++row)
      if (row != line) { EXPECT_EQ(before.rows[row], after.rows[row]) << "row " << row; }
    EXPECT_STREQ("old", buf);
  }

  // busy_box is tested apart because it behaves differently: it returns null without a message or
  // a beep, so here the whole video memory can be compared.
  ui_test::start();
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  fail_next_save_areas(1);
  EXPECT_EQ(nullptr, busy_box("busy"));
  EXPECT_TRUE(ui_test::screen_is(before)) << "busy_box draws nothing without memory";
  EXPECT_EQ(0, ct::bell_count());
}

// Without memory the end confirmation asks on the message line.
TEST(NoMemoryTest, ExitPromptAsksOnTheMessageLine) {
  struct Case {
    KeyCode key;
    int16_t answer;
  };
  // Ending the program must stay possible without memory, so RET and Y still count as yes; ESC and
  // other keys keep it running.
  for (const Case& k : {Case{KEY_RET, 0}, Case{'y', 0}, Case{'Y', 0}, Case{KEY_ESC, 1}, Case{'n', 1}}) {
    SCOPED_TRACE(k.key);
    ui_test::start();
    fail_next_save_areas(1);
    ScriptedUser user;
    user.key(k.key);
    EXPECT_EQ(k.answer, exit_prompt());
    const int line = text_screen().last_row - 1;
    const char* question = "QV を終了します。よろしいですか？ [ENTER]=YES, [ESC]=NO";
    EXPECT_EQ(question, user.sight(0).text(0, line, static_cast<int>(std::strlen(question))));
    // The question is wiped once answered, so the message line is blank again when the function
    // returns.
    EXPECT_EQ(std::string(80, ' '), ct::row_text(line));
    EXPECT_EQ(1, ct::bell_count());
  }
}

}  // namespace
}  // namespace qv
