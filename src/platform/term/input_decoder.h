// Byte stream of the host terminal -> TermKey events.
//
// Knows the legacy xterm/VT encodings (including the Linux console's and rxvt's function keys),
// UTF-8 text, ESC-prefixed Alt keys and the kitty keyboard protocol, and keeps the held modifiers
// the kitty protocol reports. Terminal replies (cursor position, the kitty flags, DA1) are taken out
// of the stream and kept apart from keys. Pure: fed with bytes, it does no I/O.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/term/input.h"

namespace qv::term {

struct CsiSequence;

struct TerminalReplies {
  int cpr_row = 0, cpr_col = 0;  // the last cursor position report (1-based), 0 if none
  bool kitty_flags_seen = false;
  int kitty_flags = 0;
  bool da1_seen = false;
};

class InputDecoder {
 public:
  void feed(std::string_view bytes);
  // Takes the next complete event; false if there is none (yet).
  bool next(TermKey& key);
  // The start of a sequence waits for its rest; true while such bytes are held.
  bool has_partial() const { return !buf_.empty(); }
  // The rest did not come in time: a lone ESC becomes Esc, ESC + partial becomes what it can.
  void expire();

  // A cursor position report is expected (a probe is running); only then is CSI r;c R one, and
  // never for row 1, where it reads as Shift+F3 (CSI 1;2 R).
  void expect_cursor_report(bool on) { expect_cpr_ = on; }
  TerminalReplies& replies() { return replies_; }
  // On the Linux virtual console, F13..F20 (CSI 25~ .. 34~) are Shift+F3..F10.
  void set_linux_console(bool on) { linux_console_ = on; }

  // Held modifiers from kitty modifier-key events; cleared on focus loss.
  uint8_t kitty_held() const;
  void clear_held() { held_keys_ = 0; }
  uint8_t last_event_mods() const { return last_mods_; }

 private:
  // Parses one unit at the front of buf_; returns bytes used, 0 if incomplete.
  size_t parse(bool final);
  size_t parse_escape(size_t start, bool final, uint8_t extra_mods);
  size_t parse_csi(size_t start, bool final, uint8_t extra_mods);
  bool scan_csi(size_t start, bool final, CsiSequence& csi, size_t& used);
  void terminal_reply(const CsiSequence& csi);
  void csi_key(const CsiSequence& csi, uint8_t extra_mods);
  void tilde_sequence_key(const CsiSequence& csi, uint8_t mods, uint8_t event);
  size_t parse_ss3(size_t start, bool final, uint8_t extra_mods);
  size_t parse_utf8(size_t start, bool final, uint8_t extra_mods);
  size_t skip_sequence();
  void emit(TermKey key);
  void kitty_key(uint32_t code, uint32_t shifted, uint8_t mods, uint8_t event, uint32_t text,
                 bool has_text);

  std::string buf_;
  // Inside a sequence grown past any a terminal sends: the rest of it, up to its final byte, is
  // swallowed as it arrives (never typed as keys).
  bool skipping_ = false;
  std::deque<TermKey> out_;
  bool expect_cpr_ = false;
  bool linux_console_ = false;
  TerminalReplies replies_;
  uint16_t held_keys_ = 0;  // one bit per kitty modifier key code (left/right kept apart)
  uint8_t last_mods_ = 0;
};

// The bytes a terminal sends for `key`. `kitty` selects the kitty keyboard protocol (all keys as
// escape codes, with event types); otherwise the xterm encoding. Keys the chosen encoding cannot
// express (a release without kitty) give "".
std::string encode_key(const TermKey& key, bool kitty = false);

}  // namespace qv::term
