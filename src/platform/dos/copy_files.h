// What a copy into a host directory needs beyond the DOS calls, by descriptors: the destination
// directory opened once for a whole command, its names, the source opened so that what is read
// is the regular file that was examined, the new file's DOS handle and attribute bits.
//
// A disk image as a drive has no host directories: dos_open_host_dir says DOSERR_NOT_SUPPORTED
// there, and the copy goes through the DOS calls by path.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/new_file.h"

namespace qv::dos {

struct DirNames;

// A host directory open by its descriptor.
class HostDir {
 public:
  HostDir() = default;
  ~HostDir() { close(); }
  HostDir(const HostDir&) = delete;
  HostDir& operator=(const HostDir&) = delete;

  // Opens the directory a DOS path names (ending in '\' or not; "B:" is the drive's current
  // directory). DOSERR_PATH_NOT_FOUND when there is no such directory, DOSERR_NOT_SUPPORTED for
  // a directory of a disk image.
  DosStatus open(std::string_view dos_dir);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int drive() const { return drive_; }
  const std::string& host_path() const { return host_path_; }

  // The host names in the directory (read now, without "." and "..").
  DosStatus names(std::vector<std::string>& out) const;
  // This program made or removed `host_name` there: the names the DOS services keep follow.
  void note_added(const std::string& host_name) const;
  void note_removed(const std::string& host_name) const;
  // Removes the file `host_name` from the directory (a replace the user agreed to).
  DosStatus remove(const std::string& host_name) const;

 private:
  int fd_ = -1;
  int drive_ = 0;
  std::string host_path_;
};

// The directory the files of a command come from, open by its descriptor while the command
// works through it. Its DOS names are taken once, as the services hold them when it is opened;
// each file is then found by its DOS name among them, and examined and opened by its host name
// relative to the descriptor: no path is resolved again, and whatever another process puts at
// the directory's path meanwhile is never read. Within a command a DOS name handed out keeps
// meaning the entry of its host name (NameTable), so a host name that is still there is the
// file the name means. A name not among them, or whose host name is gone, has the names read
// again (only when the directory's path still leads to this directory) and is looked up once
// more; a directory moved away meanwhile has no file by a name it no longer holds. When the
// names the files were shown by are of another directory than the one now at the path, none of
// its files is found.
class SourceDir {
 public:
  SourceDir();
  ~SourceDir();
  SourceDir(const SourceDir&) = delete;
  SourceDir& operator=(const SourceDir&) = delete;

  // Opens the directory a DOS path names ("B:\DIR", "B:" the drive's current directory).
  // DOSERR_NOT_SUPPORTED for a directory of a disk image, and for one whose names the services
  // do not hold now (the files are found by their paths then).
  DosStatus open(std::string_view dos_dir);
  void close();
  bool is_open() const { return dir_.is_open(); }

  // dos_entry_info (not following a link) for the entry `dos_name` of the directory: a plain
  // name, no path. DOSERR_FILE_NOT_FOUND when the directory holds no such entry.
  DosStatus entry_info(std::string_view dos_name, EntryInfo& out);
  // dos_open_copy_source for an entry that entry_info gave: opened by its host name relative to
  // the descriptor.
  DosStatus open_copy_source(const EntryInfo& examined, DosHandle& handle, EntryInfo& info) const;

 private:
  // The names read again where the directory's path still leads to it; false otherwise.
  bool renew_names();

  HostDir dir_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::shared_ptr<const DirNames> names_;
};

// Starts `file` in the directory (NewFileInDir::create). A failure of the medium (write-protected,
// not ready, an I/O error) goes through the critical-error handler as for every DOS call, so the
// user may retry; DOSERR_DISK_FULL when the directory has no room for another file.
DosStatus dos_start_new_file(const HostDir& dir, NewFileInDir& file);
// Gives the finished file its name (NewFileInDir::commit); DOSERR_DISK_FULL for a write error
// the host reported only then on a full disk, DOSERR_FILE_EXISTS when the name was taken
// without `replace`.
DosStatus dos_commit_new_file(const HostDir& dir, NewFileInDir& file, const std::string& host_name,
                              bool replace);

// A new file in the directory `dos_dir` of a drive without host directory descriptors (a disk
// image), open for reading and writing. It has no name until dos_name_new_file gives it one:
// nobody sees it unfinished, and a file closed unnamed (a copy that failed or was given up)
// leaves nothing behind, as an interruption does. A write-protected or failing medium goes
// through the critical-error handler as for every DOS call.
DosStatus dos_create_unnamed(std::string_view dos_dir, DosHandle& handle);
// The host names in the directory `dos_dir` (read now, without "." and ".."), for a drive
// without host directory descriptors, as HostDir::names gives them for a host directory.
DosStatus dos_list_host_names(std::string_view dos_dir, std::vector<std::string>& out);
// Gives the unnamed file of `handle` the name `host_name` in the directory it was made in; with
// `replace` the file of that name there is replaced in one step (never missing). DOSERR_FILE_EXISTS
// when the name is taken without `replace`. The handle stays open.
DosStatus dos_name_new_file(DosHandle handle, const std::string& host_name, bool replace);

// The attribute byte of an open file, as dos_get_attributes gives it for the file's path
// (`host_name`: its host name, which makes a name with a leading '.' hidden).
DosStatus dos_handle_attributes(DosHandle handle, std::string_view host_name, uint8_t& attr);
// The same for a file whose status was just taken (`opened`: dos_handle_info's, or what
// dos_open_copy_source gave): only the stored bits are read.
DosStatus dos_handle_attributes(DosHandle handle, std::string_view host_name, const EntryInfo& opened,
                                uint8_t& attr);
// Gives an open file the attribute bits read-only, hidden, system and archive of `attr`, as
// dos_set_attributes does by path.
DosStatus dos_set_handle_attributes(DosHandle handle, uint8_t attr);

// Opens the file `dos_path` to be copied, for reading: the entry itself (a symbolic link is
// refused, not followed), without waiting on a FIFO or device, examined by its descriptor;
// anything but a regular file is closed again and refused with DOSERR_ACCESS_DENIED. `info`
// describes what was opened (kind, identity, size, mode, exact time; no names).
DosStatus dos_open_copy_source(std::string_view dos_path, DosHandle& handle, EntryInfo& info);
// The same for the entry dos_entry_info examined (`examined`), by where it was found: no path is
// resolved again. The caller compares what was opened with what was examined.
DosStatus dos_open_copy_source(const EntryInfo& examined, std::string_view dos_path, DosHandle& handle,
                               EntryInfo& info);

// Gives the copy `to` the stored attribute bits of `from` (hidden, system, archive as
// user.DOSATTRIB or the services' own table); nothing when `from` has none stored (the copy
// shows the same bits then). Read-only follows the permission bits, set by the caller.
DosStatus dos_copy_attribute_bits(DosHandle from, DosHandle to);

}  // namespace qv::dos
