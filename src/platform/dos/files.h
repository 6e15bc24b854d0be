// DOS file services: handles (open, create, read, write, seek, close, length, date and time),
// attributes, delete, rename, access tests and the extended-FCB rename of labels and
// directories.
//
// Paths are DOS paths (drives.h); every component reaches its host entry through the DOS names
// (aliases included). Handles are small numbers starting at 5, as DOS gives them after the
// standard handles; at most DOS_MAX_HANDLES are open at once (DOSERR_TOO_MANY_OPEN_FILES).
//
// Attributes: read-only is the owner write bit; hidden, system and archive are kept in the
// extended attribute user.DOSATTRIB in the form Samba reads and writes (the hex string
// "0x20" with its NUL; the v3/v4/v5 blobs are read as well). A host dot-file counts as hidden.
// Where the file system has no user attributes the bits are kept for the rest of the run in the
// layer's own table (keyed by device and inode), so nothing fails. The directory bit is never
// stored; it comes from the host entry.
//
// Dates and times are the host modification time in local time at DOS precision (2 s); a time
// before 1980-01-01 reads as 1980-01-01 00:00:00, one after 2107-12-31 23:59:58 as that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

using DosHandle = int16_t;
constexpr int DOS_MAX_HANDLES = 64;

// Open modes (low bits of AL for AH=3Dh).
constexpr uint8_t OPEN_READ = 0;
constexpr uint8_t OPEN_WRITE = 1;
constexpr uint8_t OPEN_READWRITE = 2;

// DOS attribute bits.
constexpr uint8_t DOS_ATTR_READONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_LABEL = 0x08;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

// int 21h AH=3Dh: opens an existing file. DOSERR_FILE_NOT_FOUND, DOSERR_PATH_NOT_FOUND,
// DOSERR_ACCESS_DENIED (a directory, anything else that is not a regular file, or writing a
// read-only file). What was opened is checked, not what the name was a moment before: a FIFO
// or a device put in place of the file is refused without waiting (HostFs::open_regular), so
// every open of a file to read (the viewer, the copy engine, the document titles) is safe.
DosStatus dos_open(std::string_view dos_path, uint8_t mode, DosHandle& handle);

// dos_open for a file named by a host path (the generated files in the work directory, QVCNF):
// the same handle and the same error rules. Critical errors are reported for the current drive.
DosStatus dos_open_host(std::string_view host_path, uint8_t mode, DosHandle& handle);

// A host descriptor opened outside these services (a file of a copy, opened by its directory's
// descriptor) used through a DOS handle: reads, writes, the in-kernel copy, times and permissions
// follow the same error rules, critical errors reported for `drive`. With `owned` dos_close
// closes the descriptor, without it dos_close only frees the handle. The first write does not
// set the archive bit (the caller gives the file its attributes). `host_path` names the file in
// error reports.
DosStatus dos_adopt_host_fd(int fd, int drive, std::string_view host_path, bool writable, bool owned,
                            DosHandle& handle);

// int 21h AH=3Ch: creates the file or truncates an existing one, open for reading and writing,
// with `attr` (read-only, hidden, system, archive; archive is always set on a new file).
// DOSERR_ACCESS_DENIED for a read-only file or a directory of that name.
DosStatus dos_create(std::string_view dos_path, uint8_t attr, DosHandle& handle);

// int 21h AH=5Bh: as dos_create but DOSERR_FILE_EXISTS when the name exists.
DosStatus dos_create_new(std::string_view dos_path, uint8_t attr, DosHandle& handle);

// int 21h AH=3Fh / 40h: `done` is the number of bytes moved (fewer at the end of the file, or on
// a full disk for a write: then DOS_OK with a short count, as DOS does). A write of 0 bytes
// truncates the file at the current position.
DosStatus dos_read(DosHandle handle, void* buf, size_t n, size_t& done);
DosStatus dos_write(DosHandle handle, const void* buf, size_t n, size_t& done);

// int 21h AH=42h: whence 0 start, 1 current, 2 end. `pos` is the new position.
DosStatus dos_seek(DosHandle handle, int64_t offset, int whence, uint64_t& pos);

// The length of an open file (64-bit).
DosStatus dos_file_length(DosHandle handle, uint64_t& length);

// int 21h AH=3Eh. DOSERR_INVALID_HANDLE for a handle that is not open.
DosStatus dos_close(DosHandle handle);

// Closes every handle still open (shut-down, tests).
void dos_close_all();

// int 21h AX=5700h / 5701h: the file's DOS date and time on an open handle. Setting it is kept
// when the handle is closed (the modification time is set at once and again at close, since a
// later write would move it, as DOS applies it at close).
DosStatus dos_get_file_time(DosHandle handle, uint16_t& date, uint16_t& time);
DosStatus dos_set_file_time(DosHandle handle, uint16_t date, uint16_t time);

// int 21h AX=4300h / 4301h: attribute byte of a file or directory (directory bit included on
// get; ignored on set). Setting DOS_ATTR_LABEL or DOS_ATTR_DIRECTORY on a file gives
// DOSERR_ACCESS_DENIED, as DOS does.
DosStatus dos_get_attributes(std::string_view dos_path, uint8_t& attr);
DosStatus dos_set_attributes(std::string_view dos_path, uint8_t attr);

// int 21h AH=41h: deletes a file. DOSERR_ACCESS_DENIED for a read-only file or a directory,
// DOSERR_FILE_NOT_FOUND.
DosStatus dos_delete(std::string_view dos_path);

// int 21h AH=56h: renames or moves a file or a directory within one drive. DOSERR_NOT_SAME_DEVICE
// across drives, DOSERR_ACCESS_DENIED when the new name exists or the host refuses,
// DOSERR_FILE_NOT_FOUND / DOSERR_PATH_NOT_FOUND.
DosStatus dos_rename(std::string_view old_path, std::string_view new_path);

// int 21h AH=17h with an extended FCB (44 bytes: 0xFF at 0, attribute at 6, drive at 7 (0 =
// current), old name in FCB form at 8, new name at 24). Attribute 0x08 renames the volume label
// of the drive (kept by this layer for the rest of the run, since the host's label needs root),
// 0x10 a directory of the current directory, 0 a file. Returns 0 on success, 0xFF on failure.
uint8_t dos_fcb_rename(const uint8_t fcb[44]);

// "AB.C" -> "AB      C  " (8 + 3 bytes, space padded), the FCB form of a name. A name without a
// dot is padded to 11 bytes; longer parts are cut.
void to_fcb_name(std::string_view name, char out[11]);

// Access test: 0 when the entry exists and, for `want_write`, may be written.
DosStatus dos_access(std::string_view dos_path, bool want_write);

}  // namespace qv::dos
