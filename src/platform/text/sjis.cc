/*
 * Walks CP932 text from its first byte, one character at a time, so that a trail byte is not
 * mistaken for a character. char_len gives the step for the scans over a string_view, which hold
 * their position on a character start; upcase_in_place tests lead bytes itself, as its text ends
 * at a NUL. The backslash helpers rest on is_trail_at, whose cost grows with the index asked
 * about.
 */
#include "platform/text/sjis.h"

#include <string>

namespace qv::sjis {

size_t char_len(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  if (is_lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) return 2;
  return 1;
}

// An i inside a double-byte character gives that character's own start: for 61 95 5C and i = 2 the
// result is 1.
size_t prev(std::string_view s, size_t i) {
  if (i == 0) return 0;
  if (i > s.size()) i = s.size();
  size_t p = 0;
  size_t last = 0;
  while (p < i) {
    last = p;
    p += char_len(s, p);
  }
  return last;
}

bool ends_with_backslash(std::string_view s) {
  return !s.empty() && s.back() == '\\' && !is_trail_at(s, s.size() - 1);
}

bool drop_trailing_backslash(std::string& s, size_t keep) {
  if (s.size() <= keep || !ends_with_backslash(s)) return false;
  s.pop_back();
  return true;
}

bool is_trail_at(std::string_view s, size_t i) {
  if (i == 0 || i >= s.size()) return false;
  size_t p = 0;
  while (p < i) {
    size_t n = char_len(s, p);
    if (p + n > i) return true;
    p += n;
  }
  return false;
}

size_t find_char(std::string_view s, char c, size_t from) {
  size_t p = 0;
  while (p < s.size()) {
    // The scan starts at 0 even when from is larger, since from may fall on a trail byte.
    if (p >= from && s[p] == c) return p;
    p += char_len(s, p);
  }
  return std::string_view::npos;
}

size_t rfind_char(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t p = 0; p < s.size(); p += char_len(s, p))
    if (s[p] == c) found = p;
  return found;
}

size_t fit(std::string_view s, size_t max_bytes) {
  size_t p = 0;
  while (p < s.size()) {
    size_t n = char_len(s, p);
    if (p + n > max_bytes) break;
    p += n;
  }
  return p;
}

void upcase_in_place(char* s) {
  while (*s) {
    auto b = static_cast<uint8_t>(*s);
    // A lead byte just before the NUL is stepped over singly; a step of two would pass the
    // terminator.
    if (is_lead(b) && s[1] != '\0') {
      s += 2;
      continue;
    }
    if (b >= 'a' && b <= 'z') *s = static_cast<char>(b - 0x20);
    ++s;
  }
}

std::string upcase(std::string_view s) {
  std::string out(s);
  for (size_t p = 0; p < out.size();) {
    size_t n = char_len(out, p);
    if (n == 1 && out[p] >= 'a' && out[p] <= 'z') out[p] = static_cast<char>(out[p] - 0x20);
    p += n;
  }
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t p = 0; p < a.size();) {
    size_t n = char_len(a, p);
    // Lengths come from a alone: bytes matched so far keep b on the same character boundaries.
    if (n == 2) {
      if (a[p] != b[p] || a[p + 1] != b[p + 1]) return false;
    } else {
      char x = a[p], y = b[p];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
      if (x != y) return false;
    }
    p += n;
  }
  return true;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t p = 0; p < s.size(); p += char_len(s, p)) ++n;
  return n;
}

}  // namespace qv::sjis
