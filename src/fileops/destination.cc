/*
 * Prompts for a destination path, and works out its drive and whether it shows from the path text
 * or the entry it names.
 */
#include "fileops/destination.h"

#include "console/keyboard.h"
#include "drive/drive.h"
#include "platform/dos/host_entries.h"
#include "ui/dest_path.h"

namespace qv {

std::string ask_destination(const std::string& title, const char* prompt, bool again_on_empty) {
  for (;;) {
    char buf[68] = {};
    if (ask_dest_path(title, prompt, 64, buf) != KEY_RET) return {};
    if (buf[0] != '\0') return buf;
    if (!again_on_empty) return {};
  }
}

// Clearing bit 0x20 upper-cases the letter: "b:" gives 'B' - 'A' = 1.
int dest_drive(const std::string& dest) { return (dest[0] & ~0x20) - 'A'; }

bool destination_in_shown(const std::string& dest, const std::string& shown) {
  if (is_in_current_directory(dest.c_str()) == 0) return true;
  dos::EntryInfo d, here;
  // If either path cannot be examined, the answer is false.
  return dos::dos_entry_info(dest, d, true) == dos::DOS_OK &&
         dos::dos_entry_info(shown, here, true) == dos::DOS_OK && d.same_entry(here);
}

}  // namespace qv
