// The test harness without the test framework: machine start, key typing and video memory
// reading (see console/testing.h, which tests include). The console libraries build it in, so
// they need no GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"

namespace qv::console_testing {

struct MachineSetup {
  // DOS/V: the terminal size; the video BIOS offers the text mode that fits it within 80..106
  // columns and 11..45 rows (a smaller terminal gives a smaller mode). PC-98: cols is always 80;
  // rows 25 (or 20) without the 30-line extension, with it the rows the extension runs.
  int cols = 80;
  int rows = 25;
  bool pc98_ext30 = false;     // PC-98: a resident 30-line BIOS extension
  bool pc98_hires = false;     // PC-98: high-resolution machine (video memory at E000h)
  int16_t row_override = 0;    // the numeric command-line argument given to screen_start
  bool blank = true;           // clear the screen to blanks in white like the start-up does
};

// Resets the machine, the keyboard, the console state and the host, then runs screen_start.
// On the PC-98 the STOP and COPY handlers are installed as the start-up does.
void start_machine(const MachineSetup& setup = {});

// Types CP932 text: every byte becomes one BIOS key (a double-byte character two).
void push_keys(std::string_view cp932);
// Types one KeyCode: a special key through the edition's scan-code table, a character as its
// byte(s). shift is reported as held while that key is read.
void push_key(KeyCode code, ShiftState shift = 0);
// One raw BIOS key: character code and scan code (an unmapped key such as DOS/V ALT+Q is
// push_bios_key(0, 0x10)).
void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift = 0);
// The shift keys held from now on (what key_waiting reports with an empty keyboard).
void set_shift(ShiftState held);
// BIOS keys still in the keyboard buffer.
size_t keys_pending();
// True once read_key found the keyboard empty with no host installed; cleared by start_machine.
bool keyboard_underrun();

// Times the host bell rang since start_machine.
int bell_count();

// One cell as the video memory holds it. PC-98: the code word (JIS for a double-byte character)
// and the attribute word. DOS/V: the byte and the attribute of the shadow buffer word.
struct CellWords {
  uint16_t ch = 0;
  uint16_t attr = 0;
  friend bool operator==(const CellWords&, const CellWords&) = default;
};
CellWords cell(int col, int row);

// A row (or len cells of it from col) as CP932 text: double-byte characters come back as their two
// bytes, an empty cell as a blank. A double-byte character cut at the end is left out.
std::string row_text(int row, int col = 0, int len = -1);

// CP932 text made readable for a failure message (UTF-8; bytes that do not convert as \xNN).
std::string printable(std::string_view cp932);

}  // namespace qv::console_testing
