// Text search in display lines, Shift-JIS aware: a match starts on a character boundary, never on
// the second byte of a double-byte character. Without regard to case, ASCII a-z and the
// full-width ａ-ｚ fold to upper case; other characters compare as they are.
#pragma once

#include <string>
#include <string_view>

namespace qv::viewer {

// The upper-case fold of a Shift-JIS text (ASCII and full-width letters only).
std::string fold_case(std::string_view text);

// True when `text` occurs in `line` starting on a character boundary. An empty text matches.
bool line_matches(std::string_view line, std::string_view text, bool case_sensitive);

// The same with the text folded once, for a search over many lines.
class LineMatcher {
 public:
  LineMatcher(std::string_view text, bool case_sensitive);
  bool operator()(std::string_view line);

 private:
  std::string text_;
  std::string folded_;  // the line, folded
  bool case_sensitive_;
};

}  // namespace qv::viewer
