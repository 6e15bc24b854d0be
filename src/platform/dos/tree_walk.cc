/*
 * Turns a DOS path into an open parent directory plus one host name, then performs each further
 * host operation relative to an open descriptor. Host calls answer with a negative errno on
 * failure, which is turned into a DOS status and recorded through dos_fail. The walk keeps its own
 * stack of frames instead of recursing: open_dir fills a frame with a descriptor, an identity and
 * a complete list of names, and the main loop hands these to the visitor. After a push keep_window
 * may close outer frames, so reopen_parent has to run before a directory is popped and reported to
 * leave().
 */
#include "platform/dos/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/paths.h"

namespace qv::dos {

namespace {

// DT_UNKNOWN would come out as Other here, so tree_entry_kind deals with it before calling this.
EntryKind kind_of_type(uint8_t t) {
  switch (t) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::Symlink;
    case DT_FIFO: return EntryKind::Fifo;
    case DT_SOCK: return EntryKind::Socket;
    case DT_CHR:
    case DT_BLK: return EntryKind::Device;
    default: return EntryKind::Other;
  }
}

void fill_info(const struct stat& st, const std::string& name, EntryInfo& out) {
  fill_entry_info(st, out);
  out.host_name = name;
}

// Runs a host call with the critical-error handling of a disk access; the DOS status is
// recorded as the last error with `name` on failure.
template <class F>
DosStatus at_call(int drive, bool writing, const std::string& name, F&& f) {
  DosStatus status;
  // A failing host call leaves a negative errno in rc; dos_fail takes it as a positive number,
  // hence the sign change.
  int rc = host_call(drive, writing, status, std::forward<F>(f));
  if (status != DOS_OK) return dos_fail(status, name, -rc);
  return DOS_OK;
}

}  // namespace

// The descriptor held so far is closed before the new one is taken, so `fd` must never be the one
// already held.
void HostFd::reset(int fd) {
  if (fd_ >= 0) host_fs().close(fd_);
  fd_ = fd;
}

// Only the directory holding the root is opened here. The root itself stays a name, so that the
// walk can open it without following a link. `out` is written only after every check and the open
// have succeeded.
DosStatus tree_root(std::string_view dos_path, TreeRoot& out) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  if (host_path_is_mounted(r.host_path)) return dos_fail(DOSERR_NOT_SUPPORTED, dos_path);
  DosStatus status;
  int fd = host_call(r.drive, false, status, [&] { return host_fs().open_dir_at(AT_FDCWD, r.host_dir, true); });
  // What is missing at this point is the directory, not a file in it, so the status is changed to
  // the one DOS has for a path.
  if (status != DOS_OK) return dos_fail(status == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : status, r.host_dir, -fd);
  out.parent.reset(fd);
  // The part after the last slash: "/srv/c/WORK" gives "WORK". Without a slash, npos + 1 wraps to
  // 0 and the whole string is taken.
  out.name = r.host_path.substr(r.host_path.rfind('/') + 1);
  out.host_parent = r.host_dir;
  out.drive = r.drive;
  return DOS_OK;
}

// A drive root is accepted here, unlike in tree_root, because nothing needs a parent directory.
// `out` and `drive` keep their old values on failure.
DosStatus tree_open_dir(std::string_view dos_dir, HostFd& out, int& drive) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_dir, r)) return s;
  if (!r.exists && !r.is_root) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  if (host_path_is_mounted(r.host_path)) return dos_fail(DOSERR_NOT_SUPPORTED, dos_dir);
  DosStatus status;
  int fd = host_call(r.drive, false, status, [&] { return host_fs().open_dir_at(AT_FDCWD, r.host_path, true); });
  if (status != DOS_OK) return dos_fail(status == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : status, r.host_path, -fd);
  out.reset(fd);
  drive = r.drive;
  return DOS_OK;
}

void tree_changed(const TreeRoot& root) { forget_dir(root.host_parent); }

// A file system may list entries as DT_UNKNOWN, and only then is the extra look made. If that look
// fails the entry counts as Other, which the walk never descends into.
EntryKind tree_entry_kind(int dir_fd, const std::string& name, uint8_t listed_type) {
  if (listed_type != DT_UNKNOWN) return kind_of_type(listed_type);
  struct stat st;
  if (host_fs().stat_at(dir_fd, name, &st) != 0) return EntryKind::Other;
  return entry_kind_of(st.st_mode);
}

