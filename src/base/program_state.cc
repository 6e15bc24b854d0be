#include "base/program_state.h"

#include <vector>

namespace qv {

namespace {
// Built on first use: the registrations run during static initialisation, in any order.
std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}
std::vector<void (*)(const Settings&)>& copies() {
  static std::vector<void (*)(const Settings&)> list;
  return list;
}
}  // namespace

StateReset::StateReset(void (*reset)()) { resets().push_back(reset); }
SettingsCopy::SettingsCopy(void (*copy)(const Settings&)) { copies().push_back(copy); }

void reset_program_state() {
  // The settings lie below this library and cannot register themselves.
  reset_settings();
  for (void (*reset)() : resets()) reset();
  copy_settings_to_owners();
}

void copy_settings_to_owners() {
  const Settings& s = settings();
  for (void (*copy)(const Settings&) : copies()) copy(s);
}

}  // namespace qv
