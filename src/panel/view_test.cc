/*
 * Checks the page and cursor arithmetic of the panel and the number formatting against worked
 * values. The fixture gives each test a fresh program state with an allocated table. The tests
 * call layout_panel first and then set the form by hand, because layout_panel takes the form from
 * the settings and would overwrite it. After a change of form or count the page count is stale
 * until update_page_count or locate_index runs.
 */
#include "panel/panel_format.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "settings/settings.h"

namespace qv {
namespace {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    ASSERT_EQ(0, table_alloc());
  }
  void TearDown() override { reset_program_state(); }
  // Only the count changes and no entries are filled in: the arithmetic under test never looks at
  // their contents.
  void set_count(int n) {
    file_table().count = static_cast<uint16_t>(n);
    update_page_count();
  }
};

TEST_F(ViewTest, PageSizesOfTheLayouts) {
  // The rows are last_row - 7, or last_row - 4 for signboard 2: 29 gives 22 and 44 gives 40.
  const struct {
    int last_row, signboard, rows, top;
  } cases[] = {{24, 0, 17, 6}, {24, 1, 17, 6}, {24, 2, 20, 3}, {29, 0, 22, 6}, {44, 2, 40, 3}};
  for (const auto& c : cases) {
    layout_panel(c.last_row, c.signboard);
    const PanelView& v = panel_view();
    EXPECT_EQ(c.rows, v.rows_per_column) << c.last_row << "/" << c.signboard;
    EXPECT_EQ(c.top, v.top);
    EXPECT_EQ(c.rows, v.per_page[0]);
    EXPECT_EQ(2 * c.rows, v.per_page[1]);
    EXPECT_EQ(3 * c.rows, v.per_page[2]);
    EXPECT_EQ(5 * c.rows, v.per_page[3]);
  }
}

TEST_F(ViewTest, EntriesOnPageAndPageCount) {
  layout_panel(24, 0);
  PanelView& v = panel_view();
  v.form = 1;  // 34 per page
  // Covers a last page with one entry (35), exactly full pages (34 and 68), an empty table that
  // still counts one page, and a table smaller than a page.
  const struct {
    int count, page, page_count, on_page;
  } cases[] = {
      {35, 0, 2, 34}, {35, 1, 2, 1}, {34, 0, 1, 34}, {68, 1, 2, 34}, {0, 0, 1, 0}, {5, 0, 1, 5},
  };
  for (const auto& c : cases) {
    set_count(c.count);
    v.page = static_cast<int16_t>(c.page);
    EXPECT_EQ(c.page_count, v.page_count) << c.count;
    EXPECT_EQ(c.on_page, entries_on_page(v.per_page_now())) << c.count << " page " << c.page;
  }
}

TEST_F(ViewTest, LocateIndexAndCurrentIndex) {
  layout_panel(24, 0);
  PanelView& v = panel_view();
  v.form = 0;
  set_count(100);
  // At 17 per page, 40 is 2 * 17 + 6, and 100 entries need 6 pages.
  locate_index(40);
  EXPECT_EQ(2, v.page);
  EXPECT_EQ(6, v.cursor);
  EXPECT_EQ(6, v.page_count);
  EXPECT_EQ(40, current_index());
  v.form = 3;
  // Form 3 holds 85 per page, so 99 is page 1, cursor 14. The page count drops from 6 to 2 because
  // locate_index works it out again for the new form.
  locate_index(99);
  EXPECT_EQ(1, v.page);
  EXPECT_EQ(14, v.cursor);
  EXPECT_EQ(2, v.page_count);
}

TEST_F(ViewTest, EntryPositionsFillColumnsTopToBottom) {
  layout_panel(24, 0);
  PanelView& v = panel_view();
  // The pairs take the first and last row of a column. In form 2, entry 50 is column 2, row 16: 2
  // * 26 + 2 = 54 and 6 + 16 = 22.
  const struct {
    int form, i, col, row;
  } cases[] = {{0, 0, 2, 6},    {0, 16, 2, 22},  {1, 16, 2, 22},  {1, 17, 42, 6},
               {2, 34, 54, 6},  {2, 50, 54, 22}, {3, 17, 18, 6},  {3, 84, 66, 22}};
  for (const auto& c : cases) {
    v.form = static_cast<int16_t>(c.form);
    CellPos p = entry_position(c.i);
    EXPECT_EQ(c.col, p.col) << "form " << c.form << " entry " << c.i;
    EXPECT_EQ(c.row, p.row) << "form " << c.form << " entry " << c.i;
  }
  // Layout 2 moves the first row up to 3.
  layout_panel(24, 2);
  v.form = 0;
  EXPECT_EQ(3, entry_position(0).row);
}

TEST_F(ViewTest, FormatThousandsAndFittedNumbers) {
  const struct {
    uint64_t value;
    const char* text;
  } thousands[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
                   {4294967295ULL, "4,294,967,295"}, {1000000000000ULL, "1,000,000,000,000"}};
  for (const auto& c : thousands) EXPECT_EQ(c.text, format_thousands(c.value));

  // Scaling divides by 1024 and drops the fraction: 1500000000 / 1024 is 1464843.75, shown as
  // 1464843K. 4000000000000 would still take 11 characters with K, so at width 10 it moves on to
  // M.
  const struct {
    uint64_t value;
    int width;
    const char* text;
  } fit[] = {
      {123, 9, "      123"},
      {999999999, 9, "999999999"},
      {1500000000, 9, " 1464843K"},         // too many digits: scaled, never cut
      {4000000000000ULL, 10, "  3814697M"},
      {1ULL << 62, 9, " 4194304T"},
  };
  for (const auto& c : fit) EXPECT_EQ(c.text, format_fit(c.value, c.width)) << c.value;
  // The separators count toward the width: 1,000,000,000 fills its 13 columns exactly, while
  // 1,000,000,000,000 needs 17 and is scaled to fit 14.
  EXPECT_EQ("1,000,000,000", format_thousands_fit(1000000000, 13));
  EXPECT_EQ("  976,562,500K", format_thousands_fit(1000000000000ULL, 14));
}

}  // namespace
}  // namespace qv
