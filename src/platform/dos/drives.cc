/*
 * Maps DOS drive letters to host directories or mounted disk images and answers the drive and
 * directory calls from that map. The drive text is parsed into DriveConfig records, installing
 * turns those into the shared DosState, and the later calls read or change that state. Paths go
 * both ways: a host path is matched against the drive roots and named part by part, while a DOS
 * path is resolved before the host is touched. Drives have to be installed first, and the image
 * mounter set before that if images are to open.
 */
#include "platform/dos/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/name_probe.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/names.h"
#include "platform/text/codec.h"

namespace qv::dos {

namespace {

// Strips spaces and tabs only; a text of nothing else gives an empty string, which is how blank
// entries are recognised later.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// The size test keeps the root itself: "/home/me//" becomes "/home/me", but "//" stops at "/".
std::string clean_root(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Components of a host path, "." and ".." folded lexically.
std::vector<std::string> host_components(std::string_view p) {
  // "/a/./b/../c/" gives {a, c}. A ".." with nothing before it is dropped, so a path cannot climb
  // above "/". The host is not asked, so a symbolic link before ".." is folded as plain text.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (c == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!c.empty() && c != ".") {
      out.emplace_back(c);
    }
    i = j + 1;
  }
  return out;
}

}  // namespace

// Reads "C=/a;D=/b,remote" entry by entry and stops at the first mistake. On false, `error` says
// why and `out` may still hold the entries read before it, so `out` counts only on true.
bool parse_drive_map(std::string_view text, std::vector<DriveConfig>& out, std::string& error) {
  out.clear();
  bool seen[DOS_MAX_DRIVES] = {};
  size_t i = 0;
  // With `<=` an empty text or a final ';' gives one more empty entry, which is skipped; `i` then
  // stands past the end and the loop stops.
  while (i <= text.size()) {
    size_t j = text.find(';', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string entry = trim(text.substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;
    // Every message names the entry it is about, as the user wrote it.
    const std::string in = " (in \"" + entry + "\")";
    // Spaces around the letter and '=' are allowed ("C = /home/me").
    const size_t eq = entry.find('=');
    const std::string letter = eq == std::string::npos ? entry : trim(entry.substr(0, eq));
    if (eq == std::string::npos || letter.size() != 1 ||
        !((letter[0] >= 'A' && letter[0] <= 'Z') || (letter[0] >= 'a' && letter[0] <= 'z'))) {
      error = "QVDRIVES: expected LETTER=/path in \"" + entry + "\"";
      return false;
    }
    DriveConfig d;
    // Clearing bit 0x20 makes the letter upper case ('c' 0x63 becomes 'C' 0x43); this holds only
    // because the test above let nothing but A-Z and a-z through.
    d.letter = static_cast<char>(letter[0] & ~0x20);
    const std::string drive = std::string(1, d.letter) + ":";
    std::string value = trim(entry.substr(eq + 1));
    // Flags are read from the end: ",remote", ",removable", ",label=NAME", ",partition=N", in
    // any letter case. A word after the last comma that is none of them is a mistake, unless
    // the whole text names an existing directory (a path may hold a comma).
    for (;;) {
      // Each round takes the last flag and cuts it off, so of a flag given twice the leftmost is
      // stored last and wins. With "/a,b,remote" the flag goes first; then "b" is no flag, and the
      // loop ends if "/a,b" is a directory.
      size_t comma = value.rfind(',');
      if (comma == std::string::npos) break;
      const std::string opt = trim(value.substr(comma + 1));
      std::string key = opt.substr(0, opt.find('='));
      for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      const std::string arg = opt.find('=') == std::string::npos ? "" : opt.substr(opt.find('=') + 1);
      if (key == "remote" && arg.empty() && opt.find('=') == std::string::npos) {
        d.remote = true;
      } else if (key == "removable" && opt.find('=') == std::string::npos) {
        d.removable = true;
      } else if (key == "partition" && opt.find('=') != std::string::npos) {
        // The length and digit tests come first, so std::stoi sees one or two digits and cannot
        // throw. The range is 1 to 99; "0" and "00" are refused.
        if (arg.empty() || arg.size() > 2 || arg.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(arg) < 1) {
          error = "QVDRIVES: bad partition number for drive " + drive + in;
          return false;
        }
        d.partition = std::stoi(arg);
      } else if (key == "label" && opt.find('=') != std::string::npos) {
        // The limit counts CP932 bytes, not characters: five two-byte characters fit in 11 bytes,
        // six do not. A label that has no CP932 form is refused as well.
        auto label = text::utf8_to_cp932(arg);
        if (!label || label->size() > 11) {
          error = "QVDRIVES: bad label for drive " + drive + " (at most 11 bytes)" + in;
          return false;
        }
        d.label = *label;
      } else {
        struct stat st;
        if (host_fs().stat(trim(value), &st, true) == 0 && S_ISDIR(st.st_mode)) break;
        error = "QVDRIVES: unknown flag \"" + opt + "\" for drive " + drive +
                " (flags: remote, removable, label=NAME, partition=N)" + in;
        return false;
      }
      value.resize(comma);
    }
    value = trim(value);
    // "~" and "~/..." are the home directory, as the shell would read them.
    const char* home = std::getenv("HOME");
    // substr(1) keeps the slash, so "~/w" with HOME=/home/me becomes "/home/me/w". Without an
    // absolute HOME, or for "~name", the text stays as it is and the absolute-path test below
    // refuses it.
    if (home != nullptr && home[0] == '/' && (value == "~" || value.rfind("~/", 0) == 0))
      value = std::string(home) + value.substr(1);
    // Reached by "C=" and also by "C=,remote", whose flag has been cut off by now.
    if (value.empty()) {
      error = "QVDRIVES: drive " + drive + " has no path" + in;
      return false;
    }
    if (value[0] != '/') {
      error = "QVDRIVES: drive " + drive + " needs an absolute path" + in;
      return false;
    }
    int idx = d.letter - 'A';
    // Indexed by the upper-case letter, so "c=/a;C=/b" counts as a repeat.
    if (seen[idx]) {
      error = "QVDRIVES: drive " + drive + " is given twice" + in;
      return false;
    }
    seen[idx] = true;
    d.host_root = clean_root(value);
    out.push_back(std::move(d));
  }
  // A text of only blanks and semicolons passes the loop without an error and is caught here.
  if (out.empty()) {
    error = "QVDRIVES: no drive is mapped";
    return false;
  }
  return true;
}

// With Z: on "/", every absolute host path has a drive. Paths below the home directory still come
// out on C:, because dos_path_from_host prefers the longer root; without a usable HOME both roots
// are "/" and C: wins as the lower letter.
std::vector<DriveConfig> default_drive_map() {
  std::vector<DriveConfig> map;
  const char* home = std::getenv("HOME");
  DriveConfig c;
  c.letter = 'C';
  c.host_root = clean_root(home != nullptr && home[0] == '/' ? home : "/");
  map.push_back(c);
  DriveConfig z;
  z.letter = 'Z';
  z.host_root = "/";
  map.push_back(z);
  return map;
}

namespace {
// Null until set_image_mounter is called; image drives installed before that are mapped but not
// ready.
ImageMounter g_image_mounter = nullptr;
// Messages with drive letter and image path, which dos_init_drives hands to its caller.
std::vector<std::string> g_image_problems;
// The shorter form, letter and reason without the path. dos_install_drives empties both lists.
std::vector<std::string> g_image_notices;

// An image drive's file system is mounted at a host path that no host directory can have.
std::string image_root(char letter) { return std::string("/.qv-image/") + letter; }

// Leaves a drive on a directory untouched. A drive is an image when its config says so or when its
// root is a regular file, whose path then moves to config.image. Failure is only recorded in the
// message lists; callers see it by nothing being mounted at the root.
void mount_image_drive(DriveState& d) {
  if (d.config.image.empty()) {
    struct stat s;
    if (host_fs().stat(d.config.host_root, &s, true) != 0 || !S_ISREG(s.st_mode)) return;
    d.config.image = d.config.host_root;
  }
  const std::string letter = std::string(1, d.config.letter) + ": ";
  std::string where = letter + d.config.image + ": ";
  // Changed before mounting is tried, so that after a failure the drive points at a path that does
  // not exist rather than at the image file.
  d.config.host_root = image_root(d.config.letter);
  if (g_image_mounter == nullptr) {
    g_image_problems.push_back(where + "disk images are not supported here");
    return;  // the root does not exist: the drive is not ready
  }
  std::shared_ptr<HostFs> fs;
  std::string label, note, why;
  // Zero means mounted; `note` is then a remark on a drive that works, while `why` explains a
  // failure.
  if (g_image_mounter(d.config.image, d.config.partition, fs, label, note, why) != 0) {
    g_image_problems.push_back(where + why);
    g_image_notices.push_back(letter + why);
    return;
  }
  mount_host_fs(d.config.host_root, std::move(fs));
  d.fs_label = label;
  d.fs_label_checked = true;
  if (!note.empty()) {
    g_image_problems.push_back(where + note);
    g_image_notices.push_back(letter + note);
  }
}
}  // namespace

void set_image_mounter(ImageMounter mounter) { g_image_mounter = mounter; }

// Gives the drive that shows an image file, mounting it on a free letter if needed. Asking again
// for the same file returns the same drive; the host paths are compared as text.
DosStatus dos_open_file_drive(std::string_view dos_path, int& drive, std::string& why) {
  std::string host;
  struct stat st;
  if (dos_host_path(dos_path, host) != DOS_OK || host_fs().stat(host, &st, true) != 0 ||
      !S_ISREG(st.st_mode)) {
    why = "no such file";
    return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  }
  DosState& ds = dos_state();
  for (int i = 0; i < DOS_MAX_DRIVES; ++i) {
    if (ds.drives[i].mapped && ds.drives[i].config.image == host) {
      drive = i;
      return DOS_OK;
    }
  }
  int free_letter = -1;
  // Indexes from A = 0: D: to Z: are tried first, then A: and B:. C: (2) is left out even when it
  // is unmapped.
  for (int i : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 1}) {
    if (!ds.drives[i].mapped) {
      free_letter = i;
      break;
    }
  }
  if (free_letter < 0) {
    why = "no drive letter is free";
    return dos_fail(DOSERR_INVALID_DRIVE, dos_path);
  }
  DriveState& d = ds.drives[free_letter];
  d = DriveState{};
  d.config.letter = static_cast<char>('A' + free_letter);
  d.config.image = host;
  // Remembered so that the message this mount adds can be told apart, given to the caller in
  // `why`, and cut off again.
  const size_t problems = g_image_problems.size();
  mount_image_drive(d);
  // mount_image_drive returns nothing, so success is read from the mount itself. `mapped` is set
  // only after this, which keeps the letter free when the mount fails.
  if (!host_path_is_mounted(d.config.host_root)) {
    why = g_image_problems.size() > problems ? g_image_problems.back() : "the file cannot be opened";
    g_image_problems.resize(problems);
    d = DriveState{};
    return dos_fail(DOSERR_INVALID_DATA, dos_path);
  }
  g_image_problems.resize(problems);
  d.mapped = true;
  drive = free_letter;
  return DOS_OK;
}

// Nothing to hold on an unmapped drive or one without an image: that is DOS_OK, not an error. The
// file system answers with a negative errno on failure.
DosStatus dos_hold_image_changes(int drive, bool hold) {
  if (drive < 0 || drive >= DOS_MAX_DRIVES) return DOSERR_INVALID_DRIVE;
  const DriveState& d = dos_state().drives[drive];
  if (!d.mapped || d.config.image.empty()) return DOS_OK;
  const int r = host_fs().hold_changes(d.config.host_root, hold);
  return r < 0 ? dos_fail(dos_error_from_errno(-r, true), d.config.host_root, -r) : DOS_OK;
}

const std::vector<std::string>& dos_image_drive_problems() { return g_image_problems; }
const std::vector<std::string>& dos_image_drive_notices() { return g_image_notices; }

// Replaces the whole map and starts the DOS state afresh: open handles, mounts, cached names,
// current directories and the last error all go. This happens before the new map is looked at, so
// a map without a usable letter returns DOSERR_INVALID_DRIVE with no drives left.
DosStatus dos_install_drives(const std::vector<DriveConfig>& map) {
  DosState& st = dos_state();
  // Handles may belong to files inside an image, so they are closed while the old mounts still
  // stand.
  for (int i = 0; i < DOS_MAX_HANDLES; ++i) {
    if (st.handles[i].fd >= 0) host_fs().close(st.handles[i].fd);
    st.handles[i] = OpenFile{};
  }
  unmount_all_host_fs();
  g_image_problems.clear();
  g_image_notices.clear();
  for (auto& d : st.drives) d = DriveState{};
  // What is kept under host paths must not outlive the map: the same image root may show another
  // disk afterwards.
  st.attr_fallback.clear();
  st.names.clear();
  st.probes.clear();
  st.break_flag = 0;
  st.last_error = DosError{};
  int first = -1;
  for (const DriveConfig& c : map) {
    int idx = c.letter - 'A';
    // A letter out of range is passed over silently; the other drives are still installed.
    if (idx < 0 || idx >= DOS_MAX_DRIVES) continue;
    DriveState& d = st.drives[idx];
    d.mapped = true;
    d.config = c;
    d.config.host_root = clean_root(c.host_root);
    d.label = c.label;
    mount_image_drive(d);
    if (first < 0 || idx < first) first = idx;
  }
  if (first < 0) return DOSERR_INVALID_DRIVE;
  // C: when it is mapped, otherwise the lowest letter: a map of F: and D: starts on D:.
  st.current_drive = st.drives[2].mapped ? 2 : first;
  return DOS_OK;
}

// Installs the drives of QVDRIVES, or the default map when it is unset, empty or wrong. In the
// last case the status is that of the default map, so DOS_OK can come with a message in `error`; a
// caller has to look at both.
DosStatus dos_init_drives(std::string* error) {
  const char* env = std::getenv("QVDRIVES");
  if (env != nullptr && env[0] != 0) {
    std::vector<DriveConfig> map;
    std::string err;
    if (parse_drive_map(env, map, err)) {
      DosStatus s = dos_install_drives(map);
      if (error) {
        for (const std::string& p : g_image_problems) *error += (error->empty() ? "" : "\nQV: ") + p;
        // A drive whose directory is missing stays mapped (a removable medium may come, a
        // mount may be made later) and is refused when it is chosen; it is said once here.
        for (const DriveConfig& d : map) {
          struct stat st;
          // `map` is the caller's copy, unchanged by installing: for an image drive host_root is
          // still the path as given, not the mount point.
          if (d.removable || host_fs().stat(d.host_root, &st, true) == 0) continue;
          *error += std::string(error->empty() ? "" : "\nQV: ") + "QVDRIVES: the directory of drive " +
                    d.letter + ": is missing: " + d.host_root;
        }
      }
      return s;
    }
    if (error) *error = err;
  }
  return dos_install_drives(default_drive_map());
}

// Works in two steps: the mapped root that holds the path gives the drive, then each component
// below it is turned into its DOS name. With C: on /home/me and Z: on /, "/home/me/work" matches
// two components on C: and none on Z:, so C: is taken and only "work" is left to name.
DosStatus dos_path_from_host(std::string_view host_path, std::string& dos_path) {
  DosState& st = dos_state();
  std::vector<std::string> comps = host_components(host_path);
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < DOS_MAX_DRIVES; ++i) {
    if (!st.drives[i].mapped) continue;
    std::vector<std::string> root = host_components(st.drives[i].config.host_root);
    if (root.size() > comps.size()) continue;
    bool prefix = true;
    // Whole components are compared, so /home/me2 does not count as lying below /home/me.
    for (size_t k = 0; k < root.size() && prefix; ++k) prefix = root[k] == comps[k];
    // The longest root wins; between equal roots the lower letter.
    if (prefix && (best < 0 || root.size() > best_len)) {
      best = i;
      best_len = root.size();
    }
  }
  if (best < 0) return dos_fail(DOSERR_PATH_NOT_FOUND, host_path);
  std::string host = st.drives[best].config.host_root;
  std::vector<std::string> dos_parts;
  for (size_t k = best_len; k < comps.size(); ++k) {
    if (probe_own_name(host, comps[k])) {
      // A large directory is not named for an entry that keeps its own name.
      dos_parts.push_back(comps[k]);
      host = host_join(host, comps[k]);
      continue;
    }
    int err = 0;
    auto names = st.names.get(host, err);
    if (!names && err == EACCES && is_valid_83(comps[k])) {
      // A directory that may be passed but not read: a valid name stands for itself.
      dos_parts.push_back(comps[k]);
      host = host_join(host, comps[k]);
      continue;
    }
    if (!names) return dos_fail(dos_error_from_errno(err), host, err);
    // The position in host_names is also the row in the name table, so the index found by the
    // exact host name gives the alias.
    long idx = -1;
    for (size_t n = 0; n < names->host_names.size(); ++n) {
      if (names->host_names[n] == comps[k]) {
        idx = static_cast<long>(n);
        break;
      }
    }
    if (idx < 0) return dos_fail(DOSERR_PATH_NOT_FOUND, host_path);
    dos_parts.push_back(names->table.dos_name(idx));
    host = host_join(host, comps[k]);
  }
  dos_path = join_dos_path(best, dos_parts);
  return DOS_OK;
}

