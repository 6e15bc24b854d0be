// The drive-wide file search (Where). The saved directory (INS, DEL) is in tree/saved_dir.h.
//
// Where asks for an 8.3 pattern, builds the tree of the current drive, lists up to 100
// directories that hold a matching entry (files or directories) in tree order, and changes to
// the one picked. Directories the tree could not read, and symbolic links (not entered), are not
// searched; the user is told when there were such directories. ESC stops the search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr int WHERE_MAX_RESULTS = 100;
inline constexpr int WHERE_PATTERN_SIZE = 15;  // 14 characters and the NUL

int16_t cmd_where();
// Searches the current drive for `pattern` and lets the user pick a directory.
void where_search(const char* pattern);
// The result list: the picked index, or -1 (ESC).
int where_list(const char* pattern, const std::vector<std::string>& results);
// 0 when `path` (a directory path followed by a pattern) matches an entry of any kind, else -1.
int16_t dir_has_match(const std::string& path);

// The pattern offered by the next search (the last one typed).
const char* where_pattern();

}  // namespace qv
