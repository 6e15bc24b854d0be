#include "panel/sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "settings/settings.h"

namespace qv {
namespace {

struct Row {
  const char* name;
  uint16_t attr;
  uint64_t size;
  uint16_t date;
  uint16_t time;
};

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    ASSERT_EQ(0, table_alloc());
  }
  void TearDown() override { reset_program_state(); }

  void fill(const std::vector<Row>& rows) {
    FileTable& t = file_table();
    t.count = 0;
    for (const Row& r : rows) {
      FileEntry& e = t[t.count++];
      e = FileEntry{};
      std::strncpy(e.name, r.name, ENTRY_NAME_SIZE - 1);
      e.attr = r.attr;
      e.size = r.size;
      e.date = r.date;
      e.time = r.time;
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    const FileTable& t = file_table();
    for (int i = 0; i < t.count; ++i) out.emplace_back(t[i].name);
    return out;
  }
};

// A subdirectory holding one entry of every class, in a scrambled directory order.
const std::vector<Row> MIXED = {
    {".", ATTR_DIRECTORY, 0, 100, 0},   {"..", ATTR_DIRECTORY, 0, 100, 0},
    {"zeta.txt", 0x20, 10, 300, 5},     {"SUBB", ATTR_DIRECTORY, 0, 50, 0},
    {"ro.dat", ATTR_READONLY, 7, 1, 0}, {"hid.sys", ATTR_HIDDEN, 3, 2, 0},
    {"IO.SYS", ATTR_SYSTEM | ATTR_HIDDEN | ATTR_READONLY, 40000, 3, 0},
    {"alpha.c", 0, 500, 200, 9},        {"Beta", 0x20, 2, 200, 1},
    {"SUBA", ATTR_DIRECTORY, 0, 60, 0}, {"mid.h", 0, 900, 250, 0},
};

TEST_F(SortTest, ClassesComeFirstAndKeepTheirOrderInBothDirections) {
  struct Case {
    int16_t key;
    int16_t descending;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, 0, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "SUBA", "SUBB", "alpha.c", "Beta",
              "mid.h", "zeta.txt"}},
      {0, 1, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "SUBB", "SUBA", "zeta.txt", "mid.h",
              "Beta", "alpha.c"}},
      // By size descending the directories still come before the plain files.
      // (Both directories have size 0 and no extension, so they may come in either order by size
      // or extension: "DIR" matches each.)
      {2, 1, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "DIR", "DIR", "mid.h", "alpha.c",
              "zeta.txt", "Beta"}},
      {2, 0, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "DIR", "DIR", "Beta", "zeta.txt",
              "alpha.c", "mid.h"}},
      // Files without an extension lead their class.
      {1, 0, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "DIR", "DIR", "Beta", "alpha.c",
              "mid.h", "zeta.txt"}},
      // By date, equal dates by time.
      {3, 0, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "SUBB", "SUBA", "Beta", "alpha.c",
              "mid.h", "zeta.txt"}},
      {3, 1, {".", "..", "IO.SYS", "hid.sys", "ro.dat", "SUBA", "SUBB", "zeta.txt", "mid.h",
              "alpha.c", "Beta"}},
  };
  for (const Case& c : cases) {
    fill(MIXED);
    sort_table(file_table(), SortCondition{c.key, c.descending});
    std::vector<std::string> got = names();
    for (size_t i = 0; i < got.size() && i < c.expected.size(); ++i) {
      if (c.expected[i] == "DIR" && got[i].rfind("SUB", 0) == 0) got[i] = "DIR";
    }
    EXPECT_EQ(c.expected, got) << "key " << c.key << " descending " << c.descending;
  }
}

TEST_F(SortTest, RootWithoutDotEntriesIsSortedFromTheFirstEntryWithTheLabelInItsClass) {
  fill({{"b.txt", 0, 1, 0, 0},
        {"DISK1", ATTR_LABEL | ATTR_ARCHIVE, 0, 0, 0},
        {"A.TXT", 0, 1, 0, 0},
        {"DOS", ATTR_DIRECTORY, 0, 0, 0},
        {"MSDOS.SYS", ATTR_SYSTEM, 0, 0, 0}});
  sort_table(file_table(), SortCondition{0, 0});
  EXPECT_EQ((std::vector<std::string>{"MSDOS.SYS", "DISK1", "DOS", "A.TXT", "b.txt"}), names());
}

TEST_F(SortTest, ClassIsTheFirstAttributeBitInItsOrder) {
  const struct {
    uint16_t attr;
    int cls;
  } cases[] = {{ATTR_SYSTEM | ATTR_DIRECTORY, 0}, {ATTR_LABEL, 1},        {ATTR_HIDDEN | ATTR_READONLY, 2},
               {ATTR_READONLY | ATTR_DIRECTORY, 3}, {ATTR_DIRECTORY, 4}, {ATTR_ARCHIVE, 5},
               {0, 5}};
  for (const auto& c : cases) {
    FileEntry e;
    e.attr = c.attr;
    EXPECT_EQ(c.cls, entry_class(e)) << "attr " << c.attr;
  }
}

TEST_F(SortTest, NameComparisonFoldsOnlyAsciiLetters) {
  FileEntry a, b;
  std::strcpy(a.name, "readme");
  std::strcpy(b.name, "README");
  EXPECT_EQ(0, compare_entries(a, b, SortCondition{0, 0}));
  // ソ is 0x83 0x5C and ン 0x83 0x93: the trail bytes decide, unfolded.
  std::strcpy(a.name, "\x83\x5C");
  std::strcpy(b.name, "\x83\x93");
  EXPECT_LT(compare_entries(a, b, SortCondition{0, 0}), 0);
  // A trail byte that is a lower-case letter is not folded: 0x83 0x61 sorts after 0x83 0x41.
  std::strcpy(a.name, "\x83\x61");
  std::strcpy(b.name, "\x83\x41");
  EXPECT_GT(compare_entries(a, b, SortCondition{0, 0}), 0);
  // Sizes beyond 32 bits compare as the numbers they are.
  a = FileEntry{};
  b = FileEntry{};
  a.size = 0x100000000ULL;
  b.size = 0xFFFFFFFFULL;
  EXPECT_GT(compare_entries(a, b, SortCondition{2, 0}), 0);
}

TEST_F(SortTest, DiskSortCommandLetters) {
  EXPECT_EQ("dsort -! -n . >NUL", disk_sort_command({0, 0}));
  EXPECT_EQ("dsort -! -E . >NUL", disk_sort_command({1, 1}));
  EXPECT_EQ("dsort -! -s . >NUL", disk_sort_command({2, 0}));
  EXPECT_EQ("dsort -! -T . >NUL", disk_sort_command({3, 1}));
}

}  // namespace
}  // namespace qv
