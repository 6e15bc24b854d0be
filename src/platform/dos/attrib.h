// The DOS attribute byte of host entries and the DOS date and time of host times. Used by the
// DOS services and the image drives.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

constexpr const char* DOSATTRIB_XATTR = "user.DOSATTRIB";

// The attribute bits of a user.DOSATTRIB value: the hex string ("0x20") or, after its NUL, a
// version 3, 4 or 5 blob. -1 when the value is not one of those forms.
int parse_dosattrib(const uint8_t* value, size_t size);

// The value written: the hex string with its NUL, as Samba reads it.
std::string format_dosattrib(uint8_t attr);

// The stored hidden/system/archive bits of a host entry (user.DOSATTRIB, else the layer's own
// table). `have` is false when nothing is stored. `name` is the host name (a dot-file counts as
// hidden).
uint8_t stored_attr_bits(const std::string& host_path, const struct stat& st, bool& have);

// The DOS attribute byte of a host entry: read-only from the owner write bit, directory from the
// mode, hidden for dot-files, and the stored bits. A file without stored bits shows the archive
// bit (a host file has never been backed up by a DOS tool).
uint8_t dos_attr_of(const std::string& host_path, std::string_view host_name,
                    const struct stat& st);

// The user.DOSATTRIB value of a host entry, parsed (-1 when none or not one of its forms).
// `xattr_ok` false asks nothing; it is cleared on ENOTSUP, so that the rest of a directory on a
// file system without user attributes is not asked again.
int read_stored_attr(const std::string& host_path, bool& xattr_ok);

// Same, for find: `xattr_ok` is cleared on the first ENOTSUP so that the rest of a directory on
// a file system without user attributes is not asked again.
uint8_t dos_attr_for_listing(const std::string& host_path, std::string_view host_name,
                             mode_t mode, dev_t dev, ino_t ino, bool& xattr_ok);

// Same, with the stored attribute the listing already read (`stored`: the byte, or -1 for none):
// only the layer's own table is asked.
uint8_t dos_attr_with_stored(std::string_view host_name, mode_t mode, dev_t dev, ino_t ino,
                             int stored);

// The attribute byte `attr` that dos_attr_with_stored gave without a stored attribute, with the
// one stored (`stored`: the byte, or -1 for none) read afterwards: the same byte as
// dos_attr_with_stored with `stored` from the start.
uint8_t dos_attr_add_stored(uint8_t attr, std::string_view host_name, int stored);

// Stores hidden/system/archive bits; falls back to the layer's own table where the file system
// has no user attributes. Returns a DOS status (only real failures, such as a missing file).
DosStatus store_attr_bits(int drive, const std::string& host_path, const struct stat& st,
                          uint8_t bits);
// Same, with the value written by `set` (0 or -errno) instead of by path: through a descriptor
// of the file. `host_path` names the file in a failure.
DosStatus store_attr_bits(int drive, const std::string& host_path, const struct stat& st, uint8_t bits,
                          const std::function<int(const char* value, size_t size)>& set);

// Host modification time -> DOS date and time (local time, 2 s, clamped to 1980..2107).
void dos_datetime_from_unix(int64_t t, uint16_t& date, uint16_t& time);
// DOS date and time -> host time (local time). Fields out of range are clamped into range.
int64_t unix_from_dos_datetime(uint16_t date, uint16_t time);

}  // namespace qv::dos
