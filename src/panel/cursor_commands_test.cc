/*
 * Runs panel commands against a file table filled in memory and against a small real directory,
 * then checks page, cursor, marks and the text on screen. A test typically puts up the screen,
 * fills or reads the table, sets fields of the view and calls refresh so that the drawn list
 * agrees with them, and then passes a command to run. The table, view and switches are shared
 * objects, so each step starts from what the last one left. The list begins at screen row 6, with
 * the mark in column 1 and the name from column 2.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/session.h"
#include "console/testing.h"
#include "panel/panel_commands.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

using console_testing::row_text;
using panel_testing::PanelFixture;

// The cursor commands on a table filled in memory: entries F000.DAT ..., 17 rows per column.
class CursorTest : public PanelFixture {
 protected:
  void fill(int count) {
    FileTable& t = file_table();
    t.count = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
      // A fresh entry clears what an earlier fill left in this slot, the mark included.
      t[i] = FileEntry{};
      // The modulo keeps the number at three digits, so every name is eight characters long.
      std::snprintf(t[i].name, ENTRY_NAME_SIZE, "F%03d.DAT", i % 1000);
      // Sizes run one ahead of the index: F017.DAT has size 18, which the screen checks rely on.
      t[i].size = static_cast<uint64_t>(i + 1);
    }
    update_page_count();
  }
};

TEST_F(CursorTest, MovesAtTheEdgesOfPagesAndColumns) {
  start_screen();
  // Every expected position below assumes columns of 17, so another height must stop the test
  // here.
  ASSERT_EQ(17, panel_view().rows_per_column);
  using Command = int16_t (*)();
  struct Case {
    const char* what;
    // An index, not the form's own number: 0, 1, 2 and 3 select forms 1, 2, 3 and 5.
    int16_t form;
    int count;
    // With 1, up and down cross into the neighbouring page; with 0 they wrap inside the page. Up
    // from page 1, cursor 0 gives page 0, cursor 16 when tracing, but page 1, cursor 16 otherwise.
    int16_t pgtrace;
    int16_t page, cursor;
    Command command;
    uint16_t shift;
    int16_t want_page, want_cursor;
  };
  // Left and right step by 17 and wrap within the row, passing over cells that hold no entry. With
  // 40 entries, left from 5 reaches 5 + 34 = 39, but from 10 it stops at 27 because 44 does not
  // exist; right from 30 would be 47, so it returns to 13.
  const Case cases[] = {
      // 40 entries in form 1: pages of 17, 17 and 6.
      {"up from the top of page 2, tracing", 0, 40, 1, 1, 0, cmd_cursor_up, 0, 0, 16},
      {"up from the top of page 2", 0, 40, 0, 1, 0, cmd_cursor_up, 0, 1, 16},
      {"up from the top of page 1, tracing", 0, 40, 1, 0, 0, cmd_cursor_up, 0, 0, 16},
      {"up to the last of a short page", 0, 40, 0, 2, 0, cmd_cursor_up, 0, 2, 5},
      {"up in the page", 0, 40, 1, 1, 4, cmd_cursor_up, 0, 1, 3},
      {"down off the last of the last page, tracing", 0, 40, 1, 2, 5, cmd_cursor_down, 0, 2, 0},
      {"down off the bottom of page 1, tracing", 0, 40, 1, 0, 16, cmd_cursor_down, 0, 1, 0},
      {"down off the bottom of page 1", 0, 40, 0, 0, 16, cmd_cursor_down, 0, 0, 0},
      {"shift+down turns the page", 0, 40, 0, 0, 3, cmd_cursor_down, SHIFT_HELD, 1, 3},
      {"shift+up turns the page", 0, 40, 0, 1, 3, cmd_cursor_up, SHIFT_HELD, 0, 3},
      {"shift+up on page 1", 0, 40, 0, 0, 3, cmd_cursor_up, SHIFT_HELD, 0, 3},
      {"next page", 0, 40, 0, 0, 7, cmd_next_page, 0, 1, 7},
      {"next page on the last", 0, 40, 0, 2, 1, cmd_next_page, 0, 2, 1},
      {"previous page on the first", 0, 40, 0, 0, 2, cmd_prev_page, 0, 0, 2},
      {"top", 0, 40, 0, 2, 3, cmd_first_entry, 0, 0, 0},
      {"bottom", 0, 40, 0, 0, 3, cmd_last_entry, 0, 2, 5},
      {"bottom of exactly full pages", 0, 34, 0, 0, 0, cmd_last_entry, 0, 1, 16},
      // Form 3 with 40 entries on the page: columns of 17, 17 and 6.
      {"left from 5 to the rightmost column of its row", 2, 40, 0, 0, 5, cmd_cursor_left, 0, 0, 39},
      {"left from 10 to the middle column", 2, 40, 0, 0, 10, cmd_cursor_left, 0, 0, 27},
      {"left from 20", 2, 40, 0, 0, 20, cmd_cursor_left, 0, 0, 3},
      {"right from 5", 2, 40, 0, 0, 5, cmd_cursor_right, 0, 0, 22},
      {"right from 30 back to the first column", 2, 40, 0, 0, 30, cmd_cursor_right, 0, 0, 13},
      {"right from 39", 2, 40, 0, 0, 39, cmd_cursor_right, 0, 0, 5},
      {"right in form 1 does nothing", 0, 40, 0, 0, 5, cmd_cursor_right, 0, 0, 5},
      {"left in form 1 does nothing", 0, 40, 0, 0, 5, cmd_cursor_left, 0, 0, 5},
      {"left in form 5", 3, 40, 0, 0, 1, cmd_cursor_left, 0, 0, 35},
      // An empty table: the moves do nothing; top and bottom go to 0.
      {"up on an empty table", 0, 0, 1, 0, 0, cmd_cursor_up, 0, 0, 0},
      {"down on an empty table", 0, 0, 1, 0, 0, cmd_cursor_down, 0, 0, 0},
      {"bottom on an empty table", 0, 0, 1, 0, 0, cmd_last_entry, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PanelView& v = panel_view();
    // The form is set before fill, whose last step updates the page count.
    v.form = c.form;
    fill(c.count);
    writable_settings().pgtrace = c.pgtrace;
    v.page = c.page;
    v.cursor = c.cursor;
    // No page has number -1, so the list counts as not yet shown and nothing drawn for the
    // previous case is taken as current.
    v.shown_page = -1;
    refresh();
    run(c.command, c.shift);
    EXPECT_EQ(c.want_page, v.page) << c.what;
    EXPECT_EQ(c.want_cursor, v.cursor) << c.what;
    // The command must also leave the drawn page in step with the page it chose.
    EXPECT_EQ(v.page, v.shown_page) << c.what;
  }
}

TEST_F(CursorTest, PageChangeOntoAShortPageBringsTheCursorToTheFirstEntry) {
  start_screen();
  // Two pages, of 17 and 3 entries: cursor 10 has no counterpart on the second, and the bar goes
  // to 0 rather than to the last entry.
  fill(20);
  PanelView& v = panel_view();
  v.cursor = 10;
  refresh();
  run(cmd_next_page);
  EXPECT_EQ(1, v.page);
  EXPECT_EQ(0, v.cursor);
  EXPECT_EQ(" 2/ 2", row_text(1, 7, 5));
  EXPECT_EQ("F017.DAT", row_text(6, 2, 8));
}

TEST_F(CursorTest, FormKeysKeepThePageWhereItExists) {
  start_screen();
  fill(100);
  PanelView& v = panel_view();
  v.form = 3;  // form 5: 85 per page, 2 pages
  v.page = 1;
  v.cursor = 2;
  refresh();
  run(cmd_form1);
  EXPECT_EQ(0, v.form);
  EXPECT_EQ(1, v.page);
  // The page number is kept, not the entry: page 1 starts at entry 85 in form 5 but at entry 17 in
  // form 1.
  EXPECT_EQ("F017.DAT", row_text(6, 2, 8));
  // 100 entries make six pages in form 1, so 5 is the last one and lies beyond what form 5 has.
  v.page = 5;
  v.shown_page = -1;
  refresh();
  run(cmd_form5);
  EXPECT_EQ(1, v.page);  // form 5 has two pages: the last one
  EXPECT_EQ(" 2/ 2", row_text(1, 7, 5));
  run(cmd_form2);
  EXPECT_EQ(1, v.form);
  EXPECT_EQ(1, v.page);
  // Form 2 holds 34 entries per page and form 3 holds 51, so page 1 starts at F034 and then at
  // F051.
  EXPECT_EQ("F034.DAT", row_text(6, 2, 8));
  run(cmd_form3);
  EXPECT_EQ(2, v.form);
  EXPECT_EQ("F051.DAT", row_text(6, 2, 8));
}

TEST_F(CursorTest, MultiColumnFormsFillColumnsTopToBottomOnScreen) {
  start_screen();
  fill(100);
  // The entry expected in a cell is 17 times its column on the page, plus the row less 6. For form
  // index 3 at screen column 66, the fifth column, row 22 gives 68 + 16 = 84.
  const struct {
    int16_t form;
    int col, row;
    const char* text;
  } cases[] = {
      {1, 2, 6, "F000.DAT             1 "},  {1, 42, 6, "F017.DAT            18 "},
      {1, 42, 22, "F033.DAT            34 "}, {2, 28, 6, "F017.DAT            18"},
      {2, 54, 22, "F050.DAT            51"},  {3, 18, 6, "F017.DAT    "},
      {3, 66, 22, "F084.DAT    "},            {3, 66, 6, "F068.DAT    "},
  };
  for (const auto& c : cases) {
    panel_view().form = c.form;
    panel_view().cursor = 50;  // off every column checked
    panel_view().shown_page = -1;
    refresh();
    // The length comes from the expected text, so its trailing blanks are compared too; in form 5
    // they show that no size follows the name.
    EXPECT_EQ(c.text, row_text(c.row, c.col, static_cast<int>(std::strlen(c.text))))
        << "form index " << c.form << " at " << c.col << "," << c.row;
  }
}

TEST_F(CursorTest, TitleTogglesWorkInFormOneOnly) {
  start_screen();
  fill(3);
  // A reference, so the checks after each run see the live switches.
  const PanelSwitches& w = panel_state().switches;
  ASSERT_EQ(1, w.wptitle);
  ASSERT_EQ(0, w.wpttlext);
  panel_view().form = 1;
  run(cmd_doc_titles);
  run(cmd_wide_titles);
  EXPECT_EQ(1, w.wptitle);
  EXPECT_EQ(0, w.wpttlext);
  panel_view().form = 0;
  run(cmd_doc_titles);
  EXPECT_EQ(0, w.wptitle);
  run(cmd_wide_titles);
  EXPECT_EQ(1, w.wpttlext);
  // The wide form: name, size and the 53-column title.
  EXPECT_EQ("F000.DAT             1  " + std::string(53, ' '), row_text(6, 2, 77));
  // The switches are the panel's: the settings keep the values they were read with.
  EXPECT_EQ(1, settings().wptitle);
  EXPECT_EQ(0, settings().wpttlext);
}

// Marking on a real directory: C:\WORK with four files and a directory.
class MarkTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make_dir("WORK/DIR");
    // Each size is double the one before, so every set of marked files has its own total and the
    // total alone tells which files are marked.
    make_file("WORK/A.TXT", 100);
    make_file("WORK/B.TXT", 200);
    make_file("WORK/C.TXT", 400);
    make_file("WORK/D.TXT", 800);
    // Sorting is switched on before the directory is read, because the tests address entries by
    // fixed index.
    panel_state().switches.sort = 1;
    start_screen();
    cd("C:\\WORK");
    read_directory();
    // ".", "..", "DIR", "A.TXT" .. "D.TXT"
    ASSERT_EQ(7, file_table().count);
    refresh();
  }
  // All seven entries fit on page 0, so a table index can serve directly as the cursor.
  void put_cursor(int i) {
    panel_view().cursor = static_cast<int16_t>(i);
    refresh();
  }
  // Counts the flags in the table itself, independently of the marked_count the panel keeps.
  int marks() const {
    int n = 0;
    for (int i = 0; i < file_table().count; ++i) n += file_table()[i].mark;
    return n;
  }
};

TEST_F(MarkTest, SpaceMarksFilesAndMovesDownButBeepsOnDirectories) {
  put_cursor(3);
  run(cmd_mark_and_down);
  EXPECT_EQ(1, file_table()[3].mark);
  EXPECT_EQ(4, panel_view().cursor);
  // Entry 3 is on row 6 + 3 = 9.
  EXPECT_EQ("*", row_text(9, 1, 1));
  // SHIFT held: still one entry down.
  run(cmd_mark_and_down, SHIFT_HELD);
  EXPECT_EQ(1, file_table()[4].mark);
  EXPECT_EQ(5, panel_view().cursor);
  EXPECT_EQ(0, panel_view().page);
  // A.TXT and B.TXT: 100 + 200. Unmarking A.TXT below takes its 100 off again.
  EXPECT_EQ("   2 (      300)", row_text(3, 62, 16));
  // Unmarking.
  put_cursor(3);
  run(cmd_mark_and_down);
  EXPECT_EQ(0, file_table()[3].mark);
  EXPECT_EQ(" ", row_text(9, 1, 1));
  EXPECT_EQ("   1 (      200)", row_text(3, 62, 16));

  // The bell count is a running total, so only its increase is compared.
  int bells = console_testing::bell_count();
  put_cursor(1);
  run(cmd_mark_and_down);
  EXPECT_EQ(1, panel_view().cursor);
  EXPECT_EQ(0, file_table()[1].mark);
  EXPECT_EQ(bells + 1, console_testing::bell_count());
}

TEST_F(MarkTest, HomeUnmarksAllThenMarksEveryFileButNoDirectory) {
  // Three of the four files are marked: even a partial marking makes the next cmd_mark_all clear,
  // and only the call after that marks.
  for (int i : {3, 4, 5}) {
    put_cursor(i);
    run(cmd_mark_and_down);
  }
  EXPECT_EQ(3, file_table().marked_count);
  run(cmd_mark_all);
  EXPECT_EQ(0, marks());
  EXPECT_EQ("   0 (        0)", row_text(3, 62, 16));
  run(cmd_mark_all);
  EXPECT_EQ(4, marks());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, file_table()[i].mark);
  EXPECT_EQ("   4 (     1500)", row_text(3, 62, 16));
  // Rows 9 to 12 are the four files; row 8 is DIR, which stays without a mark.
  for (int row = 9; row < 13; ++row) EXPECT_EQ("*", row_text(row, 1, 1)) << row;
  EXPECT_EQ(" ", row_text(8, 1, 1));
}

TEST_F(MarkTest, InvertMarksTheOthersAndShowsTheirSize) {
  put_cursor(3);
  run(cmd_mark_and_down);  // A.TXT 100
  put_cursor(5);
  run(cmd_mark_and_down);  // C.TXT 400
  run(cmd_invert_marks);
  EXPECT_EQ(0, file_table()[3].mark);
  EXPECT_EQ(1, file_table()[4].mark);
  EXPECT_EQ(0, file_table()[5].mark);
  EXPECT_EQ(1, file_table()[6].mark);
  // DIR was unmarked before the inversion and still is, so directories are left out of it; the
  // total is B.TXT and D.TXT, 200 + 800.
  EXPECT_EQ(0, file_table()[2].mark);
  EXPECT_EQ("   2 (     1000)", row_text(3, 62, 16));
}

}  // namespace
}  // namespace qv
