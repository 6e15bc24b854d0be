/*
 * Turns numbers into decimal text, plain or with commas, and fits them into fixed columns. The two
 * fitting functions try the exact number first and then divide by 1024, one unit letter at a time,
 * until the text is narrow enough.
 */
#include <cstdio>
#include <string>

#include "panel/panel_format.h"

namespace qv {

std::string format_thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 1234567 gets one with 6 and with 3
    // left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {
constexpr char UNITS[] = "KMGTPE";

// Right-align text in width columns.
std::string pad_left(const std::string& text, int width) {
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}
}  // namespace

// In 9 columns 1234567890 is one digit too wide and becomes " 1205632K"; the division drops the
// remainder.
std::string format_fit(uint64_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) <= width) return pad_left(text, width);
  // Too wide for its field: scale by 1024 until the number and its unit fit.
  uint64_t scaled = value;
  for (const char* unit = UNITS; *unit; ++unit) {
    scaled /= 1024;
    text = std::to_string(scaled) + *unit;
    if (static_cast<int>(text.size()) <= width) return pad_left(text, width);
  }
  // Reached only for widths below 3, since the largest value ends as 15E; the text is then wider
  // than asked.
  return text;
}

std::string format_thousands_fit(uint64_t value, int width) {
  std::string text = format_thousands(value);
  if (static_cast<int>(text.size()) <= width) return pad_left(text, width);
  uint64_t scaled = value;
  for (const char* unit = UNITS; *unit; ++unit) {
    scaled /= 1024;
    text = format_thousands(scaled) + *unit;
    if (static_cast<int>(text.size()) <= width) return pad_left(text, width);
  }
  return text;
}

}  // namespace qv
