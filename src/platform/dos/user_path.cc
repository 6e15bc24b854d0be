#include "platform/dos/user_path.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A lookup that failed because the entry is not there, as opposed to a drive that is not ready
// (which has asked the user already and must not ask again).
bool not_there(DosStatus s) {
  return s == DOSERR_PATH_NOT_FOUND || s == DOSERR_FILE_NOT_FOUND || s == DOSERR_ACCESS_DENIED;
}

// A name still to be made: something a host name can be made of.
bool makeable(std::string_view name) {
  for (size_t k = 0; k < name.size(); k = sjis::next(name, k)) {
    const auto c = static_cast<uint8_t>(name[k]);
    if (c < 0x20 || c == 0x7F || c == '*' || c == '?') return false;
  }
  const auto utf8 = text::cp932_to_utf8(name);
  return utf8 && !utf8->empty();
}

// The longest leading part that exists, in its DOS spelling; the rest as typed.
DosStatus resolve_leniently(const DosPathParts& parts, bool must_exist, std::string& out) {
  const std::vector<std::string>& all = parts.parts;
  for (size_t k = all.size() + 1; k-- > 0;) {
    DosPathParts prefix;
    prefix.drive = parts.drive;
    prefix.parts.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
    Resolved r;
    const DosStatus s = resolve_parts(prefix, r);
    if (s != DOS_OK && !not_there(s)) return s;
    if (s != DOS_OK || !r.exists) continue;
    if (k < all.size() && must_exist) return dos_fail(DOSERR_PATH_NOT_FOUND, all[k]);
    std::vector<std::string> dos_parts = r.dos_parts;
    for (size_t i = k; i < all.size(); ++i) {
      if (!makeable(all[i])) return dos_fail(DOSERR_PATH_NOT_FOUND, all[i]);
      dos_parts.push_back(all[i]);
    }
    out = join_dos_path(parts.drive, dos_parts);
    return DOS_OK;
  }
  return dos_fail(DOSERR_PATH_NOT_FOUND, "");
}

// A host path (UTF-8 or any bytes) on the drive whose root is its longest prefix.
DosStatus resolve_host(std::string_view host_path, bool must_exist, std::string& out) {
  std::vector<std::string> comps;
  for (size_t i = 0; i <= host_path.size();) {
    size_t j = host_path.find('/', i);
    if (j == std::string_view::npos) j = host_path.size();
    const std::string_view c = host_path.substr(i, j - i);
    if (c == "..") {
      if (!comps.empty()) comps.pop_back();
    } else if (!c.empty() && c != ".") {
      comps.emplace_back(c);
    }
    i = j + 1;
  }
  DosState& st = dos_state();
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < DOS_MAX_DRIVES; ++d) {
    if (!st.drives[d].mapped) continue;
    std::vector<std::string> root;
    const std::string& r = st.drives[d].config.host_root;
    for (size_t i = 0; i < r.size();) {
      size_t j = r.find('/', i);
      if (j == std::string::npos) j = r.size();
      if (j > i) root.emplace_back(r.substr(i, j - i));
      i = j + 1;
    }
    if (root.size() > comps.size()) continue;
    bool prefix = true;
    for (size_t k = 0; k < root.size() && prefix; ++k) prefix = root[k] == comps[k];
    if (prefix && (best < 0 || root.size() > best_len)) {
      best = d;
      best_len = root.size();
    }
  }
  if (best < 0) return dos_fail(DOSERR_PATH_NOT_FOUND, host_path);
  DosPathParts parts;
  parts.drive = best;
  for (size_t k = best_len; k < comps.size(); ++k) {
    // The CP932 spelling where there is one; otherwise the host bytes, which match their entry.
    const auto cp932 = text::is_valid_utf8(comps[k]) ? text::utf8_to_cp932(comps[k]) : std::nullopt;
    parts.parts.push_back(cp932 ? *cp932 : comps[k]);
  }
  return resolve_leniently(parts, must_exist, out);
}

}  // namespace

DosStatus dos_resolve_user_path(std::string_view typed, bool must_exist, std::string& dos_path) {
  // A host path: absolute, or from the home directory.
  if (!typed.empty() && (typed[0] == '/' || typed == "~" || typed.substr(0, 2) == "~/")) {
    std::string host;
    if (typed[0] == '~') {
      const char* home = std::getenv("HOME");
      host = home && *home ? home : "/";
      typed.remove_prefix(1);
    }
    const auto utf8 = text::cp932_to_utf8(typed);
    host += utf8 ? *utf8 : std::string(typed);
    return resolve_host(host, must_exist, dos_path);
  }
  DosPathParts parts;
  const DosStatus s = split_dos_path(typed, parts);
  if (s == DOS_OK) return resolve_leniently(parts, must_exist, dos_path);
  const bool drive_form = typed.size() >= 2 && typed[1] == ':' && is_letter(typed[0]);
  if (s != DOSERR_PATH_NOT_FOUND || drive_form) return dos_fail(s, typed);
  // A relative path that climbs above the root of its drive: from the host directory of the
  // current directory, on whichever drive holds the result.
  std::string here, host;
  if (DosStatus c = dos_get_full_current_dir(0, here)) return c;
  if (DosStatus c = dos_host_path(here, host)) return c;
  const auto utf8 = text::cp932_to_utf8(typed);
  std::string rest = utf8 ? *utf8 : std::string(typed);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return resolve_host(host + "/" + rest, must_exist, dos_path);
}

}  // namespace qv::dos
