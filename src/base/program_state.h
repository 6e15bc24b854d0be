// One reset of all program state. Every library above this one that keeps process-wide state (the
// session, the services record, the dialogs' state, the panel, the main loop, the command table)
// registers its reset next to that state with a StateReset object; reset_program_state() runs
// them all, after putting the built-in settings back. A test
// fixture calls it in SetUp (and TearDown) to start from what a fresh process holds. The emulated
// machine is not part of it: console/testing.h starts a fresh one.
//
// The settings record is only read while the program runs. A value that can change during the run
// (a command toggles it, an extension module writes it through its interface) has an owner that
// keeps its own copy: the owner registers the copying with a SettingsCopy object, and
// copy_settings_to_owners() runs every copy, at start-up once the settings file has been read and
// in reset_program_state() after the resets.
//
// A reset is registered by the translation unit that defines the state, so a binary runs exactly
// the resets of the state it links.
#pragma once

#include "settings/settings.h"

namespace qv {

class StateReset {
 public:
  explicit StateReset(void (*reset)());
  StateReset(const StateReset&) = delete;
  StateReset& operator=(const StateReset&) = delete;
};

class SettingsCopy {
 public:
  explicit SettingsCopy(void (*copy)(const Settings&));
  SettingsCopy(const SettingsCopy&) = delete;
  SettingsCopy& operator=(const SettingsCopy&) = delete;
};

// Runs every registered reset (in no particular order: each resets its own state only), then
// every settings copy.
void reset_program_state();

// Every owner takes its values from settings() (in no particular order).
void copy_settings_to_owners();

}  // namespace qv
