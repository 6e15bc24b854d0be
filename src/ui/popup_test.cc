/*
 * Draws pop-up frames and messages on the simulated screen and compares captures of it with what
 * the drawing should leave. For the animation a recorder is installed as the console host:
 * popup_frame calls its present() after each step, which yields one capture per step. Without a
 * host the frame is drawn with no steps shown and no pauses.
 */
#include "ui/popup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/testing.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"

namespace qv {
namespace {

namespace ct = console_testing;
using ui_test::capture;
using ui_test::expect_frame;

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start();
    ui_test::distinct_colours();
  }
};

// Records the screen every time the frame asks the terminal to show a step of its animation.
class FrameRecorder final : public ConsoleHost {
 public:
  FrameRecorder() { install_console_host(this); }
  // Leaves no host installed instead of restoring an earlier one, so recorders must not be nested.
  ~FrameRecorder() override { install_console_host(nullptr); }
  void present() override { shown.push_back(capture()); }
  int wait_input(int) override { return -1; }
  void bell() override {}
  std::vector<ui_test::Sight> shown;
};

TEST_F(PopupTest, FrameIsDrawnAtOnceOrOpensDownwardsToTheSameScreen) {
  struct Case {
    int col1, row1, col2, row2;
  };
  // Odd columns are rounded down to even ones; the margin reaches the screen edges.
  const Case cases[] = {{20, 5, 50, 10}, {21, 3, 61, 9}, {0, 0, 78, 4}, {2, 20, 40, 22}};
  // The second row is drawn at columns 20 and 60. In the third the margins are cut off at columns
  // 0 and 79, and the last has a single row between its edges.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.col1 << "," << c.row1 << " - " << c.col2 << "," << c.row2);
    ui_test::start();
    ui_test::distinct_colours();
    // On a patterned screen, cells that were not blanked and rows touched by mistake both show up.
    ui_test::fill_screen_with_pattern();
    const ui_test::Sight before = capture();
    popup_frame(c.col1, c.row1, c.col2, c.row2, false);
    const ui_test::Sight direct = capture();
    expect_frame(direct, c.col1, c.row1, c.col2, c.row2);
    EXPECT_EQ(make_attr(7, 0), get_attr());
    // Inside the frame and outside the blanked area nothing else changed.
    const int inner = (c.col1 & ~1) + 2;
    EXPECT_EQ("          ", direct.text(inner + ui_test::frame_texts().width, c.row1 + 1, 10));
    for (int row = 0; row <= text_screen().last_row; ++row)
      if (row < c.row1 || row > c.row2) { EXPECT_EQ(before.rows[row], direct.rows[row]) << "row " << row; }

    // The animated frame must start from the pattern again; drawn over the finished one, it could
    // hide cells it fails to paint.
    ui_test::start();
    ui_test::distinct_colours();
    ui_test::fill_screen_with_pattern();
    {
      FrameRecorder recorder;
      // One step shows the closed two-row frame and one follows for each row from row1 + 1 to row2
      // - 1, row2 - row1 in all: rows 5 to 10 give 1 + 4 = 5.
      popup_frame(c.col1, c.row1, c.col2, c.row2, true);
      // The bottom edge starts under the top edge and moves down one row per step.
      ASSERT_EQ(static_cast<size_t>(c.row2 - c.row1), recorder.shown.size());
      const std::string bottom_left = ui_test::frame_texts().bottom_left;
      const int left = c.col1 & ~1;
      for (size_t i = 0; i < recorder.shown.size(); ++i)
        EXPECT_EQ(bottom_left, recorder.shown[i].text(left, c.row1 + 1 + static_cast<int>(i), static_cast<int>(bottom_left.size())))
            << "step " << i;
    }
    EXPECT_EQ(direct.cells, capture().cells);
  }
}

TEST_F(PopupTest, SettingChoosesTheAnimation) {
  for (int16_t directpop : {0, 1}) {
    ui_test::start();
    // The overload without `animate` reads this copy of the setting, so it is set after start()
    // and before the call.
    ui_state().directpop = directpop;
    FrameRecorder recorder;
    popup_frame(10, 5, 40, 10);
    EXPECT_EQ(directpop ? 0u : 5u, recorder.shown.size()) << "directpop " << directpop;
    expect_frame(capture(), 10, 5, 40, 10);
  }
}

TEST_F(PopupTest, MessageLine) {
  // Off the PC-98 the screen is 100 columns wide, so clearing only 80 would be noticed.
  for (int rows : {25, ui_test::pc98() ? 30 : 45}) {
    SCOPED_TRACE(rows);
    ui_test::start(rows, ui_test::pc98() ? 80 : 100);
    ui_test::distinct_colours();
    ui_test::fill_screen_with_pattern();
    const int line = text_screen().last_row - 1;
    const std::string above = ct::row_text(line - 1);

    show_message("ファイル検索中...");
    EXPECT_EQ("ファイル検索中...", ct::row_text(line, 0, 17));
    EXPECT_EQ(make_attr(settings().dltitle1), ct::cell(0, line).attr);
    EXPECT_EQ(make_attr(7, 0), get_attr());
    // A shorter text does not clear what a longer one left.
    show_message("ab");
    // "ab" takes exactly the two cells of フ; the other 15 of the 17 keep the longer text.
    EXPECT_EQ("abァイル検索中...", ct::row_text(line, 0, 17));

    show_message();
    EXPECT_EQ(std::string(text_screen().last_col + 1, ' '), ct::row_text(line));
    for (int col = 0; col <= text_screen().last_col; ++col) ASSERT_EQ(make_attr(7, 0), ct::cell(col, line).attr);
    EXPECT_EQ(above, ct::row_text(line - 1));

    // Only the increase is checked, so bells rung earlier do not matter.
    const int bells = ct::bell_count();
    show_no_memory();
    EXPECT_EQ("メモリが不足しています", ct::row_text(line, 0, 22));
    EXPECT_EQ(bells + 1, ct::bell_count());
  }
}

}  // namespace
}  // namespace qv
