#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "base/session.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "panel/panel_format.h"
#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/test_tree.h"
#include "screens/disk_report.h"
#include "screens/help_window.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_testing.h"

namespace qv {
namespace {

using dos::testing::TempTree;
using ui_test::ScriptedUser;
using ui_test::Sight;

std::string at(const Sight& s, int col, int row, size_t len) { return s.rows[row].substr(col, len); }

TEST(HelpWindowTest, MainHelpTakesTwoPagesOnTwentyFiveRowsAndRestoresTheScreen) {
  ui_test::start(25);
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  user.key('x').key(KEY_RET);
  EXPECT_EQ(0, cmd_help());
  ASSERT_TRUE(user.done());
  ASSERT_EQ(2u, user.sights().size());
  EXPECT_EQ(13, help_lines_per_page());

  const int c = 40;
  const Sight& p1 = user.sight(0);
  ui_test::expect_frame(p1, c - 22, 6, c + 20, 22);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(MAIN_HELP_LINES[i], at(p1, c - 19, 7 + i, 38)) << i;
  EXPECT_EQ("何かキーを押してください", at(p1, c - 12, 21, 24));
  EXPECT_EQ(make_attr(settings().dltitle1), p1.cell(c - 12, 21).attr);

  const Sight& p2 = user.sight(1);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(MAIN_HELP_LINES[13 + i], at(p2, c - 19, 7 + i, 38)) << i;
  // The rest of the second page is blank inside the frame.
  EXPECT_EQ(std::string(39, ' '), at(p2, c - 20, 18, 39));
  EXPECT_EQ(std::string(39, ' '), at(p2, c - 20, 20, 39));

  EXPECT_TRUE(ui_test::screen_is(before));
}

TEST(HelpWindowTest, ShortScreensPageInSmallerSteps) {
  struct Case {
    int rows, top, bottom, per_page, pages;
  } cases[] = {
      {20, 6, 17, 8, 3},   // L = 19
      {11, 0, 8, 5, 5},    // the smallest screen: the box moves to the top
      {16, 5, 13, 5, 5},   // L - 11 < 5: top = L - 10
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    if (console_edition() == Edition::Pc98 && k.rows != 20 && k.rows != 25) continue;
    if (k.rows == 11) {
      ui_test::start_smallest();
    } else {
      ui_test::start(k.rows);
    }
    EXPECT_EQ(k.per_page, help_lines_per_page());
    ScriptedUser user;
    for (int i = 0; i < k.pages; ++i) user.key(' ');
    help_window(MAIN_HELP_COUNT, MAIN_HELP_LINES);
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    ASSERT_EQ(static_cast<size_t>(k.pages), user.sights().size());
    ui_test::expect_frame(user.sight(0), 40 - 22, k.top, 40 + 20, k.bottom);
    // The last page starts with the line after the previous pages.
    const int last_first = (k.pages - 1) * k.per_page;
    EXPECT_EQ(MAIN_HELP_LINES[last_first], at(user.last(), 40 - 19, k.top + 1, 38));
  }
}

TEST(HelpWindowTest, WithoutMemoryShowsNothingAndReadsNoKey) {
  ui_test::start(25);
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  fail_next_save_areas(1);
  help_window(MAIN_HELP_COUNT, MAIN_HELP_LINES);
  EXPECT_TRUE(user.sights().empty());
  EXPECT_TRUE(ui_test::screen_is(before));
}

class InfoScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start(25);
    reset_session();
    // A and B removable, C named, D a plain local disk, E on the network (with a name, which
    // the network status still wins over), F..Z not there.
    ASSERT_EQ(dos::DOS_OK, t.drives("A=a,removable;B=b,removable;C=c;D=d;E=e,remote"));
    dos::dos_select_disk(2);
    std::snprintf(writable_settings().drivename[2], DRIVE_NAME_SIZE, "%s", "ｼｽﾃﾑ ﾃﾞｨｽｸ");
    std::snprintf(writable_settings().drivename[4], DRIVE_NAME_SIZE, "%s", "SERVER");
    session().drive_count = 5;
  }
  void TearDown() override { reset_settings(); }
  TempTree t;
};

