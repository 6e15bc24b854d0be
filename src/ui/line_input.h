// The one-line Shift-JIS editor behind every prompt that lets the user type a text: file masks,
// new names, destination paths, command lines, search strings, passwords.
//
// It edits the text in a field of fixed width on one screen row and ends on RET or ESC (and, when
// the caller allows it, on up and down, which the history prompts use to page through earlier
// entries). Keys arrive through read_raw_key as fixed RawKey codes on both editions.
#pragma once

#include <functional>

#include <cstdint>

#include "console/keyboard.h"

namespace qv {

// Codes delivered by read_raw_key.
//   0x0001..0x00FF  a single byte as typed (control codes, ASCII, half-width katakana)
//   lead*256+trail  a Shift-JIS double-byte character (always >= 0x8100)
//   0x1F30..0x1F54  the editing and function keys below
using RawKey = uint16_t;
constexpr RawKey RAW_ROLLUP = 0x1F30;      // PC-98 ROLL UP; DOS/V PgUp
constexpr RawKey RAW_ROLLDOWN = 0x1F31;    // PC-98 ROLL DOWN; DOS/V PgDn
constexpr RawKey RAW_INS = 0x1F32;
constexpr RawKey RAW_DEL = 0x1F33;
constexpr RawKey RAW_UP = 0x1F34;
constexpr RawKey RAW_LEFT = 0x1F35;
constexpr RawKey RAW_RIGHT = 0x1F36;
constexpr RawKey RAW_DOWN = 0x1F37;
constexpr RawKey RAW_CLEAR = 0x1F38;       // PC-98 HOME/CLR; DOS/V End: clear the line
constexpr RawKey RAW_RECALL = 0x1F39;      // PC-98 HELP; DOS/V Ctrl+End: bring the cleared line back
constexpr RawKey RAW_SHIFT_HOME = 0x1F3A;  // PC-98 Shift+HOME/CLR; DOS/V Home
constexpr RawKey RAW_F1 = 0x1F41;          // F1..F10 are RAW_F1 + 0..9
constexpr RawKey RAW_SHIFT_F1 = 0x1F4B;    // Shift+F1..Shift+F10 are RAW_SHIFT_F1 + 0..9

// Results of line_input besides RET (0x0D) and ESC (0x1B): the KeyCode values of up and down.
constexpr uint16_t LINE_INPUT_RET = KEY_RET;
constexpr uint16_t LINE_INPUT_ESC = KEY_ESC;
constexpr uint16_t LINE_INPUT_UP = KEY_UP;
constexpr uint16_t LINE_INPUT_DOWN = KEY_DOWN;

constexpr int LINE_INPUT_MAX_WIDTH = 80;
// The longest text of a field that scrolls (line_input_long): a host file name.
constexpr int LINE_TEXT_MAX = 255;
constexpr int EDIT_BUFFER_SIZE = LINE_TEXT_MAX + 1;

// Per byte of the edited text: 0 single-byte character, 1 first and 2 second byte of a
// double-byte character.
enum CharKind : uint8_t { KIND_SINGLE = 0, KIND_LEAD = 1, KIND_TRAIL = 2 };

// The text being edited. Only one input is ever open, so there is one of these (line_input_state).
struct EditBuffer {
  char text[EDIT_BUFFER_SIZE] = {};
  uint8_t kind[EDIT_BUFFER_SIZE] = {};   // CharKind per byte, 0 after the text
  char recall[EDIT_BUFFER_SIZE] = {};    // text saved by the last clear-line key of this call
  int16_t length = 0;
  int16_t cursor = 0;                    // 0..length, always on a character boundary
};

struct LineInputState {
  // 1 while the command-line prompt runs: F1..F4 insert the current file name, the name without
  // its extension, the current drive and the current directory, and their labels are shown.
  int16_t cmdline_mode = 0;
  // 1 while a password is typed: the text is echoed as one '*' per byte.
  int16_t input_masked = 0;
  EditBuffer buffer;
  // Set by a box around the next line_input that can draw itself again when the window changes
  // its size: draws the box for the new size and gives the field's new column and row. The
  // field is then drawn there with the text typed so far.
  std::function<void(int& column, int& row)> redraw_box;
};

LineInputState& line_input_state();
void reset_line_input_state();

// Sets cmdline_mode / input_masked for the lifetime of the guard and puts the old value back.
class CmdlineModeScope {
 public:
  CmdlineModeScope() : saved_(line_input_state().cmdline_mode) { line_input_state().cmdline_mode = 1; }
  ~CmdlineModeScope() { line_input_state().cmdline_mode = saved_; }
  CmdlineModeScope(const CmdlineModeScope&) = delete;
  CmdlineModeScope& operator=(const CmdlineModeScope&) = delete;
 private:
  int16_t saved_;
};
class MaskedInputScope {
 public:
  MaskedInputScope() : saved_(line_input_state().input_masked) { line_input_state().input_masked = 1; }
  ~MaskedInputScope() { line_input_state().input_masked = saved_; }
  MaskedInputScope(const MaskedInputScope&) = delete;
  MaskedInputScope& operator=(const MaskedInputScope&) = delete;
 private:
  int16_t saved_;
};

// Edits text in a field of `width` cells whose first cell is (column, row).
//
// allow_updown: nonzero lets up/down (and Ctrl+E/Ctrl+X) end the input.
// cursor_at_start: nonzero starts the cursor at offset 0, else at the end of the initial text.
// width: 1..80 cells; the text never grows beyond width - 1 bytes, so the cursor always has a cell.
// text: on entry the initial text, on RET or an accepted up/down the edited text. The buffer must
//   hold at least width bytes. An initial text of width bytes or more is cut to width - 1 bytes
//   (never inside a double-byte character) before editing starts.
//
// Returns LINE_INPUT_RET (text stored), LINE_INPUT_ESC (text untouched), or LINE_INPUT_UP /
// LINE_INPUT_DOWN (text stored; only with allow_updown). On return the current attribute is white
// and the cursor hidden. The editor draws only its field (and, in command-line mode, the
// function-key labels); callers save and restore the screen themselves.
uint16_t line_input(int allow_updown, int cursor_at_start, int column, int row, int width, char* text);

// The same for a text that may be longer than its field: up to max_bytes bytes (at most
// LINE_TEXT_MAX; the buffer holds max_bytes + 1). The field shows the part of the text around the
// cursor and scrolls sideways as the cursor moves; an insertion that does not fit beeps. With
// max_bytes below width it is line_input.
uint16_t line_input_long(int allow_updown, int cursor_at_start, int column, int row, int width, char* text,
                         int max_bytes);

// Waits for a key and returns its RawKey code. Special keys that have no code are dropped. shift
// (optional) receives the shift keys held as the key was typed.
RawKey read_raw_key(ShiftState* shift = nullptr);

// The input key definitions of the PC-98 console driver have no counterpart on this platform (the
// terminal's keys are mapped to the RawKey codes directly); these do nothing and stay for the
// callers that bracket their own raw reads with them.
void enter_input_keys();
void leave_input_keys();

}  // namespace qv
