/*
 * Implements DOS file handles on top of host descriptors. A handle is an index into the table in
 * dos_state(); opening by DOS path, by host path or by adopting a descriptor fills a slot, the
 * other services look it up through handle_entry, and dos_close empties it again. Most host calls
 * run inside host_call, which yields a DOS status beside the raw result; failures come back as
 * negative errno values, hence the negations passed to dos_fail. Archive-bit and time changes are
 * tracked per slot, because they depend on what happened earlier through that handle.
 */
#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/attrib.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/file_entry.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/volume_label.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

// With handles starting at 5, handle 7 is slot 2, 68 is the last slot and 69 is refused. A handle
// of -1, which the open calls set before they do anything else, falls below the range.
OpenFile* handle_entry(DosHandle h) {
  int i = h - FIRST_HANDLE;
  if (i < 0 || i >= DOS_MAX_HANDLES) return nullptr;
  OpenFile& f = dos_state().handles[i];
  // A slot is in use exactly while its fd is not negative; assigning OpenFile{} is what frees it.
  return f.fd >= 0 ? &f : nullptr;
}

// Takes the lowest free slot, so the number of a closed handle may soon name another file.
int free_slot() {
  for (int i = 0; i < DOS_MAX_HANDLES; ++i) {
    if (dos_state().handles[i].fd < 0) return i;
  }
  return -1;
}

// A failed lookup of an existing entry's status: ENOENT is "file not found".
DosStatus open_resolved(const Resolved& r, int flags, bool writable, std::string_view dos_path,
                        DosHandle& handle) {
  // The slot is found before the host is asked, so a full table neither creates nor truncates a
  // file.
  int slot = free_slot();
  if (slot < 0) return dos_fail(DOSERR_TOO_MANY_OPEN_FILES, dos_path);
  DosStatus status;
  int fd = host_call(r.drive, writable, status,
                     [&] { return host_fs().open_regular(r.host_path, flags, 0666); });
  if (status != DOS_OK) {
    // An ENAMETOOLONG from the open thus reaches the caller as 3, not 206, while the recorded
    // errno stays the host's.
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

// Checks on an existing entry come before the open, because O_TRUNC would already have emptied the
// file by the time a refusal was returned.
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
    if (DosStatus s = stat_entry(r, st)) return s;
    existed = true;
    // Tested ahead of the file type, so dos_create_new on an existing directory reports
    // DOSERR_FILE_EXISTS rather than access denied.
    if (fail_if_exists) return dos_fail(DOSERR_FILE_EXISTS, dos_path);
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
    if ((dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY) != 0)
      return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  }
  // O_EXCL lets the host refuse a name that appeared after the lookup above.
  int flags = O_RDWR | O_CREAT | O_TRUNC | (fail_if_exists ? O_EXCL : 0);
  if (DosStatus s = open_resolved(r, flags, true, dos_path, handle)) return s;
  if (!existed) note_added(r.host_dir, r.host_path);
  OpenFile* f = handle_entry(handle);
  // From here on the file is open and the handle valid, so trouble with its attributes no longer
  // fails the call. The fresh fstat is needed because st is still empty for a new file.
  if (host_fs().fstat(f->fd, &st) != 0) return DOS_OK;
  uint8_t bits = attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE);
  bits |= DOS_ATTR_ARCHIVE;  // a new or rewritten file is always waiting for its backup
  bool have = false;
  stored_attr_bits(r.host_path, st, have);
  // With attr 0 and nothing stored, bits is 0x20 and no write is needed; attr 0x02 gives 0x22,
  // which is stored. Bits already stored are replaced, so recreating a hidden file with attr 0
  // drops its hidden bit.
  if (have || bits != DOS_ATTR_ARCHIVE) store_attr_bits(r.drive, r.host_path, st, bits);
  // The mask clears all three write bits: 0644 becomes 0444.
  if (attr & DOS_ATTR_READONLY) {
    // The handle stays writable, as with DOS: only later opens are refused.
    host_fs().chmod(r.host_path, st.st_mode & 07555);
  }
  return DOS_OK;
}

}  // namespace

DosStatus dos_open(std::string_view dos_path, uint8_t mode, DosHandle& handle) {
  handle = -1;
  // Only the low three bits choose the access: mode 0x42 opens for reading and writing, while 3 to
  // 7 are refused.
  uint8_t access = mode & 0x07;
  if (access > OPEN_READWRITE) return dos_fail(DOSERR_INVALID_ACCESS, dos_path);
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st)) return s;
  if (!S_ISREG(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  bool writable = access != OPEN_READ;
  if (writable && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY) != 0)
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  int flags = access == OPEN_READ ? O_RDONLY : access == OPEN_WRITE ? O_WRONLY : O_RDWR;
  return open_resolved(r, flags, writable, dos_path, handle);
}

