/*
 * Reads source files and creates copies through host descriptors, so that the steps of one copy
 * keep to the same directory and file even if paths change between them. A HostDir holds an open
 * directory. A SourceDir adds a listing of its names, from which entry_info describes an entry
 * that open_copy_source then opens as a DOS handle. Targets are made either by dos_start_new_file
 * and then dos_commit_new_file, or by dos_create_unnamed and then dos_name_new_file. The functions
 * that take a handle find its descriptor in dos_state().handles, and host errors come back as
 * negative errno values that are negated for dos_fail.
 */
#include "platform/dos/copy_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/attrib.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"

namespace qv::dos {

namespace {

// DOS handles are numbered from FIRST_HANDLE, so that handle is slot 0. Handles outside the table
// and slots without a descriptor both give nullptr, which callers report as DOSERR_INVALID_HANDLE.
OpenFile* open_file_of(DosHandle h) {
  int i = h - FIRST_HANDLE;
  if (i < 0 || i >= DOS_MAX_HANDLES) return nullptr;
  OpenFile& f = dos_state().handles[i];
  return f.fd >= 0 ? &f : nullptr;
}

bool no_xattr_support(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

}  // namespace

// Closes what was open before, so after a failure the object is closed and does not keep the
// former directory.
DosStatus HostDir::open(std::string_view dos_dir) {
  close();
  std::string path(dos_dir);
  // "B:\DIR\" and "B:" name directories; the resolver wants no trailing separator but the root's.
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  // "B:" becomes "B:.", the current directory of the drive, while "B:\" keeps its separator and
  // stays the root.
  if (path.size() == 2 && path[1] == ':') path += ".";
  Resolved r;
  if (DosStatus s = resolve_dos_path(path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  if (host_path_is_mounted(r.host_path)) return dos_fail(DOSERR_NOT_SUPPORTED, dos_dir);
  DosStatus status;
  // The second argument of host_call is false for calls that only read and true for those that
  // change the disk, here and below.
  int fd = host_call(r.drive, false, status, [&] {
    return root_result(r.drive, r.host_path,
                       host_fs().open(r.host_path, O_RDONLY | O_DIRECTORY, 0));
  });
  if (status != DOS_OK) {
    // A directory that vanished after it was resolved gives the same error as one that was missing
    // from the start.
    if (status == DOSERR_FILE_NOT_FOUND) status = DOSERR_PATH_NOT_FOUND;
    return dos_fail(status, dos_dir, -fd);
  }
  // The members are set only once the open has succeeded; from here close() owns the descriptor.
  fd_ = fd;
  drive_ = r.drive;
  host_path_ = r.host_path;
  return DOS_OK;
}

void HostDir::close() {
  if (fd_ >= 0) host_fs().close(fd_);
  fd_ = -1;
  host_path_.clear();
}

// Lists by host_path_ and not by fd_, so the names are those of the directory now at that path.
DosStatus HostDir::names(std::vector<std::string>& out) const {
  out.clear();
  std::vector<HostDirName> found;
  DosStatus status;
  int r = host_call(drive_, false, status, [&] { return host_fs().list_names(host_path_, found, nullptr); });
  if (status != DOS_OK) return dos_fail(status, host_path_, -r);
  out.reserve(found.size());
  for (HostDirName& n : found) out.push_back(std::move(n.name));
  return DOS_OK;
}

void HostDir::note_added(const std::string& host_name) const {
  qv::dos::note_added(host_path_, host_join(host_path_, host_name));
}

void HostDir::note_removed(const std::string& host_name) const {
  qv::dos::note_removed(host_path_, host_join(host_path_, host_name));
}

// Unlinks relative to fd_, so the entry goes from the directory that was opened even if its path
// has since changed. The removal is noted only after it has succeeded.
DosStatus HostDir::remove(const std::string& host_name) const {
  DosStatus status;
  int r = host_call(drive_, true, status, [&] { return host_fs().unlink_at(fd_, host_name, 0); });
  if (status != DOS_OK) return dos_fail(status, host_join(host_path_, host_name), -r);
  note_removed(host_name);
  return DOS_OK;
}

SourceDir::SourceDir() = default;
SourceDir::~SourceDir() = default;

// Success does not promise names: names_ stays null when the cached listing belongs to another
// directory, and entry_info then finds nothing. A directory the cache does not hold at all is
// refused with DOSERR_NOT_SUPPORTED and closed again.
DosStatus SourceDir::open(std::string_view dos_dir) {
  close();
  if (DosStatus s = dir_.open(dos_dir)) return s;
  struct stat st;
  DosStatus status;
  const int rc = host_call(dir_.drive(), false, status, [&] { return host_fs().fstat(dir_.fd(), &st); });
  NameCache& cache = dos_state().names;
  // A directory not named yet (a large one resolved by probes) is not named for this.
  if (status != DOS_OK || !cache.holds(dir_.host_path())) {
    dir_.close();
    // The refusal for a missing listing has no host error behind it, hence the errno of 0.
    return dos_fail(status != DOS_OK ? status : DOSERR_NOT_SUPPORTED, dos_dir, status != DOS_OK ? -rc : 0);
  }
  // The identity comes from the open descriptor, not the path, and later listings are measured
  // against it.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  // The names the files were shown by are of another directory than the one now at the path
  // (it was moved away and another put there): none of its files is taken for them.
  if (!cache.holds(dir_.host_path(), dev_, ino_)) return DOS_OK;
  int err = 0;
  auto names = cache.get(dir_.host_path(), err);
  // Checked again on the listing itself, since the directory at the path may have changed after
  // holds() answered.
  if (names && names->dev == dev_ && names->ino == ino_) names_ = std::move(names);
  return DOS_OK;
}

void SourceDir::close() {
  dir_.close();
  names_.reset();
}

// Drops the cached listing and reads a new one, accepted only if it is still of the directory
// opened. On false the old names_ stay in place.
bool SourceDir::renew_names() {
  NameCache& cache = dos_state().names;
  cache.invalidate(dir_.host_path());
  int err = 0;
  auto names = cache.get(dir_.host_path(), err);
  if (!names || names->dev != dev_ || names->ino != ino_) return false;
  names_ = std::move(names);
  return true;
}

// Looks the name up in the held listing first. If it is not there, or its host file is gone, the
// listing is renewed once and the search repeated; a second miss is DOSERR_FILE_NOT_FOUND. `out`
// is written only on the way to success.
DosStatus SourceDir::entry_info(std::string_view dos_name, EntryInfo& out) {
  if (!is_open() || !names_) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_name);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !renew_names()) break;
    const long idx = names_->table.find(dos_name);
    if (idx < 0) continue;
    const std::string host_name(names_->host_names[static_cast<size_t>(idx)]);
    struct stat st;
    DosStatus status;
    const int rc = host_call(dir_.drive(), false, status, [&] { return host_fs().stat_at(dir_.fd(), host_name, &st); });
    // The listing is older than the directory: after renewal the same DOS name may belong to
    // another host file. Other errors end the search at once.
    if (rc == -ENOENT) continue;
    const std::string host_path = host_join(dir_.host_path(), host_name);
    if (status != DOS_OK) return dos_fail(status, host_path, -rc);
    out = EntryInfo{};
    fill_entry_info(st, out);
    // A directory on another file system than this one, or the root of a mount: a mount point.
    if (S_ISDIR(st.st_mode))
      out.other_fs = st.st_dev != dev_ || host_fs().is_mount_root(host_path) == 1;
    out.host_name = host_name;
    out.dos_name = names_->table.dos_name(static_cast<size_t>(idx));
    out.drive = dir_.drive();
    out.host_path = host_path;
    return DOS_OK;
  }
  return dos_fail(DOSERR_FILE_NOT_FOUND, dos_name);
}

// Expects `examined` to come from entry_info of this directory, as its host_name is opened
// relative to the directory's descriptor.
DosStatus SourceDir::open_copy_source(const EntryInfo& examined, DosHandle& handle, EntryInfo& info) const {
  handle = -1;
  if (!is_open() || examined.host_name.empty()) return dos_fail(DOSERR_FILE_NOT_FOUND, examined.host_path);
  struct stat st;
  DosStatus status;
  // Never through a link, never waiting on a FIFO or a device: anything but a regular file put
  // in its place since it was examined is refused.
  const int fd = host_call(dir_.drive(), false, status, [&] {
    return host_fs().open_file_at(dir_.fd(), examined.host_name, O_RDONLY, 0, &st);
  });
  if (status != DOS_OK) return dos_fail(status, examined.host_path, -fd);
  if (DosStatus s = dos_adopt_host_fd(fd, dir_.drive(), examined.host_path, false, true, handle)) {
    // Until adoption succeeds the descriptor belongs to this function; afterwards it is released
    // by closing the DOS handle.
    host_fs().close(fd);
    return s;
  }
  // Filled from the stat of the file actually opened, not copied from `examined`, whose size or
  // times may be out of date.
  info = EntryInfo{};
  fill_entry_info(st, info);
  return DOS_OK;
}

DosStatus dos_start_new_file(const HostDir& dir, NewFileInDir& file) {
  DosStatus status;
  int r = host_call(dir.drive(), true, status, [&] { return file.create(dir.fd()); });
  if (status != DOS_OK) return dos_fail(status, dir.host_path(), -r);
  return DOS_OK;
}

// Gives the new file its name, and tells the name cache only when that worked. With `replace`
// false, a name already taken comes back as DOSERR_FILE_EXISTS.
DosStatus dos_commit_new_file(const HostDir& dir, NewFileInDir& file, const std::string& host_name,
                              bool replace) {
  int r = file.commit(host_name, replace);
  if (r == 0) {
    dir.note_added(host_name);
    return DOS_OK;
  }
  if (r == -EEXIST) return dos_fail(DOSERR_FILE_EXISTS, host_join(dir.host_path(), host_name), EEXIST);
  return dos_fail(dos_error_from_errno(-r, true), host_join(dir.host_path(), host_name), -r);
}

namespace {
// Resolves a directory path as HostDir::open takes it ("B:\DIR\", "B:\DIR", "B:").
DosStatus resolve_dir_path(std::string_view dos_dir, Resolved& r) {
  std::string path(dos_dir);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.size() == 2 && path[1] == ':') path += ".";
  if (DosStatus s = resolve_dos_path(path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_dir);
  return DOS_OK;
}
}  // namespace

DosStatus dos_list_host_names(std::string_view dos_dir, std::vector<std::string>& out) {
  out.clear();
  Resolved r;
  if (DosStatus s = resolve_dir_path(dos_dir, r)) return s;
  std::vector<HostDirName> found;
  DosStatus status;
  int rc = host_call(r.drive, false, status, [&] { return host_fs().list_names(r.host_path, found, nullptr); });
  if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  out.reserve(found.size());
  for (HostDirName& n : found) out.push_back(std::move(n.name));
  return DOS_OK;
}

// O_TMPFILE makes a file without a directory entry, so it disappears if the handle is closed
// before dos_name_new_file. The handle's host_path is meanwhile the directory.
DosStatus dos_create_unnamed(std::string_view dos_dir, DosHandle& handle) {
  handle = -1;
  Resolved r;
  if (DosStatus s = resolve_dir_path(dos_dir, r)) return s;
  DosStatus status;
  int fd = host_call(r.drive, true, status, [&] { return host_fs().open(r.host_path, O_TMPFILE | O_RDWR, 0600); });
  if (status != DOS_OK) return dos_fail(status, r.host_path, -fd);
  if (DosStatus s = dos_adopt_host_fd(fd, r.drive, r.host_path, true, true, handle)) {
    host_fs().close(fd);
    return s;
  }
  return DOS_OK;
}

// Takes a handle from dos_create_unnamed that has no name yet, because host_path is read as the
// directory. With "/d" and "A.TXT" it becomes "/d/A.TXT", so a second call would take the file for
// a directory.
DosStatus dos_name_new_file(DosHandle handle, const std::string& host_name, bool replace) {
  OpenFile* f = open_file_of(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  const std::string dir = f->host_path;
  const std::string path = host_join(dir, host_name);
  DosStatus status;
  int r = host_call(f->drive, true, status, [&] { return host_fs().name_open_file(f->fd, path, replace); });
  if (r == -EEXIST) return dos_fail(DOSERR_FILE_EXISTS, path, EEXIST);
  if (status != DOS_OK) return dos_fail(status, path, -r);
  f->host_path = path;
  note_added(dir, path);
  return DOS_OK;
}

DosStatus dos_handle_attributes(DosHandle handle, std::string_view host_name, uint8_t& attr) {
  EntryInfo opened;
  if (DosStatus s = dos_handle_info(handle, opened)) return s;
  return dos_handle_attributes(handle, host_name, opened, attr);
}

// `opened` must describe this same handle, as its mode, device and inode are used without a new
// stat.
DosStatus dos_handle_attributes(DosHandle handle, std::string_view host_name, const EntryInfo& opened,
                                uint8_t& attr) {
  OpenFile* f = open_file_of(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  uint8_t buf[256];
  const ssize_t n = host_fs().fget_xattr(f->fd, DOSATTRIB_XATTR, buf, sizeof buf);
  // -1 stands for no stored bits, whatever the reason the attribute could not be read.
  const int stored = n >= 0 ? parse_dosattrib(buf, static_cast<size_t>(n)) : -1;
  const mode_t kind = opened.kind == EntryKind::Directory ? S_IFDIR : S_IFREG;
  attr = dos_attr_with_stored(host_name, kind | opened.mode, opened.dev, opened.ino, stored);
  return DOS_OK;
}

DosStatus dos_set_handle_attributes(DosHandle handle, uint8_t attr) {
  OpenFile* f = open_file_of(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  struct stat st;
  DosStatus status;
  int r = host_call(f->drive, false, status, [&] { return host_fs().fstat(f->fd, &st); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
  // Read-only clears all three write bits, 0664 to 0444; otherwise only the owner's is added, 0444
  // to 0644.
  const mode_t mode = (attr & DOS_ATTR_READONLY) ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
  // A mode that already fits is left alone, so no chmod right is needed for it.
  if ((mode & 07777) != (st.st_mode & 07777)) {
    r = host_call(f->drive, true, status, [&] { return host_fs().fchmod(f->fd, mode & 07777); });
    if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
  }
  return store_attr_bits(f->drive, f->host_path, st, attr, [&](const char* value, size_t size) {
    return host_fs().fset_xattr(f->fd, DOSATTRIB_XATTR, value, size);
  });
}

namespace {
// Mounted paths go through dos_open by their DOS name; others are opened on the host and checked
// afterwards to be a regular file.
DosStatus open_copy_source(const Resolved& r, std::string_view dos_path, DosHandle& handle, EntryInfo& info) {
  if (host_path_is_mounted(r.host_path)) {
    if (DosStatus s = dos_open(dos_path, OPEN_READ, handle)) return s;
    return dos_handle_info(handle, info);
  }
  DosStatus status;
  int fd = host_call(r.drive, false, status, [&] {
    return host_fs().open(r.host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  });
  if (status != DOS_OK) {
    // ELOOP: a symbolic link put there since it was examined.
    if (-fd == ELOOP) status = DOSERR_ACCESS_DENIED;
    return dos_fail(status, r.host_path, -fd);
  }
  // O_NONBLOCK stays: it changes nothing for a regular file, and nothing else is read.
  if (DosStatus s = dos_adopt_host_fd(fd, r.drive, r.host_path, false, true, handle)) {
    host_fs().close(fd);
    return s;
  }
  if (DosStatus s = dos_handle_info(handle, info); s != DOS_OK || info.kind != EntryKind::File) {
    // The handle owns the descriptor by now, so dos_close releases both.
    dos_close(handle);
    handle = -1;
    return s != DOS_OK ? s : dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  }
  return DOS_OK;
}
}  // namespace

DosStatus dos_open_copy_source(std::string_view dos_path, DosHandle& handle, EntryInfo& info) {
  handle = -1;
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  return open_copy_source(r, dos_path, handle, info);
}

// Opens the host path found when the entry was examined, without resolving the DOS name again.
// Only an entry lacking a path or drive falls back to resolving.
DosStatus dos_open_copy_source(const EntryInfo& examined, std::string_view dos_path, DosHandle& handle,
                               EntryInfo& info) {
  if (examined.host_path.empty() || examined.drive < 0) return dos_open_copy_source(dos_path, handle, info);
  handle = -1;
  Resolved r;
  r.drive = examined.drive;
  r.host_path = examined.host_path;
  r.exists = true;
  return open_copy_source(r, dos_path, handle, info);
}

// Carries over hidden, system and archive from the source's extended attribute or, failing that,
// from the attr_fallback table. A source with nothing stored is a success and leaves the target
// untouched.
DosStatus dos_copy_attribute_bits(DosHandle from, DosHandle to) {
  OpenFile* in = open_file_of(from);
  OpenFile* out = open_file_of(to);
  if (in == nullptr || out == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  uint8_t buf[256];
  ssize_t n = host_fs().fget_xattr(in->fd, DOSATTRIB_XATTR, buf, sizeof buf);
  int bits = -1;
  if (n >= 0) {
    bits = parse_dosattrib(buf, static_cast<size_t>(n));
    if (bits < 0) return DOS_OK;  // a value of another form: not carried over
  } else if (no_xattr_support(static_cast<int>(-n)) || !dos_state().attr_fallback.empty()) {
    // The bits may be in the services' own table, keyed by the source's identity.
    struct stat st;
    auto& fb = dos_state().attr_fallback;
    if (fb.empty() || host_fs().fstat(in->fd, &st) != 0) return DOS_OK;
    auto it = fb.find(InodeKey{st.st_dev, st.st_ino});
    if (it == fb.end()) return DOS_OK;
    bits = it->second;
  } else {
    return DOS_OK;  // nothing stored
  }
  // Read-only is masked out, as dos_set_handle_attributes keeps it in the file mode: 0x23 is
  // stored as 0x22.
  const std::string value = format_dosattrib(static_cast<uint8_t>(bits) &
                                             (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE));
  int r = host_fs().fset_xattr(out->fd, DOSATTRIB_XATTR, value.data(), value.size());
  // Where the target cannot take the attribute, the bits go into the table under its device and
  // inode. Other errors are reported.
  if (r < 0 && (no_xattr_support(-r) || -r == EPERM)) {
    struct stat st;
    if (host_fs().fstat(out->fd, &st) == 0)
      dos_state().attr_fallback[InodeKey{st.st_dev, st.st_ino}] =
          static_cast<uint8_t>(bits) & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE);
    return DOS_OK;
  }
  if (r < 0) return dos_fail(dos_error_from_errno(-r, true), out->host_path, -r);
  return DOS_OK;
}

}  // namespace qv::dos