// The host removes a directory only with AT_REMOVEDIR and only when it is empty, so a visitor that
// deletes a tree has to remove directories from leave(), after their entries.
DosStatus tree_unlink(int drive, int dir_fd, const std::string& name, bool directory) {
  return at_call(drive, true, name, [&] { return host_fs().unlink_at(dir_fd, name, directory ? AT_REMOVEDIR : 0); });
}

DosStatus tree_make_dir(int drive, int dir_fd, const std::string& name, uint32_t mode) {
  return at_call(drive, true, name, [&] { return host_fs().make_dir_at(dir_fd, name, mode); });
}

DosStatus tree_stat(int drive, int dir_fd, const std::string& name, EntryInfo& out) {
  struct stat st;
  if (DosStatus s = at_call(drive, false, name, [&] { return host_fs().stat_at(dir_fd, name, &st); })) return s;
  fill_info(st, name, out);
  return DOS_OK;
}

DosStatus tree_read_link(int drive, int dir_fd, const std::string& name, std::string& target) {
  return at_call(drive, false, name, [&] { return host_fs().read_link_at(dir_fd, name, target); });
}

DosStatus tree_make_link(int drive, int dir_fd, const std::string& name, const std::string& target) {
  return at_call(drive, true, name, [&] { return host_fs().make_symlink_at(target, dir_fd, name); });
}

DosStatus tree_open_file(int drive, int dir_fd, const std::string& name, HostFd& out, EntryInfo& info) {
  DosStatus status;
  struct stat st;
  // The open call itself fills `st`, so `info` describes the file that was opened and not whatever
  // bears the name a moment later.
  int fd = host_call(drive, false, status, [&] { return host_fs().open_file_at(dir_fd, name, O_RDONLY, 0, &st); });
  if (status != DOS_OK) return dos_fail(status, name, -fd);
  out.reset(fd);
  fill_info(st, name, info);
  return DOS_OK;
}

DosStatus tree_open_subdir(int drive, int dir_fd, const std::string& name, HostFd& out) {
  DosStatus status;
  int fd = host_call(drive, false, status, [&] { return host_fs().open_dir_at(dir_fd, name, false); });
  if (status != DOS_OK) {
    // Each of these errors means that no real directory has this name now: a link, some other
    // entry, or nothing at all.
    const bool not_dir = fd == -ELOOP || fd == -ENOTDIR || fd == -ENOENT;
    return dos_fail(not_dir ? DOSERR_PATH_NOT_FOUND : status, name, -fd);
  }
  out.reset(fd);
  return DOS_OK;
}

// --- The walk ---------------------------------------------------------------------------------

DosStatus TreeWalk::fail(DosStatus s, const std::string& name) {
  // With rel_ "WORK/SRC" and name "A" this records "WORK/SRC/A"; while the root is being opened
  // rel_ is still empty and the name stands alone. The status is passed through so that callers
  // can return the result directly.
  failed_at_ = rel_;
  if (!name.empty()) {
    if (!failed_at_.empty()) failed_at_.push_back('/');
    failed_at_ += name;
  }
  return s;
}

// Works on the innermost frame, so one must exist, as it does inside enter(). Device and inode are
// noted because reopen_parent compares them when this descriptor was closed and is fetched again.
void TreeWalk::attach(HostFd fd) {
  Frame& f = frames_.back();
  struct stat st;
  if (fd.valid() && host_fs().stat_at(fd.get(), "", &st) == 0) {
    f.aux_dev = st.st_dev;
    f.aux_ino = st.st_ino;
  }
  f.aux = std::move(fd);
}

int TreeWalk::aux() const { return frames_.empty() ? -1 : frames_.back().aux.get(); }

