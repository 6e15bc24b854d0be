// What the file commands need to know and do on a Linux host that int 21h has no call for: the
// identity of an entry (device and inode, so that a file reached through a link, a bind mount or
// another drive letter is still recognised as itself), its kind (a symbolic link, a FIFO, a
// device), whether a directory is the root of another mounted file system, its host name (the
// long name behind an 8.3 alias), the exact modification time and the permission bits; and the
// steps that keep a copy safe: the in-kernel copy between two handles, the rename of a finished
// copy over the file it replaces, and the copy of a symbolic link as a link.
//
// Paths are DOS paths as in files.h; host names are the host's own bytes (UTF-8 as a rule, any
// bytes but '/' and NUL). Every call returns a DOS status and records failures as the last error;
// host errors are translated as everywhere in these services, and a critical error goes through
// the installed handler.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"

namespace qv::dos {

enum class EntryKind : uint8_t { File, Directory, Symlink, Fifo, Socket, Device, Other };

struct EntryInfo {
  EntryKind kind = EntryKind::Other;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  uint32_t nlink = 0;
  uint32_t mode = 0;            // permission bits (07777)
  struct timespec mtime = {};   // exact host modification time
  // A directory on another file system than the directory that holds it: a mount point.
  bool other_fs = false;
  std::string host_name;        // the entry's own name on the host (empty for a drive root)
  std::string dos_name;         // its DOS name in its directory (empty for a drive root)
  // Where dos_entry_info found it (drive and host path), so that what is done with it next
  // resolves no path again; empty for an entry examined otherwise.
  int drive = -1;
  std::string host_path;

  bool same_entry(const EntryInfo& o) const { return dev == o.dev && ino == o.ino; }
};

// The kind of an entry from its host mode bits, and an entry's kind, identity, size, permissions
// and exact time from its host status (names are left as they are).
EntryKind entry_kind_of(mode_t mode);
void fill_entry_info(const struct stat& st, EntryInfo& out);

// The entry a DOS path names. With follow = false a symbolic link is examined itself (kind
// Symlink); with follow = true its target is (a dangling link still gives Symlink).
// DOSERR_FILE_NOT_FOUND when the last component does not exist, DOSERR_PATH_NOT_FOUND for a
// directory on the way.
DosStatus dos_entry_info(std::string_view dos_path, EntryInfo& out, bool follow = false);

// The entry of the directory `dos_dir` whose host name is exactly `host_name` (not a DOS-name
// match: "readme.txt" is not "README.TXT" here), examined itself. DOSERR_FILE_NOT_FOUND when
// the directory holds no such name, DOSERR_PATH_NOT_FOUND when the directory does not exist.
DosStatus dos_find_host_name(std::string_view dos_dir, std::string_view host_name, EntryInfo& out);

// The host name that a DOS name would give in `dos_dir`: the host name of the entry it matches
// (alias or case-insensitive match), else the name converted to the host's spelling, as a new
// file would get it. DOSERR_PATH_NOT_FOUND for a name that cannot become a host name.
DosStatus dos_host_name_for(std::string_view dos_dir, std::string_view dos_name, std::string& host_name);

// The host spelling of the DOS name `dos_name` for a new entry (no directory is looked at).
// DOSERR_PATH_NOT_FOUND for a name that cannot become a host name.
DosStatus dos_new_host_name(std::string_view dos_name, std::string& host_name);

// The host name that a copy of `source` gets in `dos_dir`: the source's own host name, kept; on a
// drive that holds 8.3 names only (a disk image) the source's DOS name instead, spelled as the
// entry of that name already there (a long host name cannot be stored there, and "readme.txt"
// arriving where README.TXT is meets that file).
DosStatus dos_copy_name_for(std::string_view dos_dir, const EntryInfo& source, std::string& host_name);

// The status of an open file (kind, identity, size, permissions, exact time; no names).
DosStatus dos_handle_info(DosHandle handle, EntryInfo& out);

// Copies up to n bytes from `from` to `to` at their positions inside the host. `done` is the
// number of bytes moved: fewer only at the end of the input, or on a full disk (DOS_OK with a
// short count and DOSERR_DISK_FULL as the last error, as dos_write). DOSERR_NOT_SUPPORTED when
// the host cannot copy between these files: the caller reads and writes instead.
DosStatus dos_copy_range(DosHandle from, DosHandle to, size_t n, size_t& done);

// Sets the exact modification time of an open file at once (no later write may follow: unlike
// dos_set_file_time it is not applied again at close).
DosStatus dos_set_exact_time(DosHandle handle, const struct timespec& mtime);

// Sets the permission bits of an open file; set-user-ID, set-group-ID and sticky are dropped.
DosStatus dos_set_permissions(DosHandle handle, uint32_t mode);

// What the Attr command changes on one entry: the attribute byte (as dos_set_attributes) and the
// DOS date and time, each only where asked for.
struct EntryChange {
  bool set_attr = false;
  uint8_t attr = 0;
  bool set_stamp = false;
  uint16_t date = 0, time = 0;
};

// Makes the change on the entry `dos_path` itself, never through a symbolic link: on a host drive
// the entry is held once (relative to its directory, the link not followed), a link held is
// refused with DOSERR_ACCESS_DENIED and nothing changed, and every change is made through what
// was held, so that a link put in the entry's place at any moment is never followed. The stamp
// is set on a regular file only (DOSERR_ACCESS_DENIED else). On a drive without host directory
// descriptors (a disk image, which holds no links) the entry is changed by its path.
DosStatus dos_change_entry(std::string_view dos_path, const EntryChange& change);

// Renames the entry `old_dos_path` to `host_name` in the directory `new_dos_dir`, which may lie
// on another drive letter of the same host file system. With `replace` an existing entry of that
// name is replaced in one step (it is never missing in between); without it the call fails with
// DOSERR_FILE_EXISTS. DOSERR_NOT_SAME_DEVICE when the two lie on different file systems.
DosStatus dos_rename_host(std::string_view old_dos_path, std::string_view new_dos_dir,
                          std::string_view host_name, bool replace);

// Makes the directory `host_name` in `dos_dir` (a copied directory keeps its host name).
// DOSERR_FILE_EXISTS when the name exists (of whatever kind).
DosStatus dos_make_dir_host(std::string_view dos_dir, std::string_view host_name);

// The target of a symbolic link, and a new link `host_name` in `dos_dir` (DOSERR_FILE_EXISTS
// when the name exists).
DosStatus dos_read_link(std::string_view dos_path, std::string& target);
DosStatus dos_make_link(std::string_view dos_dir, std::string_view host_name, const std::string& target);

}  // namespace qv::dos
