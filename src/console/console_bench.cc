// How long the console takes to turn a full screen of video memory into terminal cells, and to
// draw a screen of text. Prints figures; run by hand (build-*/qv_console_bench_pc98, _dosv).
#include <time.h>  // <chrono> does not build with the CP932 execution character set

#include <cstdio>

#include "console/console.h"
#include "console/host.h"
#include "console/harness.h"

namespace {

double now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Kanji from many rows of the CP932 table, kana, ASCII and frame pieces on every row.
void draw_busy_screen() {
  const qv::TextScreen& s = qv::text_screen();
  for (int16_t row = 0; row <= s.last_row; ++row) {
    qv::set_attr(qv::make_attr(static_cast<int16_t>(row % 8), static_cast<int16_t>(row % 4)));
    qv::goto_xy(0, row);
    qv::put_char(qv::frame_char(qv::FramePiece::Vertical, false));
    qv::goto_xy(qv::frame_char_width(), row);
    for (int col = qv::frame_char_width(); col + 2 <= s.last_col; col += 2) {
      unsigned lead = 0x88 + static_cast<unsigned>((row * 7 + col) % 0x17);
      unsigned trail = 0x40 + static_cast<unsigned>((row * 13 + col * 5) % 0x3E);
      if (col % 10 == 0) {
        qv::put_text("A\xB1");
      } else {
        char text[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
        qv::put_text(text);
      }
    }
  }
}

}  // namespace

int main() {
  qv::console_testing::start_machine({.cols = 106, .rows = 45});
  draw_busy_screen();
  const qv::TextScreen& s = qv::text_screen();
  qv::term::Frame frame;

  double t0 = now_us();
  qv::fill_frame(frame);
  double first = now_us() - t0;

  constexpr int ROUNDS = 2000;
  t0 = now_us();
  for (int i = 0; i < ROUNDS; ++i) qv::fill_frame(frame);
  double steady = (now_us() - t0) / ROUNDS;

  t0 = now_us();
  for (int i = 0; i < 200; ++i) draw_busy_screen();
  double draw = (now_us() - t0) / 200;

  std::printf("%s screen %dx%d\n", qv::console_edition() == qv::Edition::Pc98 ? "PC-98" : "DOS/V",
              s.last_col + 1, s.last_row + 1);
  std::printf("fill_frame, first call (tables built): %8.1f us\n", first);
  std::printf("fill_frame, per frame afterwards:      %8.1f us\n", steady);
  std::printf("drawing a full screen of text:         %8.1f us\n", draw);
  return 0;
}
