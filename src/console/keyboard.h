// The keyboard and the function-key line.
//
// Both editions deliver one 16-bit key code space (KeyCode) and report the held shift keys
// (ShiftState) with every check and read. Keys come from the keyboard BIOS of the edition (the
// emulated machine, fed from the terminal through feed_key in console/host.h). The function-key
// labels of the bottom row are drawn here; which set is shown is the main loop's decision.
#pragma once

#include <cstdint>

namespace qv {

// 0x01..0x1A CTRL+A..Z (0x08 BS, 0x09 TAB, 0x0D RET), 0x1B ESC, 0x20..0x7E ASCII, 0xA1..0xDF
// half-width katakana, lead * 256 + trail a double-byte character (read_key only), then:
using KeyCode = uint16_t;
inline constexpr KeyCode KEY_RET = 0x0D;
inline constexpr KeyCode KEY_ESC = 0x1B;
inline constexpr KeyCode KEY_FN = 0x1000;        // + n: F(n+1), n = 0..9
inline constexpr KeyCode KEY_SHIFT_FN = 0x1100;  // + n: SHIFT+F(n+1)
inline constexpr KeyCode KEY_CTRL_FN = 0x1200;   // + n: CTRL+F(n+1)
inline constexpr KeyCode KEY_INS = 0x2000;
inline constexpr KeyCode KEY_DEL = 0x2001;
inline constexpr KeyCode KEY_ROLLUP = 0x2002;    // next page (PC-98 ROLL UP, DOS/V PgDn)
inline constexpr KeyCode KEY_ROLLDOWN = 0x2003;  // previous page (PC-98 ROLL DOWN, DOS/V PgUp)
inline constexpr KeyCode KEY_CLR = 0x2004;       // PC-98 SHIFT+HOME CLR, DOS/V End
inline constexpr KeyCode KEY_HOME = 0x2005;
inline constexpr KeyCode KEY_HELP = 0x2006;      // PC-98 HELP, DOS/V CTRL+Home
inline constexpr KeyCode KEY_UP = 0x2008;
inline constexpr KeyCode KEY_DOWN = 0x2009;
inline constexpr KeyCode KEY_LEFT = 0x200A;
inline constexpr KeyCode KEY_RIGHT = 0x200B;
// 0: a special key the PC-98 edition does not map (matches no command). On DOS/V an unmapped
// special key arrives as its scan code (ALT+Q is 0x10).

// Held shift keys and locks.
using ShiftState = uint16_t;
inline constexpr ShiftState SHIFT_HELD = 0x01;
inline constexpr ShiftState CTRL_HELD = 0x02;
inline constexpr ShiftState CAPS_LOCK = 0x04;
inline constexpr ShiftState GRPH_HELD = 0x08;    // ALT on DOS/V
inline constexpr ShiftState KANA_LOCK = 0x10;    // PC-98 only

// Nonzero when a key is waiting. Never blocks and never consumes a key.
int16_t key_waiting(ShiftState* shift = nullptr);
// Waits for a key; a double-byte character comes as one code (lead * 256 + trail). The DOS/V
// edition then empties the type-ahead buffer.
KeyCode read_key(ShiftState* shift = nullptr);
// As read_key, but every byte of a double-byte character is a key of its own.
KeyCode read_key_single(ShiftState* shift = nullptr);

// True when the terminal reports modifier keys held on their own (kitty protocol, the Linux
// console); false where a modifier is known only with the key it comes with.
bool held_modifiers_live();

// Sounds the beep when the setting `beep` is 1; silent when it is 0.
void beep();

// The system's own function-key line (PC-98): 0 show it, 1 hide it, 2 25-line mode and hide it.
// The terminal has no such line: the mode is kept by the console driver and nothing is shown.
void system_fkey_line(int16_t mode);

// One label of the function-key row.
struct FkeyLabel {
  const char* text;      // 6 characters
  const char* mark;      // the highlighted character
  int16_t mark_offset;   // column of mark within the label; -1 = none
};
inline constexpr int FKEY_LABEL_COUNT = 40;
// The panel's 40 labels: set 0 plain, set 1 SHIFT, set 2 CTRL (PC-98 power features), set 3 blank.
extern const FkeyLabel PANEL_FKEY_LABELS[FKEY_LABEL_COUNT];

// Column of label n (1..40) on the bottom row: 4, 11, 18, 25, 32, 42, 49, 56, 63, 70 for its
// position in the set.
int16_t fkey_label_column(int16_t n);
// Draws label n (1..40) of the table on the bottom row, in `fkmark` colours when active, else
// `fkbase` with the mark character in `fkmark`.
void draw_fkey_label(int16_t n, bool active, const FkeyLabel* table);
// Draws the ten labels of set 0..3, none active.
void draw_fkey_set(int16_t set, const FkeyLabel* table);

// 'a'..'z' to 'A'..'Z'; every other code unchanged.
KeyCode upcase_key(KeyCode code);

// The STOP and COPY key handlers (PC-98): the start-up installs them into the interrupt vectors
// 06h and 05h of the machine; each only sets its flag in the TextScreen.
void stop_key_handler();
void copy_key_handler();

}  // namespace qv