// Opens `name` in `parent_fd` as the directory of frame `f` and reads its names. `not_dir`: the
// entry is (now) no directory; `mount`: it is another mount's root or one of the directories
// it lies in (neither is entered; the frame stays closed).
DosStatus TreeWalk::open_dir(int parent_fd, const std::string& name, Frame& f, bool& not_dir, bool& mount) {
  not_dir = mount = false;
  DosStatus status;
  int fd = host_call(drive_, false, status, [&] { return host_fs().open_dir_at(parent_fd, name, false); });
  if (status != DOS_OK) {
    // The entry changed after it was listed. That is no failure of the walk: DOS_OK with not_dir
    // set leaves the decision to the caller.
    if (fd == -ELOOP || fd == -ENOTDIR || fd == -ENOENT) {
      not_dir = true;
      return DOS_OK;
    }
    return fail(dos_fail(status, name, -fd), name);
  }
  // The frame owns the descriptor from here on, so the error returns below need no close of their
  // own.
  f.fd.reset(fd);
  f.name = name;
  // Its identity, and (where the walk stays on one mount) whether it is another mount's root,
  // in one look.
  struct stat st;
  const int root_mark = enter_mounts_ ? host_fs().stat_at(fd, "", &st) : host_fs().mount_root_at(fd, &st);
  if (root_mark < 0) return fail(dos_fail(dos_error_from_errno(-root_mark), name, -root_mark), name);
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  bool seen = false;
  // Entering a directory that is already on the stack would never end. The root's frame is in
  // frames_ before it is opened, so it must not be compared with itself; a child's frame is not
  // there yet.
  for (const Frame& a : frames_) seen = seen || (&a != &f && a.dev == f.dev && a.ino == f.ino);
  // False only for the root, whose device has no tree to be compared with yet. Below it, a
  // directory on device 7 in a tree on device 5 is treated as a mount unless mounts are entered.
  const bool below_root = !frames_.empty() && &frames_.front() != &f;
  if (seen || (!enter_mounts_ && ((below_root && f.dev != root_dev_) || root_mark == 1))) {
    mount = true;
    f.fd.reset();
    return DOS_OK;
  }
  // All names are read before the first is handed over, so entries the visitor removes or makes
  // meanwhile do not disturb the iteration.
  int rc = host_call(drive_, false, status, [&] { return host_fs().list_at(fd, f.names); });
  if (status != DOS_OK) return fail(dos_fail(status, name, -rc), name);
  if (files_first_)
    std::stable_partition(f.names.begin(), f.names.end(), [](const HostDirName& n) { return n.type != DT_DIR; });
  return DOS_OK;
}

// Lets go of the outermost directories still open beyond the window (never the innermost two).
void TreeWalk::keep_window() {
  size_t open = 0;
  for (const Frame& f : frames_) open += f.fd.valid() ? 1 : 0;
  // With a window of 3 and a fourth directory just pushed, frame 0 is closed and frames 1 to 3
  // stay open. The innermost frame must stay open because the way back through ".." starts from
  // it.
  for (size_t i = 0; open > window_ && i + 2 < frames_.size(); ++i) {
    if (!frames_[i].fd.valid()) continue;
    frames_[i].fd.reset();
    frames_[i].aux.reset();
    --open;
  }
}

// The directory below the innermost one was let go of: found again through "..", and checked
// to be the same directory (it may have been moved meanwhile: then the walk fails).
DosStatus TreeWalk::reopen_parent() {
  // Needs at least two frames, and the child's descriptor still open. Only one level is recovered
  // per call; those further out follow as each directory is left.
  Frame& child = frames_.back();
  Frame& parent = frames_[frames_.size() - 2];
  if (parent.fd.valid()) return DOS_OK;
  auto again = [&](int from, dev_t dev, ino_t ino, HostFd& into) -> bool {
    int fd = host_fs().open_dir_at(from, "..", false);
    if (fd < 0) return false;
    HostFd h(fd);
    struct stat st;
    // On a mismatch `h` closes the wrong directory and `into` stays as it was.
    if (host_fs().stat_at(fd, "", &st) != 0 || st.st_dev != dev || st.st_ino != ino) return false;
    into = std::move(h);
    return true;
  };
  if (!again(child.fd.get(), parent.dev, parent.ino, parent.fd)) return fail(dos_fail(DOSERR_PATH_NOT_FOUND, ".."), "..");
  if (child.aux.valid() && !again(child.aux.get(), parent.aux_dev, parent.aux_ino, parent.aux))
    return fail(dos_fail(DOSERR_PATH_NOT_FOUND, ".."), "..");
  return DOS_OK;
}

