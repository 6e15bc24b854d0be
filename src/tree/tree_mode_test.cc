// Tree mode and the Tree command on a temporary drive, with a scripted user at the emulated
// DOS/V console.
#include "tree/tree_mode.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/services.h"
#include "base/session.h"
#include "console/testing.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/drives.h"
#include "settings/settings.h"
#include "tree/dir_tree.h"
#include "ui/dest_path.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"

namespace qv {
namespace {

namespace ct = console_testing;
using ui_test::ScriptedUser;
using ui_test::Sight;

class TreeModeTest : public panel_testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    start_screen();
  }
  void TearDown() override {
    tree_free();
    PanelFixture::TearDown();
  }
  // The text of a view row from column 2 (trailing blanks dropped).
  static std::string at(const Sight& s, int row) {
    std::string t = s.rows[row].substr(2);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  static bool has_bar(const Sight& s, int row) {
    return s.cell(2, row).attr == add_modifiers(make_attr(settings().trtree), ATTR_REVERSE);
  }
};

TEST_F(TreeModeTest, BarStartsOnTheCurrentDirectoryHalfAPageDownAndRetPicksIt) {
  for (int i = 0; i < 30; ++i) make_dir("D" + std::to_string(10 + i));
  cd("C:\\D35");
  ScriptedUser user;
  user.key(KEY_RET);
  EXPECT_EQ(tree_mode(0, 1), "C:\\D35\\");
  // Line 26 of 31: the view starts at line 26 - 17 / 2 = 18 and the bar sits 8 rows down.
  const Sight& s = user.sight(0);
  const int top = panel_view().top;
  EXPECT_EQ(at(s, top + 8), "\x19\x06" "D35");
  EXPECT_TRUE(has_bar(s, top + 8));
  EXPECT_EQ(at(s, top), "\x19\x06" "D27");
  EXPECT_EQ(tree_node_count(), -1);  // released on the way out
}

struct MoveCase {
  std::vector<std::pair<KeyCode, ShiftState>> keys;
  const char* picked;
};

TEST_F(TreeModeTest, MovementKeysStopAtBothEnds) {
  for (const char* d : {"A", "B", "C", "D", "E"}) make_dir(d);
  const MoveCase cases[] = {
      {{{KEY_UP, 0}}, "C:\\"},                                      // nothing above the root
      {{{KEY_DOWN, 0}, {KEY_DOWN, SHIFT_HELD}}, "C:\\D\\"},         // one, then three
      {{{KEY_DOWN, SHIFT_HELD}, {KEY_DOWN, SHIFT_HELD}}, "C:\\E\\"},  // fewer at the end
      {{{KEY_ROLLUP, 0}, {KEY_DOWN, 0}}, "C:\\E\\"},                // eight, and nothing below
      {{{KEY_RIGHT, 0}, {0x05, 0}}, "C:\\D\\"},                    // CTRL+E is up
      {{{0x03, 0}, {KEY_LEFT, 0}, {0x18, 0}}, "C:\\A\\"},          // CTRL+C, left, CTRL+X
      {{{'z', 0}}, "C:\\"},                                         // other keys do nothing
  };
  for (const MoveCase& c : cases) {
    ScriptedUser user;
    for (auto [k, sh] : c.keys) user.key(k, sh);
    user.key(KEY_RET);
    EXPECT_EQ(tree_mode(0, 1), c.picked);
    EXPECT_TRUE(user.done());
  }
}

TEST_F(TreeModeTest, EscLeavesTheScreenAsItWasAndScrollingKeepsTheLinesInOrder) {
  for (int i = 0; i < 25; ++i) make_dir("X" + std::to_string(10 + i));
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  for (int i = 0; i < 20; ++i) user.key(KEY_DOWN);
  user.key(KEY_UP);
  user.key(KEY_ESC);
  EXPECT_EQ(tree_mode(0, 1), "");
  EXPECT_TRUE(ui_test::screen_is(before));
  // After 20 lines down the view scrolled by 4: line 4 at the top, the bar on the last row.
  const Sight& s = user.sight(20);
  const int top = panel_view().top, bottom = text_screen().last_row - 2;
  EXPECT_EQ(at(s, top), "\x19\x06" "X13");
  EXPECT_EQ(at(s, bottom), "\x19\x06" "X29");
  EXPECT_TRUE(has_bar(s, bottom));
  // One up from there moves the bar, not the view.
  EXPECT_TRUE(has_bar(user.sight(21), bottom - 1));
  EXPECT_EQ(at(user.sight(21), top), "\x19\x06" "X13");
}

TEST_F(TreeModeTest, FileBoxWhileGrphIsHeldVanishesWhenItIsLetGo) {
  make_dir("A");
  make_file("A/ONE.TXT");
  make_file("A/TWO.TXT");
  make_dir("A/SUBDIR");
  cd("C:\\A");
  ScriptedUser user;
  user.step([] { ct::set_shift(GRPH_HELD); });
  user.step([] { ct::set_shift(0); });
  user.key(KEY_ESC);
  EXPECT_EQ(tree_mode(0, 1), "");
  const int C = text_screen().last_col;
  std::vector<std::string> shown;
  for (int row = 7; row < 9; ++row) {
    std::string n = user.sight(1).rows[row].substr(C - 30, 12);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    shown.push_back(n);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));  // files only
  EXPECT_EQ(user.sight(2).rows[7].substr(C - 30, 12), std::string(12, ' '));
  EXPECT_EQ(user.sight(0).rows[7], user.sight(2).rows[7]);
}

