/*
 * Checks the file table against real directories made on the host and mapped as DOS drives. Most
 * tests create files, call start_screen, and then read_directory, which fills the shared table
 * from the current directory; the results are read back through file_table() or listed_names().
 * Settings, the file mask and the sort switch are shared state and have to be set before the read
 * they are meant to affect. The last test also asks the operating system which pages of the table
 * are in memory.
 */
#include "panel/file_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "settings/settings.h"

namespace qv {
namespace {

using panel_testing::PanelFixture;

class FileTableTest : public PanelFixture {};

TEST_F(FileTableTest, CapacityFollowsMaxfilesWithinItsBounds) {
  // Both sides of each limit are tried. The lower one is a jump and not a clamp: 99 gives 2048
  // entries, while 100 is taken as it stands and gives a smaller table.
  const struct {
    int maxfiles;
    uint16_t capacity;
  } cases[] = {{-1, 2048}, {0, 2048}, {50, 2048}, {99, 2048}, {100, 100},
               {1024, 1024}, {30000, 30000}, {30001, 30000}, {32767, 30000}};
  for (const auto& c : cases) {
    reset_panel_state();
    writable_settings().maxfiles = static_cast<int16_t>(c.maxfiles);
    ASSERT_EQ(0, table_alloc());
    EXPECT_EQ(c.capacity, file_table().capacity) << c.maxfiles;
    // The capacity is the table's; the setting keeps what the file said.
    EXPECT_EQ(c.maxfiles, settings().maxfiles) << c.maxfiles;
    // Zero-filled at allocation.
    EXPECT_EQ(0, file_table()[c.capacity - 1].name[0]);
    // Each round allocates its own table, so this one is released before the next value is tried.
    table_free();
  }
}

TEST_F(FileTableTest, SubdirectoryStartsWithTheDotEntriesAndCarriesTheFigures) {
  make_dir("WORK/SUB");
  make_file("WORK/DATA.TXT", 1234, {2001, 2, 3, 4, 5, 6});
  start_screen();
  cd("C:\\WORK");
  read_directory();
  const FileTable& t = file_table();
  ASSERT_EQ(4, t.count);
  EXPECT_EQ(".", t[0].name_view());
  EXPECT_EQ("..", t[1].name_view());
  EXPECT_TRUE(t[0].is_directory());
  // Only the two dot entries have a known place here, so the others are looked up by name.
  auto names = listed_names();
  auto it = std::find(names.begin(), names.end(), "DATA.TXT");
  ASSERT_NE(names.end(), it);
  const FileEntry& e = t[it - names.begin()];
  EXPECT_EQ(1234u, e.size);
  EXPECT_EQ(((2001 - 1980) << 9) | (2 << 5) | 3, e.date);
  // DOS keeps seconds in units of two, so the 6 seconds given to make_file are stored as 3: 4 <<
  // 11 is 8192, 5 << 5 is 160, and the sum is 8355.
  EXPECT_EQ((4 << 11) | (5 << 5) | 3, e.time);
  EXPECT_EQ(0, e.mark);
  it = std::find(names.begin(), names.end(), "SUB");
  ASSERT_NE(names.end(), it);
  EXPECT_EQ(ATTR_DIRECTORY, t[it - names.begin()].attr & ATTR_DIRECTORY);
  EXPECT_EQ(0u, t[it - names.begin()].size);
}

TEST_F(FileTableTest, RootListsItsLabelAndAnEmptyRootWithoutOneHasNoEntries) {
  start_screen();
  read_directory();
  // A root has no "." and ".." entries, so without files or a label the count is really 0.
  EXPECT_EQ(0, file_table().count);

  map_drives({}, "MYDISK");
  make_file("A.TXT");
  read_directory();
  const FileTable& t = file_table();
  ASSERT_EQ(2, t.count);
  EXPECT_EQ(ATTR_LABEL, t[0].attr & ATTR_LABEL);
  EXPECT_EQ("MYDISK", t[0].name_view());
  EXPECT_EQ("A.TXT", t[1].name_view());
}

// A directory larger than the table shows the first entries and says that there are more.
TEST_F(FileTableTest, ADirectoryLargerThanTheTableShowsTheFirstEntriesInDirectoryOrder) {
  writable_settings().maxfiles = 100;
  for (int i = 0; i < 130; ++i) make_file("F" + std::to_string(i) + ".DAT");
  start_screen();
  // Always-sort must not change which entries make it into the table.
  panel_state().switches.sort = 1;
  read_directory();
  ASSERT_EQ(100, file_table().count);
  EXPECT_TRUE(console_testing::rows_are(23, {"ファイルが多すぎます: 先頭の 100 件だけを表示しています (maxfiles)"}));

  std::vector<std::string> first;
  dos::FindData fd;
  // The expected names come from the directory search itself, stopped at 100, so the test assumes
  // nothing about the order in which the host returns files. Both lists are sorted before the
  // comparison because always-sort has reordered the table.
  for (auto st = dos::dos_find_first("*.*", ATTR_ALL, fd); st == dos::DOS_OK && first.size() < 100;
       st = dos::dos_find_next(fd)) {
    first.emplace_back(fd.name);
  }
  std::vector<std::string> got = listed_names();
  std::sort(first.begin(), first.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(first, got);
  // Exactly as many entries as the table holds: no notice.
  for (int i = 100; i < 130; ++i) std::remove(host("F" + std::to_string(i) + ".DAT").c_str());
  // Deleting F100 to F129 leaves 130 - 30 = 100 files, which just fills the table.
  read_directory();
  EXPECT_EQ(100, file_table().count);
  EXPECT_TRUE(console_testing::rows_are(23, {""}));
}

TEST_F(FileTableTest, MarksAreGoneAfterEveryRead) {
  make_file("A.TXT", 10);
  make_file("B.TXT", 20);
  start_screen();
  read_directory();
  FileTable& t = file_table();
  // Marks and totals are set by hand to values that agree (10 + 20 = 30) and differ from what a
  // read leaves, so each check below fails if its field is not reset.
  t[0].mark = t[1].mark = 1;
  t.marked_count = 2;
  t.marked_size = 30;
  t.shown_marked = 2;
  panel_view().shown_page = 0;
  read_directory();
  EXPECT_EQ(0, t.marked_count);
  EXPECT_EQ(0u, t.marked_size);
  EXPECT_EQ(-1, t.shown_marked);
  EXPECT_EQ(-1, panel_view().shown_page);
  EXPECT_EQ(0, t[0].mark + t[1].mark);
}

// Files this program adds beside one that had its alias alone: while it works the old alias
// stays, and the next listing shows the directory as a fresh run of the program does.
TEST_F(FileTableTest, AListingShowsTheNamesEveryRunGives) {
  make_file("IMG_202309.jpg");
  start_screen();
  read_directory();
  // With one file of this stem the alias is the lone ~1 form; the two files added next share the
  // stem.
  ASSERT_GE(index_of("IMG_20~1.JPG"), 0);
  for (const char* name : {"C:\\IMG_2023011.jpg", "C:\\IMG_20231224.jpg"}) {
    dos::DosHandle h;
    // The files are created through the DOS layer, as the program itself does it, while the first
    // alias is already known.
    ASSERT_EQ(dos::DOS_OK, dos::dos_create(name, 0, h)) << name;
    dos::dos_close(h);
  }
  read_directory();
  std::vector<std::string> shown = listed_names();
  std::sort(shown.begin(), shown.end());
  map_drives();  // another run: nothing remembered
  read_directory();
  std::vector<std::string> fresh = listed_names();
  std::sort(fresh.begin(), fresh.end());
  // Both lists are sorted, so only the names have to agree, not their order.
  EXPECT_EQ(fresh, shown);
  EXPECT_EQ(-1, index_of("IMG_20~1.JPG")) << "three names of one stem: none is the lone ~1";
}

TEST_F(FileTableTest, TheMaskSelectsTheListedEntriesAndAlwaysSortOrdersThem) {
  make_file("Z.DOC");
  make_file("a.doc");
  make_file("M.TXT");
  make_dir("SUB.DOC");
  start_screen();
  std::snprintf(file_table().file_mask, FILE_MASK_SIZE, "*.DOC");
  panel_state().switches.sort = 1;
  read_directory();
  // The mask drops M.TXT and matches a.doc whatever its case. The directory comes before the
  // files, and case is ignored in the order too: by byte value "Z" (5A) would come before "a"
  // (61).
  EXPECT_EQ((std::vector<std::string>{"SUB.DOC", "a.doc", "Z.DOC"}), listed_names());
}

TEST_F(FileTableTest, UnmarkAllClearsEveryMark) {
  make_file("A.TXT", 1);
  make_file("B.TXT", 2);
  start_screen();
  read_directory();
  FileTable& t = file_table();
  t[0].mark = t[1].mark = 1;
  t.marked_count = 2;
  t.shown_marked = 2;
  unmark_all();
  EXPECT_EQ(0, t[0].mark + t[1].mark);
  EXPECT_EQ(0, t.marked_count);
  EXPECT_EQ(-1, t.shown_marked);
}

// After a large directory a small one leaves the table's pages past its entries unused: they
// are no longer resident, and read as zeros.
TEST_F(FileTableTest, ASmallListingAfterALargeOneHandsBackTheRestOfTheTable) {
  make_dir("BIG");
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BIG/F%04d.DAT", i);
    make_file(name);
  }
  make_dir("SMALL");
  make_file("SMALL/A.TXT");
  start_screen();
  const FileTable& t = file_table();
  // The 1500 files and the two dot entries make 1502.
  ASSERT_GE(t.capacity, 1502);
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Counts the resident pages that lie wholly between two entries. The start is rounded up and the
  // end down, so a page shared with entries still in use is left out. It gives -1 when no whole
  // page fits or mincore fails, which cannot be mistaken for the 0 expected later.
  auto resident_pages = [&](int from_entry, int to_entry) {
    const uintptr_t from = (reinterpret_cast<uintptr_t>(&t[from_entry]) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(&t[0] + to_entry) & ~(page - 1);
    if (to <= from) return -1;
    std::vector<unsigned char> in((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return -1;
    return static_cast<int>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
  };

  cd("C:\\BIG");
  read_directory();
  ASSERT_EQ(1502, t.count);
  // Shows that the large listing did bring these pages into memory; without it the 0 below would
  // prove nothing.
  EXPECT_GT(resident_pages(3, 1502), 0);

  cd("C:\\SMALL");
  read_directory();
  ASSERT_EQ(3, t.count);
  EXPECT_EQ(0, resident_pages(3, 1502));
  // This read has to follow the residency check, since touching a page can make it resident again.
  EXPECT_EQ(0, t[1000].name[0]);
  // The dot entries take places 0 and 1, so the only file is at 2.
  EXPECT_EQ("A.TXT", t[2].name_view());
}

}  // namespace
}  // namespace qv