// Sets the current drive and its directory from the process's working directory; when that lies
// under no drive root, the state is left as installed.
DosStatus dos_start_from_host_cwd() {
  std::string cwd;
  // getcwd of a deep tree may not fit PATH_MAX; grow the buffer instead of failing.
  for (size_t size = PATH_MAX;; size *= 2) {
    std::string buf(size, '\0');
    if (::getcwd(buf.data(), size) != nullptr) {
      // c_str() drops the unused zero bytes after the path.
      cwd = buf.c_str();
      break;
    }
    // Only ERANGE means the buffer was too small. The size doubles until a buffer above 1 MiB has
    // failed too.
    if (errno != ERANGE || size > (1u << 20)) return dos_fail(DOSERR_PATH_NOT_FOUND, "", errno);
  }
  std::string dos_path;
  DosStatus s = dos_path_from_host(cwd, dos_path);
  // The shell's spelling of the same directory ($PWD) may pass through a symbolic link that a
  // drive root is given by (a home directory behind a link): the spelling on the longer root wins.
  const char* pwd = std::getenv("PWD");
  struct stat logical_st {}, physical_st {};
  std::string logical;
  // $PWD is only an environment variable and may be stale, so it counts only when it is absolute
  // and names the same device and inode as the real directory.
  if (pwd && pwd[0] == '/' && ::stat(pwd, &logical_st) == 0 &&
      ::stat(cwd.c_str(), &physical_st) == 0 && logical_st.st_dev == physical_st.st_dev &&
      logical_st.st_ino == physical_st.st_ino && dos_path_from_host(pwd, logical) == DOS_OK) {
    // "C:\" has a backslash but no level, hence the special case; "C:\A\B" gives 2.
    auto depth = [](const std::string& p) {  // levels below the root
      return p.size() <= 3 ? std::ptrdiff_t{0} : std::count(p.begin(), p.end(), '\\');
    };
    // Fewer levels mean a longer root. With C: on /home/me, a link to /data/me, and Z: on /, the
    // real path gives three levels for /data/me/x and $PWD only one on C:. On a tie the real path
    // stays.
    if (s != DOS_OK || depth(logical) < depth(dos_path)) {
      dos_path = logical;
      s = DOS_OK;
    }
  }
  if (s != DOS_OK) return s;
  int drive = (dos_path[0]) - 'A';
  DosState& st = dos_state();
  // Skips "C:\": a drive's directory is kept without letter or leading backslash, and is empty at
  // the root.
  st.drives[drive].cwd = dos_path.substr(3);
  st.current_drive = drive;
  return DOS_OK;
}

