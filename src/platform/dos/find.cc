#include "platform/dos/find.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos/attrib.h"
#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/name_cache.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/volume_label.h"
#include "platform/text/sjis.h"

namespace qv::dos {

// An entry with its own name: the volume label, "." and "..", the one entry of a plain name.
struct SnapEntry {
  char name[13];
  char fcb[11];
  uint8_t attr;
  uint16_t date, time;
  uint64_t size;
};

// A host entry of the listing: its name is the one the directory's name table gives it, so a
// large directory's names are not held twice while it is searched.
struct SnapStat {
  uint64_t size;
  uint16_t date, time;
  uint8_t attr;
  bool attr_later;  // the stored bits are not in `attr` (left for LateAttrs)
};

struct DirSnapshot {
  std::vector<SnapEntry> own;               // searched first
  std::shared_ptr<const DirNames> names;   // the names of `hosts`, by index
  std::vector<SnapStat> hosts;
  std::string host_dir;                     // with a '/'; set where attributes were left unread
  size_t size() const { return own.size() + hosts.size(); }
};

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Fills one field of an FCB-form pattern or name: '*' turns the rest of the field into '?'.
// Returns the index after the field's text.
size_t fill_field(std::string_view s, size_t i, char* out, size_t width, bool& star) {
  size_t k = 0;
  star = false;
  while (i < s.size() && s[i] != '.') {
    size_t len = sjis::char_len(s, i);
    if (s[i] == '*') {
      star = true;
      while (k < width) out[k++] = '?';
    } else if (k + len <= width) {
      for (size_t b = 0; b < len; ++b) out[k++] = len == 1 ? upper(s[i]) : s[i + b];
    }
    i += len;
  }
  while (k < width) out[k++] = ' ';
  return i;
}

// FCB form (8 + 3) of a name or pattern, letters upper-cased.
void fcb_form(std::string_view s, char out[11], bool pattern) {
  if (s == "." || s == "..") {
    std::memset(out, ' ', 11);
    std::memcpy(out, s.data(), s.size());
    return;
  }
  bool star = false;
  size_t i = fill_field(s, 0, out, 8, star);
  if (i < s.size() && s[i] == '.') {
    bool ext_star;
    fill_field(s, i + 1, out + 8, 3, ext_star);
  } else {
    // A pattern without a dot that ends in '*' ("*", "AB*") matches any extension.
    std::memset(out + 8, pattern && star ? '?' : ' ', 3);
  }
}

bool fcb_matches(const char* pattern, const char* name) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool mask_allows(uint8_t mask, uint8_t attr) {
  if (attr & DOS_ATTR_LABEL) return (mask & DOS_ATTR_LABEL) != 0;
  if (mask == DOS_ATTR_LABEL) return false;  // a label search returns the label alone
  uint8_t special = attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
  return (special & ~mask) == 0;
}

void set_name(SnapEntry& e, std::string_view name) {
  size_t n = name.size() < 12 ? name.size() : 12;
  std::memcpy(e.name, name.data(), n);
  e.name[n] = 0;
  fcb_form(std::string_view(e.name, n), e.fcb, false);
}

SnapEntry dir_entry(std::string_view name, const struct stat& st) {
  SnapEntry e{};
  set_name(e, name);
  e.attr = DOS_ATTR_DIRECTORY;
  dos_datetime_from_unix(st.st_mtim.tv_sec, e.date, e.time);
  e.size = 0;
  return e;
}

// The snapshot of a search that has ended. A large one (a big directory) is handed back to the
// system at once, with the buffers of its reading, instead of staying resident for the run.
void release_snapshot(FindData& fd) {
  const bool large = fd.snapshot && fd.snapshot->size() > 1000 && fd.snapshot.use_count() == 1;
  fd.snapshot.reset();
  if (large) malloc_trim(0);
}

bool next_match(FindData& fd) {
  const DirSnapshot& snap = *fd.snapshot;
  while (fd.next_index < snap.own.size()) {
    const SnapEntry& e = snap.own[fd.next_index++];
    if (!mask_allows(fd.mask, e.attr) || !fcb_matches(fd.pattern, e.fcb)) continue;
    std::memcpy(fd.name, e.name, sizeof fd.name);
    fd.attr = e.attr;
    fd.attr_later = false;
    fd.entry = 0;
    fd.date = e.date;
    fd.time = e.time;
    fd.size = e.size;
    return true;
  }
  // A pattern of wildcards alone ("*.*") matches every host entry without its FCB form.
  static constexpr char kEvery[11] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
  const bool every = std::memcmp(fd.pattern, kEvery, sizeof kEvery) == 0;
  while (fd.next_index < snap.size()) {
    const size_t i = fd.next_index++ - snap.own.size();
    const SnapStat& e = snap.hosts[i];
    if (!mask_allows(fd.mask, e.attr)) continue;
    const std::string dos_name = snap.names->table.dos_name(i);  // by value: a view of it would outlive it
    if (!every) {
      char fcb[11];
      fcb_form(dos_name, fcb, false);
      if (!fcb_matches(fd.pattern, fcb)) continue;
    }
    const size_t n = std::min<size_t>(dos_name.size(), sizeof fd.name - 1);
    std::memcpy(fd.name, dos_name.data(), n);
    std::memset(fd.name + n, 0, sizeof fd.name - n);
    fd.attr = e.attr;
    fd.attr_later = e.attr_later;
    fd.entry = static_cast<uint32_t>(i);
    fd.date = e.date;
    fd.time = e.time;
    fd.size = e.size;
    return true;
  }
  release_snapshot(fd);
  return false;
}

void add_label(std::shared_ptr<DirSnapshot>& snap, int drive, int64_t mtime) {
  std::string label = drive_label(drive);
  if (label.empty()) return;
  SnapEntry e{};
  set_name(e, label_to_dos_name(label));
  e.attr = DOS_ATTR_LABEL;
  dos_datetime_from_unix(mtime, e.date, e.time);
  snap->own.push_back(e);
}

// The search for one plain name (fd.mask and fd.pattern are set).
DosStatus find_one(const Resolved& dir, const DosPathParts& parts, const std::string& name,
                   FindData& fd, std::string_view pattern) {
  auto snap = std::make_shared<DirSnapshot>();
  if (parts.parts.empty() && (fd.mask & DOS_ATTR_LABEL)) {
    struct stat root_st;
    if (host_fs().stat(dir.host_path, &root_st, true) == 0) add_label(snap, dir.drive, root_st.st_mtim.tv_sec);
  }
  DosPathParts entry = parts;
  entry.parts.push_back(name);
  Resolved r;
  if (DosStatus s = resolve_parts(entry, r)) return s;
  if (r.exists) {
    struct stat st;
    SnapEntry e{};
    set_name(e, r.dos_parts.back());
    if (host_fs().stat(r.host_path, &st, true) == 0 || host_fs().stat(r.host_path, &st, false) == 0) {
      e.attr = dos_attr_of(r.host_path, r.host_path.substr(r.host_path.rfind('/') + 1), st);
      dos_datetime_from_unix(st.st_mtim.tv_sec, e.date, e.time);
      e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    } else {
      e.attr = DOS_ATTR_ARCHIVE;  // listed all the same, as in a whole-directory search
      e.date = (1 << 5) | 1;
    }
    snap->own.push_back(e);
  }
  fd.snapshot = std::move(snap);
  if (!next_match(fd)) return dos_fail(DOSERR_NO_MORE_FILES, pattern);
  return DOS_OK;
}

}  // namespace

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  char p[11], n[11];
  fcb_form(pattern, p, true);
  fcb_form(name, n, false);
  return fcb_matches(p, n);
}

