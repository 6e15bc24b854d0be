// The line editor's own key reader: the keys of the edition turned into RawKey codes.
//
// On the PC-98 the editor's codes came from function-key definitions installed in the console
// driver for the time of the input; here the keys of the keyboard BIOS are translated directly,
// so both editions deliver the codes of the same table and no definition has to be put back.
#include <cstdint>

#include "console/console.h"
#include "console/keyboard.h"
#include "platform/text/sjis.h"
#include "ui/line_input.h"

namespace qv {

namespace {

struct KeyMap {
  KeyCode key;
  RawKey code;
};

// PC-98: ROLL UP, ROLL DOWN, INS, DEL, the arrows, HOME/CLR, HELP and SHIFT+HOME/CLR.
constexpr KeyMap PC98_KEYS[] = {
    {KEY_ROLLUP, RAW_ROLLUP}, {KEY_ROLLDOWN, RAW_ROLLDOWN}, {KEY_INS, RAW_INS},
    {KEY_DEL, RAW_DEL},       {KEY_UP, RAW_UP},             {KEY_LEFT, RAW_LEFT},
    {KEY_RIGHT, RAW_RIGHT},   {KEY_DOWN, RAW_DOWN},         {KEY_HOME, RAW_CLEAR},
    {KEY_HELP, RAW_RECALL},   {KEY_CLR, RAW_SHIFT_HOME},
};

// DOS/V: PgUp, PgDn, Ins, Del, the arrows, Home and End. So the clear-line key is End and the
// recall key Ctrl+End.
constexpr KeyMap DOSV_KEYS[] = {
    {KEY_ROLLDOWN, RAW_ROLLUP}, {KEY_ROLLUP, RAW_ROLLDOWN}, {KEY_INS, RAW_INS},
    {KEY_DEL, RAW_DEL},         {KEY_UP, RAW_UP},           {KEY_LEFT, RAW_LEFT},
    {KEY_RIGHT, RAW_RIGHT},     {KEY_DOWN, RAW_DOWN},       {KEY_HOME, RAW_SHIFT_HOME},
    {KEY_CLR, RAW_CLEAR},
};

// DOS/V scan code of Ctrl+End. The keyboard layer has no KeyCode for it and hands over the bare
// scan code, which is also the letter 'u'; only with CTRL held is it the key.
constexpr KeyCode DOSV_CTRL_END_SCAN = 0x75;

// The RawKey of a key of the keyboard layer, or 0 when the editor has no code for it.
RawKey raw_code(KeyCode key, ShiftState shift, bool pc98) {
  if (key >= KEY_FN && key <= KEY_FN + 9) return static_cast<RawKey>(RAW_F1 + (key - KEY_FN));
  if (key >= KEY_SHIFT_FN && key <= KEY_SHIFT_FN + 9)
    return static_cast<RawKey>(RAW_SHIFT_F1 + (key - KEY_SHIFT_FN));
  if (key >= 0x2000 && key <= 0x200B) {
    if (pc98) {
      for (const KeyMap& m : PC98_KEYS)
        if (m.key == key) return m.code;
    } else {
      for (const KeyMap& m : DOSV_KEYS)
        if (m.key == key) return m.code;
    }
    return 0;  // DOS/V CTRL+Home (HELP) and the like: no code
  }
  if (!pc98 && key == DOSV_CTRL_END_SCAN && (shift & CTRL_HELD)) return RAW_RECALL;
  if (key >= 0x1000) return 0;  // CTRL+function keys: not keys of the editor
  return key;
}

}  // namespace

RawKey read_raw_key() {
  const bool pc98 = console_edition() == Edition::Pc98;
  for (;;) {
    ShiftState shift = 0;
    const KeyCode key = read_key_single(&shift);
    if (key == 0) continue;  // a PC-98 special key without a code
    if (key < 0x100 && sjis::is_lead(static_cast<uint8_t>(key))) {
      // The trail byte follows as a key of its own.
      KeyCode trail = read_key_single();
      return static_cast<RawKey>(key << 8 | (trail & 0xFF));
    }
    if (const RawKey code = raw_code(key, shift, pc98)) return code;
  }
}

}  // namespace qv
