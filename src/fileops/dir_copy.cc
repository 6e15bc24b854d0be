// The directory copy of Copy: the cursor directory and its whole tree.
#include "console/keyboard.h"
#include "fileops/file_commands.h"

namespace qv {

int16_t copy_directory() {
  beep();
  return 0;
}

}  // namespace qv