// Points into the shared state, so a later dos_install_drives changes what the caller sees through
// it. Null for an unmapped drive.
const DriveConfig* dos_drive_config(int drive) {
  if (!dos_drive_valid(drive)) return nullptr;
  return &dos_state().drives[drive].config;
}

bool dos_drive_valid(int drive) {
  return drive >= 0 && drive < DOS_MAX_DRIVES && dos_state().drives[drive].mapped;
}

int dos_get_drive() { return dos_state().current_drive; }

// The highest mapped letter as a count, not the number of mapped drives: C: and Z: alone give 26.
int dos_drive_count() {
  for (int i = DOS_MAX_DRIVES - 1; i >= 0; --i) {
    if (dos_state().drives[i].mapped) return i + 1;
  }
  return 0;
}

// An unmapped drive changes nothing, and the returned count is the same either way; dos_get_drive
// tells whether the change took place.
int dos_select_disk(int drive) {
  if (dos_drive_valid(drive)) dos_state().current_drive = drive;
  return dos_drive_count();
}

namespace {

// Turns DOS numbering (0 current, 1 = A:) into an index from 0. The range is not checked here;
// callers pass the result to dos_drive_valid.
int drive_of(int drive_number) {
  return drive_number == 0 ? dos_state().current_drive : drive_number - 1;
}

}  // namespace

