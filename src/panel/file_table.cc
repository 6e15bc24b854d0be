/*
 * Allocates, frees and marks the entries of the one shared table that file_table() returns.
 * table_alloc must succeed before an entry is touched, and table_free sets the count to 0 so that
 * loops over the entries visit nothing. set_mark and unmark_all put -1 in shown_marked, so totals
 * already drawn no longer pass for current.
 */
#include "panel/file_table.h"

#include <cstdlib>

#include "panel/panel_state.h"
#include "settings/settings.h"

namespace qv {

uint16_t table_capacity_for(int maxfiles) {
  if (maxfiles < 100) return TABLE_MIN_CAPACITY;
  if (maxfiles > TABLE_MAX_CAPACITY) return TABLE_MAX_CAPACITY;
  return static_cast<uint16_t>(maxfiles);
}

int16_t table_alloc() {
  FileTable& t = file_table();
  const uint16_t capacity = table_capacity_for(settings().maxfiles);
  // One zero-filled block for the whole run; calloc reports failure instead of throwing.
  void* block = std::calloc(capacity, sizeof(FileEntry));
  if (!block) return -1;
  t.entries.reset(static_cast<FileEntry*>(block));
  t.capacity = capacity;
  t.count = 0;
  t.marked_count = 0;
  t.marked_size = 0;
  t.shown_marked = -1;
  return 0;
}

void table_free() {
  FileTable& t = file_table();
  t.entries.reset();
  t.capacity = 0;
  t.count = 0;
}

void unmark_all() {
  FileTable& t = file_table();
  for (uint16_t i = 0; i < t.count; ++i) t[i].mark = 0;
  t.marked_count = 0;
  t.shown_marked = -1;
}

void recount_marks(FileTable& t) {
  int16_t n = 0;
  uint64_t size = 0;
  for (uint16_t i = 0; i < t.count; ++i) {
    if (t[i].mark) {
      ++n;
      size += t[i].size;
    }
  }
  t.marked_count = n;
  t.marked_size = size;
}

void set_mark(FileEntry& e, bool marked) {
  // Marking a marked entry again must not count it twice.
  if ((e.mark != 0) == marked) return;
  FileTable& t = file_table();
  e.mark = marked ? 1 : 0;
  // A negative count stands for a pending recount and is left alone: two marks added to -2 would
  // give 0, which reads as a real count.
  if (t.marked_count >= 0) t.marked_count = static_cast<int16_t>(t.marked_count + (marked ? 1 : -1));
  t.shown_marked = -1;
}

}  // namespace qv
