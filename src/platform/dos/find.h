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
#pragma once

#include <cstdint>
#include <memory>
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

// DOS wildcard match of an 8.3 name against a pattern ("*.TXT"), without regard to case.
bool dos_name_matches(std::string_view pattern, std::string_view name);

}  // namespace qv::dos