TEST_F(TreeModeTest, FileBoxFollowsTheBarWithFilebox1) {
  make_dir("A");
  make_dir("B");
  make_file("B/ONLY.DOC");
  writable_settings().filebox = 1;
  ScriptedUser user;
  user.key(KEY_DOWN).key(KEY_DOWN).key(KEY_RET);
  EXPECT_EQ(tree_mode(0, 1), "C:\\B\\");
  const int C = text_screen().last_col;
  EXPECT_EQ(user.sight(0).rows[7].substr(C - 30, 8), "        ");  // the root: no files
  EXPECT_EQ(user.sight(2).rows[7].substr(C - 30, 8), "ONLY.DOC");
}

// The file box keeps clear of the clock, which is drawn on every look at the keyboard while the
// box is up: its frame stays whole at every height.
TEST_F(TreeModeTest, FileBoxStaysBelowTheClockAtEveryHeight) {
  make_dir("B");
  make_file("B/ONLY.DOC");
  for (int rows : {11, 12, 16, 25}) {
    SCOPED_TRACE(rows);
    // The rows as the command line gives them, which both editions take.
    console_testing::MachineSetup setup;
    setup.row_override = static_cast<int16_t>(rows - 1);
    console_testing::start_machine(setup);
    layout_panel();
    refresh();
    ScriptedUser user;
    user.key(KEY_ESC);
    show_file_box("C:\\B\\", true);
    ASSERT_EQ(1u, user.sights().size());
    const int L = text_screen().last_row, C = text_screen().last_col;
    const int t = std::max(std::min(6, L - 9), 2);
    ui_test::expect_frame(user.last(), C - 33, t, C - 1, L - 2);
    EXPECT_NE(std::string::npos, user.last().rows[t + 1].find("ONLY.DOC"));
  }
}

TEST_F(TreeModeTest, AltWithAKeyOnATerminalWithoutHeldModifiersShowsTheBoxUntilTheNextKey) {
  make_file("ROOT.TXT");
  ScriptedUser user;
  user.key('g', GRPH_HELD).key(KEY_ESC);
  EXPECT_EQ(tree_mode(0, 1), "");
  const int C = text_screen().last_col;
  EXPECT_EQ(user.sight(1).rows[7].substr(C - 30, 8), "ROOT.TXT");
}

// A user who waits a while on each screen, then presses the next key: the waits are recorded.
class PatientUser final : public ConsoleHost {
 public:
  explicit PatientUser(std::vector<std::pair<KeyCode, ShiftState>> keys) : keys_(std::move(keys)) {
    install_console_host(this);
  }
  ~PatientUser() override { install_console_host(nullptr); }
  void present() override {}
  void bell() override {}
  int wait_input(int timeout_ms) override {
    if (timeout_ms == 0) return 0;
    waits.push_back(timeout_ms);
    if (next_ >= keys_.size()) return -1;
    if (keys_[next_].first == 0) {
      ct::set_shift(keys_[next_++].second);  // a change of the held keys alone
    } else {
      ct::push_key(keys_[next_].first, keys_[next_].second);
      ++next_;
    }
    return 1;
  }
  std::vector<int> waits;

 private:
  std::vector<std::pair<KeyCode, ShiftState>> keys_;
  size_t next_ = 0;
};