DosStatus dos_get_current_dir(int drive_number, std::string& out) {
  int drive = drive_of(drive_number);
  if (!dos_drive_valid(drive)) return dos_fail(DOSERR_INVALID_DRIVE, "");
  out = dos_state().drives[drive].cwd;
  return DOS_OK;
}

DosStatus dos_get_full_current_dir(int drive_number, std::string& out) {
  int drive = drive_of(drive_number);
  if (!dos_drive_valid(drive)) return dos_fail(DOSERR_INVALID_DRIVE, "");
  out.assign(1, static_cast<char>('A' + drive));
  out += ":\\";
  out += dos_state().drives[drive].cwd;
  return DOS_OK;
}

DosStatus dos_full_path(std::string_view dos_path, std::string& out) {
  DosPathParts parts;
  if (DosStatus s = split_dos_path(dos_path, parts)) return dos_fail(s, dos_path);
  out = join_dos_path(parts.drive, parts.parts);
  return DOS_OK;
}

// DOS_OK does not mean that the entry exists: `exists` of the resolved path is not looked at.
DosStatus dos_host_path(std::string_view dos_path, std::string& host_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  host_path = r.host_path;
  return DOS_OK;
}

// Asks the host directly, not through host_call, so a drive that is not ready simply answers
// false. An image that failed to mount does so too.
bool dos_drive_root_present(int drive) {
  if (!dos_drive_valid(drive)) return false;
  struct stat st;
  return host_fs().stat(dos_state().drives[drive].config.host_root, &st, true) == 0 &&
         S_ISDIR(st.st_mode);
}

