#include "drive/drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "console/console.h"
#include "console/testing.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/scripted_user.h"

namespace qv {
namespace {

using dos::testing::TempTree;

namespace ct = console_testing;

// The message line as the emulated screen holds it.
std::string message_line() { return ct::row_text(text_screen().last_row - 1); }

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    ct::start_machine();
    t.dir("c/DOC/OLD");
    t.dir("c/DOCS");
    t.file("c/DOC/five.txt", "12345");
    t.file("c/DOC/empty.txt");
    t.dir("c/\x95\x5C");  // not a UTF-8 name: listed under an alias
    ASSERT_EQ(dos::DOS_OK, t.drives("C=c;D=d,removable;R=r,remote;Z="));
    ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("C:\\DOC"));
  }
  void TearDown() override {
    dos::clear_injected_errors();
    reset_program_state();
  }
  TempTree t;
};

TEST_F(DriveTest, NormalizeDirPath) {
  struct Case {
    const char* in;
    int16_t add_rel;
    const char* out;
  } cases[] = {
      {"B", 0, "B:"},         {"B", 1, "B:.\\"},     {"b:", 0, "b:"},         {"B:", 1, "B:.\\"},
      {"", 0, "\\"},          {"", 1, "\\"},         {"A:\\DOC", 1, "A:\\DOC\\"},
      {"A:\\DOC\\", 0, "A:\\DOC\\"}, {"A:\\", 0, "A:\\"}, {"DOC", 0, "DOC\\"},
      {"1", 0, "1\\"},
      // 表 is 95 5C: its trail byte is no separator, so the path still needs its '\'.
      {"A:\\\x95\x5C", 0, "A:\\\x95\x5C\\"},
      {"A:\\\x95\x5C\\", 0, "A:\\\x95\x5C\\"},
  };
  for (const Case& c : cases) {
    writable_settings().AddRelPath = c.add_rel;
    char buf[32] = {};
    std::snprintf(buf, sizeof buf, "%s", c.in);
    normalize_dir_path(buf);
    EXPECT_STREQ(c.out, buf) << c.in << " AddRelPath " << c.add_rel;
  }
}

TEST_F(DriveTest, CurrentDirectoryTests) {
  struct Case {
    const char* path;
    int16_t is_current, is_in;
  } cases[] = {
      {"C:", 0, 0},                // the drive alone decides
      {"D:", -1, -1},
      {"C:.\\", 0, 0},             // is_in_current_directory compares it in full
      {"C:\\DOC", 0, 0},
      {"c:\\doc\\", 0, 0},
      {"C:\\DOC\\.\\", 0, 0},      // "." and ".." spellings of the same directory
      {"C:\\DOC\\OLD\\..\\", 0, 0},
      {"C:..\\DOC", 0, 0},
      {"C:\\DOC\\OLD", -1, 0},
      {"C:OLD\\", -1, 0},
      {"C:\\DOCS", -1, -1},
      {"C:\\", -1, -1},
      {"D:\\DOC", -1, -1},
      {"Z:\\C\\DOC", 0, 0},        // another drive over the same host directory
      {"Z:\\C\\DOC\\OLD", -1, 0},
      {"Z:\\C", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.is_current, is_current_directory(c.path)) << c.path;
    EXPECT_EQ(c.is_in, is_in_current_directory(c.path)) << c.path;
  }
  // The bare-drive shortcut does not ask where the drive stands.
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("C:\\"));
  EXPECT_EQ(0, is_current_directory("C:"));
  EXPECT_EQ(-1, is_current_directory("C:\\DOC"));
}

TEST_F(DriveTest, RemotePolicyRefusesOnlyRemoteDrivesWithTheSwitchOff) {
  const int R = 'R' - 'A', C = 2;
  EXPECT_EQ(0, remote_drive_test(R));
  EXPECT_EQ(-1, remote_drive_test(C));
  EXPECT_EQ(-1, remote_drive_test(-1));  // the current drive, C:
  EXPECT_EQ(-1, remote_drive_test(24));  // Y: is not mapped
  EXPECT_EQ(-1, remote_drive_test(30));

  {
    ui_test::ScriptedUser user;
    EXPECT_FALSE(remote_policy_refuses(1, R));
    EXPECT_FALSE(remote_policy_refuses(0, C));
    EXPECT_TRUE(user.sights().empty());
  }
  // The refusal is the message box with that text and an empty second line; a key closes it.
  std::vector<std::string> refusal, box;
  {
    ui_test::ScriptedUser user;
    user.key('q');
    EXPECT_TRUE(remote_policy_refuses(0, R));
    EXPECT_TRUE(user.done());
    ASSERT_EQ(1u, user.sights().size());
    refusal = user.sight(0).rows;
  }
  {
    ui_test::ScriptedUser user;
    user.key('q');
    message_box("リモートドライブへのアクセスは禁止されています！", "");
    box = user.sight(0).rows;
  }
  EXPECT_EQ(box, refusal);
  int rows_with_text = 0;
  for (const std::string& row : refusal) {
    if (row.find("リモートドライブへのアクセスは禁止されています！") != std::string::npos) ++rows_with_text;
  }
  EXPECT_EQ(1, rows_with_text);
  EXPECT_FALSE(remote_policy_refuses(settings().network.copy, R));  // all 1 without settings
}

