// The keyboard buffer both emulated machines keep behind their keyboard BIOS: keys in the order
// they were typed, at most KEY_BUFFER_LIMIT of them, with the shift keys held now and the lock
// keys. A terminal that reports modifiers only together with a key gives each entry its own
// modifier bits; they count as held while that key waits at the head of the buffer and once more
// right after it has been read. The bit values are the machine's own (PC-98 shift byte, DOS/V
// keyboard flags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qv::keybuf {

struct KeyEntry {
  uint8_t ch = 0;     // character code (AL)
  uint8_t scan = 0;   // scan code (AH)
  uint8_t mods = 0;   // modifier bits reported while this key is read (terminal per-key modifiers)
  bool repeat = false;  // the terminal marked it as the auto-repeat of a held key (kitty protocol)
  uint32_t phase = 0;   // set by press(): which stretch of the program's time it arrived in
  uint16_t ax() const { return static_cast<uint16_t>(scan << 8 | ch); }  // as the BIOS returns it
};

// Far more than the real machines' 16 keys, so that pasted text survives; keys beyond it are
// dropped as the BIOS drops them.
inline constexpr size_t KEY_BUFFER_LIMIT = 4096;

class KeyBuffer {
 public:
  void reset() {
    keys_.clear();
    held_ = locks_ = transient_ = 0;
    phase_ = command_phase_ = 0;
    command_running_ = false;
  }
  // A key beyond the limit is dropped, as a full BIOS buffer drops it.
  void press(const KeyEntry& key) {
    if (keys_.size() >= KEY_BUFFER_LIMIT) return;
    keys_.push_back(key);
    keys_.back().phase = phase_;
  }
  void set_held(uint8_t bits) { held_ = bits; }
  void set_locks(uint8_t bits) { locks_ = bits; }

  bool empty() const { return keys_.empty(); }
  size_t pending() const { return keys_.size(); }
  // The key at the head, left in the buffer; empty() must be false.
  const KeyEntry& head() const { return keys_.front(); }
  // Takes the key at the head; empty() must be false.
  KeyEntry take() {
    KeyEntry k = keys_.front();
    keys_.pop_front();
    transient_ = k.mods;
    return k;
  }
  void flush() { keys_.clear(); }

  // Held keys. A key held down repeats, and repeats that queue while its command runs would go on
  // running it after the key is let go. key_handled(ax) says a key was read: what arrives from now
  // on arrived while its command ran. end_command() runs when the program looks for its next key:
  // the copies of that key at the head of the buffer that arrived meanwhile are dropped (where the
  // terminal marks auto-repeats, only the marked ones, whenever they came), and keys arriving
  // from then on are new. Distinct keys and keys that came before the read are never dropped.
  void key_handled(uint16_t ax) {
    last_ax_ = ax;
    command_phase_ = ++phase_;
    command_running_ = true;
  }
  bool command_running() const { return command_running_; }
  size_t end_command(bool repeats_marked) {
    if (!command_running_) return 0;
    command_running_ = false;
    size_t dropped = 0;
    while (!keys_.empty() && keys_.front().ax() == last_ax_ &&
           (repeats_marked ? keys_.front().repeat : keys_.front().phase == command_phase_)) {
      keys_.pop_front();
      ++dropped;
    }
    ++phase_;
    return dropped;
  }

  // Held keys, locks, and the per-key modifiers of the head of the buffer or, once, of the key
  // just read.
  uint8_t flags() {
    uint8_t extra = keys_.empty() ? transient_ : keys_.front().mods;
    transient_ = 0;
    return static_cast<uint8_t>(held_ | locks_ | extra);
  }

 private:
  std::deque<KeyEntry> keys_;
  uint8_t held_ = 0, locks_ = 0, transient_ = 0;
  uint32_t phase_ = 0, command_phase_ = 0;
  uint16_t last_ax_ = 0;
  bool command_running_ = false;
};

}  // namespace qv::keybuf
