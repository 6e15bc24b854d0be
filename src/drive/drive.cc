#include "drive/drive.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_files.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The host directory a DOS directory path names, with symbolic links and overlapping drive
// roots resolved (C: = $HOME and Z: = / reach the same directories under two names). Empty when
// it cannot be reached.
std::string real_host_dir(const std::string& dos_path) {
  std::string host;
  if (dos::dos_host_path(dos_path, host) != dos::DOS_OK) return {};
  return dos::host_real_path(host);
}

// The path's full form as the comparison sees it, or empty when the path has no drive.
std::string full_form(const char* path) {
  std::string p = path;
  if (p.size() < 2 || p[1] != ':' || !is_letter(p[0])) return {};
  if (p.size() >= 3 && p[2] == '\\') return p;
  std::string cwd;
  if (dos::dos_get_full_current_dir(upper(p[0]) - 'A' + 1, cwd) != dos::DOS_OK) return p;
  normalize_dir_path(cwd);
  return cwd + p.substr(2);
}

// "." and ".." folded: A:\DOC\.\ and A:\DOC\X\..\ are A:\DOC\. Unchanged when it cannot be
// folded (".." above the root).
std::string folded(const std::string& p) {
  std::string out;
  if (dos::dos_full_path(p, out) != dos::DOS_OK) return p;
  return out;
}

enum class Match { Same, Below, Other };

Match compare(const char* path, bool allow_below) {
  std::string cur;
  if (dos::dos_get_full_current_dir(0, cur) != dos::DOS_OK) return Match::Other;
  std::string full = full_form(path);
  if (full.empty()) return Match::Other;
  std::string a = folded(full), b = cur;
  normalize_dir_path(a);
  normalize_dir_path(b);
  if (sjis::iequal(a, b)) return Match::Same;
  if (allow_below && a.size() > b.size() && sjis::iequal(std::string_view(a).substr(0, b.size()), b))
    return Match::Below;
  // The same directory under another spelling: a symbolic link, or two drives over one tree.
  std::string ra = real_host_dir(a), rb = real_host_dir(b);
  if (ra.empty() || rb.empty()) return Match::Other;
  if (ra == rb) return Match::Same;
  if (allow_below && ra.size() > rb.size() && ra.compare(0, rb.size(), rb) == 0 &&
      (rb == "/" || ra[rb.size()] == '/'))
    return Match::Below;
  return Match::Other;
}

}  // namespace

int16_t remote_drive_test(int drive) {
  int number = drive < 0 ? 0 : drive + 1;
  bool remote = false;
  if (dos::dos_ioctl_remote(number, remote) != dos::DOS_OK) return -1;
  return remote ? 0 : -1;
}

int16_t removable_drive_test(int drive_number) { return dos::dos_ioctl_removable(drive_number); }

int16_t drive_ready_test(int drive) {
  if (drive < 0) drive = dos::dos_get_drive();
  bool remote = false;
  if (dos::dos_ioctl_remote(drive + 1, remote) != dos::DOS_OK) return -1;
  if (remote) return 0;
  // A fixed disk is always ready on DOS; here its host directory may be missing (a mount that
  // is not there), which refuses the drive once instead of failing every access to it.
  if (removable_drive_test(drive + 1) != 0) return dos::dos_drive_root_present(drive) ? 0 : -1;
  char root[4] = {static_cast<char>('A' + drive), ':', '\\', 0};
  uint8_t attr = 0;
  return dos::dos_get_attributes(root, attr) == dos::DOS_OK ? 0 : -1;
}

void select_drive(int drive_number, int16_t* drive_count) {
  int drive = drive_number == 0 ? dos::dos_get_drive() : drive_number - 1;
  int count = dos::dos_select_disk(drive);
  if (drive_count) *drive_count = static_cast<int16_t>(count > 26 ? 26 : count);
}

int16_t disk_free_space(int drive_number, DiskFreeSpace* out) {
  show_message();
  show_message("ディスク情報確認中...");
  DiskFreeSpace figures;
  int16_t r = dos::dos_disk_free(drive_number, figures);
  show_message();
  if (r == 0 && out) *out = figures;
  return r;
}

uint64_t first_match_size(const char* path) {
  dos::FindData fd;
  if (dos::dos_find_first(path, 0x3F, fd) != dos::DOS_OK) return 0;
  return fd.size;
}

int16_t break_check(int subfunction, int value) {
  return static_cast<int16_t>(dos::dos_break_flag(subfunction, value));
}

namespace {

void fill_fcb(uint8_t fcb[44], uint8_t attr, const char* old_name, const char* new_name) {
  std::memset(fcb, 0, 44);
  fcb[0] = 0xFF;
  fcb[6] = attr;
  fcb[7] = 0;
  dos::to_fcb_name(old_name, reinterpret_cast<char*>(fcb + 8));
  dos::to_fcb_name(new_name, reinterpret_cast<char*>(fcb + 24));
}

}  // namespace

int16_t rename_volume_label(const char* old_label, const char* new_label) {
  uint8_t fcb[44];
  fill_fcb(fcb, 0x08, old_label, new_label);
  return dos::dos_fcb_rename(fcb);
}

int16_t rename_directory(const char* old_name, const char* new_name) {
  uint8_t major = 0, minor = 0;
  dos::dos_version(major, minor);
  if (major >= 5) return dos::dos_rename(old_name, new_name) == dos::DOS_OK ? 0 : -1;
  uint8_t fcb[44];
  fill_fcb(fcb, 0x10, old_name, new_name);
  return dos::dos_fcb_rename(fcb);
}

void normalize_dir_path(std::string& p) {
  if (p.size() == 1 && is_letter(p[0])) p.push_back(':');
  if (p.size() == 2 && is_letter(p[0]) && p[1] == ':') {
    if (settings().AddRelPath == 1) p += ".\\";
    return;
  }
  if (p.empty()) {
    p = "\\";
    return;
  }
  if (!sjis::ends_with_backslash(p)) p.push_back('\\');
}

void normalize_dir_path(char* path) {
  std::string p = path;
  normalize_dir_path(p);
  // At most 3 bytes are added ("B" -> "B:.\"): the caller's buffer has room for them.
  std::memcpy(path, p.c_str(), p.size() + 1);
}

int16_t is_current_directory(const char* path) {
  std::string_view p = path;
  bool bare = p.size() == 2 && is_letter(p[0]) && p[1] == ':';
  bool dot = p.size() == 4 && is_letter(p[0]) && p.substr(1) == ":.\\";
  if (bare || dot) return upper(p[0]) - 'A' == dos::dos_get_drive() ? 0 : -1;
  return compare(path, false) == Match::Same ? 0 : -1;
}

int16_t is_in_current_directory(const char* path) {
  std::string_view p = path;
  if (p.size() == 2 && is_letter(p[0]) && p[1] == ':')
    return upper(p[0]) - 'A' == dos::dos_get_drive() ? 0 : -1;
  return compare(path, true) != Match::Other ? 0 : -1;
}

void remote_access_denied() {
  message_box("リモートドライブへのアクセスは禁止されています！", "");
}

bool remote_policy_refuses(int16_t allowed, int drive) {
  if (allowed != 0) return false;
  if (remote_drive_test(drive) != 0) return false;
  remote_access_denied();
  return true;
}

}  // namespace qv
