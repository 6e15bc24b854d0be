// Walking a directory tree of a host drive by directory descriptors, the way a tree is deleted or
// copied safely while other programs change it.
//
// Each directory is opened relative to the one that holds it, never through a symbolic link
// (O_NOFOLLOW | O_DIRECTORY), and every action on an entry (look, open, unlink, make) is made
// relative to the open directory. A link swapped in for a directory at any moment is therefore
// seen as the link it is and never followed; no path is resolved twice. Depth is not bounded by
// path length: the walk keeps a window of open directories and finds the ones it let go of
// again through "..", checking that each is still the directory it left (device and inode).
//
// Disk-image drives are not walked here (DOSERR_NOT_SUPPORTED from tree_root): their file system
// lives inside this program and is walked by its paths.
//
// Every call returns a DOS status and records failures as the last error; a host error that DOS
// raises as a critical error goes through the installed handler once per failure (retry makes
// the call again).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/host_fs.h"

namespace qv::dos {

// A descriptor of the host file system, closed when it goes.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  ~HostFd() { reset(); }
  HostFd(HostFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  HostFd& operator=(HostFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where a tree starts: the open directory that holds its root, and the root's host name there.
struct TreeRoot {
  HostFd parent;
  std::string name;         // the root's host name in `parent`
  std::string host_parent;  // host path of `parent` (for the names the DOS services keep)
  int drive = 0;            // 0 = A, for the critical-error handler
};

// The root named by a DOS path (an existing entry below a drive root). DOSERR_NOT_SUPPORTED on a
// disk-image drive; DOSERR_ACCESS_DENIED for a drive root; the resolving errors otherwise.
DosStatus tree_root(std::string_view dos_path, TreeRoot& out);

// Opens an existing directory named by a DOS path (links on the way are the path the user gave
// and are followed). DOSERR_NOT_SUPPORTED on a disk-image drive.
DosStatus tree_open_dir(std::string_view dos_dir, HostFd& out, int& drive);

// The DOS services forget what they knew of the directory that held a tree's root (entries
// were removed or made behind them).
void tree_changed(const TreeRoot& root);

// What an entry is, as the listing records it or a look at the entry itself (never its link's
// target) tells.
EntryKind tree_entry_kind(int dir_fd, const std::string& name, uint8_t listed_type);

// Actions relative to an open directory, each a DOS status (critical errors asked once per
// failure, on `drive`).
DosStatus tree_unlink(int drive, int dir_fd, const std::string& name, bool directory);
DosStatus tree_make_dir(int drive, int dir_fd, const std::string& name, uint32_t mode);
DosStatus tree_stat(int drive, int dir_fd, const std::string& name, EntryInfo& out);
DosStatus tree_read_link(int drive, int dir_fd, const std::string& name, std::string& target);
DosStatus tree_make_link(int drive, int dir_fd, const std::string& name, const std::string& target);
// Opens a regular file of an open directory for reading (never through a link; a FIFO or a
// device is refused with DOSERR_ACCESS_DENIED without waiting).
DosStatus tree_open_file(int drive, int dir_fd, const std::string& name, HostFd& out, EntryInfo& info);
// Opens a subdirectory (never through a link: DOSERR_PATH_NOT_FOUND for a link or a file).
DosStatus tree_open_subdir(int drive, int dir_fd, const std::string& name, HostFd& out);

enum class WalkStep : uint8_t { Next, Descend, Stop };

// The walk. A visitor derives from it and is told of each directory entered, each entry and each
// directory left, depth first; directories are entered only where the visitor asks.
class TreeWalk {
 public:
  virtual ~TreeWalk() = default;

  // Walks the tree of `root` (the root itself is entered first). DOS_OK when the walk ran to its
  // end or the visitor stopped it (stopped()); otherwise the status of the open or listing that
  // failed, with failed_at() naming where.
  DosStatus walk(const TreeRoot& root);

  bool stopped() const { return stopped_; }
  // Host path of the directory being walked, below the root's parent ("WORK/SRC"; the root's own
  // name first).
  const std::string& rel() const { return rel_; }
  // The host path below the root's parent where the walk failed.
  const std::string& failed_at() const { return failed_at_; }
  int depth() const { return static_cast<int>(frames_.size()) - 1; }
  int drive() const { return drive_; }

  // How many directories are kept open at once before the outer ones are let go of (tests set a
  // small window to walk deep trees through "..").
  void set_open_window(size_t n) { window_ = n < 2 ? 2 : n; }
  // Other mounts inside the tree are entered (a copy reads them; a removal never does). A
  // directory that is one of those it lies in is never entered either way.
  void set_enter_mounts(bool on) { enter_mounts_ = on; }
  // The entries of a directory are handed over with its files (and everything that is not a
  // directory) first, its subdirectories after them (a copy fills each directory before it
  // goes deeper).
  void set_files_first(bool on) { files_first_ = on; }

 protected:
  // A directory has been opened and its names read (`fd`). The visitor may attach a second
  // directory to it (a copy's target) with attach(); Stop ends the walk.
  virtual WalkStep enter(int /*fd*/) { return WalkStep::Next; }
  // One entry of the directory `dir_fd`. Descend (for a directory) enters it.
  virtual WalkStep entry(int dir_fd, const std::string& name, EntryKind kind) = 0;
  // A directory entered has been walked: `parent_fd` holds it as `name` (for the root, the
  // root's parent), `parent_aux` is what was attached to the parent (-1 for none).
  virtual WalkStep leave(int /*parent_fd*/, int /*parent_aux*/, const std::string& /*name*/) {
    return WalkStep::Next;
  }
  // A directory that is the root of another mount, or the same directory as one it lies in (a
  // bind mount of an ancestor): never entered. Next goes on without it.
  virtual WalkStep mount_point(int /*dir_fd*/, const std::string& /*name*/) { return WalkStep::Stop; }

  // Attaches a descriptor to the directory just entered (inside enter()); the walk owns it from
  // then on and keeps it open exactly as long as the directory's own.
  void attach(HostFd fd);
  // The descriptor attached to the directory being walked (-1 for none).
  int aux() const;

 private:
  struct Frame {
    HostFd fd;
    HostFd aux;
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t aux_dev = 0;
    ino_t aux_ino = 0;
    std::vector<HostDirName> names;
    size_t next = 0;
    size_t rel_len = 0;  // length of rel_ before this directory's name
  };
  DosStatus fail(DosStatus s, const std::string& name);
  DosStatus open_dir(int parent_fd, const std::string& name, Frame& f, bool& not_dir, bool& mount);
  DosStatus reopen_parent();
  void keep_window();

  std::vector<Frame> frames_;
  std::string rel_;
  std::string failed_at_;
  dev_t root_dev_ = 0;
  int drive_ = 0;
  size_t window_ = 48;
  bool stopped_ = false;
  bool enter_mounts_ = false;
  bool files_first_ = false;
};

}  // namespace qv::dos
