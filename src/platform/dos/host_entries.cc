/*
 * Describes and changes single entries of the host file system for callers that come with DOS
 * paths or open DOS handles but work with host names, links, full permissions and exact times. A
 * DOS path is first resolved to a host path; the host operation then usually runs inside
 * host_call, which yields both the raw result (a negative errno on failure) and a DosStatus, and
 * dos_fail reports the two together. The functions share dos_state(), with its open handles and
 * its table of DOS names per directory. Code that adds, removes or renames an entry must
 * afterwards call note_added, note_removed or forget_dir, or that table no longer fits the disk.
 */
#include "platform/dos/host_entries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/attrib.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

// Turns a handle into its slot in the shared table. A number outside the table and a slot whose fd
// is negative both give null, so callers need one test only. The pointer refers to the table
// itself: writes through it change the open file's state.
OpenFile* open_file(DosHandle h) {
  int i = h - FIRST_HANDLE;
  if (i < 0 || i >= DOS_MAX_HANDLES) return nullptr;
  OpenFile& f = dos_state().handles[i];
  return f.fd >= 0 ? &f : nullptr;
}

// Accepts one path component only. The name is joined to a directory's path, so a '/', "." or ".."
// would lead out of that directory, and a NUL would end the path early in the host's calls.
bool valid_host_name(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

// The DOS name the directory's table gives a host name; empty when the table does not hold it.
std::string dos_name_in(const std::string& host_dir, std::string_view host_name) {
  // host_names and table run in parallel: index i is the same entry in both. A table that cannot
  // be had gives the same empty answer as a name it does not hold; err is not passed on.
  int err = 0;
  auto names = dos_state().names.get(host_dir, err);
  if (!names) return {};
  for (size_t i = 0; i < names->host_names.size(); ++i) {
    if (names->host_names[i] == host_name) return names->table.dos_name(i);
  }
  return {};
}

// Examines host_path (in host_dir) and fills out; other_fs compares with the directory.
DosStatus examine(int drive, const std::string& host_dir, const std::string& host_path, bool follow,
                  std::string_view context, EntryInfo& out) {
  struct stat st;
  DosStatus status;
  int rc = host_call(drive, false, status, [&] {
    return root_result(drive, host_path, host_fs().stat(host_path, &st, follow));
  });
  if (rc < 0 && follow && -rc == ENOENT) {
    // A dangling link is examined itself.
    rc = host_fs().stat(host_path, &st, false);
    // status still holds the first call's failure here and must be cleared by hand, as this second
    // stat runs outside host_call. If it fails too, the old status stays and is reported below.
    if (rc == 0) status = DOS_OK;
  }
  if (status != DOS_OK) {
    // The missing thing is the entry asked for, so a missing path is reported as a missing file.
    if (status == DOSERR_PATH_NOT_FOUND || -rc == ENOENT) status = DOSERR_FILE_NOT_FOUND;
    return dos_fail(status, context, -rc);
  }
  out = EntryInfo{};
  fill_entry_info(st, out);
  // Where both paths are equal there is no parent to compare with and no last component: other_fs
  // and host_name keep their initial values.
  if (host_path != host_dir) {
    struct stat dir_st;
    if (S_ISDIR(st.st_mode)) {
      // A different device number shows a mount point. A bind mount from the same file system has
      // the same number, hence the second question; only an answer of 1 counts, so a failed or
      // undecided one leaves other_fs unset.
      if (host_fs().stat(host_dir, &dir_st, true) == 0 && dir_st.st_dev != st.st_dev) out.other_fs = true;
      if (!out.other_fs && !S_ISLNK(st.st_mode) && host_fs().is_mount_root(host_path) == 1) out.other_fs = true;
    }
    out.host_name = host_path.substr(host_path.rfind('/') + 1);
  }
  return DOS_OK;
}

// Resolves a directory that must exist.
DosStatus resolve_dir(std::string_view dos_dir, Resolved& r) {
  // The stat follows links, so a link to a directory will do. Whatever is missing or is no
  // directory comes out as DOSERR_PATH_NOT_FOUND, since callers use the result as the place that
  // holds an entry.
  if (DosStatus s = resolve_dos_path(dos_dir, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  struct stat st;
  DosStatus status;
  int rc = host_call(r.drive, false, status, [&] {
    return root_result(r.drive, r.host_path, host_fs().stat(r.host_path, &st, true));
  });
  if (status != DOS_OK) return dos_fail(status == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : status, dos_dir, -rc);
  if (!S_ISDIR(st.st_mode)) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  return DOS_OK;
}

}  // namespace

EntryKind entry_kind_of(mode_t m) {
  if (S_ISREG(m)) return EntryKind::File;
  if (S_ISDIR(m)) return EntryKind::Directory;
  if (S_ISLNK(m)) return EntryKind::Symlink;
  if (S_ISFIFO(m)) return EntryKind::Fifo;
  if (S_ISSOCK(m)) return EntryKind::Socket;
  if (S_ISCHR(m) || S_ISBLK(m)) return EntryKind::Device;
  return EntryKind::Other;
}

// Sets only what the stat holds, so callers reset out first, or names from an earlier use would
// remain. The type goes to kind and the rest to mode: 0100644 becomes File and 0644. The size is 0
// for anything but a regular file.
void fill_entry_info(const struct stat& st, EntryInfo& out) {
  out.kind = entry_kind_of(st.st_mode);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  out.nlink = static_cast<uint32_t>(st.st_nlink);
  out.mode = st.st_mode & 07777;
  out.mtime = st.st_mtim;
}

DosStatus dos_entry_info(std::string_view dos_path, EntryInfo& out, bool follow) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  if (DosStatus s = examine(r.drive, r.host_dir, r.host_path, follow, dos_path, out)) return s;
  // This has to follow examine, which resets the whole of out. The host path is moved out of r
  // last, after its final use.
  if (!r.is_root && !r.dos_parts.empty()) out.dos_name = r.dos_parts.back();
  out.drive = r.drive;
  out.host_path = std::move(r.host_path);
  return DOS_OK;
}

// Looks an entry up by its exact host name, without following a link. Only the names and what the
// stat gives are filled in; drive and host_path are not set here.
DosStatus dos_find_host_name(std::string_view dos_dir, std::string_view host_name, EntryInfo& out) {
  Resolved r;
  if (DosStatus s = resolve_dir(dos_dir, r)) return s;
  if (!valid_host_name(host_name)) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_dir);
  std::string host_path = host_join(r.host_path, host_name);
  if (DosStatus s = examine(r.drive, r.host_path, host_path, false, dos_dir, out)) return s;
  out.dos_name = dos_name_in(r.host_path, host_name);
  // examine has just found the entry on disk, so an empty name points to an outdated table. It is
  // read afresh once; if the name is still missing, the call succeeds with an empty dos_name.
  if (out.dos_name.empty()) {
    // Made by someone else since the names were read.
    forget_dir(r.host_path);
    out.dos_name = dos_name_in(r.host_path, host_name);
  }
  return DOS_OK;
}

