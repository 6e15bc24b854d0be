// The PC-98 edition: 80 columns and 25 lines (the start-up switches the CRT to 25-line mode); the
// STOP and COPY keys through their interrupt vectors.
#include "app/edition.h"
#include "base/services.h"
#include "console/keyboard.h"
#include "core/power_hooks.h"
#include "platform/pc98/machine.h"

namespace qv::app {

namespace {

pc98::Machine::Handler g_saved_stop = nullptr;
pc98::Machine::Handler g_saved_copy = nullptr;

}  // namespace

void prepare_machine(int, int) { pc98::machine().reset(pc98::MachineConfig{}); }

// The PC-98 screen does not depend on the terminal; one that is too small is refused.
void follow_terminal(int, int) {}

bool follow_window(int, int) { return false; }

const char* program_name() { return "qv98"; }
const char* program_summary() {
  return "The QV file manager with the NEC PC-98 screen (80 columns, 25 rows) and keys.";
}

void install_edition_hooks(Services& hooks) {
  hooks.install_key_handlers = [] {
    pc98::Machine& m = pc98::machine();
    g_saved_stop = m.vector(pc98::VECTOR_STOP);
    g_saved_copy = m.vector(pc98::VECTOR_COPY);
    m.set_vector(pc98::VECTOR_STOP, stop_key_handler);
    m.set_vector(pc98::VECTOR_COPY, copy_key_handler);
  };
  hooks.restore_key_handlers = [] {
    pc98::Machine& m = pc98::machine();
    m.set_vector(pc98::VECTOR_COPY, g_saved_copy);
    m.set_vector(pc98::VECTOR_STOP, g_saved_stop);
  };
  install_power_hooks();
}

}  // namespace qv::app
