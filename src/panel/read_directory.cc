// Reading the current directory into the file table.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "console/keyboard.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/sort.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"
#include "ui/popup.h"

namespace qv {

namespace {

// The whole pages of the table past the listed entries are handed back to the system: a large
// directory listed once does not keep its part of the table resident for the rest of the run.
// They read as zeros again, as the block did when it was allocated. So are the free pages of
// the heap (the buffers of the reading).
void hand_back_unused(FileTable& t) {
  malloc_trim(0);
  if (!t.entries || t.count >= t.capacity) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(&t[t.count]) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(t.entries.get() + t.capacity) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// The directory the table was last read from.
std::string g_listed_dir;
const StateReset reset_listed_dir{[] { g_listed_dir.clear(); }};

// The stored attributes the listing left unread, and for each listed entry the search's number
// of it, or kWhole once its attribute is whole. Empty when nothing is left.
constexpr uint32_t kWhole = UINT32_MAX;
dos::LateAttrs g_late;
std::vector<uint32_t> g_late_entry;

void drop_late() {
  g_late.clear();
  std::vector<uint32_t>().swap(g_late_entry);
}
const StateReset reset_late{drop_late};

void read_listing(bool attrs_later) {
  FileTable& t = file_table();
  // The same directory read again (after the editor, a program, a command that changed it):
  // the bar stays on the entry it was on while that entry is still there. A caller that moves
  // the bar itself (a directory changed) does so afterwards.
  std::string here;
  if (dos::dos_get_full_current_dir(0, here) != dos::DOS_OK) here.clear();
  std::string keep;
  if (!here.empty() && here == g_listed_dir) {
    if (const FileEntry* e = current_entry()) keep.assign(e->name_view());
  }
  g_listed_dir = here;
  show_message("ファイル検索中...");
  t.marked_count = 0;
  t.marked_size = 0;
  t.shown_marked = -1;
  panel_view().shown_page = -1;
  t.count = 0;
  drop_late();

  // The names come as the host names alone give them, not as a command kept them while it
  // worked: the same names another process shows.
  dos::dos_names_settle();
  // One pass: every match is copied into the next entry until the table is full. Matches beyond
  // the capacity are not listed, and the message line says so; a failing search call ends the
  // reading with what was found.
  // The sort classes hang on every entry's attribute: a sorted listing reads them all now.
  dos::FindData fd;
  fd.stored_attr_later = attrs_later && panel_state().switches.sort != 1;
  dos::DosStatus st = dos::dos_find_first(t.file_mask, ATTR_ALL, fd);
  if (st == dos::DOS_OK && fd.stored_attr_later) g_late = dos::LateAttrs(fd);
  bool any_late = false;
  while (st == dos::DOS_OK && t.count < t.capacity) {
    FileEntry& e = t[t.count];
    e = FileEntry{};
    std::memcpy(e.name, fd.name, std::min(sizeof fd.name, sizeof e.name - 1));
    e.attr = fd.attr;
    e.date = fd.date;
    e.time = fd.time;
    e.size = (fd.attr & (ATTR_DIRECTORY | ATTR_LABEL)) ? 0 : fd.size;
    if (g_late) {
      g_late_entry.push_back(fd.attr_later ? fd.entry : kWhole);
      any_late = any_late || fd.attr_later;
    }
    ++t.count;
    st = dos::dos_find_next(fd);
  }
  const bool more = st == dos::DOS_OK && t.count == t.capacity;
  dos::dos_find_close(fd);
  if (!any_late) drop_late();
  hand_back_unused(t);

  if (panel_state().switches.sort == 1 && t.count > 0) sort_table();
  if (!keep.empty() && (current_entry() == nullptr || current_entry()->name_view() != keep)) {
    for (int i = 0; i < t.count; ++i) {
      if (t[static_cast<size_t>(i)].name_view() == keep) {
        locate_index(i);
        break;
      }
    }
  }
  show_message();
  PanelState& state = panel_state();
  state.hint_entry.clear();  // the host name hint is drawn again for the new listing
  state.hint_shown = false;
  state.hint_held = more;
  if (more) {
    char text[96];
    std::snprintf(text, sizeof text, "ファイルが多すぎます: 先頭の %u 件だけを表示しています (maxfiles)",
                  unsigned{t.capacity});
    show_message(text);
    beep();
  }
}

}  // namespace

void read_directory() { read_listing(false); }

void read_directory_for_start() { read_listing(true); }

void complete_entries(int from, int to) {
  if (!g_late) return;
  FileTable& t = file_table();
  const int end = std::min<int>({to, t.count, static_cast<int>(g_late_entry.size())});
  for (int i = std::max(from, 0); i < end; ++i) {
    uint32_t& entry = g_late_entry[static_cast<size_t>(i)];
    if (entry == kWhole) continue;
    FileEntry& e = t[static_cast<size_t>(i)];
    e.attr = g_late.read(entry, static_cast<uint8_t>(e.attr));
    entry = kWhole;
  }
}

void complete_listing() {
  if (!g_late) return;
  complete_entries(0, file_table().count);
  drop_late();
}

}  // namespace qv