// The waits for a key last until the clock's minute turns, or until input where no clock is
// shown; not a tenth of a second each (ten wake-ups a second while the tree is open). The file
// box's wait while GRPH is held too.
TEST_F(TreeModeTest, WaitsForAKeyLastUntilTheClockChanges) {
  make_dir("A");
  make_file("ROOT.TXT");
  for (int layout : {0, 2}) {
    panel_view().layout = layout;
    PatientUser user({{0, GRPH_HELD}, {0, 0}, {KEY_ESC, 0}});
    EXPECT_EQ(tree_mode(0, 1), "");
    ASSERT_EQ(3u, user.waits.size()) << "layout " << layout;
    for (int w : user.waits) {
      if (layout == 2) {
        EXPECT_EQ(-1, w);
      } else {
        EXPECT_GT(w, 0);
        EXPECT_LE(w, 61002);
      }
    }
  }
}

TEST_F(TreeModeTest, DriveChangeCancelledKeepsTheTreeAndAnotherDriveShowsItsOwn) {
  dos::DriveConfig d;
  d.letter = 'D';
  map_drives({d});
  make_dir("CDIR");
  make_dir("drive_D/DDIR");
  cd("C:\\CDIR");
  ScriptedUser user;
  user.key('L').key(KEY_ESC);                // drive prompt cancelled: the same tree
  user.key(KEY_FN).key('D').key(KEY_RET);    // F1, drive D
  user.key(KEY_DOWN).key(KEY_RET);
  EXPECT_EQ(tree_mode(0, 1), "D:\\DDIR\\");
  const int top = panel_view().top;
  bool saw_c_again = false;
  for (size_t i = 2; i < user.sights().size(); ++i)
    if (at(user.sight(i), top + 1) == "\x19\x06" "CDIR" && has_bar(user.sight(i), top + 1)) saw_c_again = true;
  EXPECT_TRUE(saw_c_again);
  EXPECT_EQ(at(user.last(), top), "D:\\");
}

// Typed letters jump to the next directory whose name starts with them, in any letter case and
// with double-byte characters whole; BS takes one back, ESC ends the typing before it ends tree
// mode, L is a letter once typing has begun; the message line shows what was typed, and the host
// name of a directory under the bar whose name is an alias.
TEST_F(TreeModeTest, TypedNamesJumpToTheirDirectory) {
  for (const char* d : {"APPLE", "BANANA", "BAND", "LEMON", "LIME", "\x95\x5C\x8E\xA6"})  // 表示
    make_dir(d);
  make_dir("a long directory name");
  struct Case {
    std::vector<KeyCode> keys;
    const char* picked;
    const char* message;  // the message line before the last key; nullptr: not looked at
  } cases[] = {
      {{'B', KEY_RET}, "C:\\BANANA\\", "ディレクトリ名: B"},
      {{'B', 'A', 'N', 'D', KEY_RET}, "C:\\BAND\\", "ディレクトリ名: BAND"},
      {{'B', 'A', 'N', 'D', 0x08, 0x08, KEY_RET}, "C:\\BAND\\", "ディレクトリ名: BA"},
      {{'L', 'I', KEY_RET}, "", nullptr},  // L alone changes the drive (cancelled below)
      {{'A', 'L', KEY_RET}, "C:\\A LONG DIRECTORY NAME\\", nullptr},
      {{'Q', KEY_RET}, "C:\\", ""},  // no such name: a beep, the bar stays
      {{0x955C, KEY_RET}, "C:\\\x95\x5C\x8E\xA6\\", nullptr},
      {{'B', KEY_ESC, KEY_ESC}, "", ""},
  };
  for (const Case& c : cases) {
    ScriptedUser user;
    for (KeyCode k : c.keys) {
      if (k >= 0x8100) {
        user.text(std::string{static_cast<char>(k >> 8), static_cast<char>(k & 0xFF)});  // as typed
      } else {
        user.key(k);
      }
    }
    if (c.keys[0] == 'L') user.key(KEY_ESC).key(KEY_ESC);  // the drive prompt, then tree mode
    std::string got = tree_mode(0, 1);
    // The alias is the picked path; compare with the host's spelling through it.
    if (std::string(c.picked).find("LONG") != std::string::npos) {
      std::string host;
      ASSERT_EQ(dos::DOS_OK, dos::dos_host_name(got.substr(0, got.size() - 1), host)) << got;
      EXPECT_EQ("a long directory name", host);
    } else {
      EXPECT_EQ(c.picked, got) << c.keys.size();
    }
    if (c.message) {
      const Sight& s = user.sight(c.keys.size() - 1);
      std::string line = s.rows[text_screen().last_row - 1];
      while (!line.empty() && line.back() == ' ') line.pop_back();
      EXPECT_EQ(c.message, line) << c.keys.size();
    }
  }
  // The bar on the alias: its host name on the message line.
  ScriptedUser user;
  user.key('A').key('A').key(KEY_ESC).key(KEY_ESC);
  EXPECT_EQ("", tree_mode(0, 1));
  std::string line = user.sight(3).rows[text_screen().last_row - 1];
  EXPECT_EQ(0u, line.find("Name: a long directory name")) << line;
}

