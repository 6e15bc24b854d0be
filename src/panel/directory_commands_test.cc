#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/services.h"
#include "base/session.h"
#include "console/testing.h"
#include "panel/panel_commands.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "panel/sort.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/shell.h"
#include "settings/settings.h"
#include "ui/dest_path.h"
#include "ui/dialogs.h"
#include "ui/scripted_user.h"
#include "ui/ui_testing.h"

namespace qv {
namespace {

using console_testing::row_text;
using panel_testing::PanelFixture;

// C:\ holds WORK\SUB, WORK\ZED, OTHER and a few files; listed sorted by name.
class DirectoryCommandsTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make_dir("WORK/SUB");
    make_dir("WORK/ZED");
    make_dir("OTHER");
    make_file("WORK/A.DOC", 10);
    make_file("WORK/B.TXT", 20);
    make_file("WORK/SUB/IN.TXT", 30);
    make_file("ROOT.TXT", 40);
    panel_state().switches.sort = 1;
    start_screen();
  }
  std::string under_cursor() const {
    const FileEntry* e = current_entry();
    return e ? std::string(e->name_view()) : "";
  }
  // Every key typed was read, and no read found the keyboard empty.
};

TEST_F(DirectoryCommandsTest, OpenEntersADirectoryWithTheBarOnTheSecondEntry) {
  show("C:\\WORK");
  put_on("SUB");
  run(cmd_open);
  EXPECT_EQ("C:\\WORK\\SUB", cwd());
  EXPECT_EQ("C:\\WORK", std::string(session().current_dir));
  EXPECT_EQ(1, panel_view().cursor);
  EXPECT_EQ("..", under_cursor());
  EXPECT_EQ("C:\\WORK\\SUB", row_text(3, 7, 11));
  // Open on ".." goes back with the bar on the directory left.
  run(cmd_open);
  EXPECT_EQ("C:\\WORK", cwd());
  EXPECT_EQ("SUB", under_cursor());
}

TEST_F(DirectoryCommandsTest, ParentAndRootPutTheBarOnTheDirectoryLeft) {
  show("C:\\WORK\\SUB");
  run(cmd_parent_dir);
  EXPECT_EQ("C:\\WORK", cwd());
  EXPECT_EQ("SUB", under_cursor());
  run(cmd_parent_dir);
  EXPECT_EQ("C:\\", cwd());
  EXPECT_EQ("WORK", under_cursor());
  // At the root BS does nothing.
  panel_view().cursor = 0;
  run(cmd_parent_dir);
  EXPECT_EQ("C:\\", cwd());
  EXPECT_EQ(0, panel_view().cursor);

  show("C:\\WORK\\SUB");
  run(cmd_root_dir);
  EXPECT_EQ("C:\\", cwd());
  EXPECT_EQ("WORK", under_cursor());
}

// The shown directory and its parent removed from outside: BS goes to the nearest level left.
TEST_F(DirectoryCommandsTest, ParentOfARemovedDirectoryIsTheNearestLevelLeft) {
  make_dir("WORK/SUB/DEEP");
  show("C:\\WORK\\SUB\\DEEP");
  std::filesystem::remove_all(host("WORK/SUB"));
  run(cmd_parent_dir);
  EXPECT_EQ("C:\\WORK", cwd());
}

TEST_F(DirectoryCommandsTest, ParentFindsTheDirectoryLeftOnALaterPage) {
  for (int i = 0; i < 40; ++i) make_dir("MANY/D" + std::to_string(100 + i));
  show("C:\\MANY\\D130");
  run(cmd_parent_dir);
  EXPECT_EQ("D130", under_cursor());
  EXPECT_EQ(1, panel_view().page);
  EXPECT_EQ(" 2/ 3", row_text(1, 7, 5));
}