// Finds out by really fetching the directory's names, which then also serve later lookups.
DosStatus dos_dir_listable(std::string_view dos_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_path);
  int err = 0;
  DosStatus status = DOS_OK;
  std::shared_ptr<const DirNames> names;
  // Names and error are set inside the call, so a retried attempt replaces what the failed one
  // left.
  host_call(r.drive, false, status, [&]() -> int {
    names = dos_state().names.get(r.host_path, err);
    return names ? 0 : root_result(r.drive, r.host_path, -err);
  });
  if (names) return DOS_OK;
  // Tested before the status, so a directory that exists but cannot be read is told apart from a
  // missing one.
  if (err == EACCES || err == EPERM) return dos_fail(DOSERR_ACCESS_DENIED, r.host_path, err);
  if (status != DOS_OK && status != DOSERR_FILE_NOT_FOUND) return status;
  return dos_fail(DOSERR_PATH_NOT_FOUND, r.host_path, err);
}

DosStatus dos_host_name(std::string_view dos_path, std::string& cp932_name) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  // A drive root has no name of its own, so it is refused like a missing entry.
  if (!r.exists || r.is_root) return dos_fail(DOSERR_FILE_NOT_FOUND, dos_path);
  const size_t slash = r.host_path.rfind('/');
  cp932_name = host_name_spelling(slash == std::string::npos ? r.host_path : r.host_path.substr(slash + 1));
  return DOS_OK;
}

