/*
 * Orders the file table in place with one comparison that decides by entry class first and by the
 * chosen key only inside a class. Names and extensions are compared character by character as
 * Shift_JIS text, sizes, dates and times as numbers. The overloads without a condition read the
 * one in the panel state at the moment of the call. The same condition also gives the option
 * letter of the disk sort command.
 */
#include "panel/sort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text/sjis.h"

namespace qv {

int entry_class(const FileEntry& e) {
  // The position in this list is the class number, so moving a bit changes the sort order. An
  // entry with system, hidden and read-only set stops at index 0.
  static constexpr uint16_t ORDER[] = {ATTR_SYSTEM, ATTR_LABEL, ATTR_HIDDEN, ATTR_READONLY,
                                       ATTR_DIRECTORY};
  for (int i = 0; i < 5; ++i) {
    if (e.attr & ORDER[i]) return i;
  }
  return 5;
}

namespace {

uint8_t fold(uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 0x20) : b; }

// Byte order with ASCII letters folded to upper case; the bytes of a double-byte character are
// compared as they are, so a trail byte that happens to be a letter is never folded.
int compare_nocase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = sjis::char_len(a, i);
    size_t lb = sjis::char_len(b, j);
    // The shorter character is padded with a zero byte. "a" against 0x83 0x61 is settled at the
    // first byte: 0x41 is below 0x83.
    for (size_t k = 0; k < std::max(la, lb); ++k) {
      uint8_t ca = k < la ? static_cast<uint8_t>(a[i + k]) : 0;
      uint8_t cb = k < lb ? static_cast<uint8_t>(b[j + k]) : 0;
      if (la == 1) ca = fold(ca);
      if (lb == 1) cb = fold(cb);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    i += la;
    j += lb;
  }
  // At least one side is used up here, so a name goes before a longer one that begins with it.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string_view extension_of(std::string_view name) {
  size_t dot = sjis::rfind_char(name, '.');
  // "name" and "name." both give an empty extension, which sorts before any other.
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

template <typename T>
int three_way(T a, T b) {
  // Compared, not subtracted: the difference of two 64-bit sizes need not fit an int.
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int compare_entries(const FileEntry& a, const FileEntry& b, const SortCondition& cond) {
  int ca = entry_class(a);
  int cb = entry_class(b);
  // The classes keep their order in both directions.
  if (ca != cb) return ca < cb ? -1 : 1;
  int r = 0;
  switch (cond.key) {
    case 0:
      r = compare_nocase(a.name_view(), b.name_view());
      break;
    case 1:
      r = compare_nocase(extension_of(a.name_view()), extension_of(b.name_view()));
      break;
    case 2:
      r = three_way(a.size, b.size);
      break;
    default:
      r = three_way(a.date, b.date);
      if (r == 0) r = three_way(a.time, b.time);
      break;
  }
  return cond.descending ? -r : r;
}

int compare_entries(const FileEntry& a, const FileEntry& b) {
  return compare_entries(a, b, panel_state().sort);
}

void sort_table(FileTable& table, const SortCondition& cond) {
  if (table.count == 0) return;
  // "." and ".." head every subdirectory in directory order and stay there.
  size_t first = table[0].name[0] == '.' ? std::min<size_t>(2, table.count) : 0;
  FileEntry* begin = table.entries.get() + first;
  FileEntry* end = table.entries.get() + table.count;
  // std::sort is not stable, so entries that compare equal may end in either order.
  std::sort(begin, end, [&cond](const FileEntry& a, const FileEntry& b) {
    return compare_entries(a, b, cond) < 0;
  });
}

void sort_table() { sort_table(file_table(), panel_state().sort); }

std::string disk_sort_command(const SortCondition& cond) {
  static constexpr char LETTERS[] = "nest";
  // The letters stand in the order of the sort keys 0 to 3; the clamp keeps the index off the
  // terminating zero.
  char letter = LETTERS[std::clamp<int>(cond.key, 0, 3)];
  if (cond.descending) letter = static_cast<char>(letter - 0x20);
  std::string line = "dsort -! -";
  line += letter;
  line += " . >NUL";
  return line;
}

}  // namespace qv
