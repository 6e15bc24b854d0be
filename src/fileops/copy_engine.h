// The copy engine: one file copied through a bounded buffer with a free-space check and a
// percentage display, the same-name rules for a copy into a directory, the copy of every file of
// the current directory, the move, the forced delete and the creation of a directory path.
//
// On a Linux host a copy is made safe: it is written as a new file, unnamed (or under a private
// temporary name) until complete, then linked into place or renamed over the file it replaces, so
// that no failure, crash or signal leaves a part of it behind and the old file stays as it was.
// Only where the new file fits in no other way than in place of the old one is the old one
// removed first, and only after the user said yes to losing it should the copy fail. A name
// that differs from the copy's only in letter case is the same name, and a replace keeps the
// name that is there. A file is never copied onto itself whatever path reaches it (device and
// inode decide), symbolic links are copied as links, FIFOs, sockets and devices are never read,
// the copy keeps the exact modification time and the permission bits (without set-user-ID and
// set-group-ID), and it arrives under the source's host name, never under the 8.3 alias the
// panel shows for a long name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Results of copy_file.
constexpr int16_t COPY_OK = 0;
constexpr int16_t COPY_ACCESS_ERROR = -1;
constexpr int16_t COPY_NO_MEMORY = -2;
constexpr int16_t COPY_DISK_FULL = -3;
constexpr int16_t COPY_NOT_READY = -4;
// A FIFO, socket or device file: never opened for reading, skipped with a notice.
constexpr int16_t COPY_SPECIAL_FILE = -5;
// The new file fits only in place of the old one and the user chose to keep the old one: nothing
// was changed (the file counts as left alone).
constexpr int16_t COPY_KEPT = -6;

// The second line of every notice of a stopped copy, and of a stopped move.
constexpr const char* ABORT_COPY_LINE = "コピーを中止しました";
constexpr const char* ABORT_MOVE_LINE = "移動を中止しました";

// Answers of the same-name box, remembered within one command.
constexpr int16_t SAME_UPDATE = 0;
constexpr int16_t SAME_RENAME = 1;
constexpr int16_t SAME_OVERWRITE = 2;
constexpr int16_t SAME_SKIP = 3;
constexpr int16_t SAME_CANCEL = -1;
constexpr int16_t SAME_NONE = -999;

// Sizes of the copy buffer tried, largest first.
constexpr size_t COPY_BUFFER_MAX = 63488;
constexpr size_t COPY_BUFFER_MIN = 1024;

struct FileOpsState {
  int16_t same_name_answer = SAME_NONE;
  int16_t transfer_progress_on = 1;   // 1: copy_file shows the percentage
  int16_t copy_abort_flag = 0;        // set by copy_dir_files when it sees ESC
};
FileOpsState& fileops_state();
void reset_fileops_state();

// One command's transfer: the destination directory it copies into is opened once and its names
// read once while the outermost scope lives. Every command that copies or moves holds one.
class TransferScope {
 public:
  TransferScope();
  ~TransferScope();
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
};

// While it lives, the changes that the new files of a marked Copy make to the FAT and the
// directories of a disk image drive are held in memory (dos_hold_image_changes) and written
// together: before every box of the command (before_box), on ESC and at its end. A drive that
// is no image holds nothing.
class HeldImageChanges {
 public:
  explicit HeldImageChanges(int drive);
  ~HeldImageChanges() { finish(); }
  HeldImageChanges(const HeldImageChanges&) = delete;
  HeldImageChanges& operator=(const HeldImageChanges&) = delete;
  // Writes what is held and ends the hold; false when the writes failed.
  bool finish();
};

// Before every box of a command's step: what a HeldImageChanges holds is written (the hold goes
// on), then the held drawing is made (draw_held_progress).
void before_box();

// Copies src (usually a name in the current directory) to the full path dst, replacing dst.
int16_t copy_file(std::string_view src, std::string_view dst);

// Copies the file `name` of the current directory into `dir` (ending in '\', or a bare drive)
// under the same-name rules. 0 copied, 1 left alone, -1 the command must stop (reported).
int16_t copy_into_dir(std::string_view name, std::string_view dir);

// Every file of the current directory into dir. 0 done (or ESC: copy_abort_flag = 1), -1 stop.
int16_t copy_dir_files(std::string_view dir);

// copy_into_dir, then the source deleted. On one host file system the file is renamed instead.
// 0 moved (or left alone by the same-name rules), -1 the command must stop.
int16_t move_file(std::string_view name, std::string_view dir);

// Deletes a file, clearing read-only, hidden and system first when needed. 0 or -1.
int16_t remove_file(std::string_view path);

// Creates every missing level of a directory path. 0 when the directory exists afterwards.
int16_t make_path(std::string_view path);

// The first line of the notice for a copy result (empty for COPY_OK).
const char* copy_error_text(int16_t code);

// printf into a std::string (the program's message formats).
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shows text on the message-line row at `col` in the dltitle1 colour (the progress and the name
// of the file being handled).
void show_at_message_row(int col, std::string_view text);

// Reads the keys waiting; true when one of them is ESC (the others are dropped).
bool esc_waiting();

}  // namespace qv
