// The bridge between the emulated machine and the host terminal.
//
// The program installs a ConsoleHost: the console asks it to show the screen before it waits for a
// key, to wait for terminal input, and to ring the bell. The host turns each terminal event into a
// BIOS key of the edition with feed_key, and reports the held modifiers with set_held_modifiers;
// to show the screen it fills a term::Frame from video memory with fill_frame.
//
// Without a host (tests) nothing waits: a read from an empty keyboard is a mistake of the test,
// answered with ESC and recorded (console_testing::keyboard_underrun).
#pragma once

#include <cstddef>  // frame.h uses size_t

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
};

// Installs the host (nullptr removes it). The console does not own it.
void install_console_host(ConsoleHost* host);
ConsoleHost* console_host();

// Video memory -> terminal cells of the linked edition: the frame gets the screen's geometry
// (last_col + 1 by last_row + 1), Unicode characters, colours and the cursor.
void fill_frame(term::Frame& frame);

// One terminal key event -> BIOS key event(s) of the linked edition in the emulated keyboard.
// Text becomes Shift-JIS bytes (a double-byte character as two BIOS keys). Release events and keys
// the edition has no code for are dropped. STOP and COPY (PC-98): Pause / Ctrl+\ and
// PrintScreen / Ctrl+], which raise the machine's STOP and COPY interrupts.
void feed_key(const term::TermKey& key);

// The modifiers the terminal reports as held (kitty protocol or the Linux console) -> the BIOS
// shift state. With HeldSource::PerEvent each key's own modifiers count while that key is read.
void set_held_modifiers(const term::HeldModifiers& held);

}  // namespace qv
