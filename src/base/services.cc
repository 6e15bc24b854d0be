/*
 * Holds the one Services record; a registered reset empties its slots again.
 */
#include "base/services.h"

#include "base/program_state.h"

namespace qv {

namespace {
Services g_services;
const StateReset reset_services{[] { g_services = Services{}; }};
}  // namespace

Services& services() { return g_services; }

}  // namespace qv