// An entry that already has this DOS name keeps its host name, so the caller reaches the existing
// file instead of making a second one beside it. Otherwise the DOS name is converted into a new
// host name.
DosStatus dos_host_name_for(std::string_view dos_dir, std::string_view dos_name, std::string& host_name) {
  Resolved r;
  if (DosStatus s = resolve_dir(dos_dir, r)) return s;
  int err = 0;
  auto names = dos_state().names.get(r.host_path, err);
  if (names) {
    long idx = names->table.find(dos_name);
    if (idx >= 0) {
      host_name = names->host_names[static_cast<size_t>(idx)];
      return DOS_OK;
    }
  }
  return dos_new_host_name(dos_name, host_name);
}

DosStatus dos_new_host_name(std::string_view dos_name, std::string& host_name) {
  // Steps by whole characters, because the second byte of a double-byte character may equal a
  // forbidden one. With 0x95 0x5C only 0x95 is tested; a bytewise loop would take 0x5C for a
  // backslash and refuse the name.
  for (size_t k = 0; k < dos_name.size(); k = sjis::next(dos_name, k)) {
    uint8_t c = static_cast<uint8_t>(dos_name[k]);
    if (c < 0x20 || c == 0x7F || c == '*' || c == '?' || c == '\\' || c == '/' || c == ':')
      return dos_fail(DOSERR_PATH_NOT_FOUND, dos_name);
  }
  auto h = text::cp932_to_utf8(dos_name);
  if (!h || !valid_host_name(*h)) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_name);
  host_name = std::move(*h);
  return DOS_OK;
}

