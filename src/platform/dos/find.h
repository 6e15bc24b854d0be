// DOS directory search: find first / find next with a wildcard pattern and an attribute mask.
//
// The pattern is a DOS path whose last component may hold '*' and '?' ("C:\DOC\*.TXT",
// "*.*", "..\A?C.*"). It is matched against the 8.3 DOS names (names.h) the way DOS matches its
// FCB form: name and extension are compared separately, '*' fills the rest of its field with
// '?', '?' matches any character or the end of the field, letters match without regard to case;
// "*.*" and "*" match every name, "*." only names without an extension.
//
// Attribute mask rules (int 21h AH=4Eh): entries that are hidden, system or directories are
// returned only when the mask holds that bit; read-only and archive entries always are. The
// volume label is returned only when the mask holds 0x08, and only at the root of a drive that
// has a label, as the first entry (a mask of exactly 0x08 returns the label alone). In a
// subdirectory "." and ".." come first when directories are asked for and the pattern matches
// them; then the entries in the order the host keeps the directory.
//
// A pattern with wildcards reads the whole directory once in find first (one pass: getdents +
// fstatat + the DOS attribute), so find next never touches the disk and a directory changed in
// between does not disturb a running search. A plain 8.3 name can match one entry only: it is
// looked up through the directory's DOS names without reading the directory again.
//
// A search that is to show its first matches at once may leave the attribute stored with each
// host entry (user.DOSATTRIB) unread: the matches then come with the attribute the host's mode
// and name give (FindData::attr_later), and LateAttrs reads the stored one when it is wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

struct DirSnapshot;  // private to the search

// The disk transfer area of a search: the found entry, and where the search stands.
struct FindData {
  char name[13] = {};    // DOS 8.3 name, NUL-terminated (a label may have 11 bytes + a dot)
  uint8_t attr = 0;      // DOS attribute byte
  uint16_t time = 0;     // DOS time: hour << 11 | minute << 5 | seconds / 2
  uint16_t date = 0;     // DOS date: (year - 1980) << 9 | month << 5 | day
  uint64_t size = 0;     // bytes; 64-bit, a host file may pass 4 GB. 0 for directories, labels

  // Set before dos_find_first: the stored attributes of a small directory's host entries may
  // be left for LateAttrs to read. Only a search that asks for hidden and system entries leaves
  // them (the others need them to know what matches); a plain name's never is.
  bool stored_attr_later = false;
  // The found entry's attribute lacks its stored bits: `attr` holds those of the mode and the
  // name (directory, read-only, a dot-file's hidden), with the archive bit of a file that
  // stores none. `entry` tells LateAttrs which entry it is.
  bool attr_later = false;
  uint32_t entry = 0;

  // Search state.
  std::shared_ptr<const DirSnapshot> snapshot;
  uint32_t next_index = 0;
  uint8_t mask = 0;
  char pattern[12] = {};  // FCB form, '?' filled
};

// The DOS names handed out so far are given up: while a command works through a directory, the
// names of entries it adds or removes leave the others' names alone; this ends that, so the next
// use of each directory names it afresh from its host names alone, as another process would.
// The panel calls it before it lists a directory, when no command holds names any more.
void dos_names_settle();

// int 21h AH=4Eh. Fills `fd` with the first match. DOSERR_NO_MORE_FILES when the directory holds
// no match, DOSERR_PATH_NOT_FOUND when the directory does not exist, DOSERR_INVALID_DRIVE, or a
// host error (critical errors go through the hook).
DosStatus dos_find_first(std::string_view pattern, uint8_t attr_mask, FindData& fd);

// int 21h AH=4Fh. DOSERR_NO_MORE_FILES after the last match (the snapshot is released then).
DosStatus dos_find_next(FindData& fd);

// Releases a search that is given up before its end (optional; FindData frees it too).
void dos_find_close(FindData& fd);

// The stored attributes a search left unread, read when they are wanted, after the search ended
// or while it runs. Holds the search's picture of the directory (its names and what the
// listing read), not the directory.
class LateAttrs {
 public:
  LateAttrs() = default;
  // Taken from a search after dos_find_first, before it ends: empty when it left nothing unread.
  explicit LateAttrs(const FindData& fd);

  explicit operator bool() const { return snapshot_ != nullptr; }
  // The attribute of the match found as `entry` (FindData::entry) with `attr` (attr_later): its
  // stored bits read now. `attr` as it was where the entry stores nothing or cannot be read
  // (gone, a failing read), as the search itself would have given it.
  uint8_t read(uint32_t entry, uint8_t attr);
  void clear();

 private:
  std::shared_ptr<const DirSnapshot> snapshot_;
  std::string path_;     // the directory's host path and a '/', then the entry's name
  bool xattr_ok_ = true; // cleared where the file system holds no user attributes
};

// DOS wildcard match of an 8.3 name against a pattern ("*.TXT"), without regard to case.
bool dos_name_matches(std::string_view pattern, std::string_view name);

}  // namespace qv::dos
