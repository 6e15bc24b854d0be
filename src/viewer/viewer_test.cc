#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "panel/panel_testing.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"

namespace qv {
namespace {

using ui_test::ScriptedUser;
using ui_test::Sight;

std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
constexpr KeyCode ctrl(char c) { return static_cast<KeyCode>(c - '@'); }

std::string numbered(int n, const char* stem = "line ") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += stem + std::to_string(i) + "\n";
  return s;
}

// Trailing blanks dropped.
std::string row(const Sight& s, int r) {
  std::string t = s.rows[static_cast<size_t>(r)];
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

class ViewerTest : public panel_testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    map_drives();
    start_screen();
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(host(name), std::ios::binary) << content;
  }
  // Views the file with the keys given (ESC is added to leave).
  const Sight& view(const std::string& name, ScriptedUser& user) {
    user.key(KEY_ESC);
    EXPECT_EQ(0, run_viewer(name));
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    return user.last();
  }
};

TEST_F(ViewerTest, ShortFileStatusAndRestoredScreen) {
  write("short.txt", "first\nsecond\tx\nthird\rline\n");
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  user.key(KEY_ESC);
  ASSERT_EQ(0, run_viewer("SHORT.TXT"));
  ASSERT_EQ(1u, user.sights().size());
  const Sight& s = user.last();
  EXPECT_EQ(" FILE : SHORT.TXT    ", s.text(0, 0, 21));
  EXPECT_EQ(make_attr(5, ATTR_REVERSE), s.cell(0, 0).attr);
  EXPECT_EQ("[EOD]", s.text(79 - 26, 0, 5));  // a file shorter than a page is at its end at once
  EXPECT_EQ("Line :    1/3   ", s.text(79 - 17, 0, 16));
  EXPECT_EQ(make_attr(settings().dltitle1), s.cell(79 - 17, 0).attr);
  EXPECT_EQ("", row(s, 1));
  EXPECT_EQ("first", row(s, 2));
  EXPECT_EQ("second  x", row(s, 3));
  // A lone CR is drawn as a reversed 'M'.
  EXPECT_EQ("thirdMline", row(s, 4));
  EXPECT_EQ(add_modifiers(make_attr(7, 0), ATTR_REVERSE), s.cell(5, 4).attr);
  EXPECT_EQ(make_attr(7, 0), s.cell(6, 4).attr);
  EXPECT_EQ("", row(s, 5));
  EXPECT_TRUE(ui_test::screen_is(before));
}

TEST_F(ViewerTest, EndKeyReachesTheLastOfAHundredThousandLines) {
  write("big.txt", numbered(99999) + "no line end");
  ScriptedUser user;
  user.key(KEY_CLR).key(KEY_UP).key(KEY_HOME);
  view("BIG.TXT", user);
  const Sight& end = user.sight(1);
  // Six digits: the field grows to the left and still ends where the four-digit one does.
  EXPECT_EQ("Line :  99980/100000", end.text(79 - 21, 0, 20));
  EXPECT_EQ("[EOD]", end.text(79 - 21 - 9, 0, 5));
  EXPECT_EQ("line 99980", row(end, 2));
  EXPECT_EQ("no line end", row(end, 22));
  const Sight& up = user.sight(2);
  EXPECT_EQ("line 99979", row(up, 2));
  EXPECT_EQ("line 99999", row(up, 22));
  EXPECT_EQ("     ", up.text(79 - 21 - 9, 0, 5));
  const Sight& home = user.sight(3);
  EXPECT_EQ("[TOP]", home.text(79 - 21 - 9, 0, 5));
  EXPECT_EQ("line 1", row(home, 2));
}

// The first page comes before the file is read: with a key already waiting the viewer reads
// no more than the first lines.
TEST_F(ViewerTest, KeyWaitingStopsTheReading) {
  write("big.txt", numbered(100000));
  console_testing::push_key(KEY_ESC);
  ASSERT_EQ(0, run_viewer("BIG.TXT"));
  EXPECT_EQ(51, viewer_last_count());
}