TEST_F(TreeModeTest, HelpShowsTheKeyListAndReturnsToTheTree) {
  ScriptedUser user;
  user.key(KEY_HELP).key(KEY_RET).key(KEY_ESC);
  EXPECT_EQ(tree_mode(0, 1), "");
  bool seen = false;
  for (const auto& row : user.sight(1).rows)
    if (row.find("ツリーモード終了") != std::string::npos) seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(TreeModeTest, TreeCommandChangesToThePickedDirectory) {
  make_dir("WORK/SUB");
  make_file("WORK/SUB/F.TXT");
  ScriptedUser user;
  user.key(KEY_DOWN).key(KEY_DOWN).key(KEY_RET);
  run(cmd_tree);
  EXPECT_EQ(cwd(), "C:\\WORK\\SUB");
  EXPECT_EQ(listed_names(), (std::vector<std::string>{".", "..", "F.TXT"}));
  EXPECT_EQ(panel_view().cursor, 1);

  // The root keeps its '\'.
  ScriptedUser again;
  again.key(KEY_ROLLDOWN).key(KEY_RET);
  run(cmd_tree);
  EXPECT_EQ(cwd(), "C:\\");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The destination prompt with SHIFT held picks from the tree through the services record.
TEST_F(TreeModeTest, ShiftedDestinationPromptTakesTheTreesDirectory) {
  make_dir("DEST/INNER");
  services().pick_directory = [](char d) { return tree_mode(d - 'A' + 1, 1); };
  session().shift = SHIFT_HELD;
  {
    ScriptedUser user;
    user.key(KEY_RET);                                   // the drive prompt: C
    user.key(KEY_DOWN).key(KEY_DOWN).key(KEY_RET);       // DEST\INNER
    char buf[65] = {};
    EXPECT_EQ(ask_dest_path("T", "P", 64, buf), KEY_RET);
    EXPECT_STREQ(buf, "C:\\DEST\\INNER");
  }
  {
    ScriptedUser user;
    user.key(KEY_RET).key(KEY_RET);  // the root keeps its '\'
    char buf[65] = {};
    EXPECT_EQ(ask_dest_path("T", "P", 64, buf), KEY_RET);
    EXPECT_STREQ(buf, "C:\\");
  }
  {
    ScriptedUser user;
    user.key(KEY_RET).key(KEY_ESC);  // left without a pick
    char buf[65] = {};
    EXPECT_EQ(ask_dest_path("T", "P", 64, buf), KEY_ESC);
  }
}

// A picked path longer than the field is refused instead of cut into another directory's name.
TEST_F(TreeModeTest, ShiftedDestinationLongerThanTheFieldIsRefused) {
  make_dir("DIRECTORY.ONE/DIRECTORY.TWO/DIRECTORY.THR/DIRECTORY.FOU/DIRECTORY.FIV/DIRECTORY.SIX");
  cd("C:\\DIRECTORY.ONE\\DIRECTORY.TWO\\DIRECTORY.THR\\DIRECTORY.FOU\\DIRECTORY.FIV\\DIRECTORY.SIX");
  services().pick_directory = [](char d) { return tree_mode(d - 'A' + 1, 1); };
  session().shift = SHIFT_HELD;
  ScriptedUser user;
  user.key(KEY_RET).key(KEY_RET).key(KEY_RET);  // drive, the current directory, the notice
  char buf[65] = {};
  EXPECT_EQ(ask_dest_path("T", "P", 64, buf), KEY_ESC);
  EXPECT_STREQ(buf, "");
  bool seen = false;
  for (const auto& row : user.last().rows)
    if (row.find("パスが長すぎます") != std::string::npos) seen = true;
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Below a symbolic link the tree does not go: the bar starts on the link's line.
TEST_F(TreeModeTest, CurrentDirectoryOutsideTheTreeStartsOnItsNearestAncestor) {
  make_dir("A");
  make_dir("REAL/INNER");
  ASSERT_EQ(symlink(host("REAL").c_str(), host("A/LINK").c_str()), 0);
  cd("C:\\A\\LINK\\INNER");
  ScriptedUser user;
  user.key(KEY_RET);
  EXPECT_EQ(tree_mode(0, 1), "C:\\A\\LINK\\");
}

}  // namespace
}  // namespace qv