void dos_names_settle() { dos_state().names.settle(); }

DosStatus dos_find_first(std::string_view pattern, uint8_t attr_mask, FindData& fd) {
  fd.snapshot.reset();
  fd.next_index = 0;
  // The last component is the pattern, taken as typed ("*." must keep its dot); the rest names
  // the directory.
  size_t cut = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
  for (size_t i = cut; i < pattern.size(); i = sjis::next(pattern, i)) {
    if (pattern[i] == '\\' || pattern[i] == '/') cut = i + 1;
  }
  std::string dir_part(pattern.substr(0, cut));
  std::string last(pattern.substr(cut));
  if (last.empty()) return dos_fail(DOSERR_NO_MORE_FILES, pattern);
  if (last == "." || last == "..") {
    // The directory itself: searched for by its name in its parent.
    std::string full;
    if (DosStatus s = dos_full_path(pattern, full)) return s;
    if (full.size() <= 3) return dos_fail(DOSERR_NO_MORE_FILES, pattern);
    size_t sep = sjis::rfind_char(full, '\\');
    dir_part = full.substr(0, sep + 1);
    last = full.substr(sep + 1);
  }
  DosPathParts parts;
  if (DosStatus s = split_dos_path(dir_part, parts)) return dos_fail(s, pattern);
  Resolved dir;
  if (DosStatus s = resolve_parts(parts, dir)) return s;
  if (!dir.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, pattern);
  fd.mask = attr_mask;
  fcb_form(last, fd.pattern, true);

  // A plain 8.3 name can match only the entry of that name: it is looked up through the names
  // of the directory instead of reading the whole directory (the copy asks this for every file
  // it writes into the destination).
  if (is_valid_83(last)) return find_one(dir, parts, last, fd, pattern);

  // Hidden and system entries are asked for: what matches does not hang on the stored bits.
  const bool later = fd.stored_attr_later &&
                     (attr_mask & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) == (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
  DosState& st = dos_state();
  NameList names;
  std::vector<HostDirStat> host;
  struct stat dir_st;
  int64_t when = NameCache::now_ns();
  DosStatus status;
  int rc = host_call(dir.drive, false, status,
                     [&] {
                       return root_result(dir.drive, dir.host_path,
                                          host_fs().list_dir_compact(dir.host_path, names, host, &dir_st, later));
                     });
  if (status != DOS_OK) {
    if (status == DOSERR_FILE_NOT_FOUND || -rc == ENOTDIR) status = DOSERR_PATH_NOT_FOUND;
    return dos_fail(status, dir.host_path, -rc);
  }

  auto snap = std::make_shared<DirSnapshot>();
  bool root = parts.parts.empty();
  if (root && (attr_mask & DOS_ATTR_LABEL)) {
    std::string label = drive_label(dir.drive);
    if (!label.empty()) {
      SnapEntry e{};
      set_name(e, label_to_dos_name(label));
      e.attr = DOS_ATTR_LABEL;
      dos_datetime_from_unix(dir_st.st_mtim.tv_sec, e.date, e.time);
      snap->own.push_back(e);
    }
  }
  if (!root) {
    snap->own.push_back(dir_entry(".", dir_st));
    struct stat parent_st;
    if (host_fs().stat(dir.host_dir, &parent_st, true) != 0) parent_st = dir_st;
    snap->own.push_back(dir_entry("..", parent_st));
  }

  // The host records are turned into the snapshot's small ones and let go of before the
  // directory's names are made: a large directory is not held several times over at once.
  bool xattr_ok = true;
  std::string path = dir.host_path;
  if (path.back() != '/') path.push_back('/');
  const size_t base_len = path.size();
  snap->hosts.resize(host.size());
  // Entries of one directory often share a modification time (an unpacked archive, a copy):
  // the local time of the last one is used again.
  int64_t last_mtime = INT64_MIN;
  uint16_t last_date = 0, last_time = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    const HostDirStat& h = host[i];
    const std::string_view name = names[i];
    SnapStat& e = snap->hosts[i];
    e.attr_later = false;
    if (h.stat_ok) {
      if (h.dos_attrib != HOST_ATTRIB_NOT_READ) {
        e.attr = dos_attr_with_stored(name, h.mode, h.dev, h.ino, h.dos_attrib);
      } else if (later) {
        e.attr = dos_attr_with_stored(name, h.mode, h.dev, h.ino, -1);
        e.attr_later = true;
        if (snap->host_dir.empty()) snap->host_dir = path.substr(0, base_len);
      } else {
        path.resize(base_len);
        path += name;
        e.attr = dos_attr_for_listing(path, name, h.mode, h.dev, h.ino, xattr_ok);
      }
      if (h.mtime != last_mtime) {
        dos_datetime_from_unix(h.mtime, last_date, last_time);
        last_mtime = h.mtime;
      }
      e.date = last_date;
      e.time = last_time;
      e.size = S_ISDIR(h.mode) ? 0 : h.size;
    } else {
      // An entry that cannot be examined is still listed, so that it can be seen and removed.
      e.attr = DOS_ATTR_ARCHIVE;
      e.date = (1 << 5) | 1;
      e.time = 0;
      e.size = 0;
    }
  }
  std::vector<HostDirStat>().swap(host);
  snap->names = st.names.put(dir.host_path, std::move(names), dir_st, when);

  fd.snapshot = std::move(snap);
  if (!next_match(fd)) return dos_fail(DOSERR_NO_MORE_FILES, pattern);
  return DOS_OK;
}

DosStatus dos_find_next(FindData& fd) {
  if (!fd.snapshot) return DOSERR_NO_MORE_FILES;
  if (!next_match(fd)) return DOSERR_NO_MORE_FILES;
  return DOS_OK;
}

void dos_find_close(FindData& fd) { release_snapshot(fd); }

LateAttrs::LateAttrs(const FindData& fd) {
  if (!fd.snapshot || fd.snapshot->host_dir.empty()) return;
  snapshot_ = fd.snapshot;
  path_ = snapshot_->host_dir;
}

uint8_t LateAttrs::read(uint32_t entry, uint8_t attr) {
  if (!snapshot_ || entry >= snapshot_->hosts.size() || !snapshot_->hosts[entry].attr_later)
    return attr;
  if (!xattr_ok_) return attr;
  const std::string_view name = snapshot_->names->host_names[entry];
  path_.resize(snapshot_->host_dir.size());
  path_ += name;
  return dos_attr_add_stored(attr, name, read_stored_attr(path_, xattr_ok_));
}

void LateAttrs::clear() {
  snapshot_.reset();
  path_.clear();
  xattr_ok_ = true;
}

}  // namespace qv::dos
