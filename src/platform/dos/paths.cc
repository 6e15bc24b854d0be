/*
 * Turns a DOS path into a host path in two stages. The first works on text alone: it picks the
 * drive, starts from the root or from the drive's current directory, and folds "." and ".." away.
 * The second walks down from the drive's host root and normally looks a component up in the name
 * table of the directory reached so far. Those tables are cached in the shared DOS state, and the
 * small functions in between tell that cache about added, removed or outdated entries.
 */
#include "platform/dos/internal/paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/name_probe.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits at '\' and '/' without ever taking a trail byte for a separator.
void split_components(std::string_view s, std::vector<std::string>& out) {
  size_t start = 0, i = 0;
  while (i < s.size()) {
    if (is_sep(s[i])) {
      if (i > start) out.emplace_back(s.substr(start, i - start));
      start = ++i;
      continue;
    }
    i = sjis::next(s, i);
  }
  if (i > start) out.emplace_back(s.substr(start, s.size() - start));
}

// Going above the root only sets the flag, and later components are still added: "\..\A" leaves A
// in parts with above_root true. The caller must therefore test the flag before it uses parts.
void fold(std::vector<std::string>& parts, std::string comp, bool& above_root) {
  if (comp == ".") return;
  if (comp == "..") {
    if (parts.empty())
      above_root = true;
    else
      parts.pop_back();
    return;
  }
  // "ABC." names ABC and "ABC  " names ABC, as in the padded FCB form; "..." and the like are
  // names DOS refuses, kept as they are.
  while (comp.size() > 1 && (comp.back() == '.' || comp.back() == ' ') &&
         !sjis::is_trail_at(comp, comp.size() - 1) &&
         comp.find_first_not_of(". ") != std::string::npos) {
    comp.pop_back();
  }
  parts.push_back(std::move(comp));
}

}  // namespace

// The separator is added only where needed: "/" and "A" give "/A", not "//A".
std::string host_join(const std::string& host_dir, std::string_view name) {
  std::string out = host_dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string join_dos_path(int drive, const std::vector<std::string>& parts) {
  std::string out;
  out.push_back(static_cast<char>('A' + drive));
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\\');
    out += parts[i];
  }
  return out;
}

// Takes a negative errno. ENOENT on the drive's own root means the medium itself is missing and
// becomes ENOMEDIUM; on a deeper path it stays a plain missing entry.
int root_result(int drive, const std::string& host_path, int result) {
  if (result == -ENOENT && host_path == dos_state().drives[drive].config.host_root) return -ENOMEDIUM;
  return result;
}

void forget_dir(const std::string& host_dir) { dos_state().names.invalidate(host_dir); }

namespace {
std::string last_name(const std::string& host_path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
  return host_path.substr(host_path.rfind('/') + 1);
}
}  // namespace

void note_added(const std::string& host_dir, const std::string& host_path) {
  dos_state().names.note_added(host_dir, last_name(host_path));
}

void note_removed(const std::string& host_dir, const std::string& host_path) {
  dos_state().names.note_removed(host_dir, last_name(host_path));
}

DosStatus split_dos_path(std::string_view p, DosPathParts& out) {
  DosState& st = dos_state();
  out.parts.clear();
  out.drive = st.current_drive;
  if (p.size() >= 2 && p[1] == ':' && is_ascii_letter(p[0])) {
    // Clearing bit 0x20 folds the case: 'c' (0x63) becomes 'C' (0x43), which is drive 2.
    out.drive = (p[0] & ~0x20) - 'A';
    p.remove_prefix(2);
  }
  if (out.drive < 0 || out.drive >= DOS_MAX_DRIVES || !st.drives[out.drive].mapped)
    return DOSERR_INVALID_DRIVE;
  bool above_root = false;
  if (p.empty() || !is_sep(p[0])) {
    std::vector<std::string> cwd;
    split_components(st.drives[out.drive].cwd, cwd);
    out.parts = std::move(cwd);
  }
  std::vector<std::string> comps;
  split_components(p, comps);
  for (auto& c : comps) fold(out.parts, std::move(c), above_root);
  if (above_root) return DOSERR_PATH_NOT_FOUND;
  return DOS_OK;
}