TEST_F(InfoScreenTest, DriveStatusTexts) {
  const char* expected[26] = {"LOCAL (交換可能)", "LOCAL (交換可能)", "ｼｽﾃﾑ ﾃﾞｨｽｸ", "LOCAL",
                              "REMOTE/NETWORK"};
  for (int i = 0; i < 26; ++i) {
    EXPECT_STREQ(expected[i] ? expected[i] : "----------------", drive_status(i)) << char('A' + i);
  }
  // A configured name of 16 double-byte bytes fills the field; one byte more is cut before the
  // character it would split.
  std::snprintf(writable_settings().drivename[3], DRIVE_NAME_SIZE, "%s", "ABCDEFGHIJKLMNO漢");
  EXPECT_STREQ("ABCDEFGHIJKLMNO", drive_status(3));
}

TEST_F(InfoScreenTest, ShiftIShowsTheDriveMapAndRestoresTheScreen) {
  ui_test::distinct_colours();
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  session().last_key = 'I';
  session().shift = SHIFT_HELD;
  ScriptedUser user;
  user.key(KEY_ESC);
  cmd_info();
  ASSERT_EQ(1u, user.sights().size());
  const Sight& s = user.last();
  const int c = 40, top = 23 - 16;
  ui_test::expect_frame(s, c - 24, top, c + 22, 23);
  EXPECT_EQ("[Drive Connect Map]  Last Drive ( E: )", at(s, c - 21, top + 1, 38));
  EXPECT_EQ(make_attr(settings().dltitle1), s.cell(c - 21, top + 1).attr);
  EXPECT_EQ("A: LOCAL (交換可能)", at(s, c - 21, top + 2, 19));
  EXPECT_EQ("C: ｼｽﾃﾑ ﾃﾞｨｽｸ      ", at(s, c - 21, top + 4, 19));
  EXPECT_EQ("E: REMOTE/NETWORK  ", at(s, c - 21, top + 6, 19));
  EXPECT_EQ("M: ----------------", at(s, c - 21, top + 14, 19));
  EXPECT_EQ("N: ----------------", at(s, c, top + 2, 19));
  EXPECT_EQ("Z: ----------------", at(s, c, top + 14, 19));
  EXPECT_EQ(make_attr(settings().dltitle2), s.cell(c, top + 14).attr);
  EXPECT_EQ("何かキーを押してください", at(s, c - 12, 22, 24));
  EXPECT_EQ(1, console_testing::bell_count());
  // The Info label is drawn active while the map is up.
  EXPECT_EQ(make_attr(settings().fkmark), s.cell(fkey_label_column(12), 24).attr);
  // Everything but the label comes back; the label is drawn normal again.
  auto after = ui_test::video_memory();
  const int row_start = 24 * 80;
  for (int i = 0; i < row_start; ++i) ASSERT_EQ(before[i], after[i]) << "cell " << i;
}

TEST_F(InfoScreenTest, DiskInformationOfTheChosenDrive) {
  // A small file system of its own keeps the figures still while the test reads them.
  const std::string d = t.path("d");
  if (::mount("tmpfs", d.c_str(), "tmpfs", 0, "size=1200k") != 0) GTEST_SKIP() << "needs root for a tmpfs";
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{d};
  session().last_key = 'I';
  session().shift = 0;
  ScriptedUser user;
  user.key('D').key(KEY_RET).key(KEY_ESC);
  cmd_info();
  ASSERT_EQ(3u, user.sights().size());
  dos::DiskFigures fig;
  ASSERT_EQ(dos::DOS_OK, dos::dos_disk_free(4, fig));
  const DiskInfoFigures f =
      disk_info_figures(fig.total_clusters, fig.free_clusters, fig.used_clusters,
                        fig.sectors_per_cluster, fig.bytes_per_sector);
  EXPECT_EQ(1228800u, f.total);
  EXPECT_EQ(f.total, f.free + f.used);
  const Sight& s = user.last();
  const int c = 40, top = 12 - 4;
  ui_test::expect_frame(s, c - 24, top, c + 22, top + 10);
  EXPECT_EQ("ドライブ番号                   D:", at(s, c - 20, top + 1, 33));
  EXPECT_EQ("全ディスク容量      " + format_thousands_fit(f.total, 13) + " バイト",
            at(s, c - 20, top + 2, 40));
  EXPECT_EQ("使用中ディスク容量  " + format_thousands_fit(f.used, 13) + " バイト",
            at(s, c - 20, top + 3, 40));
  EXPECT_EQ("未使用ディスク容量  " + format_thousands_fit(f.free, 13) + " バイト",
            at(s, c - 20, top + 4, 40));
  EXPECT_EQ("セクタサイズ        " + format_thousands_fit(f.sector_size, 13) + " バイト",
            at(s, c - 20, top + 6, 40));
  EXPECT_EQ("クラスタサイズ      " + format_thousands_fit(f.cluster_size, 13) + " バイト",
            at(s, c - 20, top + 7, 40));
  EXPECT_EQ("何かキーを押してください", at(s, c - 12, top + 9, 24));
}