int abort_answer(int, uint8_t, int) { return 2; }
int retry_answer(int, uint8_t, int) { return 0; }
int g_asked = 0;
int counted_abort(int, uint8_t, int) {
  ++g_asked;
  return 2;
}

TEST_F(DriveTest, DriveReadyTestProbesOnlyRemovableDrivesAndFindsAFixedOnesDirectory) {
  EXPECT_EQ(0, removable_drive_test(4));  // D: marked removable
  EXPECT_EQ(1, removable_drive_test(3));
  EXPECT_EQ(dos::DOSERR_INVALID_DRIVE, removable_drive_test(2));  // B:
  EXPECT_EQ(0, drive_ready_test(3));
  EXPECT_EQ(0, drive_ready_test('R' - 'A'));
  EXPECT_EQ(-1, drive_ready_test(24));

  // No medium in D: while the probe reads the root.
  dos::set_critical_error_handler(abort_answer);
  dos::inject_host_error(dos::HostOp::ListDir, ENOMEDIUM, 1);
  dos::inject_host_error(dos::HostOp::Stat, ENOMEDIUM, 1);
  EXPECT_EQ(-1, drive_ready_test(3));
  dos::clear_injected_errors();
  dos::set_critical_error_handler(retry_answer);
  dos::inject_host_error(dos::HostOp::Stat, ENOMEDIUM, 1);
  EXPECT_EQ(0, drive_ready_test(3));
  EXPECT_EQ(1, dos::host_fs().delivered());
  // A removable drive whose directory is missing (nothing mounted) is not ready.
  std::filesystem::remove(t.path("d"));
  dos::set_critical_error_handler(abort_answer);
  EXPECT_EQ(-1, drive_ready_test(3));
  dos::set_critical_error_handler(nullptr);
  // A fixed drive is never probed through the critical-error path; only whether its host
  // directory is there counts (a mount that is missing refuses the drive once, without a box).
  g_asked = 0;
  dos::set_critical_error_handler(counted_abort);
  EXPECT_EQ(0, drive_ready_test(2));
  std::filesystem::rename(t.path("c"), t.path("c-gone"));
  EXPECT_EQ(-1, drive_ready_test(2));
  EXPECT_EQ(0, g_asked);
  std::filesystem::rename(t.path("c-gone"), t.path("c"));
  dos::set_critical_error_handler(nullptr);
}

TEST_F(DriveTest, SmallServices) {
  int16_t count = 0;
  select_drive(4, &count);
  EXPECT_EQ(26, count);
  EXPECT_EQ(3, dos::dos_get_drive());
  select_drive(3, &count);
  EXPECT_EQ(2, dos::dos_get_drive());

  EXPECT_EQ(5u, first_match_size("C:\\DOC\\FIVE.TXT"));
  EXPECT_EQ(0u, first_match_size("C:\\DOC\\EMPTY.TXT"));
  EXPECT_EQ(0u, first_match_size("D:\\*.*"));  // an empty directory
  EXPECT_EQ(0u, first_match_size("C:\\DOC\\*.BAK"));

  EXPECT_EQ(0, break_check(0, 0));
  EXPECT_EQ(1, break_check(1, 1));
  EXPECT_EQ(1, break_check(0, 0));
  EXPECT_EQ(0, break_check(1, 0));

  // The message line says what is asked while the host answers, and is blank afterwards.
  DiskFreeSpace f;
  show_message("an older and longer text on the message line");
  std::string during;
  dos::host_fs().before_call(dos::HostOp::StatFs, [&](const std::string&) { during = message_line(); });
  ASSERT_EQ(0, disk_free_space(3, &f));
  EXPECT_GT(f.total_clusters, 0u);
  EXPECT_GE(f.total_clusters, f.free_clusters);
  EXPECT_EQ(512u, f.bytes_per_sector);
  EXPECT_EQ(f.free_clusters * f.sectors_per_cluster * 512, f.free_bytes());
  const std::string asking = "ディスク情報確認中...";
  EXPECT_EQ(asking + std::string(80 - asking.size(), ' '), during);
  EXPECT_EQ(std::string(80, ' '), message_line());
  EXPECT_NE(0, disk_free_space(2, &f));  // B: does not exist
}

TEST_F(DriveTest, RenameDirectoryAndVolumeLabel) {
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("C:\\"));
  EXPECT_EQ(0, rename_directory("DOCS", "PAPERS.OLD"));
  EXPECT_TRUE(t.exists("c/PAPERS.OLD"));
  EXPECT_NE(0, rename_directory("NONE", "X"));
  EXPECT_NE(0, rename_directory("PAPERS.OLD", "DOC"));  // exists

  TempTree labelled;
  ASSERT_EQ(dos::DOS_OK, labelled.drives("A=a,label=DISKLABEL01"));
  EXPECT_EQ(0, rename_volume_label("DISKLABE.L01", "NEWNAME.X"));
  dos::FindData fd;
  ASSERT_EQ(dos::DOS_OK, dos::dos_find_first("A:\\*.*", 0x08, fd));
  // The FCB field "NEWNAME X  ": the label NEWNAME X, listed with a dot after the eighth byte.
  EXPECT_STREQ("NEWNAME .X", fd.name);
  EXPECT_EQ(0xFF, rename_volume_label("OTHER", "X"));
}

}  // namespace
}  // namespace qv
