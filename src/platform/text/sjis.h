// Shift-JIS (code page 932) byte rules shared by every text routine of the program.
//
// All text inside the program is CP932 bytes. A byte in 0x81..0x9F or 0xE0..0xFC is a lead
// byte that forms one character with the byte after it; the trail byte may be any of
// 0x40..0xFC except 0x7F, and it may be '\' (0x5C), which is why no path routine may search
// for '\' byte by byte. Half-width katakana (0xA1..0xDF) are single bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::sjis {

constexpr bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool is_lead(char c) { return is_lead(static_cast<uint8_t>(c)); }
constexpr bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
constexpr bool is_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

// Length in bytes of the character that starts at s[i]: 2 for a lead byte followed by another
// byte, else 1 (a lead byte at the very end counts as one byte). 0 when i is past the end.
size_t char_len(std::string_view s, size_t i);

// Index of the character after the one at i.
inline size_t next(std::string_view s, size_t i) { return i + char_len(s, i); }

// Start of the character that ends just before i (scans from the start of s, since a byte
// alone cannot tell whether it is a trail byte). prev(s, 0) is 0.
size_t prev(std::string_view s, size_t i);

// True when s[i] is the second byte of a double-byte character.
bool is_trail_at(std::string_view s, size_t i);

// True when s ends in '\' as a character of its own; a '\' that is the trail byte of a
// double-byte character (表 is 95 5C) does not end the path.
bool ends_with_backslash(std::string_view s);
// Drops one such trailing '\' when s is longer than `keep` bytes (keep = 3 leaves the root
// "B:\" as it is). Returns true when one was dropped.
bool drop_trailing_backslash(std::string& s, size_t keep = 0);

// Shift-JIS aware search for a single-byte character: trail bytes never match.
// Return the byte index or std::string_view::npos.
size_t find_char(std::string_view s, char c, size_t from = 0);
size_t rfind_char(std::string_view s, char c);

// Longest prefix of s of at most max_bytes bytes that does not split a double-byte character.
size_t fit(std::string_view s, size_t max_bytes);

// ASCII 'a'..'z' to upper case; double-byte characters (and their trail bytes) unchanged.
std::string upcase(std::string_view s);
void upcase_in_place(char* s);

// Case-insensitive comparison for ASCII letters, exact for everything else (double-byte
// characters compare byte for byte, trail bytes are never folded).
bool iequal(std::string_view a, std::string_view b);

// Number of characters (a double-byte character counts once).
size_t char_count(std::string_view s);

}  // namespace qv::sjis