// ESC while a jump reads the whole file stops the reading: the jump goes to the end of what was
// read so far, and the rest is read in the background afterwards.
TEST_F(ViewerTest, EscStopsReadingTheWholeFile) {
  write("big.txt", numbered(100000));
  console_testing::push_key(ctrl('J'));
  ScriptedUser user;
  user.text("150").step([] {
    console_testing::push_key(KEY_RET);
    console_testing::push_key(KEY_ESC);
  });
  user.key(KEY_ESC);
  ASSERT_EQ(0, run_viewer("BIG.TXT"));
  EXPECT_EQ("line 31", row(user.last(), 2));  // 51 lines read when the jump was asked for
  EXPECT_EQ("Line :     31/100000", user.last().text(79 - 21, 0, 20));
}

// End shows the last page from the end of the file at once, before the lines are counted: the
// top line's number shows as unknown and is filled in when the count reaches it. The page is the
// one the count gives, whatever the file's line ends, long lines and encoding.
TEST_F(ViewerTest, EndShowsTheLastPageBeforeTheCount) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a final line end", numbered(99999)},
      {"no final line end", numbered(99999) + "no line end"},
      {"CR LF and Ctrl-Z", numbered(30000, "dos line ") + "last\r\n\x1A"},
      {"long lines", numbered(30000) + std::string(5000, 'w') + "\n" + std::string(170, 'v')},
      {"Shift-JIS", numbered(30000) + std::string(79, 'c') + "漢字の行\n末尾\n"},
      {"EUC-JP", numbered(30000) + "\xC6\xFC\xCB\xDC\xB8\xEC \x8F\xA2\xB7\n"},
      {"UTF-8", numbered(30000) + utf8(u8"日本語の最後の行\n")},
      {"a Ctrl-Z far before the end", numbered(30000) + "\x1A" + numbered(500, "after ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("end.txt", c.bytes);
    // The reference: End after the count.
    std::vector<std::string> counted;
    {
      ScriptedUser user;
      user.key(KEY_CLR);
      view("END.TXT", user);
      for (int r = 0; r <= 22; ++r) counted.push_back(row(user.last(), r));
    }
    // End with a key already waiting: no line has been counted past the first page.
    console_testing::push_key(KEY_CLR);
    console_testing::push_key('B');  // the search prompt shows the screen before anything is read
    ScriptedUser user;
    user.key(KEY_ESC);  // leaves the prompt
    view("END.TXT", user);
    ASSERT_EQ(2u, user.sights().size());
    const Sight& at_once = user.sight(0);
    const bool corrected = std::string(c.what).find("far before") != std::string::npos;
    if (!corrected) {
      EXPECT_EQ("[EOD]", at_once.text(79 - 26, 0, 5));
      EXPECT_EQ("Line :    ?/52  ", at_once.text(79 - 17, 0, 16));
      EXPECT_EQ(counted[2], row(at_once, 2));
      EXPECT_EQ(counted[22], row(at_once, 22));
    }
    // Once counted, the number is there and the page is the reference page.
    for (int r = 0; r <= 22; ++r) EXPECT_EQ(counted[static_cast<size_t>(r)], row(user.last(), r)) << r;
  }
}

// The whole file read behind the busy box (whose closing puts back the status row as it was,
// with the narrower fields): the fields are drawn again without the old text beside them.
TEST_F(ViewerTest, StatusFieldsClearedAfterTheWholeFileWasRead) {
  write("big.txt", numbered(100000));
  console_testing::push_key(ctrl('J'));
  ScriptedUser user;
  user.text("1").key(KEY_RET);
  view("BIG.TXT", user);
  const std::string expected = std::string(49 - 21, ' ') + "[TOP]    Line :      1/100000";
  EXPECT_EQ(expected, row(user.last(), 0).substr(21));
}

