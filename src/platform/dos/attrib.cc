/*
 * Builds the DOS attribute byte of host files and converts between Unix times and packed DOS date
 * and time words. Directory, read-only and dot-file hidden bits come from the host's mode and
 * name, and the stored bits are laid over them. Those stored bits live in an extended attribute
 * or, where that cannot be used, in the attr_fallback table of the shared DOS state. The readers
 * consult the attribute first and the table second, and store_attr_bits keeps the two from
 * disagreeing.
 */
#include "platform/dos/attrib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"

namespace qv::dos {

namespace {

// Read-only and directory are left out: they follow the host's mode, so a stored value cannot
// override them.
constexpr uint8_t STORED_BITS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool no_xattr_support(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

// The attribute byte from the host's mode with the stored bits (hidden, system, archive) over it.
// Without stored bits a file carries the archive bit, as a file DOS has just written does.
uint8_t merge_stored_bits(uint8_t from_mode, bool have, uint8_t bits, bool is_dir) {
  // Stored bits replace system and archive, but hidden is only added to: a dot-file stays hidden
  // whatever is stored. ".rc" with 0x20 stored gives 0x22.
  if (have) return static_cast<uint8_t>((from_mode & ~(DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE)) | bits);
  return is_dir ? from_mode : static_cast<uint8_t>(from_mode | DOS_ATTR_ARCHIVE);
}

// The name test looks at the first character alone, so "." and ".." come out hidden too.
uint8_t attr_from_mode(std::string_view host_name, mode_t mode) {
  uint8_t a = 0;
  if (S_ISDIR(mode)) a |= DOS_ATTR_DIRECTORY;
  if ((mode & S_IWUSR) == 0) a |= DOS_ATTR_READONLY;
  if (!host_name.empty() && host_name[0] == '.') a |= DOS_ATTR_HIDDEN;
  return a;
}

}  // namespace

// Reads the string first and keeps its result as a fallback, because a valid blob after the NUL
// takes precedence over it.
int parse_dosattrib(const uint8_t* v, size_t size) {
  size_t nul = 0;
  while (nul < size && v[nul] != 0) ++nul;
  int from_hex = -1;
  if (nul >= 3 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    unsigned value = 0;
    bool ok = true;
    for (size_t i = 2; i < nul && ok; ++i) {
      char c = static_cast<char>(v[i]);
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      // Above 0xFFFFFFF another digit would push bits out of 32, so the string is rejected rather
      // than wrapped.
      if (d < 0 || value > 0xFFFFFFF) ok = false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    // Only the low byte holds DOS attributes: "0x120" gives 0x20.
    if (ok) from_hex = static_cast<int>(value & 0xFF);
  }
  // The blob after the string: version, level, then the version's info.
  if (nul < size) {
    const uint8_t* b = v + nul + 1;
    size_t n = size - nul - 1;
    if (n >= 8) {
      uint32_t version = le16(b);
      uint32_t level = le16(b + 2);
      // Both numbers must agree before the layout is trusted; the attributes then follow directly
      // at offset 4.
      if ((version == 1 || version == 2) && level == version) {
        return static_cast<int>(le32(b + 4) & 0xFF);
      }
      if ((version >= 3 && version <= 5) && level == version && n >= 12) {
        uint32_t flags = le32(b + 4);
        // Here a flags word comes first and the attributes sit at offset 8. Bit 0 says they are
        // present; without it the hex string decides.
        if (flags & 0x1) return static_cast<int>(le32(b + 8) & 0xFF);
      }
    }
  }
  return from_hex;
}

std::string format_dosattrib(uint8_t attr) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%x", attr);
  std::string s(buf);
  // The string built from buf stops before the NUL, so it is added back to be counted in the size:
  // 0x20 becomes five bytes.
  s.push_back('\0');
  return s;
}

uint8_t stored_attr_bits(const std::string& host_path, const struct stat& st, bool& have) {
  have = false;
  uint8_t buf[256];
  ssize_t n = host_fs().get_xattr(host_path, DOSATTRIB_XATTR, buf, sizeof buf);
  if (n >= 0) {
    int a = parse_dosattrib(buf, static_cast<size_t>(n));
    if (a >= 0) {
      have = true;
      return static_cast<uint8_t>(a) & STORED_BITS;
    }
  }
  // Reached also when the attribute exists but does not parse. The key is device and inode, not
  // the path, so a rename or another hard link finds the same bits.
  auto& fb = dos_state().attr_fallback;
  auto it = fb.find(InodeKey{st.st_dev, st.st_ino});
  if (it != fb.end()) {
    have = true;
    return it->second;
  }
  return 0;
}

uint8_t dos_attr_of(const std::string& host_path, std::string_view host_name,
                    const struct stat& st) {
  uint8_t a = attr_from_mode(host_name, st.st_mode);
  bool have = false;
  uint8_t bits = stored_attr_bits(host_path, st, have);
  return merge_stored_bits(a, have, bits, S_ISDIR(st.st_mode));
}

uint8_t dos_attr_with_stored(std::string_view host_name, mode_t mode, dev_t dev, ino_t ino,
                             int stored) {
  uint8_t a = attr_from_mode(host_name, mode);
  bool have = stored >= 0;
  uint8_t bits = have ? static_cast<uint8_t>(stored) & STORED_BITS : 0;
  if (!have) {
    auto& fb = dos_state().attr_fallback;
    if (!fb.empty()) {
      auto it = fb.find(InodeKey{dev, ino});
      if (it != fb.end()) {
        have = true;
        bits = it->second;
      }
    }
  }
  return merge_stored_bits(a, have, bits, S_ISDIR(mode));
}

// Passes `have` as true, so the archive bit a plain file got by default goes away: 0x20 with 0x00
// stored becomes 0x00.
uint8_t dos_attr_add_stored(uint8_t attr, std::string_view host_name, int stored) {
  if (stored < 0) return attr;
  // What the mode gave (directory, read-only) and the name (a dot-file is hidden), under the
  // stored bits, which take the place of the layer's own table.
  const bool is_dir = (attr & DOS_ATTR_DIRECTORY) != 0;
  // Hidden is dropped as well and worked out again from the name, since in `attr` it may have come
  // from the table.
  uint8_t from_mode = attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_READONLY);
  if (!host_name.empty() && host_name[0] == '.') from_mode |= DOS_ATTR_HIDDEN;
  return merge_stored_bits(from_mode, true, static_cast<uint8_t>(stored) & STORED_BITS, is_dir);
}

int read_stored_attr(const std::string& host_path, bool& xattr_ok) {
  if (!xattr_ok) return -1;
  uint8_t buf[256];
  const ssize_t n = host_fs().get_xattr(host_path, DOSATTRIB_XATTR, buf, sizeof buf);
  if (n >= 0) return parse_dosattrib(buf, static_cast<size_t>(n));
  // Other errors, such as a file that merely lacks the attribute, say nothing about its neighbours
  // and leave the flag set.
  if (no_xattr_support(static_cast<int>(-n))) xattr_ok = false;
  return -1;
}

uint8_t dos_attr_for_listing(const std::string& host_path, std::string_view host_name,
                             mode_t mode, dev_t dev, ino_t ino, bool& xattr_ok) {
  return dos_attr_with_stored(host_name, mode, dev, ino, read_stored_attr(host_path, xattr_ok));
}

DosStatus store_attr_bits(int drive, const std::string& host_path, const struct stat& st,
                          uint8_t bits) {
  return store_attr_bits(drive, host_path, st, bits, [&](const char* value, size_t size) {
    return host_fs().set_xattr(host_path, DOSATTRIB_XATTR, value, size);
  });
}

DosStatus store_attr_bits(int drive, const std::string& host_path, const struct stat& st, uint8_t bits,
                          const std::function<int(const char* value, size_t size)>& set) {
  bits &= STORED_BITS;
  std::string value = format_dosattrib(bits);
  DosStatus status;
  int r = host_call(drive, true, status, [&] {
    int rc = set(value.data(), value.size());
    // Without user attributes (or where they are refused, as on some special files) the bits
    // live in our own table; that is not a failure of the call.
    if (rc < 0 && (no_xattr_support(-rc) || -rc == EPERM)) return 1;
    return rc;
  });
  auto& fb = dos_state().attr_fallback;
  // A real failure returns before the table is touched, so earlier bits survive.
  if (status != DOS_OK) return dos_fail(status, host_path, -r);
  if (r == 1) {
    fb[InodeKey{st.st_dev, st.st_ino}] = bits;
  } else {
    // The attribute now holds the bits; an old table entry would come back if the attribute were
    // later removed.
    fb.erase(InodeKey{st.st_dev, st.st_ino});
  }
  return DOS_OK;
}

void dos_datetime_from_unix(int64_t t, uint16_t& date, uint16_t& time) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  // localtime_r fails when the year does not fit, so the sign of `t` picks the end of the range:
  // 1980-01-01 00:00:00 or 2107-12-31 23:59:58.
  if (localtime_r(&tt, &tm) == nullptr || tm.tm_year + 1900 > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    if (t < 0) {
      date = (1 << 5) | 1;
      time = 0;
    }
    return;
  }
  if (tm.tm_year + 1900 < 1980) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // The year since 1980 takes 7 bits, the month 4 and the day 5. 2024-03-15 gives 0x586F, and
  // 13:45:31 gives 0x6DAF, the odd second being lost.
  date = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) |
                               tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
}

int64_t unix_from_dos_datetime(uint16_t date, uint16_t time) {
  static const int days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  struct tm tm = {};
  tm.tm_year = 80 + (date >> 9);
  int month = (date >> 5) & 0x0F;
  // Four bits can hold 0 and 13 to 15, which would index outside days_in.
  month = month < 1 ? 1 : month > 12 ? 12 : month;
  tm.tm_mon = month - 1;
  int year = 1900 + tm.tm_year;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Without this limit mktime would roll over: 30 February 2023 becomes the 28th here, not 2
  // March.
  int max_day = month == 2 && !leap ? 28 : days_in[month - 1];
  int day = date & 0x1F;
  tm.tm_mday = day < 1 ? 1 : day > max_day ? max_day : day;
  int hour = time >> 11, minute = (time >> 5) & 0x3F, sec = (time & 0x1F) * 2;
  tm.tm_hour = hour > 23 ? 23 : hour;
  tm.tm_min = minute > 59 ? 59 : minute;
  // Five bits doubled reach 62, past the last even second of a minute.
  tm.tm_sec = sec > 58 ? 58 : sec;
  // Lets mktime work out whether summer time applied on that date, as the DOS words do not record
  // it.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace qv::dos
