/*
 * Guesses the charset of stored member names and splits the resulting paths into components. Each
 * name is tested on its own, but one flag per decoder carries what earlier names showed, so the
 * order of calls can change a result.
 */
#include "platform/archive/names.h"

#include <optional>

#include "platform/text/codec.h"

namespace qv::archive {

namespace {

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::optional<std::string> from_cp932(std::string_view raw) { return text::cp932_to_utf8(raw); }

// Rewrites the name as CP932 and leaves the last step to that decoder. A cut-off pair, a lead byte
// out of range (0x8F too) or a pair without a CP932 code rejects the whole name.
std::optional<std::string> from_eucjp(std::string_view raw) {
  std::string sjis;
  sjis.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b < 0x80) {
      sjis.push_back(static_cast<char>(b));
      continue;
    }
    if (i + 1 >= raw.size()) return std::nullopt;
    const auto b2 = static_cast<unsigned char>(raw[i + 1]);
    uint16_t code;
    if (b == 0x8E) {
      // Half-width katakana: one CP932 byte.
      if (b2 < 0xA1 || b2 > 0xDF) return std::nullopt;
      sjis.push_back(static_cast<char>(b2));
      ++i;
      continue;
    }
    if (b < 0xA1 || b > 0xFE || b2 < 0xA1 || b2 > 0xFE) return std::nullopt;
    code = text::eucjp_to_cp932(b, b2);
    if (code == 0) return std::nullopt;
    sjis.push_back(static_cast<char>(code >> 8));
    sjis.push_back(static_cast<char>(code & 0xFF));
    ++i;
  }
  return text::cp932_to_utf8(sjis);
}

}  // namespace

void NameDecoder::observe(std::string_view raw) {
  // The flag is never cleared: one name that is not UTF-8 but reads as CP932 settles it for the
  // names that follow.
  if (!cp932_ && !text::is_valid_utf8(raw) && from_cp932(raw)) cp932_ = true;
}

std::string NameDecoder::decode(std::string_view raw) {
  observe(raw);
  if (ascii(raw)) return std::string(raw);
  if (text::is_valid_utf8(raw)) {
    if (cp932_)
      if (auto s = from_cp932(raw)) return *s;
    return std::string(raw);
  }
  if (auto s = from_cp932(raw)) return *s;
  if (auto s = from_eucjp(raw)) return *s;
  return std::string(raw);
}

bool member_components(std::string_view path, bool fold_dotdot, std::vector<std::string>& out) {
  out.clear();
  // "C:" or "C:\" in front of a name written on DOS or Windows.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  size_t i = 0;
  // "C:/a/../../b" with fold_dotdot gives just "b": the first ".." removes "a", the second finds
  // nothing left to remove.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!fold_dotdot) return false;
      if (!out.empty()) out.pop_back();
      continue;
    }
    // Depth counts the components kept so far, after folding. On a false return, out may still
    // hold the earlier ones.
    if (c.size() > 255 || out.size() >= 256) return false;
    out.emplace_back(c);
  }
  return !out.empty();
}

}  // namespace qv::archive