TEST_F(ViewerTest, PagesInBothScrollModes) {
  write("hundred.txt", numbered(100));
  for (int16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    viewer_state().pgscroll = mode;
    ScriptedUser user;
    user.key(KEY_ROLLUP).key(KEY_ROLLUP).key(KEY_ROLLUP).key(KEY_ROLLUP).key(KEY_ROLLUP)
        .key(KEY_ROLLDOWN).key(KEY_DOWN, SHIFT_HELD).key('R');
    view("HUNDRED.TXT", user);
    EXPECT_EQ("line 22", row(user.sight(1), 2));
    EXPECT_EQ("line 43", row(user.sight(2), 2));
    EXPECT_EQ("line 64", row(user.sight(3), 2));
    EXPECT_EQ("line 80", row(user.sight(4), 2));  // max_top: the last page
    EXPECT_EQ("line 80", row(user.sight(5), 2));
    EXPECT_EQ("line 59", row(user.sight(6), 2));
    EXPECT_EQ("line 62", row(user.sight(7), 2));  // SHIFT+DOWN: three lines
    EXPECT_EQ("line 41", row(user.sight(8), 2));
    EXPECT_EQ("line 61", row(user.sight(8), 22));
  }
}

TEST_F(ViewerTest, SearchForwardBackAndAgainWithAndWithoutCase) {
  std::string text = numbered(40, "filler ");
  text += "The Needle here\n" + numbered(10, "more ") + "another needle\n" + numbered(60, "tail ");
  write("hay.txt", text);
  ScriptedUser user;
  user.key('F').text("needle").key(KEY_RET)   // sights 1..7 are the prompt's waits
      .key('L')                                // again: the next one
      .key(ctrl('H'))                          // again backward: the first one
      .key('@')                                // now with regard to case
      .key(KEY_HOME).key(ctrl('F')).key(KEY_RET)  // the same text offered again
      .key('H');                               // backward from line 1: nothing
  view("HAY.TXT", user);
  const auto& s = user.sights();
  const size_t found1 = 8;
  EXPECT_EQ("The Needle here", row(s[found1], 2));
  EXPECT_EQ("needle 発見！", row(s[found1], 1));
  EXPECT_EQ(make_attr(settings().dltitle1), s[found1].cell(0, 1).attr);
  EXPECT_EQ("Line :   41/112 ", s[found1].text(79 - 17, 0, 16));
  EXPECT_EQ("another needle", row(s[found1 + 1], 2));
  EXPECT_EQ("The Needle here", row(s[found1 + 2], 2));
  EXPECT_EQ("検索時に大文字・小文字を区別します", row(s[found1 + 3], 23));
  // Case now counts: "needle" is the second one only.
  EXPECT_EQ("another needle", row(s[found1 + 6], 2));
  EXPECT_EQ("文字列が見つかりません", row(s.back(), 1));
  EXPECT_EQ("another needle", row(s.back(), 2));
  EXPECT_EQ(1, viewer_state().case_sensitive);  // kept for the next view
}

// A found line below the last page's top stays on the first row; next page goes up to the last
// page's top from it, previous page a page up from there: on 25 rows and on the smallest screen.
TEST_F(ViewerTest, FoundLineNearTheEndStaysOnTheFirstRow) {
  write("end.txt", numbered(50) + "target\nlast\n");
  for (int rows : {25, 11}) {
    SCOPED_TRACE(rows);
    start_screen(80, rows);
    if (text_screen().last_row != rows - 1) continue;  // an edition with one screen size
    const int page = rows - 4;
    viewer_state().pgscroll = 1;
    viewer_state().search_text[0] = '\0';  // the text of the last search is offered again
    ScriptedUser user;
    user.key('F').text("target").key(KEY_RET).key(KEY_ROLLUP).key(KEY_ROLLUP).key(KEY_ROLLDOWN);
    view("END.TXT", user);
    const auto& sights = user.sights();
    const Sight& s = sights[sights.size() - 4];
    EXPECT_EQ("target", row(s, 2));
    EXPECT_EQ("last", row(s, 3));
    EXPECT_EQ("", row(s, 4));
    EXPECT_EQ("[EOD]", s.text(79 - 26, 0, 5));
    EXPECT_EQ("Line :   51/52  ", s.text(79 - 17, 0, 16));
    const std::string last_top = "line " + std::to_string(52 - page + 1);
    EXPECT_EQ(last_top, row(sights[sights.size() - 3], 2));
    EXPECT_EQ("last", row(sights[sights.size() - 3], 2 + page - 1));
    EXPECT_EQ(last_top, row(sights[sights.size() - 2], 2));  // on the last page: stays
    EXPECT_EQ("line " + std::to_string(52 - 2 * page + 1), row(user.last(), 2));
  }
}

