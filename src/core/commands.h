// The commands the program puts into its CommandTable: every command that exists so far, and
// command_nothing in the places whose commands come later.
//
// A new command joins by setting its field in standard_handlers() (commands.cc); its keys and
// redraw flags are fixed by the table's layout. Menus and start-up steps that are not commands
// (the GRPH shortcut menu, the COPY module menu, the power extension, the extension modules, the
// network set-up) are slots of services() (base/services.h), filled by the program entry.
#pragma once

#include "core/command_table.h"

namespace qv {

CommandHandlers standard_handlers();

// Fills the process-wide table with standard_handlers().
void install_standard_commands();

}  // namespace qv