// Changes the directory of the drive the path names, not the current drive: "D:\X" given on C:
// leaves C: current.
DosStatus dos_chdir(std::string_view dos_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_path);
  struct stat st;
  DosStatus status;
  host_call(r.drive, false, status, [&] { return host_fs().stat(r.host_path, &st, true); });
  if (status != DOS_OK || !S_ISDIR(st.st_mode)) {
    // A critical error that was given up keeps its code; anything else: no such directory.
    bool critical = status >= DOSERR_WRITE_PROTECT && status <= DOSERR_GEN_FAILURE;
    return dos_fail(critical ? status : DOSERR_PATH_NOT_FOUND, dos_path);
  }
  std::string cwd;
  // Built from the resolved parts, so the stored directory is complete even when the path given
  // was relative.
  for (size_t i = 0; i < r.dos_parts.size(); ++i) {
    if (i) cwd.push_back('\\');
    cwd += r.dos_parts[i];
  }
  dos_state().drives[r.drive].cwd = std::move(cwd);
  return DOS_OK;
}

DosStatus dos_mkdir(std::string_view dos_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  // Any existing entry is refused, a file as well as a directory.
  if (r.is_root || r.exists) return dos_fail(DOSERR_ACCESS_DENIED, dos_path, EEXIST);
  DosStatus status;
  int rc = host_call(r.drive, true, status, [&] { return host_fs().make_dir(r.host_path, 0777); });
  // After success the kept names only gain the new entry; after a failure it is unclear what the
  // directory holds, so its names are dropped and read again.
  if (status == DOS_OK)
    note_added(r.host_dir, r.host_path);
  else
    forget_dir(r.host_dir);
  if (status != DOS_OK) {
    // When creating, "not found" is about the directory above, which DOS reports as a missing
    // path.
    if (status == DOSERR_FILE_NOT_FOUND) status = DOSERR_PATH_NOT_FOUND;
    return dos_fail(status, r.host_path, -rc);
  }
  return DOS_OK;
}

