// What the dialogs and the line editor read of the DOS state and the panel: the current drive and
// directory, the number of logical drives, the name under the panel cursor.
#pragma once

#include <string>

namespace qv::ui_dos {

// Current drive, 1 = A:; 0 when it cannot be had.
int current_drive();
// Number of logical drives as the select-disk service reports it, at most 26.
int drive_count();
// Current directory of the current drive as a full DOS path ("A:\TOOLS", "A:\"); empty when it
// cannot be had.
std::string current_directory();
// Name of the entry under the panel cursor; empty when the directory shows no entries.
std::string current_entry_name();

}  // namespace qv::ui_dos
