// The PC-98 edition's power features in the life of the program: the power module is loaded
// before the extension modules and unloaded after them, the CTRL+F keys call it, the STOP key
// opens the power menu, GRPH with SHIFT the battery display, and CTRL shows the power labels
// while the module reports power management. Only qv98 links this (qv_core_power).
#pragma once

namespace qv {

void install_power_hooks();

}  // namespace qv
