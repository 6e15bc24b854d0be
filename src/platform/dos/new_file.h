// A new file written into a host directory so that nothing of it is ever left behind unfinished
// and nobody else can read it before it is complete. Every copy into a host directory (one file,
// the marked files, each file of a directory tree) writes its file through NewFileInDir.
//
// create(dir_fd) starts the file in the directory open as `dir_fd` (a host descriptor; the
// caller keeps it open until the file is committed or given up):
//  - where the file system has O_TMPFILE (ext4, xfs, btrfs, tmpfs ...) the file has no name at
//    all until commit(): nobody can open it, and whatever ends the program (a crash, SIGKILL, a
//    power cut) leaves nothing, as the kernel frees an unnamed file with its last descriptor;
//  - elsewhere (vfat, some FUSE file systems) it is a named file "~QVxxxxx.TMP" with an
//    unpredictable name (getrandom), made with O_EXCL and O_NOFOLLOW, mode 0600; a name already
//    taken is skipped. While such a file exists its name is in a table that
//    remove_unfinished_files() empties; the handler of every signal that ends the program calls
//    it (SIGTERM, SIGHUP, SIGINT ...), so only SIGKILL or a power cut can leave it.
// Either way the file is the user's alone (0600) until it is complete.
//
// The caller writes through fd() (host_fs() calls, or the DOS handle adopted from it), then sets
// the final permission bits and times on the descriptor (fchmod after the last write), then
// commit(name, replace) gives the file its final name in the same directory:
//  - without `replace` the name must be free (-EEXIST when it is taken: nothing is replaced);
//  - with `replace` an entry of that name is replaced in one step (rename): the old file is
//    never missing in between, and a failed commit leaves it as it was.
// A NewFileInDir destroyed or given up before a successful commit removes what it wrote.
//
// Calls go through host_fs() (open_at, link_open_file, rename_at, unlink_at), so a test can fail
// any step; every method returns 0 (or the descriptor) on success and -errno on failure.
#pragma once

#include <string>
#include <string_view>

namespace qv::dos {

class NewFileInDir {
 public:
  NewFileInDir() = default;
  ~NewFileInDir();
  NewFileInDir(const NewFileInDir&) = delete;
  NewFileInDir& operator=(const NewFileInDir&) = delete;

  // Starts the file; -errno when the directory takes no new file (EACCES, EROFS, ENOSPC ...).
  int create(int dir_fd);
  // The descriptor to write to (open for reading and writing); -1 before create.
  int fd() const { return fd_; }
  // True when the file has no name until commit (O_TMPFILE).
  bool unnamed() const { return unnamed_; }
  // The name of a named temporary file ("" for an unnamed one).
  const std::string& temp_name() const { return temp_; }

  // Gives the finished file the name `name` in its directory and closes it. A close that fails
  // (a write error reported only then) fails the commit and removes the file.
  int commit(std::string_view name, bool replace);
  // Removes what was written (also done by the destructor).
  void give_up();

 private:
  int link_under_temp_name();
  int dir_fd_ = -1;
  int fd_ = -1;
  bool unnamed_ = false;
  std::string temp_;
};

// Removes every named temporary file of an unfinished NewFileInDir. Async-signal-safe: called
// by the handler of every signal that ends the program, before it ends.
void remove_unfinished_files();

// A fresh unpredictable 8.3 name "~QVxxxxx.TMP" (five letters and digits from getrandom).
std::string random_temp_name();

}  // namespace qv::dos
