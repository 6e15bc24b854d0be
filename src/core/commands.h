// The commands the program puts into its CommandTable: every command that exists so far, and
// command_nothing in the places whose commands come later.
#pragma once

#include "core/command_table.h"

namespace qv {

CommandHandlers standard_handlers();

// Fills the process-wide table with standard_handlers().
void install_standard_commands();

}  // namespace qv
