#include "core/core_hooks.h"

#include "base/program_state.h"
#include "core/commands.h"

namespace qv {

namespace {
CoreHooks g_hooks;
}  // namespace

CoreHooks& core_hooks() { return g_hooks; }

namespace {
// One reset for both, so that the table never keeps an edition's commands the hooks no longer name.
const StateReset reset_core_hooks{[] {
  g_hooks = CoreHooks{};
  install_standard_commands();
}};
}  // namespace

}  // namespace qv
