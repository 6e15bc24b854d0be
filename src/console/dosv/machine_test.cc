// DOS/V specifics: the text mode offered for a terminal size, the shadow buffer and what reaches
// the display, the video BIOS window services, and the console state given back at the end.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/testing.h"
#include "platform/dosv/machine.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;

// The size the terminal offers, then the bottom-right cell screen_start must arrive at. 200x60
// yields 105, 44: the mode stops growing at 106x45 cells.
struct GeometryCase {
  int term_cols, term_rows;
  uint8_t status_rows;
  int16_t row_override;
  // Indexes, not counts: 80x25 gives 79, 24. With one status row the result is still 24, because
  // screen_start adds status_rows to the row index the BIOS reports. An override of 30 replaces
  // that sum.
  int16_t last_col, last_row;
};

TEST(DosVGeometry, TextModeFitsTheTerminal) {
  const GeometryCase cases[] = {
      {80, 25, 0, 0, 79, 24},   {106, 45, 0, 0, 105, 44}, {200, 60, 0, 0, 105, 44},
      {100, 30, 0, 0, 99, 29},  {70, 20, 0, 0, 69, 19},   {80, 10, 0, 0, 79, 9},
      {80, 25, 1, 0, 79, 24},   {80, 25, 0, 30, 79, 30},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.term_cols << "x" << c.term_rows << " status " << int{c.status_rows});
    // Must come before screen_start, which reads the columns and rows from the BIOS data area of
    // this machine.
    dosv::machine().reset({.term_cols = c.term_cols, .term_rows = c.term_rows, .status_rows = c.status_rows});
    screen_start(c.row_override);
    EXPECT_EQ(c.last_col, text_screen().last_col);
    EXPECT_EQ(c.last_row, text_screen().last_row);
    EXPECT_EQ((c.last_col + 1) * (c.last_row + 1) * 2, text_screen().screen_bytes);
    EXPECT_EQ(c.status_rows, text_screen().status_rows);
  }
}

TEST(DosVGeometry, StartAndStopKeepTheConsoleState) {
  // A nonzero status_rows is needed here: screen_stop turns the status line back on only when
  // screen_start found one.
  dosv::machine().reset({.status_rows = 1, .cursor_shape = 0x0B0C});
  screen_start();
  EXPECT_FALSE(dosv::machine().blink_enabled()) << "bit 7 means a bright background";
  EXPECT_FALSE(dosv::machine().status_line_shown());
  EXPECT_EQ(dosv::SHADOW_SEG, text_screen().shadow_seg);
  // Overwrites the cursor shape, so the check after screen_stop proves that the saved value was
  // written back.
  cursor_off();
  EXPECT_FALSE(dosv::machine().cursor_shown());
  screen_stop();
  EXPECT_EQ(0x0B0C, dosv::machine().cursor_shape());
  EXPECT_TRUE(dosv::machine().status_line_shown());
}

class DosVDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings go first, since the start copies apmcancel into bios_scroll.
    reset_settings();
    ct::start_machine();
  }
  void TearDown() override { reset_settings(); }
  // Reads through fill_frame, hence the displayed cells: text that reached the shadow buffer
  // without an update would not appear here.
  static std::u32string shown_row(int row, int n) {
    term::Frame f;
    fill_frame(f);
    std::u32string s;
    for (int c = 0; c < n; ++c) s += static_cast<char32_t>(f.at(c, row).ch);
    return s;
  }
};

TEST_F(DosVDisplayTest, TextIsShownWithOneUpdate) {
  int before = dosv::machine().update_calls();
  goto_xy(0, 0);
  put_text("hello");
  // put_text clears per_char_update while it runs, so five characters cost one BIOS call; the lone
  // put_char below costs one of its own.
  EXPECT_EQ(before + 1, dosv::machine().update_calls());
  EXPECT_EQ(U"hello", shown_row(0, 5));
  goto_xy(0, 0);
  put_char('J');
  EXPECT_EQ(before + 2, dosv::machine().update_calls());
  EXPECT_EQ(U"Jello", shown_row(0, 5));
  EXPECT_EQ(1, text_screen().per_char_update);

  // A character split over two texts is shown whole.
  goto_xy(0, 1);
  // 8Ah stays in pending_lead. The next text has two bytes but must show three cells, 1 to 3;
  // counting bytes alone would leave the '!' off the display.
  put_text("x\x8A");
  put_text("\xBF!");
  term::Frame f;
  fill_frame(f);
  EXPECT_EQ(0x6F22u, f.at(1, 1).ch);
  EXPECT_EQ(2, f.at(1, 1).width);
  EXPECT_EQ(U'!', f.at(3, 1).ch);
}

TEST_F(DosVDisplayTest, BiosWindowServicesWhenApmcancelIsSet) {
  writable_settings().apmcancel = 1;
  // Started again because bios_scroll is set only at start.
  ct::start_machine();
  ASSERT_EQ(1, text_screen().bios_scroll);
  for (int16_t r = 0; r < 3; ++r) {
    goto_xy(0, r);
    put_text(std::string(6, static_cast<char>('a' + r)));
  }
  uint16_t blue = make_attr(1, 0);
  fill_rect(1, 0, 2, 1, '*', blue);  // the window service clears to blanks whatever the character
  EXPECT_TRUE(ct::rows_are(0, {"a  aaa", "b  bbb", "cccccc"}));
  EXPECT_EQ(blue, ct::cell(1, 1).attr);
  // Row 0 is lost and row 2 comes in blank, so scrolling down afterwards brings back two rows, not
  // three.
  scroll_region_up(0, 0, 5, 2, '*', blue);
  EXPECT_TRUE(ct::rows_are(0, {"b  bbb", "cccccc", ""}));
  scroll_region_down(0, 0, 5, 2, '*', blue);
  EXPECT_TRUE(ct::rows_are(0, {"", "b  bbb", "cccccc"}));
  EXPECT_EQ(U"b  bbb", shown_row(1, 6)) << "the BIOS shows the window at once";
}

TEST_F(DosVDisplayTest, ShadowFillsAndScrollsAreShown) {
  goto_xy(0, 1);
  put_text("line1");
  goto_xy(0, 2);
  put_text("line2");
  // Spans the full width, which takes the block-copy path; the fill character is honoured here,
  // unlike with the window services.
  scroll_region_up(0, 1, text_screen().last_col, 2, '.', make_attr(7, 0));
  EXPECT_EQ(U"line2", shown_row(1, 5));
  EXPECT_EQ(U".....", shown_row(2, 5));
  fill_rect(0, 1, 2, 1, '#', make_attr(7, 0));
  EXPECT_EQ(U"###e2", shown_row(1, 5));
}

}  // namespace
}  // namespace qv
