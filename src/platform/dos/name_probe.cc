#include "platform/dos/internal/name_probe.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <ctime>
#include <cstdint>
#include <vector>

#include "platform/dos/host_fs.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/names.h"

namespace qv::dos {

namespace {

// Naming a directory below this size (st_size: ext4 holds some 30 names per KiB, so about a
// thousand names) costs less than the looks can: up to 255 for a lower-case name of 8 letters,
// 1 to 5 us each. Its names are read and kept as usual.
constexpr off_t kLargeDirBytes = 32 * 1024;

// Local file systems that tell names apart by case (apart from directories made to ignore it,
// which the same-inode test finds) and give each entry an inode number of its own.
bool case_sensitive_type(long type) {
  switch (static_cast<uint32_t>(type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
      return true;
    default:
      return false;
  }
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int look(const std::string& host_dir, std::string_view name, struct stat& st) {
  return host_fs().stat(host_join(host_dir, name), &st, false);
}

// ASCII, a valid 8.3 name: what keeps its own spelling as DOS name.
bool plain_ascii_83(std::string_view name) {
  for (char c : name) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return is_valid_83(name);
}

// A directory worth probing: large, not named by the services yet, on the host. `st` gets its
// status.
bool worth_probing(const std::string& host_dir, struct stat& st) {
  if (dos_state().names.holds(host_dir) || host_path_is_mounted(host_dir)) return false;
  return host_fs().stat(host_dir, &st, true) == 0 && S_ISDIR(st.st_mode) && st.st_size >= kLargeDirBytes;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t ns_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool memo_first_variant(const std::string& host_dir, std::string_view name, const struct stat& dir_st,
                        std::string& found);

}  // namespace

bool first_case_variant(const std::string& host_dir, std::string_view name, std::string& found) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<uint8_t>(name[i]) >= 0x80) return false;
    if (is_ascii_letter(name[i])) letters.push_back(i);
  }
  if (name.empty()) return false;
  struct statfs fs;
  if (host_fs().stat_fs(host_dir, &fs) != 0 || !case_sensitive_type(fs.f_type)) return false;
  struct stat st;
  if (letters.empty()) {
    if (look(host_dir, name, st) != 0) return false;
    found.assign(name);
    return true;
  }
  std::string upper(name), lower(name);
  for (size_t i : letters) {
    upper[i] = static_cast<char>(upper[i] & ~0x20);
    lower[i] = static_cast<char>(lower[i] | 0x20);
  }
  // Upper case sorts before lower case: the upper-case spelling, where it exists, comes first.
  int r = look(host_dir, upper, st);
  if (r == 0) {
    struct stat other;
    int rl = look(host_dir, lower, other);
    // The lower-case spelling is another entry or none: the directory tells case apart.
    if (rl == -ENOENT || (rl == 0 && (other.st_dev != st.st_dev || other.st_ino != st.st_ino))) {
      found = upper;
      return true;
    }
    return false;
  }
  if (r != -ENOENT || letters.size() > 8) return false;
  // Upper case absent while a spelling exists (as typed, else in lower case): the directory
  // tells case apart, and the first is the least of that one and the existing spellings before
  // it.
  std::string first(name);
  if (first == upper || look(host_dir, first, st) != 0) {
    first = lower;
    if (look(host_dir, first, st) != 0) return false;
  }
  const std::string last = first;
  std::string v(name);
  for (uint32_t mask = 0; mask < (1u << letters.size()); ++mask) {
    for (size_t k = 0; k < letters.size(); ++k) {
      char c = name[letters[k]];
      v[letters[k]] = static_cast<char>((mask >> k) & 1 ? (c & ~0x20) : (c | 0x20));
    }
    if (v >= last || v == upper) continue;
    int rv = look(host_dir, v, st);
    if (rv == 0) {
      if (v < first) first = v;
    } else if (rv != -ENOENT) {
      return false;
    }
  }
  found = first;
  return true;
}

namespace {
// What may keep its own spelling: a name with '~' may be an alias, and only a whole table knows
// whose.
bool may_be_own_name(std::string_view name) {
  return name.find('~') == std::string_view::npos && plain_ascii_83(name);
}
}  // namespace

bool probe_dos_name_in(const std::string& host_dir, std::string_view dos_name,
                       std::string& host_name) {
  return may_be_own_name(dos_name) && first_case_variant(host_dir, dos_name, host_name);
}

bool probe_own_name_in(const std::string& host_dir, std::string_view host_name) {
  std::string first;
  return plain_ascii_83(host_name) && first_case_variant(host_dir, host_name, first) &&
         first == host_name;
}

bool probe_dos_name(const std::string& host_dir, std::string_view dos_name,
                    std::string& host_name) {
  struct stat st;
  return may_be_own_name(dos_name) && worth_probing(host_dir, st) &&
         memo_first_variant(host_dir, dos_name, st, host_name);
}

bool probe_own_name(const std::string& host_dir, std::string_view host_name) {
  struct stat st;
  std::string first;
  return plain_ascii_83(host_name) && worth_probing(host_dir, st) &&
         memo_first_variant(host_dir, host_name, st, first) && first == host_name;
}

namespace {

// The answer for a directory passed again (a path is resolved many times): kept while the
// directory keeps its identity and times, and only when its last change lies clearly before the
// looks (a change within the same timestamp tick would otherwise go unseen).
bool memo_first_variant(const std::string& host_dir, std::string_view name, const struct stat& dir_st,
                        std::string& found) {
  std::string upper(name);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  auto& memos = dos_state().probes;
  for (const ProbeMemo& m : memos) {
    if (m.dir == host_dir && m.upper == upper && m.dev == dir_st.st_dev && m.ino == dir_st.st_ino &&
        same_time(m.mtime, dir_st.st_mtim) && same_time(m.ctime, dir_st.st_ctim)) {
      found = m.found;
      return true;
    }
  }
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!first_case_variant(host_dir, name, found)) return false;
  constexpr int64_t kTick = 20'000'000;  // more than any file system's timestamp granularity
  if (ns_of(dir_st.st_mtim) + kTick < ns_of(now) && ns_of(dir_st.st_ctim) + kTick < ns_of(now)) {
    constexpr size_t kKept = 16;
    if (memos.size() >= kKept) memos.erase(memos.begin());
    memos.push_back(ProbeMemo{host_dir, upper, dir_st.st_dev, dir_st.st_ino, dir_st.st_mtim, dir_st.st_ctim, found});
  }
  return true;
}

}  // namespace

}  // namespace qv::dos
