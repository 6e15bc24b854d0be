// CP932 <-> UTF-8 conversion at the edges of the program (terminal, host file names, shell
// command lines, the settings source, messages on standard output). Uses glibc iconv "CP932";
// no mapping table is written by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

bool is_valid_utf8(std::string_view s);

// Strict conversions: nullopt when any character cannot be converted.
std::optional<std::string> cp932_to_utf8(std::string_view s);
std::optional<std::string> utf8_to_cp932(std::string_view s);

// One CP932 character (a byte, or lead * 256 + trail) as a Unicode code point;
// 0 when CP932 has no such character.
uint32_t cp932_to_ucs(uint16_t code);
// One Unicode code point as CP932 (a byte, or lead * 256 + trail); 0 when it has none.
uint16_t ucs_to_cp932(uint32_t cp);

// Table-driven forms of the two above for text converted a character at a time (the viewer's
// UTF-8 files): the tables are filled once, on first use, from one iconv pass over every CP932
// code, so they agree with the strict conversions (where CP932 has two codes for one character,
// the one iconv chooses). 0 when there is no such character.
uint16_t ucs_to_cp932_fast(uint32_t cp);
uint32_t cp932_to_ucs_fast(uint16_t code);
// True when CP932 has a character with this code (a byte, or lead * 256 + trail).
bool is_cp932_char(uint16_t code);

// One JIS X 0208 character in EUC-JP form (two bytes 0xA1..0xFE) as CP932, lead * 256 + trail;
// 0 when CP932 has no character there (EUC-JP and Shift-JIS are two spellings of the same JIS
// rows, so the step is arithmetic).
uint16_t eucjp_to_cp932(uint8_t b1, uint8_t b2);

// One JIS X 0212 character in EUC-JP form (0x8F and two bytes 0xA1..0xFE) as CP932, through its
// Unicode character (the table is filled once, on first use, by iconv); 0 when CP932 has no such
// character.
uint16_t eucjp0212_to_cp932(uint8_t b2, uint8_t b3);

// Encode one code point as UTF-8 and append it.
void append_utf8(std::string& out, uint32_t cp);
// Decode the UTF-8 sequence at s[i]; advances i. Returns 0xFFFD for a malformed sequence
// (advancing by one byte).
uint32_t decode_utf8(std::string_view s, size_t& i);

// CP932 text for standard output: converted to the locale's charset (the program calls
// setlocale(LC_CTYPE, "") first). A UTF-8 locale and the C/POSIX locale get UTF-8 (through a table
// generated at build time, so it works without memory for a converter); a CP932/SJIS locale the
// bytes as they are; anything else what iconv can do, '?' for the rest.
std::string to_locale(std::string_view cp932);

// True when the user's language is Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty begins with "ja". The messages that are this program's own (not those of the
// DOS program it follows, which are Japanese everywhere) are written in Japanese then, else in
// English.
bool user_language_japanese();

}  // namespace qv::text
