#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/attrib.h"
#include "platform/dos/critical.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/paths.h"
#include "platform/dos/volume_label.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

OpenFile* handle_entry(DosHandle h) {
  int i = h - FIRST_HANDLE;
  if (i < 0 || i >= DOS_MAX_HANDLES) return nullptr;
  OpenFile& f = dos_state().handles[i];
  return f.fd >= 0 ? &f : nullptr;
}

int free_slot() {
  for (int i = 0; i < DOS_MAX_HANDLES; ++i) {
    if (dos_state().handles[i].fd < 0) return i;
  }
  return -1;
}

// A failed lookup of an existing entry's status: ENOENT is "file not found".
DosStatus stat_entry(const Resolved& r, struct stat& st, std::string_view dos_path) {
  DosStatus status;
  int rc = host_call(r.drive, false, status, [&] { return host_fs().stat(r.host_path, &st, true); });
  if (rc < 0 && -rc == ENOENT) {
    // A dangling symbolic link: examined itself.
    rc = host_fs().stat(r.host_path, &st, false);
    if (rc == 0) return DOS_OK;
  }
  if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  return DOS_OK;
}

DosStatus open_resolved(const Resolved& r, int flags, bool writable, std::string_view dos_path,
                        DosHandle& handle) {
  int slot = free_slot();
  if (slot < 0) return dos_fail(DOSERR_TOO_MANY_OPEN_FILES, dos_path);
  DosStatus status;
  int fd = host_call(r.drive, writable, status,
                     [&] { return host_fs().open(r.host_path, flags, 0666); });
  if (status != DOS_OK) {
    if (status == DOSERR_NAME_TOO_LONG) status = DOSERR_PATH_NOT_FOUND;
    return dos_fail(status, r.host_path, -fd);
  }
  OpenFile& f = dos_state().handles[slot];
  f = OpenFile{};
  f.fd = fd;
  f.drive = r.drive;
  f.host_path = r.host_path;
  f.writable = writable;
  handle = static_cast<DosHandle>(FIRST_HANDLE + slot);
  return DOS_OK;
}

DosStatus create_file(std::string_view dos_path, uint8_t attr, bool fail_if_exists,
                      DosHandle& handle) {
  handle = -1;
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (attr & (DOS_ATTR_LABEL | DOS_ATTR_DIRECTORY)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  struct stat st{};
  bool existed = false;
  if (r.exists) {
    if (DosStatus s = stat_entry(r, st, dos_path)) return s;
    existed = true;
    if (fail_if_exists) return dos_fail(DOSERR_FILE_EXISTS, dos_path);
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
    if ((dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY) != 0)
      return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  }
  int flags = O_RDWR | O_CREAT | O_TRUNC | (fail_if_exists ? O_EXCL : 0);
  if (DosStatus s = open_resolved(r, flags, true, dos_path, handle)) return s;
  if (!existed) note_added(r.host_dir, r.host_path);
  OpenFile* f = handle_entry(handle);
  if (host_fs().fstat(f->fd, &st) != 0) return DOS_OK;
  uint8_t bits = attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE);
  bits |= DOS_ATTR_ARCHIVE;  // a new or rewritten file is always waiting for its backup
  bool have = false;
  stored_attr_bits(r.host_path, st, have);
  if (have || bits != DOS_ATTR_ARCHIVE) store_attr_bits(r.drive, r.host_path, st, bits);
  if (attr & DOS_ATTR_READONLY) {
    // The handle stays writable, as with DOS: only later opens are refused.
    host_fs().chmod(r.host_path, st.st_mode & 07555);
  }
  return DOS_OK;
}

}  // namespace

DosStatus dos_open(std::string_view dos_path, uint8_t mode, DosHandle& handle) {
  handle = -1;
  uint8_t access = mode & 0x07;
  if (access > OPEN_READWRITE) return dos_fail(DOSERR_INVALID_ACCESS, dos_path);
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st, dos_path)) return s;
  if (!S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  bool writable = access != OPEN_READ;
  if (writable && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY) != 0)
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  int flags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
  return open_resolved(r, flags, writable, dos_path, handle);
}

