// Keyboard BIOS (int 18h), buzzer and the console driver's function-key line of the PC-98 edition.
#include "console/backend.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "platform/pc98/machine.h"
#include "settings/settings.h"

namespace qv {

using pc98::Regs;

namespace console_backend {

namespace {

// F1, SHIFT+F1, CTRL+F1 at 62h, 82h, 92h; the editing keys.
constexpr ScanTable SCAN_TABLE = make_scan_table(
    0x62, 0x82, 0x92,
    {{0x36, KEY_ROLLUP}, {0x37, KEY_ROLLDOWN}, {0x38, KEY_INS}, {0x39, KEY_DEL}, {0x3A, KEY_UP},
     {0x3B, KEY_LEFT}, {0x3C, KEY_RIGHT}, {0x3D, KEY_DOWN}, {0x3E, KEY_HOME}, {0x3F, KEY_HELP},
     {0xAE, KEY_CLR}});

// Scan codes of the JIS keyboard for the unshifted and shifted characters of each key.
constexpr KeyCap KEY_CAPS[] = {
    {0x01, "1!"}, {0x02, "2\""}, {0x03, "3#"}, {0x04, "4$"}, {0x05, "5%"}, {0x06, "6&"},
    {0x07, "7'"}, {0x08, "8("},  {0x09, "9)"}, {0x0A, "0"},  {0x0B, "-="}, {0x0C, "^`"},
    {0x0D, "\\|"}, {0x10, "qQ"}, {0x11, "wW"}, {0x12, "eE"}, {0x13, "rR"}, {0x14, "tT"},
    {0x15, "yY"}, {0x16, "uU"},  {0x17, "iI"}, {0x18, "oO"}, {0x19, "pP"}, {0x1A, "@~"},
    {0x1B, "[{"}, {0x1D, "aA"},  {0x1E, "sS"}, {0x1F, "dD"}, {0x20, "fF"}, {0x21, "gG"},
    {0x22, "hH"}, {0x23, "jJ"},  {0x24, "kK"}, {0x25, "lL"}, {0x26, ";+"}, {0x27, ":*"},
    {0x28, "]}"}, {0x29, "zZ"},  {0x2A, "xX"}, {0x2B, "cC"}, {0x2C, "vV"}, {0x2D, "bB"},
    {0x2E, "nN"}, {0x2F, "mM"},  {0x30, ",<"}, {0x31, ".>"}, {0x32, "/?"}, {0x33, "_"},
    {0x34, " "},
};

uint8_t to_shift_bits(ShiftState s) {
  uint8_t b = 0;
  if (s & SHIFT_HELD) b |= pc98::KB_SHIFT;
  if (s & CTRL_HELD) b |= pc98::KB_CTRL;
  if (s & CAPS_LOCK) b |= pc98::KB_CAPS;
  if (s & GRPH_HELD) b |= pc98::KB_GRPH;
  if (s & KANA_LOCK) b |= pc98::KB_KANA;
  return b;
}

}  // namespace

BiosKey bios_read_key() {
  Regs r;
  r.ax = 0x0000;
  pc98::machine().int18(r);
  return BiosKey{r.al(), r.ah()};
}

bool bios_key_ready() {
  Regs r;
  r.ax = 0x0100;
  pc98::machine().int18(r);
  return r.bh() == 1;
}

ShiftState bios_shift_state() {
  Regs r;
  r.ax = 0x0200;
  pc98::machine().int18(r);
  uint8_t b = r.al();
  ShiftState s = 0;
  if (b & pc98::KB_SHIFT) s |= SHIFT_HELD;
  if (b & pc98::KB_CTRL) s |= CTRL_HELD;
  if (b & pc98::KB_CAPS) s |= CAPS_LOCK;
  if (b & pc98::KB_GRPH) s |= GRPH_HELD;
  if (b & pc98::KB_KANA) s |= KANA_LOCK;
  return s;
}

const ScanEntry* scan_table() { return SCAN_TABLE.e; }
std::span<const KeyCap> key_caps() { return KEY_CAPS; }
uint8_t esc_scan() { return 0x00; }

uint8_t recall_scan() { return 0; }  // HELP, in the table

KeyCode unmapped_key(uint8_t) { return 0; }

void after_read_key(BiosKey, bool) {}
void before_key_check() {}

void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift) {
  pc98::machine().key_press(pc98::KeyEntry{ch, scan, to_shift_bits(shift)});
}

void set_held_shift(ShiftState held) { pc98::machine().set_held(to_shift_bits(held)); }

void forward_bell(ConsoleHost* host) {
  if (host) {
    pc98::machine().on_bell([host] { host->bell(); });
  } else {
    pc98::machine().on_bell(nullptr);
  }
}

}  // namespace console_backend

// 250 calls that switch the buzzer on give the tone its length; one call switches it off.
void beep() {
  if (settings().beep != 1) return;
  pc98::Machine& m = pc98::machine();
  for (int i = 0; i < 250; ++i) {
    Regs r;
    r.ax = 0x1700;
    m.int18(r);
  }
  Regs r;
  r.ax = 0x1800;
  m.int18(r);
}

// The sequences go to standard output as the console driver takes it, which on this machine is
// the emulated driver: it keeps the mode, and the terminal shows no system function-key line.
void system_fkey_line(int16_t mode) {
  switch (mode) {
    case 0: pc98::machine().console_write("\x1b[>1l"); break;
    case 1: pc98::machine().console_write("\x1b[>1h"); break;
    case 2: pc98::machine().console_write("\x1b[>3l\x1b[>1h"); break;
    default: break;
  }
}


}  // namespace qv
