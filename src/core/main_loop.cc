#include "core/main_loop.h"

#include <time.h>

#include <algorithm>
#include <ctime>

#include "base/live_state.h"
#include "base/program_state.h"
#include "base/services.h"
#include "base/session.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/main_loop_testing.h"
#include "drive/drive.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "settings/settings.h"
#include "ui/dialogs.h"

namespace qv {

MainLoopTestHooks& main_loop_test_hooks() {
  static MainLoopTestHooks hooks;
  return hooks;
}

namespace {

LoopState g_state;
const StateReset reset_loop_state{[] { g_state = LoopState{}; }};

const StateReset reset_test_hooks{[] { main_loop_test_hooks() = MainLoopTestHooks{}; }};

int64_t now() {
  if (main_loop_test_hooks().now_seconds) return main_loop_test_hooks().now_seconds();
  return static_cast<int64_t>(std::time(nullptr));
}

// Between two polls the loop gives the processor back: with a terminal behind the console it shows
// the screen and waits for terminal input (a key or a change of the held modifiers ends the wait
// at once) for at most `timeout_ms` (negative: until input comes). False when the terminal is
// gone for good. The attributes the first listing left for later are read once its screen is
// out.
bool idle_wait(int timeout_ms) {
  call_service(main_loop_test_hooks().between_polls);
  ConsoleHost* host = console_host();
  if (host) host->present();
  complete_listing();
  if (!host) return true;
  return host->wait_input(timeout_ms) >= 0;
}

// Milliseconds from now until the wall clock's next whole second (a few past it, so that the
// second has surely turned) and its next whole minute.
int ms_to_next_second() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int>(1000 - ts.tv_nsec / 1'000'000) + 2;
}

int ms_to_next_minute() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  return (59 - t.tm_sec) * 1000 + ms_to_next_second();
}

// How long the idle pass may sleep: nothing the loop shows or counts changes before then. The
// clock shows minutes; the sleep wait counts seconds; a network directory is read again each
// minute. Without any of them the loop waits for input alone.
int idle_timeout_ms() {
  if (live_state().sleep != 0) return ms_to_next_second();
  const bool clock_shown = panel_view().layout != 2;
  if (clock_shown || remote_drive_test(-1) == 0) {
    // The re-read counts from the last reset of the timers, the clock from the minute.
    const int64_t since = now() - g_state.t_minute;
    const int until_reread = static_cast<int>(std::max<int64_t>(0, 60 - since)) * 1000 + 2;
    return std::min(ms_to_next_minute(), until_reread);
  }
  return -1;
}

void reset_timers() {
  g_state.idle_seconds = 0;
  g_state.t_second = g_state.t_minute = now();
}

// The refresh without the label state and the timers: list, details, marked totals, the current
// directory read into the session and shown as the path, the cursor bar.
void refresh_screen() {
  std::string dir;
  if (dos::dos_get_full_current_dir(0, dir) == dos::DOS_OK)
    store_session_dir(session().current_dir, dir);
  refresh_panel(session().current_dir);
}

// The labels for a shift state: CTRL shows the power set when the extension is loaded, SHIFT the
// second set, anything else the first.
int label_set_for(ShiftState shift) {
  if ((shift & CTRL_HELD) && console_edition() == Edition::Pc98 && call_service(core_hooks().power_loaded, false))
    return 2;
  if (shift & SHIFT_HELD) return 1;
  return 0;
}

// Sleep mode 0: wait without drawing until a key is waiting (true) or the shift keys change
// (false).
bool sleep_until_key_or_shift(ShiftState shift_before) {
  for (;;) {
    ShiftState shift = 0;
    if (key_waiting(&shift)) return true;
    if (shift != shift_before) return false;
    if (!idle_wait(idle_timeout_ms())) return true;
  }
}

// Sleep mode 2: wait for a key, then swallow it and whatever follows it.
void sleep_and_swallow() {
  ShiftState shift = 0;
  while (!key_waiting(&shift))
    if (!idle_wait(idle_timeout_ms())) return;
  while (key_waiting(&shift)) read_key_single(&shift);
}

// The re-read of a network directory once a minute: marks are lost with it.
void reread_network_directory() {
  if (removable_drive_test(dos::dos_get_drive() + 1) == 0) return;
  if (remote_drive_test(-1) != 0) return;
  erase_cursor_bar();
  draw_disk_totals(0);
  unmark_all();
  read_directory();
  refresh_screen();
}

enum class Idle { Command, Refresh, HangUp };

// GRPH opens a menu: the power status with SHIFT (PC-98), else the shortcut menu. False where no
// menu opens (the power status of the DOS/V edition, a menu not there).
bool grph_menu(ShiftState shift) {
  if (!(shift & GRPH_HELD)) return false;
  const std::function<void()>& menu =
      (shift & SHIFT_HELD) ? core_hooks().power_status : core_hooks().shortcut_menu;
  if (!menu || ((shift & SHIFT_HELD) && console_edition() != Edition::Pc98)) return false;
  complete_listing();
  menu();
  return true;
}