DosStatus dos_open_host(std::string_view host_path, uint8_t mode, DosHandle& handle) {
  handle = -1;
  uint8_t access = mode & 0x07;
  if (access > OPEN_READWRITE) return dos_fail(DOSERR_INVALID_ACCESS, host_path);
  Resolved r;
  r.drive = dos_get_drive();
  r.host_path.assign(host_path);
  struct stat st;
  DosStatus status;
  int rc = host_call(r.drive, false, status, [&] { return host_fs().stat(r.host_path, &st, true); });
  if (status != DOS_OK) return dos_fail(status, host_path, -rc);
  if (!S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, host_path);
  bool writable = access != OPEN_READ;
  int flags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
  return open_resolved(r, flags, writable, host_path, handle);
}

DosStatus dos_create(std::string_view dos_path, uint8_t attr, DosHandle& handle) {
  return create_file(dos_path, attr, false, handle);
}

DosStatus dos_create_new(std::string_view dos_path, uint8_t attr, DosHandle& handle) {
  return create_file(dos_path, attr, true, handle);
}

DosStatus dos_read(DosHandle handle, void* buf, size_t n, size_t& done) {
  done = 0;
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  DosStatus status;
  ssize_t r = host_call(f->drive, false, status, [&] { return host_fs().read(f->fd, buf, n); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, static_cast<int>(-r));
  done = static_cast<size_t>(r);
  return DOS_OK;
}

namespace {

// DOS sets the archive bit of a file that is written to; stored bits without it get it back on
// the first write through a handle.
void mark_changed(OpenFile& f) {
  if (f.archive_set) return;
  f.archive_set = true;
  struct stat st;
  if (host_fs().fstat(f.fd, &st) != 0) return;
  bool have = false;
  uint8_t bits = stored_attr_bits(f.host_path, st, have);
  if (have && !(bits & DOS_ATTR_ARCHIVE)) store_attr_bits(f.drive, f.host_path, st, bits | DOS_ATTR_ARCHIVE);
}

}  // namespace

DosStatus dos_write(DosHandle handle, const void* buf, size_t n, size_t& done) {
  done = 0;
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  if (!f->writable) return dos_fail(DOSERR_ACCESS_DENIED, f->host_path);
  mark_changed(*f);
  DosStatus status;
  if (n == 0) {
    // DOS truncates (or extends) the file at the current position on a write of 0 bytes.
    int64_t pos = host_fs().seek(f->fd, 0, SEEK_CUR);
    if (pos < 0) return dos_fail(DOSERR_INVALID_HANDLE, f->host_path, static_cast<int>(-pos));
    int r = host_call(f->drive, true, status,
                      [&] { return host_fs().truncate(f->fd, static_cast<uint64_t>(pos)); });
    if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
    return DOS_OK;
  }
  ssize_t r = host_call(f->drive, true, status, [&] { return host_fs().write(f->fd, buf, n); });
  if (status != DOS_OK) {
    // A full disk is a short count for DOS, not an error: the caller compares the count.
    if (status == DOSERR_DISK_FULL) {
      dos_fail(status, f->host_path, static_cast<int>(-r));
      return DOS_OK;
    }
    return dos_fail(status, f->host_path, static_cast<int>(-r));
  }
  done = static_cast<size_t>(r);
  return DOS_OK;
}

DosStatus dos_seek(DosHandle handle, int64_t offset, int whence, uint64_t& pos) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  if (whence < 0 || whence > 2) return dos_fail(DOSERR_INVALID_FUNCTION, f->host_path);
  int64_t r = host_fs().seek(f->fd, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  if (r < 0) return dos_fail(DOSERR_INVALID_PARAMETER, f->host_path, static_cast<int>(-r));
  pos = static_cast<uint64_t>(r);
  return DOS_OK;
}

DosStatus dos_file_length(DosHandle handle, uint64_t& length) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  struct stat st;
  DosStatus status;
  int r = host_call(f->drive, false, status, [&] { return host_fs().fstat(f->fd, &st); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
  length = static_cast<uint64_t>(st.st_size);
  return DOS_OK;
}

DosStatus dos_close(DosHandle handle) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  DosStatus result = DOS_OK;
  if (f->time_pending) {
    int r = host_fs().set_times(f->fd, f->pending_mtime);
    if (r < 0) result = dos_fail(dos_error_from_errno(-r, true), f->host_path, -r);
  }
  int r = host_fs().close(f->fd);
  // The descriptor is released whatever close says; a deferred write error (EIO, ENOSPC on
  // NFS) is still reported.
  if (r < 0 && result == DOS_OK) result = dos_fail(dos_error_from_errno(-r, true), f->host_path, -r);
  *f = OpenFile{};
  return result;
}

void dos_close_all() {
  for (int i = 0; i < DOS_MAX_HANDLES; ++i) {
    if (dos_state().handles[i].fd >= 0) dos_close(static_cast<DosHandle>(FIRST_HANDLE + i));
  }
}

DosStatus dos_get_file_time(DosHandle handle, uint16_t& date, uint16_t& time) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  int64_t t;
  if (f->time_pending) {
    t = f->pending_mtime;
  } else {
    struct stat st;
    DosStatus status;
    int r = host_call(f->drive, false, status, [&] { return host_fs().fstat(f->fd, &st); });
    if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
    t = st.st_mtim.tv_sec;
  }
  dos_datetime_from_unix(t, date, time);
  return DOS_OK;
}

