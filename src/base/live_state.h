// The settings values that the main loop and the start-up (core) work with while the program
// runs. They are copied from the settings once the file has been read and from then on live only
// here: the extension modules, which lie below core, hand them out by pointer and may write them.
#pragma once

#include <cstdint>

namespace qv {

struct LiveState {
  int16_t sleep = 0;      // `sleep`: seconds without a key before the sleep mode, 0 never
  int16_t sleepmode = 0;  // `sleepmode`: 0, 1 or 2
  int16_t exit = 1;       // `exit`: 1 returns to the start directory at the end with "Y"
};

LiveState& live_state();

}  // namespace qv
