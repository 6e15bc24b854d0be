// The main loop: refresh the panel, do the idle work between keyboard polls (the clock, the
// function-key labels that follow SHIFT and CTRL, the sleep wait, the periodic re-read of a network
// directory, the PC-98 STOP and COPY keys, the GRPH menus), and turn each key into a command
// through the CommandTable. ESC and Q ask whether to end; the loop returns only with an end answer.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// End answers of main_loop.
constexpr int16_t LOOP_END = 0;           // "Y: 終了": back to the start directory when `exit` is 1
constexpr int16_t LOOP_END_STAY = 2;      // "Q: 変更": stay in the directory shown last

// Operations of subsystems that join later, called by the loop at their places; an empty one is
// skipped. `now_seconds` is the loop's clock (whole seconds); empty: the system clock.
struct LoopHooks {
  std::function<void()> power_menu;      // STOP key (PC-98)
  std::function<void()> module_menu;     // COPY key (PC-98)
  std::function<void()> power_status;    // GRPH with SHIFT (PC-98)
  std::function<void()> shortcut_menu;   // GRPH
  std::function<bool()> power_loaded;    // the power-management extension is there: label set 2
  std::function<int64_t()> now_seconds;
  // Runs whenever the loop waits between two keyboard polls (idle passes and sleep waits).
  std::function<void()> between_polls;
};
LoopHooks& loop_hooks();

// The loop's own state, kept here so that a test can look at it.
struct LoopState {
  int32_t shown_shift = -1;   // ShiftState the labels were last drawn for; -1 forces a redraw
  uint16_t idle_seconds = 0;
  int64_t t_second = 0;
  int64_t t_minute = 0;
};
LoopState& loop_state();

// Runs until the user ends the program; returns LOOP_END or LOOP_END_STAY.
int16_t main_loop();

// The refresh the loop does before each key: list, details, marked totals, current directory
// (read into session().current_dir) and path, cursor bar; resets the label state and the timers.
void loop_refresh();

}  // namespace qv