// The drive number is used as an index unchecked, so it must come from a successful
// split_dos_path. A missing last component still gives DOS_OK, with exists false and host_path
// naming the entry that could be made; a missing one before it is an error.
DosStatus resolve_parts(const DosPathParts& in, Resolved& out) {
  DosState& st = dos_state();
  out = Resolved{};
  out.drive = in.drive;
  out.host_dir = st.drives[in.drive].config.host_root;
  out.host_path = out.host_dir;
  out.is_root = in.parts.empty();
  out.exists = true;
  for (size_t i = 0; i < in.parts.size(); ++i) {
    const std::string& comp = in.parts[i];
    bool last = i + 1 == in.parts.size();
    // A large directory not named yet is not named for a plain name that can only be one entry.
    if (std::string host_name; probe_dos_name(out.host_path, comp, host_name)) {
      out.host_dir = out.host_path;
      out.host_path = host_join(out.host_dir, host_name);
      out.dos_parts.push_back(std::move(host_name));
      continue;
    }
    int err = 0;
    DosStatus status = DOS_OK;
    std::shared_ptr<const DirNames> names;
    host_call(in.drive, false, status, [&]() -> int {
      names = st.names.get(out.host_path, err);
      // err is positive but root_result works on negative codes, hence the two sign changes.
      if (!names) err = -root_result(in.drive, out.host_path, -err);
      return names ? 0 : -err;
    });
    if (!names && err == EACCES) {
      // A directory that may be passed but not read (mode 0711, as /home often is): its
      // entries can only be reached by their exact host names.
      auto host_name = text::cp932_to_utf8(comp);
      struct stat sb;
      std::string candidate = host_name ? host_join(out.host_path, *host_name) : std::string();
      out.host_dir = out.host_path;
      if (host_name && host_fs().stat(candidate, &sb, true) == 0) {
        out.host_path = candidate;
        out.dos_parts.push_back(comp);
        continue;
      }
      return dos_fail(last ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND, comp, EACCES);
    }
    if (!names) {
      // A path that goes on below a plain file, such as FILE.TXT\B, ends here with ENOTDIR and is
      // reported as a bad path.
      if (status == DOSERR_FILE_NOT_FOUND || err == ENOTDIR) status = DOSERR_PATH_NOT_FOUND;
      return dos_fail(status, out.host_path, err);
    }
    long idx = names->table.find(comp);
    out.host_dir = out.host_path;
    if (idx < 0) {
      if (!last) return dos_fail(DOSERR_PATH_NOT_FOUND, comp);
      out.exists = false;
      // A name to be made: control bytes and wildcards never become part of a host name.
      for (size_t k = 0; k < comp.size(); k = sjis::next(comp, k)) {
        uint8_t c = static_cast<uint8_t>(comp[k]);
        if (c < 0x20 || c == 0x7F || c == '*' || c == '?') return dos_fail(DOSERR_PATH_NOT_FOUND, comp);
      }
      auto host_name = text::cp932_to_utf8(comp);
      if (!host_name || host_name->empty()) return dos_fail(DOSERR_PATH_NOT_FOUND, comp);
      out.host_path = host_join(out.host_dir, *host_name);
      out.dos_parts.push_back(comp);
    } else {
      out.host_path = host_join(out.host_dir, names->host_names[idx]);
      // The table's spelling is kept, not the typed one: "longfi~1.txt" is recorded as
      // LONGFI~1.TXT.
      out.dos_parts.push_back(names->table.dos_name(idx));
    }
  }
  if (out.is_root) out.host_dir = out.host_path;
  return DOS_OK;
}

DosStatus resolve_dos_path(std::string_view dos_path, Resolved& out) {
  DosPathParts parts;
  if (DosStatus s = split_dos_path(dos_path, parts)) return dos_fail(s, dos_path);
  return resolve_parts(parts, out);
}

}  // namespace qv::dos
