// The DOS state and the panel entry as the dialogs and the line editor read them.
#include "ui/dos_access.h"

#include <algorithm>

#include "base/services.h"
#include "platform/dos/drives.h"

namespace qv::ui_dos {

int current_drive() { return dos::dos_get_drive() + 1; }

int drive_count() {
  // Selecting the current drive again reports the number of logical drives.
  return std::min(dos::dos_select_disk(dos::dos_get_drive()), 26);
}

std::string current_directory() {
  std::string dir;
  if (dos::dos_get_full_current_dir(0, dir) != dos::DOS_OK) return {};
  return dir;
}

std::string current_entry_name() { return call_service(services().current_entry_name, {}); }

}  // namespace qv::ui_dos
