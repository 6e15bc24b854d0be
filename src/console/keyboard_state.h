// State of the keyboard side of the console that is not in the machine: the installed host,
// whether a read ran dry, and what the terminal tells about auto-repeat.
#pragma once

namespace qv {

class ConsoleHost;

struct KeyboardState {
  ConsoleHost* host = nullptr;
  bool underrun = false;  // read_key found no key and had no host to wait on
  bool feeding_repeat = false;  // feed_key is typing a key the terminal marked as an auto-repeat
  bool repeats_marked = false;  // the terminal marks auto-repeats (kitty protocol)
  bool modifiers_live = false;  // the terminal reports modifier keys held alone (not per event)
};

KeyboardState& keyboard_state();

}  // namespace qv
