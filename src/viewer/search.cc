/*
 * Searches Shift-JIS lines by comparing bytes at character starts. Without regard to case,
 * LineMatcher folds its text once when built, and each call folds a copy of the line in folded_
 * before comparing. Folding replaces bytes one for one, so lengths and character starts stay the
 * same.
 */
#include "viewer/search.h"

#include "platform/text/sjis.h"

namespace qv::viewer {

std::string fold_case(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    // The pair is stepped over whole, so a second byte that equals an ASCII letter is not folded;
    // a lead byte at the very end counts as one byte.
    if (sjis::is_lead(b) && i + 1 < out.size()) {
      const auto t = static_cast<uint8_t>(out[i + 1]);
      // ａ is 82 81 and Ａ is 82 60, 33 lower.
      if (b == 0x82 && t >= 0x81 && t <= 0x9A) out[i + 1] = static_cast<char>(t - 33);  // ａ -> Ａ
      i += 2;
      continue;
    }
    if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
    ++i;
  }
  return out;
}

namespace {

bool matches_folded(std::string_view line, std::string_view text) {
  if (text.empty()) return true;
  for (size_t i = 0; i + text.size() <= line.size(); i = sjis::next(line, i)) {
    if (line.compare(i, text.size(), text) == 0) return true;
  }
  return false;
}

}  // namespace

bool line_matches(std::string_view line, std::string_view text, bool case_sensitive) {
  return LineMatcher(text, case_sensitive)(line);
}

LineMatcher::LineMatcher(std::string_view text, bool case_sensitive)
    : text_(case_sensitive ? std::string(text) : fold_case(text)), case_sensitive_(case_sensitive) {}

bool LineMatcher::operator()(std::string_view line) {
  if (case_sensitive_) return matches_folded(line, text_);
  folded_.assign(line);
  for (size_t i = 0; i < folded_.size();) {
    const auto b = static_cast<uint8_t>(folded_[i]);
    if (sjis::is_lead(b) && i + 1 < folded_.size()) {
      const auto t = static_cast<uint8_t>(folded_[i + 1]);
      if (b == 0x82 && t >= 0x81 && t <= 0x9A) folded_[i + 1] = static_cast<char>(t - 33);
      i += 2;
      continue;
    }
    if (b >= 'a' && b <= 'z') folded_[i] = static_cast<char>(b - 0x20);
    ++i;
  }
  return matches_folded(folded_, text_);
}

}  // namespace qv::viewer
