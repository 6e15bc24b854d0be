// The Find command: sets the file mask with which every later directory read searches.
#pragma once

#include <cstdint>

namespace qv {

// F7, F, CTRL+F (redraw flag 1).
int16_t cmd_find();

}  // namespace qv
