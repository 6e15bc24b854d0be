#include "base/program_state.h"

#include <vector>

#include "settings/settings.h"

namespace qv {

namespace {
// Built on first use: the registrations run during static initialisation, in any order.
std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}
}  // namespace

StateReset::StateReset(void (*reset)()) { resets().push_back(reset); }

void reset_program_state() {
  // The settings lie below this library and cannot register themselves.
  reset_settings();
  for (void (*reset)() : resets()) reset();
}

}  // namespace qv
