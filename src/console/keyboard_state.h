// State of the keyboard side of the console that is not in the machine: the installed host and
// whether a read ran dry.
#pragma once

namespace qv {

class ConsoleHost;

struct KeyboardState {
  ConsoleHost* host = nullptr;
  bool underrun = false;  // read_key found no key and had no host to wait on
};

KeyboardState& keyboard_state();

}  // namespace qv