// Makes no host call. When the table is full the descriptor is left open and stays with the
// caller, even if `owned` is true.
DosStatus dos_adopt_host_fd(int fd, int drive, std::string_view host_path, bool writable, bool owned,
                            DosHandle& handle) {
  handle = -1;
  int slot = free_slot();
  if (slot < 0) return dos_fail(DOSERR_TOO_MANY_OPEN_FILES, host_path);
  OpenFile& f = dos_state().handles[slot];
  f = OpenFile{};
  f.fd = fd;
  f.drive = drive;
  f.host_path.assign(host_path);
  f.writable = writable;
  // Makes mark_changed return at once for this handle.
  f.archive_set = true;  // the caller gives the file its attributes
  f.owned = owned;
  handle = static_cast<DosHandle>(FIRST_HANDLE + slot);
  return DOS_OK;
}

DosStatus dos_open_host(std::string_view host_path, uint8_t mode, DosHandle& handle) {
  handle = -1;
  uint8_t access = mode & 0x07;
  if (access > OPEN_READWRITE) return dos_fail(DOSERR_INVALID_ACCESS, host_path);
  // No DOS name lookup takes place: drive and host_path are filled in by hand, and they are the
  // two fields open_resolved reads.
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

// At the end of the file the result is DOS_OK with done 0, so callers must test the count as well
// as the status.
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
  // Set before the work, so it is tried once per handle even if the fstat fails.
  f.archive_set = true;
  struct stat st;
  if (host_fs().fstat(f.fd, &st) != 0) return;
  bool have = false;
  uint8_t bits = stored_attr_bits(f.host_path, st, have);
  // Stored bits 0x02 become 0x22; a file with no stored bits is left alone.
  if (have && !(bits & DOS_ATTR_ARCHIVE)) store_attr_bits(f.drive, f.host_path, st, bits | DOS_ATTR_ARCHIVE);
}

}  // namespace

DosStatus dos_write(DosHandle handle, const void* buf, size_t n, size_t& done) {
  done = 0;
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  if (!f->writable) return dos_fail(DOSERR_ACCESS_DENIED, f->host_path);
  // Runs ahead of both branches, since a write of 0 bytes changes the file too.
  mark_changed(*f);
  DosStatus status;
  // A 300-byte file positioned at 100 is cut to 100 bytes; positioned at 500 it grows to 500.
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
      // Recorded but not returned: done is still 0, and the reason can be read from
      // dos_last_error.
      dos_fail(status, f->host_path, static_cast<int>(-r));
      return DOS_OK;
    }
    return dos_fail(status, f->host_path, static_cast<int>(-r));
  }
  done = static_cast<size_t>(r);
  // The host writes fewer bytes than asked only when it fails after some of them (a full disk
  // on the way: the next write would say ENOSPC): recorded as the disk-full error DOS gives.
  if (done < n) dos_fail(DOSERR_DISK_FULL, f->host_path, ENOSPC);
  return DOS_OK;
}

// On failure `pos` keeps its old value. With whence 2 and offset -10, a 100-byte file gives 90.
DosStatus dos_seek(DosHandle handle, int64_t offset, int whence, uint64_t& pos) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  if (whence < 0 || whence > 2) return dos_fail(DOSERR_INVALID_FUNCTION, f->host_path);
  int64_t r = host_fs().seek(f->fd, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  if (r < 0) return dos_fail(DOSERR_INVALID_PARAMETER, f->host_path, static_cast<int>(-r));
  pos = static_cast<uint64_t>(r);
  return DOS_OK;
}

// Asks the descriptor, not the path, so the answer holds even after the file was renamed or
// deleted.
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

// The slot is freed even when an error is returned, so a failed close must not be repeated. Of two
// errors the first is the one reported.
DosStatus dos_close(DosHandle handle) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  DosStatus result = DOS_OK;
  // Has to precede the close, as it needs the descriptor, and to follow the last write, which
  // would move the time.
  if (f->time_pending) {
    int r = host_fs().set_times(f->fd, f->pending_mtime);
    if (r < 0) result = dos_fail(dos_error_from_errno(-r, true), f->host_path, -r);
  }
  // A borrowed descriptor stays open for its owner, though a pending time has been applied to it.
  if (!f->owned) {
    *f = OpenFile{};
    return result;
  }
  int r = host_fs().close(f->fd);
  // The descriptor is released whatever close says; a deferred write error (EIO, ENOSPC on
  // NFS) is still reported.
  if (r < 0 && result == DOS_OK) result = dos_fail(dos_error_from_errno(-r, true), f->host_path, -r);
  *f = OpenFile{};
  return result;
}

// Statuses are dropped here; the latest failure remains in dos_last_error.
void dos_close_all() {
  for (int i = 0; i < DOS_MAX_HANDLES; ++i) {
    if (dos_state().handles[i].fd >= 0) dos_close(static_cast<DosHandle>(FIRST_HANDLE + i));
  }
}

DosStatus dos_get_file_time(DosHandle handle, uint16_t& date, uint16_t& time) {
  OpenFile* f = handle_entry(handle);
  if (f == nullptr) return dos_fail(DOSERR_INVALID_HANDLE, "");
  int64_t t;
  // The host time may have moved with a later write, so the answer is the time that dos_close will
  // put back.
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
  // Reached only after the host accepted the time; a failed call leaves an earlier pending time in
  // force.
  f->time_pending = true;
  f->pending_mtime = t;
  return DOS_OK;
}

}  // namespace qv::dos
