// The extended-FCB rename of DOS: volume labels, and directories and files by FCB names.
#include <cstring>
#include <string>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/volume_label.h"
#include "platform/text/sjis.h"

namespace qv::dos {

void to_fcb_name(std::string_view name, char out[11]) {
  std::memset(out, ' ', 11);
  // The last dot divides the name: "A.B.C" gives the base "A.B" and the extension "C". Whatever
  // the copies below leave free keeps the spaces set above.
  size_t dot = sjis::rfind_char(name, '.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (dot == std::string_view::npos) {
    // Without a dot the text may run on into the extension field: the ten bytes of "MYVOLUME01"
    // leave one space at the end.
    std::memcpy(out, base.data(), sjis::fit(base, 11));
    return;
  }
  std::memcpy(out, base.data(), sjis::fit(base, 8));
  std::memcpy(out + 8, ext.data(), sjis::fit(ext, 3));
}

namespace {

// An FCB name field back to a DOS name: "AB      C  " -> "AB.C".
std::string from_fcb_name(const uint8_t* f) {
  std::string base(reinterpret_cast<const char*>(f), 8), ext(reinterpret_cast<const char*>(f + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// A label uses all 11 bytes as one text, so no dot is put in, and only trailing spaces go: "MY
// DISK    " becomes "MY DISK".
std::string label_from_fcb(const uint8_t* f) {
  std::string s(reinterpret_cast<const char*>(f), 11);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Compares as DOS does, with '?' standing for any one character and ASCII case ignored. Both sides
// are padded to 11, so '?' also matches the padding: "AB?" matches "AB".
bool fcb_name_matches(const std::string& pattern, const std::string& name) {
  if (pattern.size() != name.size() && pattern.find('?') == std::string::npos) return false;
  std::string p = pattern, n = name;
  p.resize(11, ' ');
  n.resize(11, ' ');
  for (size_t i = 0; i < 11; ++i) {
    char a = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 32) : p[i];
    char b = n[i] >= 'a' && n[i] <= 'z' ? static_cast<char>(n[i] - 32) : n[i];
    if (a != '?' && a != b) return false;
  }
  return true;
}

}  // namespace

uint8_t dos_fcb_rename(const uint8_t fcb[44]) {
  if (fcb[0] != 0xFF) return 0xFF;
  uint8_t attr = fcb[6];
  // The FCB counts drives from 1, this layer from 0: 3 becomes 2, drive C.
  int drive = fcb[7] == 0 ? dos_get_drive() : fcb[7] - 1;
  if (!dos_drive_valid(drive)) return 0xFF;
  // Tested before the directory bit, so an attribute with both bits set renames the label.
  if (attr & DOS_ATTR_LABEL) {
    std::string current = drive_label(drive);
    std::string old_label = label_from_fcb(fcb + 8), new_label = label_from_fcb(fcb + 24);
    // A rename needs an existing label that fits the old name, and a new one that is not blank.
    if (current.empty() || new_label.empty() || !fcb_name_matches(old_label, current)) return 0xFF;
    set_drive_label(drive, sjis::upcase(new_label));
    return 0;
  }
  // The prefix has no backslash, so both names are relative to the current directory of that
  // drive.
  std::string prefix = std::string(1, static_cast<char>('A' + drive)) + ":";
  std::string from = prefix + from_fcb_name(fcb + 8), to = prefix + from_fcb_name(fcb + 24);
  if (attr & DOS_ATTR_DIRECTORY) {
    uint8_t a = 0;
    if (dos_get_attributes(from, a) != DOS_OK || !(a & DOS_ATTR_DIRECTORY)) return 0xFF;
  }
  return dos_rename(from, to) == DOS_OK ? 0 : 0xFF;
}

}  // namespace qv::dos
