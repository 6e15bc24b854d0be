/*
 * Hands the command table to the extension modules in place, without a copy, and sets the core
 * slots that load, unload and show them.
 */
#include "core/module_hooks.h"

#include <cstddef>

#include "core/command_table.h"
#include "core/core_hooks.h"
#include "modules/modules.h"
#include "settings/settings.h"

namespace qv {

// Modules see the CommandTable through the public header's record.
static_assert(sizeof(qvx_command_entry) == sizeof(CommandEntry));
// Equal sizes alone would not catch two swapped fields, which the cast below would then mix up.
static_assert(offsetof(qvx_command_entry, key) == offsetof(CommandEntry, key));
static_assert(offsetof(qvx_command_entry, handler) == offsetof(CommandEntry, handler));
static_assert(offsetof(qvx_command_entry, redraw) == offsetof(CommandEntry, redraw));

void fill_program_module_interface() {
  fill_module_interface(reinterpret_cast<qvx_command_entry*>(command_table().entries),
                        static_cast<int16_t>(COMMAND_TABLE_SIZE));
}

// Loading fills the interface itself because power_load, which also does so, runs only on the
// PC-98.
void install_module_hooks() {
  CoreHooks& s = core_hooks();
  s.modules_load = [] {
    fill_program_module_interface();
    load_modules(program_host_path());
  };
  s.modules_unload = [] { unload_modules(); };
  s.module_menu = [] { module_menu(); };
}

}  // namespace qv
