// The commands the program puts into its CommandTable: one handler per field of CommandHandlers,
// set in standard_handlers() (commands.cc), and the edition's own (the PC-98 power keys) from
// core_hooks().edition_commands. Keys and redraw flags are fixed by the table's layout.
//
// Menus and start-up steps that are not commands (the GRPH shortcut menu, the COPY module menu,
// the power extension, the extension modules, the network set-up) are slots of core_hooks()
// (core/core_hooks.h), filled by the program entry.
#pragma once

#include "core/command_table.h"

namespace qv {

CommandHandlers standard_handlers();

// Fills the process-wide table with standard_handlers().
void install_standard_commands();

}  // namespace qv
