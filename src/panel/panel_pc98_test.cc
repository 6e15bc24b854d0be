// What the PC-98 edition draws differently: two-column frame pieces with the right edge at
// column 78 and the inner pieces at 12 and 62, the frame-less header of layout 2, and the sleep
// marker of layout 1 made of seven pieces.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/testing.h"
#include "panel/panel_draw.h"
#include "panel/panel_testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

using console_testing::cell;
using console_testing::row_text;
using panel_testing::PanelFixture;

// Splits the code into two bytes, high byte first, to compare with two columns read by row_text.
std::string piece(FramePiece p) {
  uint16_t code = frame_char(p, false);
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

class Pc98PanelTest : public PanelFixture {
 protected:
  void show(int signboard) {
    // Set before start_screen, which lays out the panel from this setting.
    writable_settings().signboard = static_cast<int16_t>(signboard);
    make_file("A.TXT", 5);
    start_screen();
    ASSERT_EQ(Edition::Pc98, console_edition());
    ASSERT_EQ(2, frame_char_width());
    read_directory();
    draw_panel();
    // draw_panel only marks the list as out of date, so the entry appears with this refresh.
    refresh();
  }
};

// Pieces start on even columns, so the last fill piece is at 76 and the right edge takes 78 and
// 79.
TEST_F(Pc98PanelTest, LayoutZeroFrameUsesTwoColumnPieces) {
  show(0);
  const struct {
    int col, row;
    FramePiece p;
  } cases[] = {
      {0, 0, FramePiece::TopLeft},     {12, 0, FramePiece::TopT},       {62, 0, FramePiece::TopT},
      {78, 0, FramePiece::TopRight},   {2, 0, FramePiece::Horizontal},  {0, 1, FramePiece::Vertical},
      {12, 1, FramePiece::Vertical},   {62, 1, FramePiece::Vertical},   {78, 1, FramePiece::Vertical},
      {0, 2, FramePiece::LeftT},       {12, 2, FramePiece::BottomT},    {62, 2, FramePiece::BottomT},
      {78, 2, FramePiece::RightT},     {78, 4, FramePiece::Vertical},   {0, 5, FramePiece::BottomLeft},
      {76, 5, FramePiece::Horizontal}, {78, 5, FramePiece::BottomRight},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(piece(c.p), row_text(c.row, c.col, 2)) << c.col << "," << c.row;
  }
  EXPECT_EQ(make_attr(settings().sbframe), cell(78, 0).attr);
  EXPECT_EQ("Page", row_text(1, 2, 4));
  EXPECT_EQ("A.TXT", row_text(6, 2, 5));
  // The only entry is under the cursor, so its normal colour carries the bar's reverse modifier.
  EXPECT_EQ(add_modifiers(make_attr(settings().flnormal), ATTR_REVERSE), cell(2, 6).attr);
}

// Without the page and totals rows the path moves up to row 0 and the list starts at row 3. The
// line below the header has no corner pieces, so both of its ends are plain horizontals.
TEST_F(Pc98PanelTest, LayoutTwoHasOnlyALineUnderTheHeader) {
  show(2);
  EXPECT_EQ("  ", row_text(0, 0, 2));
  EXPECT_EQ("  ", row_text(1, 78, 2));
  EXPECT_EQ("Path", row_text(0, 2, 4));
  EXPECT_EQ(piece(FramePiece::Horizontal), row_text(2, 0, 2));
  EXPECT_EQ(piece(FramePiece::Horizontal), row_text(2, 78, 2));
  EXPECT_EQ("A.TXT", row_text(3, 2, 5));
}

TEST_F(Pc98PanelTest, SleepMarkerOfLayoutOneRestoresSevenPieces) {
  show(1);
  // Without this check the loop below would also pass if the clock had never been drawn over the
  // frame.
  EXPECT_NE(piece(FramePiece::Horizontal), row_text(0, 62, 2));  // the clock is there
  draw_sleep_marker();
  // The clock text, such as "24-01-02 03:04", has 14 characters, hence columns 62 to 75 in steps
  // of two.
  for (int col = 62; col < 76; col += 2) {
    EXPECT_EQ(piece(FramePiece::Horizontal), row_text(0, col, 2)) << col;
  }
}

}  // namespace
}  // namespace qv
