// The text screen: the only code that touches the display.
//
// One interface, two backends chosen at link time: qv_console_pc98 writes the PC-98 text video
// memory (a code plane and an attribute plane) and drives the cursor through the CRT BIOS and the
// console driver; qv_console_dosv writes the DOS/V shadow screen buffer and asks the video BIOS to
// show the changed cells. A program or a test links exactly one of them.
//
// Everything draws through these operations. The convention of every drawing routine: set_attr with
// a value of make_attr, goto_xy, put_text, then set_attr(make_attr(7, 0)) again.
//
// Coordinates are cells: column 0 at the left, row 0 at the top. Texts are Shift-JIS: a double-byte
// character occupies two cells.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

struct ColourSlot;

enum class Edition : uint8_t { Pc98, DosV };

// The console state. One instance (text_screen()); screen_start fills it.
struct TextScreen {
  int16_t last_row = 24;          // bottom row: the function-key labels; last_row - 1: the message line
  int16_t last_col = 79;
  int16_t cursor_col = 0;         // output position, within 0..last_col / 0..last_row after goto_xy
  int16_t cursor_row = 0;
  uint16_t current_attr = 0;      // used by put_char and put_text
  uint16_t cursor_visible = 0;    // 1 while the hardware cursor is shown
  uint16_t pending_lead = 0;      // lead byte given to put_byte and waiting for its trail byte; 0 = none
  // PC-98: set to 1 by the STOP and COPY key handlers, cleared by the main loop.
  volatile uint16_t stop_requested = 0;
  volatile uint16_t copy_requested = 0;

  // PC-98: text video memory as segment:offset (A000h/A200h, or E000h/E200h in high resolution).
  uint16_t code_plane_seg = 0, code_plane_off = 0;
  uint16_t attr_plane_seg = 0, attr_plane_off = 0;
  uint16_t saved_fkey_mode = 0;   // CTRL+function-key mode of the console found at start

  // DOS/V
  uint16_t shadow_seg = 0, shadow_off = 0;  // shadow screen buffer reported by the video BIOS
  uint16_t screen_bytes = 0;                // (last_col + 1) * (last_row + 1) * 2
  uint16_t saved_cursor_shape = 0;          // cursor start/end lines found at start
  uint8_t status_rows = 0;                  // rows reserved by the DOS/V status line
  uint16_t bios_scroll = 0;                 // 1: fills and scrolls through the video BIOS window services
  uint16_t per_char_update = 1;             // 1: put_char shows its cells at once; 0 while put_text runs
};

// The one console state. A fresh start (screen_start, or the test harness) resets it.
TextScreen& text_screen();

// Which backend is linked.
Edition console_edition();

// Size in bytes of every whole-screen save area of the linked edition:
// PC-98 12800 (code plane at 0, attribute plane at 6400), DOS/V 9540 (106 x 45 cells).
inline constexpr uint16_t SCREEN_SAVE_SIZE_PC98 = 12800;
inline constexpr uint16_t SCREEN_SAVE_SIZE_DOSV = 9540;
extern const uint16_t SCREEN_SAVE_SIZE;

// Detects the geometry and initialises the state. row_override (the numeric command-line
// argument; 0 = none) replaces the detected bottom-row index. Runs after the settings are loaded
// (the DOS/V edition reads `apmcancel`). The start-up checks the geometry afterwards.
void screen_start(int16_t row_override = 0);
// Puts back the console state found at start (function-key mode, cursor shape, status line).
void screen_stop();

// Clamps col into 0..last_col and row into 0..last_row, stores them, moves the hardware cursor.
void goto_xy(int16_t col, int16_t row);
void get_xy(int16_t& col, int16_t& row);

void set_attr(uint16_t attr);
uint16_t get_attr();

// Colour index 0..7 (black, blue, red, magenta, green, cyan, yellow, white) and modifier bits
// (ATTR_REVERSE ...) -> the attribute word of the edition. make_attr(7, 0) is the neutral attribute.
inline constexpr int16_t ATTR_REVERSE = 1;
inline constexpr int16_t ATTR_BLINK = 2;
inline constexpr int16_t ATTR_UNDERLINE = 4;
inline constexpr int16_t ATTR_BRIGHT = 8;
uint16_t make_attr(int16_t colour, int16_t modifiers);
uint16_t make_attr(const ColourSlot& slot);
// Applies the modifier rules of make_attr to an existing attribute word (the cursor bar: reverse).
uint16_t add_modifiers(uint16_t attr, int16_t modifiers);

// Writes one character (a byte, or lead * 256 + trail) at the cursor with current_attr. A double-byte
// character takes the cursor cell and the one after it. The cursor does not move.
void put_char(uint16_t code);
// Shift-JIS aware output of one byte: a lead byte waits in pending_lead for its trail byte. Moves the
// output position (never past last_col), not the hardware cursor.
void put_byte(uint8_t b);
// put_byte for every byte (up to the NUL, or the whole view).
void put_text(const char* s);
void put_text(std::string_view s);
// The neutral attribute, make_attr(7, 0): white on black.
uint16_t neutral_attr();
// The text at (col, row) in `attr`, then the neutral attribute again.
void put_text_at(int col, int row, uint16_t attr, std::string_view text);
// The text at (col, row) in the attribute set now.
void put_text_at(int col, int row, std::string_view text);

// Fills the inclusive rectangle with a single-byte character and an attribute. DOS/V with
// bios_scroll clears the window to blanks whatever the character.
void fill_rect(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr);
// Moves rows row1+1..row2 of the columns col1..col2 up by one row and fills row2.
void scroll_region_up(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr);
// Moves rows row1..row2-1 down by one row and fills row1.
void scroll_region_down(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr);

// Copies the whole screen (characters and attributes) into / back from an area of
// SCREEN_SAVE_SIZE bytes. Never touches a byte past the area, whatever the row count.
void save_screen(uint8_t* area);
void restore_screen(const uint8_t* area);

void cursor_on();
void cursor_off();

// Line-drawing pieces of the panel frames (thin) and the pop-up frames (thick). PC-98: two-byte
// codes of row 0x86, two cells wide; DOS/V: control bytes, one cell wide (a pop-up side is padded
// with a blank). frame_char returns 0 for a piece the style does not have.
enum class FramePiece : uint8_t {
  Horizontal, Vertical, TopLeft, TopRight, BottomLeft, BottomRight, LeftT, RightT, TopT, BottomT,
};
uint16_t frame_char(FramePiece piece, bool thick);
int16_t frame_char_width();

}  // namespace qv
