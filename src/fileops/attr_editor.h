// The attribute and timestamp editor of the Attr command: the dialog that edits a copy of one
// entry, and the step that writes the edited values to the marked files or the cursor file.
#pragma once

#include <cstdint>

#include "panel/file_table.h"

namespace qv {

// Edit modes: 1 attributes only, 2 date and time only, 3 both (a single file).
// Returns 13 (RET: apply) or 27 (ESC). RET on an impossible date or time (month 13, 31 February,
// hour 25) beeps and stays in the dialog.
int16_t attr_dialog(FileEntry& entry, int16_t mode);

// Writes the edited values: mode 1 the attributes, mode 2 the date and time of every marked file;
// mode 3 the date and time, then the attributes of the cursor file. Then the marks are cleared
// and the directory read again.
void attr_apply(int16_t mode, const FileEntry& entry);

// The six digits YYMMDD and HHMMSS shown for a DOS date and time (the year as (year - 1900) mod
// 100, the seconds twice the stored value).
void attr_digits_from_words(uint16_t date, uint16_t time, char date_digits[7], char time_digits[7]);
// The DOS words of the digits (YY 80..99 = 1980..1999, 00..79 = 2000..2079); false for a moment
// that does not exist.
bool attr_words_from_digits(const char date_digits[7], const char time_digits[7], uint16_t& date,
                            uint16_t& time);

}  // namespace qv
