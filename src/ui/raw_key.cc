// The line editor's own key reader: the keyboard BIOS of the edition turned into RawKey codes.
//
// DOS read the editor's keys with direct console input, byte by byte, without the type-ahead flush
// of the keyboard layer; this reads the keyboard BIOS the same way. On the PC-98 the codes of the
// editing and function keys came from key definitions installed in the console driver for the
// time of the input; here the scan codes of those keys are translated directly, so both editions
// deliver the codes of the same table and no definition has to be put back.
#include <cstdint>

#include "console/backend.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "platform/text/sjis.h"
#include "ui/line_input.h"

namespace qv {

namespace {

// The editor's code of a key of the edition's scan-code table. The function keys and most
// editing keys mean the same on both; the clear-line and recall keys sit on different keys: the
// PC-98 clears with HOME/CLR and recalls with HELP (SHIFT+HOME/CLR is the editor's Home), DOS/V
// clears with End and recalls with Ctrl+End (Home is the editor's Home, Ctrl+Home nothing), and
// its PgUp is the editor's ROLL UP key.
RawKey editor_code(KeyCode key, bool pc98) {
  if (key >= KEY_FN && key < KEY_FN + 10) return static_cast<RawKey>(RAW_F1 + (key - KEY_FN));
  if (key >= KEY_SHIFT_FN && key < KEY_SHIFT_FN + 10)
    return static_cast<RawKey>(RAW_SHIFT_F1 + (key - KEY_SHIFT_FN));
  switch (key) {
    // The panel pages forward with PgDn; the editor takes DOS/V's PgUp as its ROLL UP key.
    case KEY_ROLLUP: return pc98 ? RAW_ROLLUP : RAW_ROLLDOWN;
    case KEY_ROLLDOWN: return pc98 ? RAW_ROLLDOWN : RAW_ROLLUP;
    case KEY_INS: return RAW_INS;
    case KEY_DEL: return RAW_DEL;
    case KEY_UP: return RAW_UP;
    case KEY_DOWN: return RAW_DOWN;
    case KEY_LEFT: return RAW_LEFT;
    case KEY_RIGHT: return RAW_RIGHT;
    case KEY_HOME: return pc98 ? RAW_CLEAR : RAW_SHIFT_HOME;
    case KEY_CLR: return pc98 ? RAW_SHIFT_HOME : RAW_CLEAR;
    case KEY_HELP: return pc98 ? RAW_RECALL : 0;
    default: return 0;  // CTRL+function keys: not the editor's
  }
}

// The code of a special key (character byte 0), or 0 for a key the editor has no code for.
RawKey special_key(uint8_t scan, bool pc98) {
  if (scan == 0) return 0;
  if (scan == console_backend::recall_scan()) return RAW_RECALL;
  for (const console_backend::ScanEntry* e = console_backend::scan_table(); e->scan != 0; ++e)
    if (e->scan == scan) return editor_code(e->key, pc98);
  return 0;
}

// The next BIOS key, with the shift keys held as it is taken. When none can come, the keyboard
// layer's read records that and gives ESC, which ends every prompt.
console_backend::BiosKey next_key(ShiftState* shift) {
  console_backend::before_key_check();
  if (!console_backend::bios_wait_key()) return {static_cast<uint8_t>(read_key_single(shift)), 0};
  if (shift) *shift = console_backend::bios_shift_state();
  return console_backend::bios_read_key();
}

}  // namespace

RawKey read_raw_key(ShiftState* shift) {
  const bool pc98 = console_edition() == Edition::Pc98;
  console_backend::BiosKey k = next_key(shift);
  for (;;) {
    if (k.ch == 0) {
      // Listed special keys have a code; the others are dropped.
      if (const RawKey code = special_key(k.scan, pc98)) return code;
      k = next_key(shift);
      continue;
    }
    if (!sjis::is_lead(k.ch)) return k.ch;
    // The trail byte follows as a key of its own; without one the input ends as on ESC. A key
    // that cannot end a character (RET, ESC, a control code, an editing key) shows that the lead
    // byte stood alone, as the graphic character of a GRPH key does: that byte is dropped and the
    // key counts by itself instead of being swallowed into a character that does not exist.
    const console_backend::BiosKey second = next_key(shift);
    if (second.ch != 0 && sjis::is_trail(second.ch)) return static_cast<RawKey>(k.ch << 8 | second.ch);
    k = second;
  }
}

}  // namespace qv
