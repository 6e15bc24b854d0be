// The extension modules in the life of the program: the start-up fills the ModuleInterface and
// loads the modules named by the settings, the COPY key opens the module menu, the shut-down
// terminates them. install_module_hooks() puts these steps into core_hooks().
#pragma once

namespace qv {

// Fills the ModuleInterface with this program's CommandTable, settings and panel state.
void fill_program_module_interface();

void install_module_hooks();

}  // namespace qv