DosStatus TreeWalk::walk(const TreeRoot& root) {
  frames_.clear();
  rel_.clear();
  failed_at_.clear();
  stopped_ = false;
  drive_ = root.drive;
  struct stat pst;
  if (int rc = host_fs().stat_at(root.parent.get(), "", &pst); rc != 0)
    return fail(dos_fail(dos_error_from_errno(-rc), root.name, -rc), root.name);
  root_dev_ = pst.st_dev;
  // The frame is pushed before open_dir runs, which recognises the root by finding it at the front
  // of the stack.
  frames_.emplace_back();
  bool not_dir = false, mount = false;
  if (DosStatus s = open_dir(root.parent.get(), root.name, frames_.back(), not_dir, mount)) return s;
  if (not_dir) return fail(dos_fail(DOSERR_PATH_NOT_FOUND, root.name), root.name);
  if (mount) {
    // The root itself is another mount's root: nothing below it is this tree's to walk.
    frames_.clear();
    stopped_ = mount_point(root.parent.get(), root.name) == WalkStep::Stop;
    return DOS_OK;
  }
  // From here on children are compared with the device of the root itself, which may differ from
  // that of its parent.
  root_dev_ = frames_.back().dev;
  rel_ = root.name;
  frames_.back().rel_len = 0;
  // Stop ends the walk with DOS_OK, and leave() is not called for the directories still on the
  // stack. Their descriptors stay open until the next walk() or the end of this object.
  if (enter(frames_.back().fd.get()) == WalkStep::Stop) {
    stopped_ = true;
    return DOS_OK;
  }
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    if (f.next == f.names.size()) {
      // Done with this directory: tell it from its parent's side.
      if (frames_.size() == 1) {
        // Clearing the stack destroys `f`, so the name is copied first. The root is thus already
        // closed when leave() is told of it.
        const std::string name = f.name;
        frames_.clear();
        if (leave(root.parent.get(), -1, name) == WalkStep::Stop) stopped_ = true;
        return DOS_OK;
      }
      if (DosStatus s = reopen_parent()) return s;
      const std::string name = std::move(f.name);
      // Cuts the path back before leave() is called: "WORK/SRC/A" with rel_len 8 becomes
      // "WORK/SRC", so rel() then names the parent.
      rel_.resize(f.rel_len);
      frames_.pop_back();
      const Frame& p = frames_.back();
      if (leave(p.fd.get(), p.aux.get(), name) == WalkStep::Stop) {
        stopped_ = true;
        return DOS_OK;
      }
      continue;
    }
    // The index moves on before the visitor is called, so whatever it answers, the outer loop does
    // not return to this entry.
    const HostDirName& e = f.names[f.next++];
    const int dir_fd = f.fd.get();
    EntryKind kind = tree_entry_kind(dir_fd, e.name, e.type);
    WalkStep step = entry(dir_fd, e.name, kind);
    // A directory swapped while it is being opened is tried once more, then given up. The visitor
    // can therefore get entry() up to three times for one name, and a Descend left over after the
    // second try simply moves on.
    for (int tries = 0; step == WalkStep::Descend && tries < 2; ++tries) {
      if (kind != EntryKind::Directory) {
        step = WalkStep::Next;
        break;
      }
      // Built outside the stack, so a failed open, a mount or a changed entry leaves frames_ and
      // rel_ untouched.
      Frame child;
      child.rel_len = rel_.size();
      if (DosStatus s = open_dir(dir_fd, e.name, child, not_dir, mount)) return s;
      if (mount) {
        step = mount_point(dir_fd, e.name);
        break;
      }
      if (not_dir) {
        // Changed since the listing (a link swapped in): what it is now decides, never its target.
        struct stat st;
        // The entry vanished after the listing, or cannot be looked at; it is passed over without
        // an error.
        if (host_fs().stat_at(dir_fd, e.name, &st) != 0) {
          step = WalkStep::Next;
          break;
        }
        kind = entry_kind_of(st.st_mode);
        step = entry(dir_fd, e.name, kind);
        continue;
      }
      const std::string name = e.name;  // `e` lives in `f`, which may move
      // The push may move all frames, so `f` and `e` must not be used after it.
      frames_.push_back(std::move(child));
      rel_.push_back('/');
      rel_ += name;
      keep_window();
      step = enter(frames_.back().fd.get()) == WalkStep::Stop ? WalkStep::Stop : WalkStep::Next;
      break;
    }
    if (step == WalkStep::Stop) {
      stopped_ = true;
      return DOS_OK;
    }
  }
  return DOS_OK;
}

}  // namespace qv::dos