TEST_F(DirectoryCommandsTest, OpenOnAFileRunsItsAssociationOrTheViewer) {
  std::vector<std::string> ran, viewed, edited;
  services().run_command = [&](const std::string& line) {
    ran.push_back(line);
    return int16_t{0};
  };
  services().view_file = [&](const std::string& name) { viewed.push_back(name); };
  services().edit_file = [&](const std::string& name) { edited.push_back(name); };
  Settings& s = writable_settings();
  std::snprintf(s.list[3].ext, EXT_SIZE, "doc");
  std::snprintf(s.list[3].command, EXT_COMMAND_SIZE, "less %%s 100%%%%");
  std::snprintf(s.exec[0].ext, EXT_SIZE, "TXT");
  std::snprintf(s.exec[0].command, EXT_COMMAND_SIZE, "run %%s %%s %%d");
  make_file("WORK/%PATH%.DOC", 1);
  make_file("WORK/A$T.DOC", 1);
  show("C:\\WORK");

  put_on("A.DOC");
  run(cmd_open);
  // Names that hold the runner's macro characters reach it as data, never read for macros.
  put_on("%PATH%.DOC");
  run(cmd_open);
  put_on("A$T.DOC");
  run(cmd_open);
  put_on("B.TXT");
  run(cmd_open);
  run(cmd_open, SHIFT_HELD);
  put_on("SUB");
  run(cmd_open, SHIFT_HELD);
  auto N = [](const char* name) { return dos::dos_data(name, true); };
  EXPECT_EQ((std::vector<std::string>{"less " + N("A.DOC") + " 100%$R",
                                      "less " + N("%PATH%.DOC") + " 100%$R",
                                      "less " + N("A$T.DOC") + " 100%$R",
                                      "run " + N("B.TXT") + " %s %d$R"}),
            ran);
  EXPECT_EQ((std::vector<std::string>{"B.TXT"}), viewed);
  EXPECT_EQ((std::vector<std::string>{"SUB"}), edited);
  // SHIFT+RET on a directory did not enter it.
  EXPECT_EQ("C:\\WORK", cwd());
  services() = Services{};
}

TEST_F(DirectoryCommandsTest, OpenBeepsOnAnEmptyTableAndOnALabel) {
  map_drives({}, "LABEL");
  make_dir("EMPTY");
  show("C:\\");
  int before = bells();
  ASSERT_EQ("LABEL", under_cursor());
  run(cmd_open);
  EXPECT_EQ(before + 1, bells());
  std::snprintf(file_table().file_mask, FILE_MASK_SIZE, "*.XYZ");
  show("C:\\");
  ASSERT_EQ(0, file_table().count);
  run(cmd_open);
  EXPECT_EQ(before + 2, bells());
}

TEST_F(DirectoryCommandsTest, LogdskChangesDriveAndDirectory) {
  dos::DriveConfig d;
  d.letter = 'D';
  map_drives({d});
  std::filesystem::create_directories(host("drive_D/TMP"));
  ASSERT_EQ(4, session().drive_count);
  show("C:\\WORK");
  file_table()[3].mark = 1;

  typist().type("D:\\TMP\\\r");
  run(cmd_logdsk);
  expect_no_underrun();
  EXPECT_EQ("D:\\TMP", cwd());
  EXPECT_EQ(1, panel_view().cursor);  // the second entry is ".."
  EXPECT_EQ("D:\\TMP", row_text(3, 7, 6));

  // The root with its backslash is the root.
  typist().type("c:\\\r");
  run(cmd_logdsk);
  EXPECT_EQ("C:\\", cwd());
  EXPECT_EQ(0, panel_view().cursor);

  // A letter alone: the drive's current directory.
  typist().type("d\r");
  run(cmd_logdsk);
  EXPECT_EQ("D:\\TMP", cwd());

  // A drive beyond the last one: a message, a key for it, nothing else changes.
  typist().type("Q:\r");
  typist().type(" ");
  run(cmd_logdsk);
  expect_no_underrun();
  EXPECT_EQ("D:\\TMP", cwd());

  // ESC: nothing changes.
  typist().key(KEY_ESC);
  run(cmd_logdsk);
  EXPECT_EQ("D:\\TMP", cwd());
  expect_no_underrun();
}

