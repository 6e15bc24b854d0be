// The file table: the entries of the shown directory, read in one pass through the DOS directory
// search and held in one block allocated once for the whole run.
//
// Every command finds the entry under the cursor and the marked entries here. The capacity comes
// from the setting `maxfiles` (clamped to 2048 below 100 and to 30000 above it); matches beyond the
// capacity are not listed. Nothing of a directory survives a re-read, marks included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace qv {

constexpr uint16_t ATTR_READONLY = 0x01;
constexpr uint16_t ATTR_HIDDEN = 0x02;
constexpr uint16_t ATTR_SYSTEM = 0x04;
constexpr uint16_t ATTR_LABEL = 0x08;
constexpr uint16_t ATTR_DIRECTORY = 0x10;
constexpr uint16_t ATTR_ARCHIVE = 0x20;
// The attribute mask of the directory search: every kind of entry is returned.
constexpr uint16_t ATTR_ALL = 0x3F;

constexpr size_t ENTRY_NAME_SIZE = 14;  // 12 characters of an 8.3 name and the NUL
constexpr size_t FILE_MASK_SIZE = 15;   // 14 bytes and the NUL

constexpr uint16_t TABLE_MIN_CAPACITY = 2048;  // given for a `maxfiles` below 100
constexpr uint16_t TABLE_MAX_CAPACITY = 30000;

// One directory entry as the directory search returns it.
struct FileEntry {
  uint16_t mark = 0;                  // 1 marked, 0 not marked; only files are ever marked
  char name[ENTRY_NAME_SIZE] = {};    // DOS name, NUL-terminated
  uint16_t attr = 0;                  // DOS attribute byte, zero-extended
  uint16_t date = 0;                  // DOS date: year-1980 << 9 | month << 5 | day
  uint16_t time = 0;                  // DOS time: hour << 11 | minute << 5 | seconds / 2
  uint64_t size = 0;                  // bytes; 0 for directories and labels. 64-bit: host files
                                      // and disks are larger than a DOS 32-bit field.

  bool is_directory() const { return (attr & ATTR_DIRECTORY) != 0; }
  bool is_label() const { return (attr & ATTR_LABEL) != 0; }
  // Files are the entries that may be marked: neither directory nor volume label.
  bool is_file() const { return (attr & (ATTR_DIRECTORY | ATTR_LABEL)) == 0; }
  std::string_view name_view() const;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The entries of the shown directory.
struct FileTable {
  std::unique_ptr<FileEntry[], FreeDeleter> entries;  // `capacity` entries, zero-filled
  uint16_t capacity = 0;
  uint16_t count = 0;          // valid entries 0..count-1
  int16_t marked_count = 0;    // -2: to be recounted
  uint64_t marked_size = 0;    // sum of the sizes of the marked entries
  int16_t shown_marked = -1;   // marked_count for which marked_size was last drawn; -1 recount
  char file_mask[FILE_MASK_SIZE] = "*.*";  // the pattern read_directory searches with

  FileEntry& operator[](size_t i) { return entries[i]; }
  const FileEntry& operator[](size_t i) const { return entries[i]; }
};

// The capacity a `maxfiles` value gives.
uint16_t table_capacity_for(int maxfiles);

// Fix the capacity from `maxfiles` (and store the capacity back there), allocate the array.
// 0 on success, -1 when the memory cannot be had.
int16_t table_alloc();
void table_free();

// Fill the table from the current directory of the current drive, with the file mask and every
// attribute; sorts it when always-sort mode is on. Leaves the cursor alone (the caller sets it)
// and invalidates the shown page and the marked totals.
void read_directory();

// read_directory for the first screen of the run, which shows one page: in directory order
// (always-sort off) the stored attributes of a small directory's entries are left unread, for
// the drawing to read those of each page it draws (complete_entries) and complete_listing all
// the others once that screen is out. Nothing but the drawing may look at the table's
// attributes before complete_listing has run.
void read_directory_for_start();
// Reads the stored attributes left unread of entries from..to-1 (nothing when none is left).
void complete_entries(int from, int to);
// Reads every stored attribute left unread: the main loop runs it once the first frame is sent
// and before it handles any key or runs any menu. A later read_directory drops what is left.
void complete_listing();

// Clear every mark: marked_count 0, shown_marked -1.
void unmark_all();

// Recount marked_count and marked_size from the entries.
void recount_marks(FileTable& table);

// Marks or unmarks one entry of the shown table: marked_count follows, and the marked totals are
// recounted when next drawn.
void set_mark(FileEntry& e, bool marked);

// Name to show for an entry's name: the dot of a volume label removed.
void label_display_name(const FileEntry& e, char out[ENTRY_NAME_SIZE]);

}  // namespace qv