DosStatus dos_set_file_time(DosHandle handle, uint16_t date, uint16_t time) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  int64_t t = unix_from_dos_datetime(date, time);
  DosStatus status;
  int r = host_call(f->drive, true, status, [&] { return host_fs().set_times(f->fd, t); });
  if (status != DOS_OK) return dos_fail(status, f->host_path, -r);
  f->time_pending = true;
  f->pending_mtime = t;
  return DOS_OK;
}

DosStatus dos_get_attributes(std::string_view dos_path, uint8_t& attr) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st, dos_path)) return s;
  if (r.is_root) {
    attr = DOS_ATTR_DIRECTORY;
    return DOS_OK;
  }
  size_t slash = r.host_path.rfind('/');
  attr = dos_attr_of(r.host_path, std::string_view(r.host_path).substr(slash + 1), st);
  return DOS_OK;
}

DosStatus dos_set_attributes(std::string_view dos_path, uint8_t attr) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists || r.is_root) return dos_fail(r.is_root ? DOSERR_ACCESS_DENIED : DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st, dos_path)) return s;
  bool dir = S_ISDIR(st.st_mode);
  if ((attr & DOS_ATTR_LABEL) || (!dir && (attr & DOS_ATTR_DIRECTORY)))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  // Read-only is the write permission of a file. A directory keeps its permissions: taking
  // them away would stop anyone from creating files in it, which DOS's bit never does.
  if (!dir && !S_ISLNK(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    mode_t want = (attr & DOS_ATTR_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (want != mode) {
      DosStatus status;
      int rc = host_call(r.drive, true, status, [&] { return host_fs().chmod(r.host_path, want); });
      if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
    }
  }
  return store_attr_bits(r.drive, r.host_path, st, attr);
}

DosStatus dos_delete(std::string_view dos_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st, dos_path)) return s;
  if (S_ISDIR(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!S_ISLNK(st.st_mode) && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  DosStatus status;
  int rc = host_call(r.drive, true, status, [&] { return host_fs().unlink(r.host_path); });
  if (status != DOS_OK) {
    forget_dir(r.host_dir);
    return dos_fail(status, r.host_path, -rc);
  }
  note_removed(r.host_dir, r.host_path);
  if (st.st_nlink <= 1) dos_state().attr_fallback.erase(InodeKey{st.st_dev, st.st_ino});
  return DOS_OK;
}

DosStatus dos_rename(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  if (DosStatus s = resolve_dos_path(old_path, from)) return s;
  if (!from.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, old_path);
  if (DosStatus s = resolve_dos_path(new_path, to)) return s;
  if (from.drive != to.drive) return dos_fail(DOSERR_NOT_SAME_DEVICE, new_path);
  if (from.is_root || to.is_root) return dos_fail(DOSERR_ACCESS_DENIED, old_path);
  struct stat st;
  if (DosStatus s = stat_entry(from, st, old_path)) return s;
  std::string target = to.host_path;
  if (to.exists) {
    struct stat to_st;
    if (host_fs().stat(to.host_path, &to_st, false) != 0 ||
        host_fs().stat(from.host_path, &st, false) != 0 || to_st.st_ino != st.st_ino ||
        to_st.st_dev != st.st_dev) {
      return dos_fail(DOSERR_ACCESS_DENIED, new_path, EEXIST);
    }
    // The same entry under another spelling (case, or its alias): give it the typed name.
    std::string_view typed = new_path;
    size_t cut = typed.size() >= 2 && typed[1] == ':' ? 2 : 0;
    for (size_t i = cut; i < typed.size(); i = sjis::next(typed, i)) {
      if (typed[i] == '\\' || typed[i] == '/') cut = i + 1;
    }
    auto name = text::cp932_to_utf8(typed.substr(cut));
    if (!name || name->empty()) return dos_fail(DOSERR_ACCESS_DENIED, new_path);
    target = host_join(to.host_dir, *name);
    if (target == from.host_path) return DOS_OK;
  }
  // DOS refuses to rename a directory that is the current directory of a drive, or holds one.
  if (S_ISDIR(st.st_mode)) {
    const DriveState& d = dos_state().drives[from.drive];
    std::string cur = upper_dos_name(d.cwd), mine;
    for (size_t i = 0; i < from.dos_parts.size(); ++i) {
      if (i) mine.push_back('\\');
      mine += from.dos_parts[i];
    }
    mine = upper_dos_name(mine);
    if (cur == mine || cur.rfind(mine + "\\", 0) == 0) return dos_fail(DOSERR_ACCESS_DENIED, old_path);
  }
  DosStatus status;
  int rc = host_call(from.drive, true, status, [&] { return host_fs().rename(from.host_path, target); });
  if (status == DOS_OK) {
    note_removed(from.host_dir, from.host_path);
    note_added(to.host_dir, target);
  } else {
    forget_dir(from.host_dir);
    forget_dir(to.host_dir);
  }
  if (S_ISDIR(st.st_mode)) forget_dir(from.host_path);
  if (status != DOS_OK) {
    if (-rc == EINVAL) status = DOSERR_ACCESS_DENIED;  // a directory into its own subtree
    return dos_fail(status, from.host_path, -rc);
  }
  return DOS_OK;
}

void to_fcb_name(std::string_view name, char out[11]) {
  std::memset(out, ' ', 11);
  size_t dot = sjis::rfind_char(name, '.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (dot == std::string_view::npos) {
    std::memcpy(out, base.data(), sjis::fit(base, 11));
    return;
  }
  std::memcpy(out, base.data(), sjis::fit(base, 8));
  std::memcpy(out + 8, ext.data(), sjis::fit(ext, 3));
}

namespace {

// An FCB name field back to a DOS name: "AB      C  " -> "AB.C".
std::string from_fcb_name(const uint8_t* f) {
  std::string base(reinterpret_cast<const char*>(f), 8), ext(reinterpret_cast<const char*>(f + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

std::string label_from_fcb(const uint8_t* f) {
  std::string s(reinterpret_cast<const char*>(f), 11);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool fcb_name_matches(const std::string& pattern, const std::string& name) {
  if (pattern.size() != name.size() && pattern.find('?') == std::string::npos) return false;
  std::string p = pattern, n = name;
  p.resize(11, ' ');
  n.resize(11, ' ');
  for (size_t i = 0; i < 11; ++i) {
    char a = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 32) : p[i];
    char b = n[i] >= 'a' && n[i] <= 'z' ? static_cast<char>(n[i] - 32) : n[i];
    if (a != '?' && a != b) return false;
  }
  return true;
}

}  // namespace

uint8_t dos_fcb_rename(const uint8_t fcb[44]) {
  if (fcb[0] != 0xFF) return 0xFF;
  uint8_t attr = fcb[6];
  int drive = fcb[7] == 0 ? dos_get_drive() : fcb[7] - 1;
  if (!dos_drive_valid(drive)) return 0xFF;
  if (attr & DOS_ATTR_LABEL) {
    std::string current = drive_label(drive);
    std::string old_label = label_from_fcb(fcb + 8), new_label = label_from_fcb(fcb + 24);
    if (current.empty() || new_label.empty() || !fcb_name_matches(old_label, current)) return 0xFF;
    set_drive_label(drive, sjis::upcase(new_label));
    return 0;
  }
  std::string prefix = std::string(1, static_cast<char>('A' + drive)) + ":";
  std::string from = prefix + from_fcb_name(fcb + 8), to = prefix + from_fcb_name(fcb + 24);
  if (attr & DOS_ATTR_DIRECTORY) {
    uint8_t a = 0;
    if (dos_get_attributes(from, a) != DOS_OK || !(a & DOS_ATTR_DIRECTORY)) return 0xFF;
  }
  return dos_rename(from, to) == DOS_OK ? 0 : 0xFF;
}

DosStatus dos_access(std::string_view dos_path, bool want_write) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st, dos_path)) return s;
  if (want_write && !S_ISDIR(st.st_mode) && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  return DOS_OK;
}

}  // namespace qv::dos
