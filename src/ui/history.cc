// Input histories: storage and recording. Browsing lives in the history prompt itself.
#include <algorithm>
#include <cstring>

#include "base/program_state.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"

namespace qv {

void history_append(InputHistory& history, const char* text) {
  const size_t length = std::strlen(text);
  // One- and two-byte answers ("y", a drive letter) are not worth recalling.
  if (length <= 2) return;
  const int capacity = std::min<int>(history.capacity, HISTORY_CAPACITY);
  const size_t entry_size = std::min<size_t>(history.entry_size, HISTORY_ENTRY_SIZE);
  if (capacity < 1 || entry_size < 1) return;
  if (history.count < 0) history.count = 0;
  if (history.count >= capacity) history.count = static_cast<int16_t>(capacity - 1);

  // A field may be wider than a slot: keep what fits without splitting a character.
  const size_t kept = sjis::fit(std::string_view(text, length), entry_size - 1);
  char* slot = history.slots[history.count];
  std::memset(slot, 0, entry_size);
  std::memcpy(slot, text, kept);
  ++history.count;

  if (history.count == capacity) {
    // Full: the oldest entry goes, so the slot at index count stays empty.
    for (int i = 1; i < capacity; ++i) std::memcpy(history.slots[i - 1], history.slots[i], entry_size);
    std::memset(history.slots[capacity - 1], 0, entry_size);
    history.count = static_cast<int16_t>(capacity - 1);
  }
}

InputHistory& command_history() {
  static InputHistory history;
  return history;
}

InputHistory& path_history() {
  static InputHistory history;
  return history;
}

namespace {
// What one test typed is not offered to the next.
const StateReset reset_histories{[] {
  command_history() = InputHistory{};
  path_history() = InputHistory{};
}};
}  // namespace

}  // namespace qv