TEST_F(DirectoryCommandsTest, LogdskWithShiftTakesTheDirectoryFromTheTree) {
  dos::DriveConfig d;
  d.letter = 'D';
  map_drives({d});
  std::filesystem::create_directories(host("drive_D/TMP/DEEP"));
  // 表 ends in the byte of '\' (95 5C) in Shift-JIS: a path ending in it has no separator to drop.
  std::filesystem::create_directories(host("drive_D/TMP/") + reinterpret_cast<const char*>(u8"表"));
  show("C:\\WORK");
  std::string answer;
  char asked = 0;
  services().pick_directory = [&](char drive) {
    asked = drive;
    return answer;
  };
  const struct {
    std::string picked;
    std::string shown;
  } cases[] = {
      {"D:\\TMP\\DEEP\\", "D:\\TMP\\DEEP"},
      {"", "D:\\TMP\\DEEP"},  // left the tree without choosing: nothing changes
      {"D:\\", "D:\\"},
      {"D:\\TMP\\表", "D:\\TMP\\表"},
      {"D:\\TMP\\表\\", "D:\\TMP\\表"},
  };
  for (const auto& c : cases) {
    answer = c.picked;
    typist().type("D\r");  // the drive prompt
    run(cmd_logdsk, SHIFT_HELD);
    expect_no_underrun();
    EXPECT_EQ('D', asked);
    EXPECT_EQ(c.shown, cwd()) << c.picked;
  }
  // ESC at the drive prompt: the tree is not asked.
  asked = 0;
  typist().key(KEY_ESC);
  run(cmd_logdsk, SHIFT_HELD);
  expect_no_underrun();
  EXPECT_EQ(0, asked);
  services().pick_directory = nullptr;
}

TEST_F(DirectoryCommandsTest, LogdskToARemovableDriveWithoutMediumSaysNothing) {
  dos::DriveConfig e;
  e.letter = 'E';
  e.removable = true;
  map_drives({e});
  show("C:\\WORK");
  std::filesystem::remove_all(host("drive_E"));
  typist().type("E:\r");  // no key for a message: none must come
  run(cmd_logdsk);
  expect_no_underrun();
  EXPECT_EQ("C:\\WORK", cwd());
  EXPECT_EQ(6, file_table().count);
}

// The drive prompt takes what every typed path may be: a path without a drive is read from the
// current directory (and may leave the drive); one that leads nowhere beeps and asks again.
TEST_F(DirectoryCommandsTest, TheDestinationPromptReadsPathsWithoutADrive) {
  show("C:\\WORK");
  int bells_before = bells();
  typist().type("/\r");  // no drive holds the host's root
  typist().key(KEY_CLR);  // clears the line
  typist().type("../other\r");
  run(cmd_logdsk);
  expect_no_underrun();
  EXPECT_EQ("C:\\OTHER", cwd());
  EXPECT_LT(bells_before, bells());
}

// A directory that does not exist or cannot be listed is not entered: the panel stays and the
// box says why.
TEST_F(DirectoryCommandsTest, TheDriveChangeRefusesWhatItCannotShow) {
  show("C:\\WORK");
  typist().type("C:\\NOPE\r");
  typist().key(KEY_RET);
  run(cmd_logdsk);
  expect_no_underrun();
  EXPECT_EQ("C:\\WORK", cwd());
  dos::inject_host_error(dos::HostOp::ListDir, EACCES, 1 << 20, host("OTHER"));
  typist().type("C:\\OTHER\r");
  typist().key(KEY_RET);
  run(cmd_logdsk);
  expect_no_underrun();
  dos::clear_injected_errors();
  EXPECT_EQ("C:\\WORK", cwd());
}

