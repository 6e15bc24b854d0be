// The main loop: refresh the panel, do the idle work between keyboard polls (the clock, the
// function-key labels that follow SHIFT and CTRL, the sleep wait, the periodic re-read of a network
// directory, the PC-98 STOP and COPY keys, the GRPH menus), and turn each key into a command
// through the CommandTable. ESC and Q ask whether to end; the loop returns only with an end answer.
#pragma once

#include <cstdint>

namespace qv {

// End answers of main_loop.
constexpr int16_t LOOP_END = 0;           // "Y: 終了": back to the start directory when `exit` is 1
constexpr int16_t LOOP_END_STAY = 2;      // "Q: 変更": stay in the directory shown last

// The menus of subsystems that join later (power, modules, shortcuts), the loop's clock and the
// work between two keyboard polls are the main-loop slots of services() (base/services.h).

// The loop's own state, kept here so that a test can look at it.
struct LoopState {
  int32_t shown_shift = -1;   // ShiftState the labels were last drawn for; -1 forces a redraw
  uint16_t idle_seconds = 0;
  int64_t t_second = 0;
  int64_t t_minute = 0;
  uint64_t window_changes = 0;  // window_changes() the panel was last refreshed for
};
LoopState& loop_state();

// Runs until the user ends the program; returns LOOP_END or LOOP_END_STAY.
int16_t main_loop();

// The refresh the loop does before each key: list, details, marked totals, current directory
// (read into session().current_dir) and path, cursor bar; resets the label state and the timers.
void loop_refresh();

}  // namespace qv
