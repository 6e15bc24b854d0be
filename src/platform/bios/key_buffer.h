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
  }
  // A key beyond the limit is dropped, as a full BIOS buffer drops it.
  void press(const KeyEntry& key) {
    if (keys_.size() < KEY_BUFFER_LIMIT) keys_.push_back(key);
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
};

}  // namespace qv::keybuf
