// The bridge between the emulated machine and the host terminal: the one contract through which
// the program reaches the terminal.
//
// The program installs a ConsoleHost: the console asks it to show the screen before it waits for a
// key, to wait for terminal input, and to ring the bell. The host turns each terminal event into a
// BIOS key of the edition with feed_key, and reports the held modifiers with set_held_modifiers;
// to show the screen it fills a term::Frame from video memory with fill_frame. The same object is
// the host screen of the run: the start-up takes it (and learns its size) and gives it back, and
// the command runner hands it to outside programs and takes it back (hand_over_screen).
//
// Without a host (tests) nothing waits: a read from an empty keyboard is a mistake of the test,
// answered with ESC and recorded (console_testing::keyboard_underrun).
#pragma once

#include <cstddef>  // frame.h uses size_t
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/frame.h"
#include "platform/term/input.h"

namespace qv {

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Show the current screen on the terminal (fill_frame + render).
  virtual void present() = 0;
  // Wait at most timeout_ms (negative: without limit; 0: only take what is already there) for
  // terminal input and hand every event to feed_key / set_held_modifiers. Returns the number of
  // events handled, 0 on timeout, negative when the input is gone for good (hang-up).
  virtual int wait_input(int timeout_ms) = 0;
  // Ring the terminal bell.
  virtual void bell() = 0;

  // Takes the host screen over before the screen starts and sets the emulated geometry from its
  // size. False (with the host's reason, in the locale's charset) when it cannot.
  virtual bool take(std::string& /*error*/) { return true; }
  // Columns and rows the host shows (0: no limit); a larger emulated screen is refused like a
  // wrong mode.
  virtual int host_cols() const { return 0; }
  virtual int host_rows() const { return 0; }
  // Gives the host screen back after the screen shut-down (the last picture is shown first).
  virtual void give_back() {}

  // Leaves the terminal to an outside program (normal screen, cooked mode) and takes it back,
  // showing the program's screen again exactly as it was.
  virtual bool suspend() { return true; }
  virtual bool resume() { return true; }
  // While suspended: shows the prompt (CP932) under the program's output and waits for one key.
  // False when the host cannot (the caller then asks on the emulated screen).
  virtual bool wait_key_suspended(std::string_view /*prompt*/) { return false; }
};

// Installs the host (nullptr removes it). The console does not own it.
void install_console_host(ConsoleHost* host);
ConsoleHost* console_host();

// Around every outside program: the installed host's suspend and resume. With no host (tests)
// both succeed and do nothing.
bool hand_over_screen();
bool take_screen_back();
// Between the two: the installed host's wait_key_suspended; false with no host.
bool wait_key_on_program_screen(std::string_view prompt);

// Video memory -> terminal cells of the linked edition: the frame gets the screen's geometry
// (last_col + 1 by last_row + 1), Unicode characters, colours and the cursor.
void fill_frame(term::Frame& frame);
// The same, only when what the screen shows (cells, colours, cursor, geometry) differs from the
// `snapshot` taken at the last fill; the snapshot is kept by the caller, with its frame. True when
// the frame was filled.
bool fill_frame_if_changed(term::Frame& frame, std::vector<uint8_t>& snapshot);

// One terminal key event -> BIOS key event(s) of the linked edition in the emulated keyboard.
// Text becomes Shift-JIS bytes (a double-byte character as two BIOS keys). Release events and keys
// the edition has no code for are dropped. STOP and COPY (PC-98): Pause / Ctrl+\ and
// PrintScreen / Ctrl+], which raise the machine's STOP and COPY interrupts.
void feed_key(const term::TermKey& key);

// The modifiers the terminal reports as held (kitty protocol or the Linux console) -> the BIOS
// shift state. With HeldSource::PerEvent each key's own modifiers count while that key is read.
void set_held_modifiers(const term::HeldModifiers& held);

}  // namespace qv
