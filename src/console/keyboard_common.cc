// Key reading, the scan-code lookups and the function-key labels, the same on both editions; the
// BIOS calls and the scan-code tables come from the linked backend.
#include <cstring>

#include "console/backend.h"
#include "console/busy.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/keyboard_state.h"
#include "console/layers.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"

namespace qv {

namespace cb = console_backend;

// The one instance is built on the first call, so callers in other files never see it
// unconstructed; every caller shares and changes the same object.
KeyboardState& keyboard_state() {
  static KeyboardState k;
  return k;
}

// Without a host an empty keyboard is a test that typed too little: recorded as an underrun.
bool console_backend::bios_wait_key() {
  // A key already queued skips the redraw and busy_key_read; those belong to a real wait on the
  // terminal.
  if (cb::bios_key_ready()) return true;
  ConsoleHost* host = console_host();
  if (!host) {
    keyboard_state().underrun = true;
    return false;
  }
  // One wait may handle events that yield no key, such as a release, so the loop redraws and waits
  // again until the BIOS buffer holds one.
  while (!cb::bios_key_ready()) {
    present_screen();
    // Negative means the input is gone for good. A key fed just before that is still delivered;
    // otherwise false makes read_key_impl answer ESC instead of looping forever.
    if (host->wait_input(-1) < 0) return cb::bios_key_ready();
    follow_window_change();  // a change of the window's size is followed wherever the user is
  }
  // What the key sets going (a copy after its destination is typed) shows at its first step.
  busy_key_read();
  return true;
}

namespace {

KeyCode read_key_impl(ShiftState* shift, bool combine) {
  KeyCode key = 0;
  cb::before_key_check();
  if (!cb::bios_wait_key()) {
    if (shift) *shift = cb::bios_shift_state();
    return KEY_ESC;
  }
  cb::BiosKey k = cb::bios_read_key();
  cb::BiosKey last = k;
  bool lead_alone = false;
  if (k.ch != 0) key = k.ch;
  if (sjis::is_lead(k.ch)) {
    // The trail byte follows at once from a terminal; a lead byte left alone is given as it is.
    if (!combine) {
      // Tells after_read_key that the trail byte has not been read yet and comes as the next key.
      lead_alone = true;
    } else if (cb::bios_wait_key()) {
      cb::BiosKey t = cb::bios_read_key();
      // Lead 0x8A and trail 0xBF give 0x8ABF. If the wait for the trail fails, key keeps the bare
      // lead byte.
      key = static_cast<KeyCode>(k.ch << 8 | t.ch);
      last = t;
    }
  }
  if (k.ch == 0) {
    // The fallback stands unless the table has the scan code: scan 0x10 stays 0x10 on DOS/V and
    // becomes 0 on the PC-98.
    key = cb::unmapped_key(k.scan);
    for (const cb::ScanEntry* e = cb::scan_table(); e->scan != 0; ++e) {
      if (e->scan == k.scan) {
        key = e->key;
        break;
      }
    }
  }
  ShiftState s = cb::bios_shift_state();
  if (shift) *shift = s;
  cb::after_read_key(last, lead_alone);
  return key;
}

}  // namespace

namespace console_backend {

// Reverse lookup in the table read_key_impl uses. Scan 0 ends the table, so 0 can also mean that
// the key has no entry.
uint8_t scan_for(KeyCode key) {
  for (const ScanEntry* e = scan_table(); e->scan != 0; ++e) {
    if (e->key == key) return e->scan;
  }
  return 0;
}

uint8_t scan_for_char(uint8_t ch) {
  switch (ch) {
    case 0x1B: return esc_scan();
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    // Must return before the search below: strchr finds the terminating NUL for 0, so the first
    // key cap would match.
    case 0x00: return 0;
    default: break;
  }
  // 0x03 becomes 'c'. BS, TAB and RET were answered above, so they do not turn into h, i and m.
  if (ch >= 0x01 && ch <= 0x1A) ch = static_cast<uint8_t>('a' + ch - 1);  // CTRL+letter
  for (const KeyCap& k : key_caps()) {
    if (std::strchr(k.chars, ch)) return k.scan;
  }
  return 0;
}

}  // namespace console_backend

int16_t key_waiting(ShiftState* shift) {
  cb::before_key_check();
  // Take what the terminal has already sent, without waiting.
  if (!cb::bios_key_ready()) {
    // Polled only while the buffer is empty. The result is ignored, so a hang-up looks like no key
    // here and shows up in read_key.
    if (ConsoleHost* host = console_host()) {
      host->wait_input(0);
      follow_window_change();
    }
  }
  // Read after the poll, because wait_input may have changed the held modifiers.
  ShiftState s = cb::bios_shift_state();
  if (shift) *shift = s;
  return cb::bios_key_ready() ? 1 : 0;
}

KeyCode read_key(ShiftState* shift) { return read_key_impl(shift, true); }
KeyCode read_key_single(ShiftState* shift) { return read_key_impl(shift, false); }

bool held_modifiers_live() { return keyboard_state().modifiers_live; }

KeyCode upcase_key(KeyCode code) {
  return code >= 'a' && code <= 'z' ? static_cast<KeyCode>(code - 0x20) : code;
}

// Label n is entry n - 1, ten to a set. Each mark repeats the label's character at its offset, as
// D at 3 in " rmDir"; the blank marks at 0 colour the first cell.
const FkeyLabel PANEL_FKEY_LABELS[FKEY_LABEL_COUNT] = {
    {"Logdsk", "L", 0}, {" eXec ", "X", 2}, {" Copy ", "C", 1}, {"Delete", "D", 0},
    {"Rename", "R", 0}, {" Sort ", "S", 1}, {" Find ", "F", 1}, {" Tree ", "T", 1},
    {"Editor", "E", 0}, {"Unpack", "U", 0},
    {" Attr ", "A", 1}, {" Info ", "I", 1}, {" Move ", "M", 1}, {" rmDir", "D", 3},
    {" mKdir", "K", 2}, {" sHell", "H", 2}, {"Netuse", "N", 0}, {" Where", "W", 1},
    {" View ", "V", 1}, {" Pack ", "P", 1},
    {" MENU ", " ", 0}, {" H-SPD", " ", 0}, {" L-SPD", " ", 0}, {" RSON ", " ", 0},
    {" RSOFF", " ", 0}, {" BLON ", " ", 0}, {" BLOFF", " ", 0}, {"      ", " ", 0},
    {" HDOFF", " ", 0}, {"      ", " ", 0},
    {"      ", " ", 0}, {"      ", " ", 0}, {"      ", " ", 0}, {"      ", " ", 0},
    {"      ", " ", 0}, {"      ", " ", 0}, {"      ", " ", 0}, {"      ", " ", 0},
    {"      ", " ", 0}, {"      ", " ", 0},
};

int16_t fkey_label_column(int16_t n) {
  // Reduces n to a position 1..10. Label 17 gives 7, hence 42 + 7 = 49; positions 5 and 6 lie 10
  // columns apart instead of 7.
  int k = n > 30 ? n - 30 : n > 20 ? n - 20 : n > 10 ? n - 10 : n;
  return static_cast<int16_t>(k <= 5 ? 4 + 7 * (k - 1) : 42 + 7 * (k - 6));
}

void draw_fkey_label(int16_t n, bool active, const FkeyLabel* table) {
  if (!table || n < 1 || n > FKEY_LABEL_COUNT) return;
  const FkeyLabel& label = table[n - 1];
  const Settings& s = settings();
  int16_t col = fkey_label_column(n);
  int16_t row = text_screen().last_row;
  set_attr(make_attr(active ? s.fkmark : s.fkbase));
  goto_xy(col, row);
  put_text(label.text);
  // Drawn after the label because it overwrites one of its cells.
  if (label.mark_offset != -1) {
    set_attr(make_attr(s.fkmark));
    goto_xy(static_cast<int16_t>(col + label.mark_offset), row);
    put_text(label.mark);
  }
  set_attr(make_attr(7, 0));
}

void draw_fkey_set(int16_t set, const FkeyLabel* table) {
  if (set < 0 || set > 3) return;
  for (int i = 1; i <= 10; ++i) draw_fkey_label(static_cast<int16_t>(set * 10 + i), false, table);
}

void stop_key_handler() { text_screen().stop_requested = 1; }
void copy_key_handler() { text_screen().copy_requested = 1; }

// The pointer is only borrowed: the host must be removed with nullptr before it is destroyed.
void install_console_host(ConsoleHost* host) {
  keyboard_state().host = host;
  cb::forward_bell(host);
}

ConsoleHost* console_host() { return keyboard_state().host; }

bool hand_over_screen() {
  ConsoleHost* host = console_host();
  return host ? host->suspend() : true;
}

bool wait_key_on_program_screen(std::string_view prompt) {
  ConsoleHost* host = console_host();
  return host ? host->wait_key_suspended(prompt) : false;
}

bool take_screen_back() {
  ConsoleHost* host = console_host();
  return host ? host->resume() : true;
}

}  // namespace qv