// The panel after the edition chose a text mode of another size, under whatever is open over it:
// everything drawn again for the new last row and column (labels, frame, list, the cursor kept
// on its entry).
void redraw_resized_screen() {
  const int keep = current_index();
  screen_start(0);
  cursor_off();
  const TextScreen& screen = text_screen();
  fill_rect(0, 0, screen.last_col, screen.last_row, ' ', make_attr(7, 0));
  draw_fkey_set(0, PANEL_FKEY_LABELS);
  g_state.shown_shift = -1;  // the labels of the held keys are drawn again by the next pass
  layout_panel();
  draw_panel();
  locate_index(keep);
  refresh_screen();
}

// A change of the window's size followed, here or while a key was looked for: the panel is to
// be refreshed.
bool window_followed() {
  const uint64_t before = g_state.window_changes;
  follow_window_change(true);
  g_state.window_changes = window_changes();
  return g_state.window_changes != before;
}

// The idle passes until a key is to be read as a command (Command) or the panel is to be
// refreshed (Refresh).
Idle idle() {
  ShiftState shift = 0;
  key_waiting(&shift);
  for (;;) {
    if (window_followed()) return Idle::Refresh;
    TextScreen& screen = text_screen();
    if (console_edition() == Edition::Pc98) {
      if (screen.stop_requested == 1) {
        complete_listing();
        call_service(core_hooks().power_menu);
        screen.stop_requested = 0;
        continue;
      }
      if (screen.copy_requested == 1) {
        complete_listing();
        call_service(core_hooks().module_menu);
        screen.copy_requested = 0;
        continue;
      }
    }

    if (static_cast<int32_t>(shift) != g_state.shown_shift) {
      draw_fkey_set(static_cast<int16_t>(label_set_for(shift)), PANEL_FKEY_LABELS);
      g_state.shown_shift = shift;
      reset_timers();
    }

    // GRPH opens a menu, and the panel is refreshed when it closes. Where no menu opens (the
    // power status of the DOS/V edition, a menu not there) the pass goes on, so that holding the
    // key does not spin through refreshes.
    if (grph_menu(shift)) return Idle::Refresh;

    draw_clock();

    const int64_t t = now();
    // A clock set back (by hand or by the time service) counts on from the new time instead of
    // holding the sleep wait and the network re-read off for as long as it went back.
    if (t < g_state.t_second) g_state.t_second = t;
    if (t < g_state.t_minute) g_state.t_minute = t;
    if (t - g_state.t_second >= 1) {
      const int16_t sleep = live_state().sleep;
      if (sleep != 0 && ++g_state.idle_seconds == static_cast<uint16_t>(sleep)) {
        draw_sleep_marker();
        switch (live_state().sleepmode) {
          case 0:
            if (sleep_until_key_or_shift(shift)) return Idle::Command;
            g_state.idle_seconds = 0;
            break;
          case 1:
            return Idle::Command;
          default:
            sleep_and_swallow();
            return Idle::Refresh;
        }
      }
      g_state.t_second = t;
    }

    if (t - g_state.t_minute >= 60) {
      g_state.t_minute = t;
      reread_network_directory();
    }

    // A key that comes with GRPH (the letter of a shortcut typed at once with Alt, or a
    // terminal that reports Alt only with its key) goes to the menu first.
    if (key_waiting(&shift)) return grph_menu(shift) ? Idle::Refresh : Idle::Command;
    // The look for a key may itself have taken a change of the window's size: it is followed
    // before the wait, which may last until the next minute.
    if (window_followed()) return Idle::Refresh;
    if (!idle_wait(idle_timeout_ms())) return Idle::HangUp;
    if (key_waiting(&shift)) return grph_menu(shift) ? Idle::Refresh : Idle::Command;
  }
}

}  // namespace

LoopState& loop_state() { return g_state; }

void loop_refresh() {
  refresh_screen();
  g_state.shown_shift = -1;
  reset_timers();
}

int16_t main_loop() {
  // The window's size is followed wherever the user is: the panel is the bottom layer of what
  // draws itself again.
  set_window_follower([] { return call_service(services().resize_screen, false); });
  const ScreenLayer panel_layer(redraw_resized_screen);
  g_state.window_changes = window_changes();
  for (;;) {
    loop_refresh();
    const Idle next = idle();
    if (next == Idle::Refresh) continue;
    // A terminal that went away ends the program where it stands.
    if (next == Idle::HangUp) return LOOP_END_STAY;
    // A key typed ahead of the first screen finds every attribute of the listing read.
    complete_listing();

    SessionState& s = session();
    // A GRPH character that no menu took is one key, though most of the PC-98's are Shift-JIS
    // lead bytes: read on its own it cannot swallow the key typed after it.
    ShiftState held = 0;
    key_waiting(&held);
    s.last_key = (held & GRPH_HELD) ? read_key_single(&s.shift) : read_key(&s.shift);
    const uint16_t k = upcase_key(s.last_key);
    if (k == 0x1B || k == 'Q') {
      const int16_t answer = exit_prompt();
      if (answer == LOOP_END || answer == LOOP_END_STAY) return answer;
    }
    if (const CommandEntry* entry = find_command(command_table(), k)) {
      entry->handler();
      if (entry->redraw == 1) draw_disk_totals(0);
    }
  }
}

}  // namespace qv
