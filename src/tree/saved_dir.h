// The saved directory: INS keeps the current directory (its drive and path), DEL goes back to it
// on its drive. One directory is kept for the run.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr int SAVED_DIR_SIZE = 256;

int16_t cmd_save_dir();    // INS
int16_t cmd_return_dir();  // DEL

}  // namespace qv
