// Keyboard BIOS (int 16h), the DOS type-ahead flush and the bell of the DOS/V edition.
#include "console/backend.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/keyboard_state.h"
#include "platform/dosv/machine.h"
#include "settings/settings.h"

namespace qv {

using dosv::Regs;

namespace console_backend {

namespace {

// F1, SHIFT+F1, CTRL+F1 at 3Bh, 54h, 5Eh; the editing keys.
constexpr ScanTable SCAN_TABLE = make_scan_table(
    0x3B, 0x54, 0x5E,
    {{0x51, KEY_ROLLUP}, {0x49, KEY_ROLLDOWN}, {0x52, KEY_INS}, {0x53, KEY_DEL}, {0x48, KEY_UP},
     {0x4B, KEY_LEFT}, {0x4D, KEY_RIGHT}, {0x50, KEY_DOWN}, {0x47, KEY_HOME}, {0x77, KEY_HELP},
     {0x4F, KEY_CLR}});

// Scan codes of the PC keyboard for the unshifted and shifted characters of each key.
constexpr KeyCap KEY_CAPS[] = {
    {0x02, "1!"}, {0x03, "2@"}, {0x04, "3#"}, {0x05, "4$"}, {0x06, "5%"}, {0x07, "6^"},
    {0x08, "7&"}, {0x09, "8*"}, {0x0A, "9("}, {0x0B, "0)"}, {0x0C, "-_"}, {0x0D, "=+"},
    {0x10, "qQ"}, {0x11, "wW"}, {0x12, "eE"}, {0x13, "rR"}, {0x14, "tT"}, {0x15, "yY"},
    {0x16, "uU"}, {0x17, "iI"}, {0x18, "oO"}, {0x19, "pP"}, {0x1A, "[{"}, {0x1B, "]}"},
    {0x1E, "aA"}, {0x1F, "sS"}, {0x20, "dD"}, {0x21, "fF"}, {0x22, "gG"}, {0x23, "hH"},
    {0x24, "jJ"}, {0x25, "kK"}, {0x26, "lL"}, {0x27, ";:"}, {0x28, "'\""}, {0x29, "`~"},
    {0x2B, "\\|"}, {0x2C, "zZ"}, {0x2D, "xX"}, {0x2E, "cC"}, {0x2F, "vV"}, {0x30, "bB"},
    {0x31, "nN"}, {0x32, "mM"}, {0x33, ",<"}, {0x34, ".>"}, {0x35, "/?"}, {0x39, " "},
};

uint8_t to_flag_bits(ShiftState s) {
  uint8_t b = 0;
  if (s & SHIFT_HELD) b |= dosv::KB_LSHIFT;
  if (s & CTRL_HELD) b |= dosv::KB_CTRL;
  if (s & CAPS_LOCK) b |= dosv::KB_CAPS;
  if (s & GRPH_HELD) b |= dosv::KB_ALT;
  return b;
}

}  // namespace

BiosKey bios_read_key() {
  Regs r;
  r.ax = 0x0000;
  dosv::machine().int16(r);
  return BiosKey{r.al(), r.ah()};
}

bool bios_key_ready() {
  Regs r;
  r.ax = 0x0100;
  dosv::machine().int16(r);
  return !r.zf;
}

ShiftState bios_shift_state() {
  Regs r;
  r.ax = 0x0200;
  dosv::machine().int16(r);
  uint8_t b = r.al();
  ShiftState s = 0;
  if (b & (dosv::KB_RSHIFT | dosv::KB_LSHIFT)) s |= SHIFT_HELD;
  if (b & dosv::KB_CTRL) s |= CTRL_HELD;
  if (b & dosv::KB_CAPS) s |= CAPS_LOCK;
  if (b & dosv::KB_ALT) s |= GRPH_HELD;
  return s;
}

const ScanEntry* scan_table() { return SCAN_TABLE.e; }
std::span<const KeyCap> key_caps() { return KEY_CAPS; }
uint8_t esc_scan() { return 0x01; }

uint8_t recall_scan() { return 0x75; }  // Ctrl+End

// An unmapped special key (ALT+letter ...) arrives as its scan code.
KeyCode unmapped_key(uint8_t scan) { return scan; }

// DOS empties the type-ahead buffer after each key (int 21h AH=0Ch), so that a held key stops
// when it is let go. On a terminal that loses keys typed quickly, so only the purpose is kept:
// the auto-repeats of the key just read that queued while its command ran are dropped (where the
// terminal marks repeats, only those), and every distinct key stays. What the terminal sent
// together with the key is taken in first: it came before the command ran.
void after_read_key(BiosKey key, bool lead_alone) {
  if (ConsoleHost* host = console_host()) host->wait_input(0);
  if (lead_alone) return;  // the trail byte is the next key
  dosv::machine().key_handled(static_cast<uint16_t>(key.scan << 8 | key.ch));
}

void before_key_check() {
  dosv::Machine& m = dosv::machine();
  if (!m.command_running()) return;
  if (ConsoleHost* host = console_host()) host->wait_input(0);  // what came while it ran
  m.end_command(keyboard_state().repeats_marked);
}

void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift) {
  dosv::KeyEntry e{ch, scan, to_flag_bits(shift)};
  e.repeat = keyboard_state().feeding_repeat;
  dosv::machine().key_press(e);
}

void set_held_shift(ShiftState held) { dosv::machine().set_held(to_flag_bits(held)); }

void forward_bell(ConsoleHost* host) {
  if (host) {
    dosv::machine().on_bell([host] { host->bell(); });
  } else {
    dosv::machine().on_bell(nullptr);
  }
}

}  // namespace console_backend

// The DOS/V machine has no buzzer call of its own; the bell character through the video BIOS
// teletype service rings the terminal bell when the setting asks for a beep.
void beep() {
  if (settings().beep != 1) return;
  Regs r;
  r.ax = 0x0E07;
  dosv::machine().int10(r);
}

// DOS/V has no system function-key line.
void system_fkey_line(int16_t) {}


}  // namespace qv
