// Whole host files outside the DOS drive map: the settings file the program reads, the source and
// the output of the settings compiler, the file the last directory is written to; and the few
// facts of the host the start-up asks for (the program's own path, a path with its links
// resolved). Like HostFs, the only place these POSIX calls are made.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dos {

// What read_host_file does with a file larger than the limit.
enum class OverLimit { Cut, Refuse };

// The contents of a regular file. What was opened is examined, not the name: the open never
// blocks (a FIFO put in place of the file does not hang it), and a device or a directory counts
// as no file. A file of more than `limit` bytes is cut there (Cut) or refused (Refuse: also when
// it grows past the limit while it is read). nullopt when there is no such readable file.
std::optional<std::string> read_host_file(const std::string& host_path, size_t limit,
                                          OverLimit over);

// True when the path names an entry of any kind, or a regular file (links followed).
bool host_path_exists(const std::string& host_path);
bool host_is_regular_file(const std::string& host_path);
bool host_is_directory(const std::string& host_path);

// The names in a directory ("" is the working directory), without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> host_dir_names(const std::string& host_dir);

// Writes a small file that the user names from outside (the file the last directory goes to),
// which may lie in a directory that other users write to as well. An existing entry of that
// name must be the user's own regular file: a symbolic link, anything but a regular file, or
// another user's file is refused with the reason in `why`, and nothing is written anywhere. The
// data goes to a new private file beside it, which is renamed over the name (a link put there
// meanwhile is replaced, never followed); where the directory takes no new file, the user's own
// file is written in place, opened without following a link. False when any step fails.
bool write_private_host_file(const std::string& host_path, std::string_view data, std::string& why);

// The running program's own host path; empty when the host does not tell.
std::string host_program_path();

// The path with every symbolic link and "." or ".." resolved; empty when it does not exist.
std::string host_real_path(const std::string& host_path);

// A file replaced as one step: the data goes to a new temporary file in the target's directory,
// which commit() flushes to the disk and renames over the target. Until then the old file stays
// as it was; a file given up (no commit, or a failed one) leaves nothing behind. The new file
// takes the mode of the file it replaces when that is the user's own regular file, else the mode
// a new file gets; set-user-ID, set-group-ID and sticky bits are never carried over.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file; false when it cannot be made.
  bool create(const std::string& target);
  // Appends data; false on a failed write (the file is then given up at the end).
  bool write(std::string_view data);
  // Flushes, closes and renames over the target. False when the data may not have reached the
  // disk (flush or close failed) or the rename failed; the target is then unchanged.
  enum class Commit { Ok, NotFlushed, NotRenamed };
  Commit commit();

 private:
  int fd_ = -1;
  std::string target_, temp_;
};

// The file that replacing host_path replaces. A symbolic link is followed only when the link is
// the user's own and leads to the user's own regular file: a settings file kept elsewhere and
// linked in is replaced where it lives, and the link stays. Any other link (dangling, towards a
// directory or device, or towards another user's file) is itself what a new file replaces.
struct ReplaceTarget {
  std::string path;             // the entry to replace
  bool existing_file = false;   // a regular file is there (it keeps its identity in place)
  bool writable = true;         // the user may write to that file (false: write-protected)
};
ReplaceTarget host_replace_target(const std::string& host_path);

// A regular file overwritten where it is, for a directory that refuses a new file beside it.
// What the new data covers of the old contents is read into memory first; a file given up (no
// commit, or a failed write or commit) gets those bytes and its old size back. Its mode and owner
// stay. A link is refused: the path given is the one host_replace_target resolved.
class InPlaceFile {
 public:
  InPlaceFile() = default;
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  // Opens the file and keeps the first `keep` bytes of its old contents; false when it cannot.
  bool open(const std::string& host_path, size_t keep);
  // Writes data at the current end of what was written; false on a failed write.
  bool write(std::string_view data);
  // Cuts the file to what was written and flushes it to the disk; false (old contents back) when
  // that fails.
  bool commit();

 private:
  void restore();
  int fd_ = -1;
  std::string old_;
  long long old_size_ = 0;
  long long written_ = 0;
};

}  // namespace qv::dos