// The disk information keeps above the key labels at every height: its frame, its figures and
// its last line all show, and the label row keeps what it had (the Info label aside).
TEST_F(InfoScreenTest, DiskInformationFitsEveryHeight) {
  for (int rows : {11, 12, 13, 16, 25}) {
    SCOPED_TRACE(rows);
    ui_test::start_rows(rows);
    ui_test::fill_screen_with_pattern();
    const int L = text_screen().last_row;
    const std::string labels_before = console_testing::row_text(L);
    session().last_key = 'I';
    session().shift = 0;
    ScriptedUser user;
    user.key('D').key(KEY_RET).key(KEY_ESC);
    cmd_info();
    ASSERT_EQ(3u, user.sights().size());
    const Sight& s = user.last();
    auto row_of = [&](const std::string& text) {
      for (int r = 0; r <= L; ++r)
        if (s.rows[r].find(text) != std::string::npos) return r;
      return -1;
    };
    const int drive_row = row_of("ドライブ番号"), last_line = row_of("何かキーを押してください");
    EXPECT_GE(drive_row, 1);  // the frame's top above it
    EXPECT_GE(row_of("クラスタサイズ"), drive_row);
    EXPECT_GT(last_line, drive_row);
    EXPECT_LT(last_line, L - 1);  // the frame's bottom below it, above the labels
    const int label = fkey_label_column(12);
    std::string labels_seen = s.rows[L];
    labels_seen.replace(static_cast<size_t>(label), 6, labels_before.substr(static_cast<size_t>(label), 6));
    EXPECT_EQ(labels_before, labels_seen);
  }
}

TEST_F(InfoScreenTest, CancelledPromptRestoresTheScreen) {
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  session().last_key = KEY_SHIFT_FN + 1;
  session().shift = SHIFT_HELD;  // Shift+F2 is the disk information, not the map
  ScriptedUser user;
  user.key(KEY_ESC);
  cmd_info();
  ASSERT_EQ(1u, user.sights().size());
  EXPECT_NE(std::string::npos, user.last().rows[11].find("Disk Information"));
  const auto after = ui_test::video_memory();
  for (int i = 0; i < 24 * 80; ++i) ASSERT_EQ(before[i], after[i]) << "cell " << i;
}

TEST(DiskFiguresTest, SixtyFourBitProducts) {
  struct Case {
    uint64_t total_clusters, free_clusters, used_clusters;
    uint32_t spc, bps;
    uint64_t total, used, free, sector, cluster;
  } cases[] = {
      // A 1.2 MB floppy: one 1,024-byte sector per cluster.
      {1232, 1000, 232, 1, 1024, 1261568, 237568, 1024000, 1024, 1024},
      // 8 TB in 4 KB blocks passes every 32-bit product.
      {2147483648ull, 536870912ull, 1610612736ull, 1, 4096, 8796093022208ull, 6597069766656ull,
       2199023255552ull, 4096, 4096},
      // Blocks kept back for root: used is what df shows, not total - free.
      {1000, 300, 200, 8, 512, 4096000, 819200, 1228800, 512, 4096},
  };
  for (const Case& k : cases) {
    const DiskInfoFigures f =
        disk_info_figures(k.total_clusters, k.free_clusters, k.used_clusters, k.spc, k.bps);
    EXPECT_EQ(k.total, f.total);
    EXPECT_EQ(k.used, f.used);
    EXPECT_EQ(k.free, f.free);
    EXPECT_EQ(k.sector, f.sector_size);
    EXPECT_EQ(k.cluster, f.cluster_size);
  }
  EXPECT_EQ("    1,261,568", format_thousands_fit(1261568, 13));
  // Too long for the field: scaled, never cut.
  EXPECT_EQ("   8,388,608M", format_thousands_fit(8796093022208ull, 13));
}

}  // namespace
}  // namespace qv
