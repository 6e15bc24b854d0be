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

struct ScanMap {
  uint8_t scan;
  RawKey code;
};

// PC-98 editing keys: ROLL UP, ROLL DOWN, INS, DEL, the arrows, HOME/CLR, HELP, SHIFT+HOME/CLR.
constexpr ScanMap PC98_KEYS[] = {
    {0x36, RAW_ROLLUP}, {0x37, RAW_ROLLDOWN}, {0x38, RAW_INS},   {0x39, RAW_DEL},
    {0x3A, RAW_UP},     {0x3B, RAW_LEFT},     {0x3C, RAW_RIGHT}, {0x3D, RAW_DOWN},
    {0x3E, RAW_CLEAR},  {0x3F, RAW_RECALL},   {0xAE, RAW_SHIFT_HOME},
};

// DOS/V editing keys. So the clear-line key is End and the recall key Ctrl+End.
constexpr ScanMap DOSV_KEYS[] = {
    {0x52, RAW_INS},        {0x53, RAW_DEL},   {0x49, RAW_ROLLUP},  {0x51, RAW_ROLLDOWN},
    {0x47, RAW_SHIFT_HOME}, {0x4F, RAW_CLEAR}, {0x75, RAW_RECALL},  {0x48, RAW_UP},
    {0x50, RAW_DOWN},       {0x4B, RAW_LEFT},  {0x4D, RAW_RIGHT},
};

// The code of a special key (character byte 0), or 0 for a key the editor has no code for.
RawKey special_key(uint8_t scan, bool pc98) {
  if (pc98) {
    if (scan >= 0x62 && scan <= 0x6B) return static_cast<RawKey>(RAW_F1 + (scan - 0x62));
    if (scan >= 0x82 && scan <= 0x8B) return static_cast<RawKey>(RAW_SHIFT_F1 + (scan - 0x82));
    for (const ScanMap& m : PC98_KEYS)
      if (m.scan == scan) return m.code;
  } else {
    if (scan >= 0x3B && scan <= 0x44) return static_cast<RawKey>(RAW_F1 + (scan - 0x3B));
    if (scan >= 0x54 && scan <= 0x5D) return static_cast<RawKey>(RAW_SHIFT_F1 + (scan - 0x54));
    for (const ScanMap& m : DOSV_KEYS)
      if (m.scan == scan) return m.code;
  }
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
