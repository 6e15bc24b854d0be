// The file search and the saved directory on a temporary drive, with a scripted user.
#include "tree/saved_dir.h"
#include "tree/search.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "console/host.h"
#include "console/testing.h"
#include "panel/panel_testing.h"
#include "platform/dos/drives.h"
#include "tree/dir_tree.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"

namespace qv {
namespace {

using ui_test::ScriptedUser;
using ui_test::Sight;

class SearchTest : public panel_testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    start_screen();
  }
  static std::string message_line() { return console_testing::row_text(text_screen().last_row - 1); }
  static bool shows(const Sight& s, const std::string& text) {
    for (const auto& row : s.rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  // The result list's entries as the first sight of the list shows them.
  static std::vector<std::string> listed(const Sight& s) {
    std::vector<std::string> out;
    const int centre = (text_screen().last_col + 1) / 2;
    for (int row = 8; row <= text_screen().last_row - 4; ++row) {
      std::string t = s.rows[row].substr(centre - 36, 72);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (!t.empty()) out.push_back(t);
    }
    return out;
  }
};

TEST_F(SearchTest, BatchFilesOnlyInTheRootGiveTheRootWhichStaysARoot) {
  make_file("AUTOEXEC.BAT");
  make_dir("SUB/DEEP");
  make_file("SUB/README.TXT");
  cd("C:\\SUB\\DEEP");
  ScriptedUser user;
  user.text("*.BAT").key(KEY_RET).key(KEY_RET);
  run(cmd_where);
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_EQ(listed(user.last()), (std::vector<std::string>{"C:\\"}));
  EXPECT_TRUE(shows(user.last(), "検索ファイルパターン [ *.BAT        ]"));
  EXPECT_NE(std::find(listed_names().begin(), listed_names().end(), "AUTOEXEC.BAT"), listed_names().end());
  EXPECT_EQ(tree_node_count(), -1);
}

TEST_F(SearchTest, APatternMatchingADirectoryListsItsParentAndThePatternIsOfferedAgain) {
  make_dir("A/REPORTS");
  make_dir("B");
  make_file("B/REPORTS");
  make_dir("C");
  {
    ScriptedUser user;
    user.text("REPORTS").key(KEY_RET).key(KEY_DOWN).key(KEY_RET);
    run(cmd_where);
    EXPECT_EQ(listed(user.last()), (std::vector<std::string>{"C:\\A\\", "C:\\B\\"}));
  }
  EXPECT_EQ(cwd(), "C:\\B");
  EXPECT_STREQ(where_pattern(), "REPORTS");
  // The next search starts from the last pattern: RET alone searches for it again.
  ScriptedUser user;
  user.key(KEY_RET).key(KEY_ESC);
  run(cmd_where);
  EXPECT_EQ(listed(user.last()).size(), 2u);
}

TEST_F(SearchTest, EscInTheListChangesNothingAndRestoresTheScreenOtherKeysBeep) {
  make_dir("X");
  make_file("X/F.TXT");
  cd("C:\\");
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  user.key('q').key(KEY_ESC);  // q is no key of the list: it beeps and the list stays
  where_search("F.TXT");
  EXPECT_TRUE(user.done());
  EXPECT_TRUE(ui_test::screen_is(before));
  EXPECT_EQ(cwd(), "C:\\");
}

TEST_F(SearchTest, NothingFoundSaysSoAndAnEmptyPatternBeeps) {
  make_dir("X");
  ScriptedUser user;
  user.key(KEY_RET);                        // empty: beeps, asked again
  user.text("*.ZZZ").key(KEY_RET).key(KEY_RET);
  run(cmd_where);
  bool seen = false;
  for (const auto& s : user.sights())
    if (shows(s, "ファイルが見つかりませんでした")) seen = true;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(user.done());
}

// "." and ".." would list every directory under its own name, and a path would search other
// directories than those listed: refused like an empty pattern, with a beep.
TEST_F(SearchTest, PatternsOfDotsOrWithAPathAreRefused) {
  make_dir("X/Y");
  make_file("X/F.TXT");
  cd("C:\\X\\Y");
  for (const char* pattern : {".", "..", ". ", "..\\*.TXT", "C:*.TXT", "../F.TXT", "\\F.TXT"}) {
    SCOPED_TRACE(pattern);
    reset_program_state();  // the pattern kept from the last case goes
    ScriptedUser user;
    user.text(pattern).key(KEY_RET).key(KEY_ESC);  // refused: the prompt comes again
    run(cmd_where);
    EXPECT_TRUE(user.done());
    for (const auto& sight : user.sights()) {
      EXPECT_FALSE(shows(sight, "検索ファイルパターン"));
      EXPECT_FALSE(shows(sight, "ファイルが見つかりませんでした"));
    }
    EXPECT_TRUE(shows(user.last(), "検索するファイル名を入力してください"));
    EXPECT_EQ(cwd(), "C:\\X\\Y");
  }
}

TEST_F(SearchTest, AtMostAHundredDirectoriesInTreeOrder) {
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%03d", i);
    make_dir(name);
    make_file(std::string(name) + "/HIT.TXT");
  }
  ScriptedUser user;
  user.text("HIT.TXT").key(KEY_RET);
  for (int i = 0; i < 110; ++i) user.key(KEY_DOWN);
  user.key(KEY_RET);
  run(cmd_where);
  EXPECT_EQ(cwd(), "C:\\D099");  // the 100th, and no further
}

TEST_F(SearchTest, SavedDirectoryIsRecalledAcrossDrives) {
  dos::DriveConfig d;
  d.letter = 'D';
  map_drives({d});
  make_dir("WORK");
  make_dir("drive_D/OTHER");
  cmd_return_dir();
  EXPECT_EQ(message_line().find("ディレクトリは保存されていません"), 0u);

  cd("C:\\WORK");
  cmd_save_dir();
  EXPECT_EQ(message_line().find("ディレクトリを保存しました"), 0u);
  dos::dos_select_disk(3);
  cd("D:\\OTHER");
  EXPECT_EQ(cwd(), "D:\\OTHER");
  run(cmd_return_dir);
  EXPECT_EQ(cwd(), "C:\\WORK");
  EXPECT_EQ(dos::dos_get_drive(), 2);

  // The saved directory removed meanwhile: refused, nothing changes.
  cd("C:\\");
  std::filesystem::remove(host("WORK"));
  cmd_return_dir();
  EXPECT_EQ(message_line().find("ディレクトリを変更できませんでした"), 0u);
  EXPECT_EQ(cwd(), "C:\\");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A user who presses ESC once the tree is built, while the directories are searched (the tree's
// gaps are counted when the build ends), then RET for whatever box comes.
class EscWhileMatching final : public ConsoleHost {
 public:
  EscWhileMatching() { install_console_host(this); }
  ~EscWhileMatching() override { install_console_host(nullptr); }
  void present() override {}
  void bell() override {}
  int wait_input(int timeout_ms) override {
    if (timeout_ms == 0) {
      if (pressed || tree_gaps().links == 0) return 0;
      pressed = true;
      console_testing::push_key(KEY_ESC);
      return 1;
    }
    for (int row = 0; row <= text_screen().last_row; ++row) seen.push_back(console_testing::row_text(row));
    console_testing::push_key(KEY_RET);
    return 1;
  }
  bool pressed = false;
  std::vector<std::string> seen;
};

TEST_F(SearchTest, EscWhileTheDirectoriesAreSearchedStopsTheSearch) {
  for (int i = 0; i < 40; ++i) {
    make_dir("D" + std::to_string(10 + i));
    make_file("D" + std::to_string(10 + i) + "/HIT.TXT");
  }
  ASSERT_EQ(symlink(host("D10").c_str(), host("LINK").c_str()), 0);
  EscWhileMatching user;
  where_search("HIT.TXT");
  EXPECT_TRUE(user.pressed);
  bool notice = false, list = false;
  for (const auto& row : user.seen) {
    if (row.find("ユーザーからの中止要求を検出しました") != std::string::npos) notice = true;
    if (row.find("検索ファイルパターン") != std::string::npos) list = true;
  }
  EXPECT_TRUE(notice);
  EXPECT_FALSE(list);
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_EQ(tree_node_count(), -1);
}

}  // namespace
}  // namespace qv
