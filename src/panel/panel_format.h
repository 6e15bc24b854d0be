// The texts the panel shows: an entry's line in each form, document titles, numbers with
// thousands separators fitted to a field, the clock and the shortened path.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "panel/file_table.h"

namespace qv {

// The entry's line in the current form (CP932 text).
std::string format_entry(const FileEntry& e);
std::string format_entry(int page, int i);
// Title of a word-processor document in the current directory, fitted to the title column; empty
// when the name is no such document or the file cannot be read.
std::string document_title(std::string_view name);

// Decimal digits with a comma before every group of three (1234567 -> "1,234,567").
std::string format_thousands(uint64_t value);
// A number right-aligned in `width` columns; a value with more digits is scaled to K, M, G, T, P
// (1024 steps) so it still fits. Never cut, never wider than the field.
std::string format_fit(uint64_t value, int width);
// The same for a text made by format_thousands.
std::string format_thousands_fit(uint64_t value, int width);

// "%02d-%02d-%02d %02d:%02d" of a local time, the year in two digits.
std::string format_clock(const std::tm& t);
// The path as the header shows it: up to 46 bytes padded to 46 columns; a longer one cut after
// 40 bytes (a double-byte character taken whole) with "... " appended, padded the same way.
std::string shorten_path(std::string_view dos_path);

}  // namespace qv