DosStatus dos_copy_name_for(std::string_view dos_dir, const EntryInfo& source, std::string& host_name) {
  // The drive alone decides: a copy onto a host drive costs no look at the directory here.
  DosPathParts parts;
  if (DosStatus s = split_dos_path(dos_dir, parts)) return dos_fail(s, dos_dir);
  const DriveConfig* c = dos_drive_config(parts.drive);
  // A drive without an image, or a source without a DOS name, takes the source's host name
  // unchanged. On an image drive the DOS name decides, so a long host name arrives there under its
  // 8.3 name.
  if (c == nullptr || c->image.empty() || source.dos_name.empty()) {
    host_name = source.host_name;
    return DOS_OK;
  }
  return dos_host_name_for(dos_dir, source.dos_name, host_name);
}

DosStatus dos_handle_info(DosHandle handle, EntryInfo& out) {
  OpenFile* f = open_file(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  struct stat st;
  DosStatus status;
  int rc = host_call(f->drive, false, status, [&] { return host_fs().fstat(f->fd, &st); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -rc);
  // An open handle gives no names: only the fields taken from the stat are filled, the others are
  // reset.
  out = EntryInfo{};
  fill_entry_info(st, out);
  return DOS_OK;
}

DosStatus dos_copy_range(DosHandle from, DosHandle to, size_t n, size_t& done) {
  done = 0;
  OpenFile* in = open_file(from);
  OpenFile* out = open_file(to);
  if (in == nullptr || out == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  if (!out->writable) return dos_fail(DOSERR_ACCESS_DENIED, out->host_path);
  DosStatus status;
  ssize_t r = host_call(out->drive, true, status, [&] { return host_fs().copy_range(in->fd, out->fd, n); });
  if (status != DOS_OK) {
    int e = static_cast<int>(-r);
    // These errors mean that this way of copying does not work for the two files or this system.
    // They get their own status, so the caller can tell them from a failed write and copy by other
    // means.
    if (e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP || e == ENOTSUP)
      return dos_fail(DOSERR_NOT_SUPPORTED, out->host_path, e);
    if (status == DOSERR_DISK_FULL) {
      // The result of dos_fail is dropped on purpose: a full disk returns DOS_OK with done at 0,
      // so the caller must compare done with n.
      dos_fail(status, out->host_path, e);
      return DOS_OK;
    }
    return dos_fail(status, out->host_path, e);
  }
  done = static_cast<size_t>(r);
  if (done < n) {
    // Fewer bytes than asked before the input's end: the disk filled up on the way.
    struct stat st;
    if (host_fs().fstat(in->fd, &st) == 0) {
      // Relies on the copy having moved the input's position. With n = 65536, a 100000-byte input
      // read from 0 and 40960 bytes copied, the position 40960 lies before the end and the full
      // disk is reported; at position 100000 the short count is merely the end of the input.
      int64_t pos = host_fs().seek(in->fd, 0, SEEK_CUR);
      if (pos >= 0 && pos < st.st_size) dos_fail(DOSERR_DISK_FULL, out->host_path, ENOSPC);
    }
  }
  return DOS_OK;
}

DosStatus dos_set_exact_time(DosHandle handle, const struct timespec& mtime) {
  OpenFile* f = open_file(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  DosStatus status;
  int rc = host_call(f->drive, true, status, [&] { return host_fs().set_mtime(f->fd, mtime); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -rc);
  // Cleared only after the time was really set; a failed call leaves the flag as it was.
  f->time_pending = false;
  return DOS_OK;
}

DosStatus dos_set_permissions(DosHandle handle, uint32_t mode) {
  OpenFile* f = open_file(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  DosStatus status;
  int rc = host_call(f->drive, true, status,
                     [&] { return host_fs().fchmod(f->fd, static_cast<mode_t>(mode & 0777)); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -rc);
  return DOS_OK;
}

namespace {

// A descriptor of the host file system, closed when it goes.
struct HostFd {
  int fd;
  explicit HostFd(int f) : fd(f) {}
  // Two copies would close the same number twice, and the second close could hit a descriptor
  // opened in the meantime.
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() {
    if (fd >= 0) host_fs().close(fd);
  }
};

// The change by the entry's path, for a drive that gives no directory descriptors.
DosStatus change_by_path(std::string_view dos_path, const EntryChange& change) {
  if (change.set_stamp) {
    DosHandle h;
    if (DosStatus s = dos_open(dos_path, OPEN_READ, h)) return s;
    DosStatus s = dos_set_file_time(h, change.date, change.time);
    // The handle is closed whether or not the stamp was set, and the stamp's error takes
    // precedence over the one from closing. Either error leaves the attributes untouched.
    DosStatus c = dos_close(h);
    if (s != DOS_OK) return s;
    if (c != DOS_OK) return c;
  }
  if (change.set_attr) return dos_set_attributes(dos_path, change.attr);
  return DOS_OK;
}

}  // namespace

DosStatus dos_change_entry(std::string_view dos_path, const EntryChange& change) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  DosStatus status;
  int dir_fd = host_call(r.drive, false, status,
                         [&] { return host_fs().open_dir_at(AT_FDCWD, r.host_dir, true); });
  // Tested before status, because here the failure only selects the other method and is not an
  // error for the caller.
  if (dir_fd == -ENOSYS) return change_by_path(dos_path, change);
  if (status != DOS_OK) return dos_fail(status, r.host_dir, -dir_fd);
  HostFd dir(dir_fd);
  const std::string name = r.host_path.substr(r.host_path.rfind('/') + 1);
  struct stat st{};
  // Holds the entry itself, and the later changes go through this descriptor. If the path is
  // renamed or replaced in between, time, permissions and stored bits still reach one and the same
  // entry, the one st describes.
  int held_fd = host_call(r.drive, false, status, [&] { return host_fs().hold_at(dir.fd, name, &st); });
  if (status != DOS_OK) return dos_fail(status, r.host_path, -held_fd);
  HostFd held(held_fd);
  // A link has no attributes of its own: what would change is its target's.
  if (S_ISLNK(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  const bool is_dir = S_ISDIR(st.st_mode);
  if (change.set_stamp && !S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  // No entry can be turned into a label, nor a file into a directory. Like the checks above, this
  // comes before the first change, so a refused request alters nothing.
  if (change.set_attr &&
      ((change.attr & DOS_ATTR_LABEL) || (!is_dir && (change.attr & DOS_ATTR_DIRECTORY))))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);

  if (change.set_stamp) {
    const struct timespec mtime = {static_cast<time_t>(unix_from_dos_datetime(change.date, change.time)), 0};
    int rc = host_call(r.drive, true, status, [&] { return host_fs().set_mtime_held(held.fd, mtime); });
    if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  }
  if (!change.set_attr) return DOS_OK;
  // Read-only is the write permission of a file; a directory keeps its permissions (taking them
  // away would stop anyone from creating files in it, which DOS's bit never does).
  if (!is_dir) {
    const mode_t mode = st.st_mode & 07777;
    // Setting read-only takes write permission from everyone, clearing it gives it back to the
    // owner alone: 0664 becomes 0444, and later 0644.
    const mode_t want = (change.attr & DOS_ATTR_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (want != mode) {
      int rc = host_call(r.drive, true, status, [&] { return host_fs().chmod_held(held.fd, want); });
      if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
    }
  }
  return store_attr_bits(r.drive, r.host_path, st, change.attr, [&](const char* value, size_t size) {
    return host_fs().set_xattr_held(held.fd, DOSATTRIB_XATTR, value, size);
  });
}

DosStatus dos_rename_host(std::string_view old_dos_path, std::string_view new_dos_dir,
                          std::string_view host_name, bool replace) {
  Resolved from, to;
  if (DosStatus s = resolve_dos_path(old_dos_path, from)) return s;
  if (!from.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, old_dos_path);
  if (from.is_root) return dos_fail(DOSERR_ACCESS_DENIED, old_dos_path);
  if (DosStatus s = resolve_dir(new_dos_dir, to)) return s;
  if (!valid_host_name(host_name)) return dos_fail(DOSERR_PATH_NOT_FOUND, new_dos_dir);
  std::string target = host_join(to.host_path, host_name);
  // Renaming an entry to its own name is a success without a host call. The comparison is exact,
  // so a change of case alone still goes to the host.
  if (target == from.host_path) return DOS_OK;
  DosStatus status;
  int rc = host_call(to.drive, true, status, [&] {
    return replace ? host_fs().rename_over(from.host_path, target) : host_fs().rename(from.host_path, target);
  });
  if (status != DOS_OK) {
    // A failure may mean that the disk differs from the tables, for instance by an entry made
    // elsewhere, so both directories are read anew at their next use.
    forget_dir(from.host_dir);
    forget_dir(to.host_path);
    if (-rc == EEXIST) status = DOSERR_FILE_EXISTS;
    if (-rc == EXDEV) status = DOSERR_NOT_SAME_DEVICE;
    return dos_fail(status, from.host_path, -rc);
  }
  note_removed(from.host_dir, from.host_path);
  // With replace the target's name may already be in the table, so the directory is forgotten
  // rather than given the entry as a new one.
  if (replace)
    forget_dir(to.host_path);
  else
    note_added(to.host_path, target);
  return DOS_OK;
}

DosStatus dos_make_dir_host(std::string_view dos_dir, std::string_view host_name) {
  Resolved r;
  if (DosStatus s = resolve_dir(dos_dir, r)) return s;
  if (!valid_host_name(host_name)) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  std::string path = host_join(r.host_path, host_name);
  DosStatus status;
  int rc = host_call(r.drive, true, status, [&] { return host_fs().make_dir(path, 0777); });
  if (status != DOS_OK) {
    // An unexpected EEXIST can come from an entry the table does not know yet; forgetting the
    // directory lets the next lookup see it.
    forget_dir(r.host_path);
    if (-rc == EEXIST) status = DOSERR_FILE_EXISTS;
    return dos_fail(status, path, -rc);
  }
  note_added(r.host_path, path);
  return DOS_OK;
}

DosStatus dos_read_link(std::string_view dos_path, std::string& target) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  DosStatus status;
  // Whether the entry is a link is not checked beforehand; the host's call decides, and its error
  // is passed on.
  int rc = host_call(r.drive, false, status, [&] { return host_fs().read_link(r.host_path, target); });
  if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  return DOS_OK;
}

DosStatus dos_make_link(std::string_view dos_dir, std::string_view host_name, const std::string& target) {
  Resolved r;
  if (DosStatus s = resolve_dir(dos_dir, r)) return s;
  if (!valid_host_name(host_name)) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  std::string path = host_join(r.host_path, host_name);
  DosStatus status;
  // The target is handed over as given, neither resolved nor checked, so a link to something that
  // does not exist can be made. Only the link's own name has to be valid.
  int rc = host_call(r.drive, true, status, [&] { return host_fs().make_symlink(target, path); });
  if (status != DOS_OK) {
    forget_dir(r.host_path);
    if (-rc == EEXIST) status = DOSERR_FILE_EXISTS;
    return dos_fail(status, path, -rc);
  }
  note_added(r.host_path, path);
  return DOS_OK;
}

}  // namespace qv::dos
