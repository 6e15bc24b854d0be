// Sorting the file table by name, extension, size or date, ascending or descending, inside the
// entry classes (system, volume label, hidden, read-only, directory, other), which keep their
// order whatever the direction. The condition lives in the panel state for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "panel/file_table.h"
#include "panel/panel_state.h"

namespace qv {

// Class of an entry: the first of the bits system, label, hidden, read-only, directory it has
// (0..4), else 5.
int entry_class(const FileEntry& e);

// Negative when a goes first, positive when b does, 0 when they compare equal.
int compare_entries(const FileEntry& a, const FileEntry& b, const SortCondition& cond);
int compare_entries(const FileEntry& a, const FileEntry& b);  // with the current condition

// Sort the table with the current condition; "." and ".." at its head stay in place.
void sort_table();
void sort_table(FileTable& table, const SortCondition& cond);

// The sort dialog: key menu, order menu, confirmation. True when it ended with RET, with the
// chosen condition stored into `cond`; `cond` is left alone when it was cancelled.
bool sort_dialog(SortCondition& cond);

// The disk-sort command line for a condition ("dsort -! -n . >NUL" ...).
std::string disk_sort_command(const SortCondition& cond);

}  // namespace qv