TEST_F(ViewerTest, JumpIsClamped) {
  write("five.txt", numbered(500));
  struct Case {
    const char* typed;
    const char* top_line;
  } cases[] = {{"9999", "line 480"}, {"250", "line 250"}, {"0", "line 1"}, {"abc", "line 1"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    ScriptedUser user;
    user.key(ctrl('J')).text(k.typed).key(KEY_RET);
    view("FIVE.TXT", user);
    const Sight& prompt = user.sight(1);
    bool range = false;
    for (const auto& r : prompt.rows) range = range || r.find("[ 1 - 500 ]") != std::string::npos;
    EXPECT_TRUE(range);
    EXPECT_EQ(k.top_line, row(user.last(), 2));
  }
}

TEST_F(ViewerTest, Utf8AndEucJpFilesShowInShiftJis) {
  write("utf8.txt", utf8(u8"日本語のテキスト\n絵文字😀です\n"));
  write("euc.txt", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n");
  {
    ScriptedUser user;
    const Sight& s = view("UTF8.TXT", user);
    EXPECT_EQ("日本語のテキスト", row(s, 2));
    EXPECT_EQ("絵文字〓です", row(s, 3));
  }
  {
    ScriptedUser user;
    const Sight& s = view("EUC.TXT", user);
    EXPECT_EQ("日本語のテキスト", row(s, 2));
  }
}

TEST_F(ViewerTest, HelpAndUnknownKeys) {
  write("a.txt", "a\n");
  ScriptedUser user;
  user.key(KEY_HELP).key(' ').key('Z');
  view("A.TXT", user);
  const Sight& help = user.sight(1);
  EXPECT_NE(std::string::npos, help.rows[7].find(VIEWER_HELP_LINES[0]));
  EXPECT_EQ("a", row(user.last(), 2));
}

TEST_F(ViewerTest, ViewCommandOnTheCursorEntry) {
  write("doc.txt", "contents\n");
  cd("C:\\");
  read_directory();
  locate_index(0);
  for (int i = 0; i < file_table().count; ++i) {
    if (file_table().entries[i].name_view() == "DOC.TXT") locate_index(i);
  }
  ScriptedUser user;
  user.key(KEY_ESC);
  EXPECT_EQ(0, cmd_view());
  ASSERT_EQ(1u, user.sights().size());
  EXPECT_EQ("contents", row(user.last(), 2));
  EXPECT_EQ(make_attr(settings().fkmark), user.last().cell(fkey_label_column(19), 24).attr);
}

// A directory or a FIFO is refused with a message, and the FIFO never holds the viewer.
TEST_F(ViewerTest, NotAFileIsRefusedWithAMessage) {
  make_dir("sub");
  ASSERT_EQ(0, mkfifo(host("pipe.txt").c_str(), 0644));
  for (const char* name : {"SUB", "PIPE.TXT"}) {
    SCOPED_TRACE(name);
    ui_test::fill_screen_with_pattern();
    const auto before = ui_test::video_memory();
    ScriptedUser user;
    user.key(KEY_RET);
    EXPECT_EQ(-1, run_viewer(name));
    ASSERT_EQ(1u, user.sights().size());
    bool shown = false;
    for (const auto& r : user.last().rows) shown = shown || r.find("ファイルを開けません") != std::string::npos;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ui_test::screen_is(before));
  }
}

}  // namespace
}  // namespace qv