DosStatus dos_rmdir(std::string_view dos_path) {
  Resolved r;
  if (DosStatus s = resolve_dos_path(dos_path, r)) return s;
  if (r.is_root) return dos_fail(DOSERR_ACCESS_DENIED, dos_path);
  if (!r.exists) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_path);
  // DOS refuses to remove the current directory of any drive.
  const DriveState& d = dos_state().drives[r.drive];
  std::string target;
  for (size_t i = 0; i < r.dos_parts.size(); ++i) {
    if (i) target.push_back('\\');
    target += r.dos_parts[i];
  }
  // Compared without regard to case, and the directories above the current one are refused too.
  // The added backslash keeps whole names apart: with WORK2\SUB current, WORK may still be
  // removed.
  if (upper_dos_name(d.cwd) == upper_dos_name(target) ||
      upper_dos_name(d.cwd).rfind(upper_dos_name(target) + "\\", 0) == 0) {
    return dos_fail(DOSERR_CURRENT_DIRECTORY, dos_path);
  }
  struct stat st;
  DosStatus status;
  host_call(r.drive, false, status, [&] { return host_fs().stat(r.host_path, &st, false); });
  if (status != DOS_OK) return dos_fail(status, r.host_path);
  if (!S_ISDIR(st.st_mode)) return dos_fail(DOSERR_PATH_NOT_FOUND, dos_path);
  int rc = host_call(r.drive, true, status, [&] { return host_fs().remove_dir(r.host_path); });
  if (status == DOS_OK)
    note_removed(r.host_dir, r.host_path);
  else
    forget_dir(r.host_dir);
  // The names kept for the directory itself go as well, or a new directory made at the same path
  // could be shown with the old ones.
  forget_dir(r.host_path);
  if (status != DOS_OK) return dos_fail(status, r.host_path, -rc);
  return DOS_OK;
}

}  // namespace qv::dos