TEST_F(DirectoryCommandsTest, SortDialogChoosesKeyAndOrder) {
  make_file("WORK/BIG.TXT", 5000);
  panel_state().switches.sort = 0;
  show("C:\\WORK");
  // S(ize), D(escending), Y(es).
  typist().type("SDY");
  run(cmd_sort);
  expect_no_underrun();
  EXPECT_EQ(2, panel_state().sort.key);
  EXPECT_EQ(1, panel_state().sort.descending);
  // (SUB and ZED, both of size 0, may come in either order.)
  std::vector<std::string> names = listed_names();
  ASSERT_EQ(7u, names.size());
  EXPECT_EQ((std::vector<std::string>{"BIG.TXT", "B.TXT", "A.DOC"}),
            std::vector<std::string>(names.begin() + 4, names.end()));
  EXPECT_EQ("BIG.TXT", row_text(10, 2, 7));

  // ESC in the order menu goes back to the key menu; N at the confirmation back to the order.
  typist().type("S");
  typist().key(KEY_ESC);
  typist().type("NDNUY");
  run(cmd_sort);
  expect_no_underrun();
  EXPECT_EQ(0, panel_state().sort.key);
  EXPECT_EQ(0, panel_state().sort.descending);
  EXPECT_EQ((std::vector<std::string>{".", "..", "SUB", "ZED", "A.DOC", "B.TXT", "BIG.TXT"}),
            listed_names());

  // ESC in the key menu: nothing sorted, the condition stays.
  typist().type("T");
  typist().key(KEY_ESC);
  typist().key(KEY_ESC);
  run(cmd_sort);
  expect_no_underrun();
  EXPECT_EQ(0, panel_state().sort.key);
  // The screen is what it was before the dialog.
  EXPECT_EQ("A.DOC", row_text(10, 2, 5));
}

TEST_F(DirectoryCommandsTest, SortWithoutMemoryForTheDialogSortsNothing) {
  panel_state().switches.sort = 0;
  show("C:\\WORK");
  std::vector<std::string> before = listed_names();
  fail_next_save_areas(1);
  run(cmd_sort);
  expect_no_underrun();
  EXPECT_EQ(before, listed_names());
  EXPECT_EQ("メモリが不足しています", row_text(text_screen().last_row - 1, 0, 22));
}

TEST_F(DirectoryCommandsTest, ShiftSortSwitchesAlwaysSortMode) {
  show("C:\\WORK");
  const int msg_row = text_screen().last_row - 1;
  panel_state().switches.sort = 0;
  run(cmd_sort, SHIFT_HELD);
  EXPECT_EQ(1, panel_state().switches.sort);
  EXPECT_EQ("常時ソートモードが有効です", row_text(msg_row, 0, 26));
  run(cmd_sort, SHIFT_HELD);
  EXPECT_EQ(0, panel_state().switches.sort);
  EXPECT_EQ("常時ソートモードは無効です", row_text(msg_row, 0, 26));
  expect_no_underrun();
  // The mode is the panel's; the settings record is only read.
  run(cmd_sort, SHIFT_HELD);
  EXPECT_EQ(1, panel_state().switches.sort);
  EXPECT_EQ(0, settings().sort);
}

TEST_F(DirectoryCommandsTest, SortOnAnEmptyTableBeeps) {
  std::snprintf(file_table().file_mask, FILE_MASK_SIZE, "*.NONE");
  show("C:\\");
  int before = bells();
  run(cmd_sort);
  EXPECT_EQ(before + 1, bells());
  expect_no_underrun();
}

// The disk sort runs dsort through the command interpreter: a stand-in dsort on PATH records its
// arguments.
class DiskSortTest : public DirectoryCommandsTest {
 protected:
  void SetUp() override {
    DirectoryCommandsTest::SetUp();
    bin_ = host("bin");
    std::filesystem::create_directories(bin_);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    DirectoryCommandsTest::TearDown();
  }
  void install_dsort(int status) {
    std::ofstream out(bin_ + "/dsort");
    // The options as given, then (on a line of its own) the directory its argument reaches.
    out << "#!/bin/sh\necho \"$1 $2\" > '" << host("dsort.args") << "'\n"
        << "(cd \"$3\" 2>/dev/null && pwd -P) >> '" << host("dsort.args") << "'\nexit " << status << "\n";
    out.close();
    std::filesystem::permissions(bin_ + "/dsort", std::filesystem::perms::owner_all);
  }
  std::string args(int line_no = 0) {
    std::ifstream in(host("dsort.args"));
    std::string line;
    for (int i = 0; i <= line_no; ++i) {
      line.clear();
      std::getline(in, line);
    }
    return line;
  }
  std::string bin_, old_path_;
};

