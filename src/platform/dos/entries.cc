/*
 * Works on directory entries by DOS path: reads and sets attributes, deletes, renames and tests
 * access. Each operation first resolves the path to a host entry, then examines it with
 * stat_entry, applies the DOS rules to the result, and only then changes the host through
 * host_call. The name caches and the attribute fallback in the shared DOS state have to follow
 * every successful delete or rename, so those updates come after the host call.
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

// Follows symbolic links, so st normally describes the target. Only when the target is missing
// does it describe the link itself, which is why callers still test S_ISLNK.
DosStatus stat_entry(const Resolved& r, struct stat& st) {
  DosStatus status;
  int rc = host_call(r.drive, false, status, [&] {
    return root_result(r.drive, r.host_path, host_fs().stat(r.host_path, &st, true));
  });
  if (rc < 0 && -rc == ENOENT) {
    // A dangling symbolic link: examined itself.
    rc = host_fs().stat(r.host_path, &st, false);
    if (rc == 0) return DOS_OK;
  }
  if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  return DOS_OK;
}

DosStatus dos_get_attributes(std::string_view dos_path, uint8_t& attr) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st)) return s;
  // A root has no last name component to pass to dos_attr_of, so it is reported as a plain
  // directory.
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
  if (DosStatus s = stat_entry(r, st)) return s;
  bool dir = S_ISDIR(st.st_mode);
  // The directory bit is accepted on a directory, so attributes read from one can be written back.
  if ((attr & DOS_ATTR_LABEL) || (!dir && (attr & DOS_ATTR_DIRECTORY)))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  // Read-only is the write permission of a file. A directory keeps its permissions: taking
  // them away would stop anyone from creating files in it, which DOS's bit never does.
  if (!dir && !S_ISLNK(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    // Setting read-only drops write permission for everyone (0644 becomes 0444); clearing it gives
    // write back to the owner only (0444 becomes 0644).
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
  // A symbolic link is deleted itself, also one that leads to a directory: its target is
  // never touched.
  if (host_fs().stat(r.host_path, &st, false) != 0 || !S_ISLNK(st.st_mode)) {
    if (DosStatus s = stat_entry(r, st)) return s;
  }
  if (S_ISDIR(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  // The host's unlink goes by the permissions of the directory, not of the file, so a read-only
  // file has to be refused here.
  if (!S_ISLNK(st.st_mode) && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  DosStatus status;
  int rc = host_call(r.drive, true, status, [&] { return host_fs().unlink(r.host_path); });
  if (status != DOS_OK) {
    forget_dir(r.host_dir);
    return dos_fail(status, r.host_path, -rc);
  }
  note_removed(r.host_dir, r.host_path);
  // st was read before the unlink, so a count of 1 means the last name is gone. The entry is
  // dropped then because the host may give the inode number to a new file, which would inherit the
  // old attributes; with other hard links left, it still applies.
  if (st.st_nlink <= 1) dos_state().attr_fallback.erase(InodeKey{st.st_dev, st.st_ino});
  return DOS_OK;
}

// Both paths must be on one drive, and an existing target is refused unless it is the source
// itself under another spelling.
DosStatus dos_rename(std::string_view old_path, std::string_view new_path) {
  Resolved from, to;
  if (DosStatus s = resolve_dos_path(old_path, from)) return s;
  if (!from.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, old_path);
  if (DosStatus s = resolve_dos_path(new_path, to)) return s;
  if (from.drive != to.drive) return dos_fail(DOSERR_NOT_SAME_DEVICE, new_path);
  if (from.is_root || to.is_root) return dos_fail(DOSERR_ACCESS_DENIED, old_path);
  struct stat st;
  if (DosStatus s = stat_entry(from, st)) return s;
  std::string target = to.host_path;
  if (to.exists) {
    struct stat to_st;
    // Both sides are examined without following links, so a link and its target do not count as
    // the same entry. This also replaces st, which the directory tests below then use.
    if (host_fs().stat(to.host_path, &to_st, false) != 0 ||
        host_fs().stat(from.host_path, &st, false) != 0 || to_st.st_ino != st.st_ino ||
        to_st.st_dev != st.st_dev) {
      return dos_fail(DOSERR_ACCESS_DENIED, new_path, EEXIST);
    }
    // The same entry under another spelling (case, or its alias): give it the typed name.
    std::string_view typed = new_path;
    size_t cut = typed.size() >= 2 && typed[1] == ':' ? 2 : 0;
    // Steps by whole characters, because the second byte of a Shift-JIS character can equal '\'.
    // For "C:\DOC\new.txt" cut goes 2, 3, 7 and leaves "new.txt".
    for (size_t i = cut; i < typed.size(); i = sjis::next(typed, i)) {
      if (typed[i] == '\\' || typed[i] == '/') cut = i + 1;
    }
    auto name = text::cp932_to_utf8(typed.substr(cut));
    if (!name || name->empty()) return dos_fail(DOSERR_ACCESS_DENIED, new_path);
    target = host_join(to.host_dir, *name);
    // The typed name is already the host name, so there is nothing to change.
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
    // The added '\' keeps the match to whole components: renaming DOC\OLD is refused when the
    // current directory is DOC\OLD\X, but not when it is DOC\OLDER.
    if (cur == mine || cur.rfind(mine + "\\", 0) == 0) return dos_fail(DOSERR_ACCESS_DENIED, old_path);
  }
  DosStatus status;
  int rc = host_call(from.drive, true, status, [&] { return host_fs().rename(from.host_path, target); });
  if (status == DOS_OK) {
    note_removed(from.host_dir, from.host_path);
    note_added(to.host_dir, target);
  } else {
    // After a failure the host directories may differ from what was remembered, so both are
    // forgotten.
    forget_dir(from.host_dir);
    forget_dir(to.host_dir);
  }
  // What was remembered under the directory's old path no longer holds once it has moved.
  if (S_ISDIR(st.st_mode)) forget_dir(from.host_path);
  if (status != DOS_OK) {
    if (-rc == EINVAL) status = DOSERR_ACCESS_DENIED;  // a directory into its own subtree
    return dos_fail(status, from.host_path, -rc);
  }
  return DOS_OK;
}

// Nothing is opened: the answer comes from the entry's existence and its read-only attribute. That
// attribute does not count against a directory, since it does not prevent creating files inside.
DosStatus dos_access(std::string_view dos_path, bool want_write) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  struct stat st;
  if (DosStatus s = stat_entry(r, st)) return s;
  if (want_write && !S_ISDIR(st.st_mode) && (dos_attr_of(r.host_path, "", st) & DOS_ATTR_READONLY))
    return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  return DOS_OK;
}

}  // namespace qv::dos
