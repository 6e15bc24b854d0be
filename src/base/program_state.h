// One reset of all program state. Every library above this one that keeps process-wide state (the
// session, the services record, the dialogs' state, the panel, the main loop, the command table)
// registers its reset next to that state with a StateReset object; reset_program_state() runs
// them all, after putting the built-in settings back. A test
// fixture calls it in SetUp (and TearDown) to start from what a fresh process holds. The emulated
// machine is not part of it: console/testing.h starts a fresh one.
//
// A reset is registered by the translation unit that defines the state, so a binary runs exactly
// the resets of the state it links.
#pragma once

namespace qv {

class StateReset {
 public:
  explicit StateReset(void (*reset)());
  StateReset(const StateReset&) = delete;
  StateReset& operator=(const StateReset&) = delete;
};

// Runs every registered reset (in no particular order: each resets its own state only).
void reset_program_state();

}  // namespace qv