TEST_F(DiskSortTest, RunsDsortWithTheLetterOfTheCondition) {
  install_dsort(0);
  show("C:\\WORK");
  panel_state().sort = SortCondition{3, 1};
  typist().type("Y");
  run(cmd_sort_on_disk);
  expect_no_underrun();
  EXPECT_EQ("-! -T", args());
  panel_state().sort = SortCondition{0, 0};
  typist().type("Y");
  run(cmd_sort_on_disk);
  EXPECT_EQ("-! -n", args());
  // No: nothing runs.
  std::filesystem::remove(host("dsort.args"));
  typist().type("N");
  run(cmd_sort_on_disk);
  EXPECT_FALSE(std::filesystem::exists(host("dsort.args")));
  expect_no_underrun();
}

// dsort is given "." and must sort the shown directory, also below the root.
TEST_F(DiskSortTest, DsortWorksOnTheShownDirectory) {
  install_dsort(0);
  show("C:\\WORK");
  typist().type("Y");
  run(cmd_sort_on_disk);
  expect_no_underrun();
  EXPECT_EQ(std::filesystem::canonical(host("WORK")).string(), args(1));
}

TEST_F(DiskSortTest, AFailingDsortIsReportedAndARemoteDriveRefused) {
  install_dsort(3);
  show("C:\\WORK");
  typist().type("Y ");  // the question, then a key for the failure message
  run(cmd_sort_on_disk);
  expect_no_underrun();
  EXPECT_EQ("-! -n", args());

  dos::DriveConfig r;
  r.letter = 'R';
  r.remote = true;
  map_drives({r});
  std::filesystem::remove(host("dsort.args"));
  cd("R:\\");
  typist().type(" ");  // the refusal only
  run(cmd_sort_on_disk);
  expect_no_underrun();
  EXPECT_FALSE(std::filesystem::exists(host("dsort.args")));
}

// Only the dsort along PATH is the disk sort: one planted in the shown directory never runs, and
// a file named like an option ("-N") never changes the options.
TEST_F(DiskSortTest, APlantedDsortAndAnOptionLikeNameChangeNothing) {
  install_dsort(0);
  make_file("WORK/-N");
  {
    std::ofstream out(host("WORK/dsort"));
    out << "#!/bin/sh\ntouch '" << host("planted.ran") << "'\n";
  }
  std::filesystem::permissions(host("WORK/dsort"), std::filesystem::perms::owner_all);
  show("C:\\WORK");
  typist().type("Y");
  run(cmd_sort_on_disk);
  expect_no_underrun();
  EXPECT_FALSE(std::filesystem::exists(host("planted.ran")));
  EXPECT_EQ("-! -n", args());
}

// The shown directory removed (or replaced by a file) from outside: dsort is not run anywhere
// else, and the failure is reported.
TEST_F(DiskSortTest, AShownDirectoryThatIsGoneIsRefused) {
  for (bool replace_by_file : {false, true}) {
    SCOPED_TRACE(replace_by_file ? "replaced by a file" : "removed");
    install_dsort(0);
    make_dir("GONE");
    show("C:\\GONE");
    std::filesystem::remove_all(host("GONE"));
    if (replace_by_file) make_file("GONE", 3);
    ui_test::ScriptedUser user;
    user.key('Y').key(' ');
    run(cmd_sort_on_disk);
    EXPECT_TRUE(user.done());
    ASSERT_EQ(2u, user.sights().size());
    bool seen = false;
    for (const std::string& row : user.last().rows) {
      seen = seen || row.find("外部コマンドの実行に失敗しました") != std::string::npos;
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(std::filesystem::exists(host("dsort.args")));
    std::filesystem::remove_all(host("GONE"));
  }
}

}  // namespace
}  // namespace qv
