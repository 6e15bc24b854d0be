#include "platform/dos/names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

// Characters DOS allows in a name besides letters, digits and bytes from 0x80 up.
bool is_valid_char(uint8_t c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// One part of a name (base or extension): valid characters only, double-byte characters whole.
bool valid_part(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis::is_lead(c)) {
      if (i + 1 >= s.size() || !sjis::is_trail(static_cast<uint8_t>(s[i + 1]))) return false;
      i += 2;
      continue;
    }
    if (!is_valid_char(c)) return false;
    ++i;
  }
  return true;
}

// Appends the characters of `s` that may stand in an alias: invalid ones as '_', letters in
// upper case, spaces and dots dropped; double-byte characters whole.
void append_alias_chars(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis::is_lead(c) && i + 1 < s.size() && sjis::is_trail(static_cast<uint8_t>(s[i + 1]))) {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    ++i;
    if (c == ' ' || c == '.') continue;
    if (sjis::is_lead(c)) {  // a lead byte without its trail byte
      out.push_back('_');
    } else if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (is_valid_char(c) && c != 0x80 && c != 0xA0 && c < 0xFD) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('_');
    }
  }
}

// Single bytes are ASCII or half-width katakana, every lead byte has its trail byte.
bool is_well_formed_sjis(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80 || sjis::is_kana(c)) continue;
    if (!sjis::is_lead(c) || i + 1 >= s.size() || !sjis::is_trail(static_cast<uint8_t>(s[i + 1])))
      return false;
    ++i;
  }
  return true;
}

// CP932 spelling of a host name: the strict conversion of a UTF-8 name; a name that is not UTF-8
// but Shift-JIS as it stands; otherwise character by character, '_' for whatever CP932 has no
// character for (and for bytes that are neither).
std::string host_name_to_cp932(std::string_view host_name, bool& exact) {
  exact = false;
  bool ascii = std::all_of(host_name.begin(), host_name.end(),
                           [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (ascii) {
    exact = true;
    return std::string(host_name);
  }
  if (text::is_valid_utf8(host_name)) {
    if (auto s = text::utf8_to_cp932(host_name)) {
      // The name must come back as the same host name, or it is not its DOS spelling.
      auto back = text::cp932_to_utf8(*s);
      exact = back && *back == host_name;
      return *s;
    }
    std::string out;
    for (size_t i = 0; i < host_name.size();) {
      uint32_t cp = text::decode_utf8(host_name, i);
      uint16_t c = text::ucs_to_cp932(cp);
      if (c == 0 || cp == 0xFFFD) {
        out.push_back('_');
      } else if (c > 0xFF) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    return out;
  }
  // Not UTF-8: a name that is well-formed Shift-JIS (as archives made on Japanese systems keep
  // their names) is the Shift-JIS name it is.
  if (is_well_formed_sjis(host_name) && text::cp932_to_utf8(host_name)) {
    exact = true;
    return std::string(host_name);
  }
  std::string out;
  for (char c : host_name) out.push_back(static_cast<uint8_t>(c) < 0x80 ? c : '_');
  return out;
}

}  // namespace

bool is_valid_83(std::string_view name) {
  size_t dot = sjis::find_char(name, '.');
  if (dot == std::string_view::npos) return valid_part(name, 8);
  std::string_view ext = name.substr(dot + 1);
  if (sjis::find_char(ext, '.') != std::string_view::npos) return false;
  return valid_part(name.substr(0, dot), 8) && valid_part(ext, 3);
}

std::string upper_dos_name(std::string_view name) { return sjis::upcase(name); }

std::string host_name_spelling(std::string_view host_name) {
  bool exact = false;
  return host_name_to_cp932(host_name, exact);
}

void alias_parts(std::string_view name, std::string& base, std::string& ext) {
  base.clear();
  ext.clear();
  size_t start = 0;
  while (start < name.size() && (name[start] == '.' || name[start] == ' ')) ++start;
  std::string_view rest = name.substr(start);
  size_t dot = sjis::rfind_char(rest, '.');
  std::string_view b = rest, e;
  if (dot != std::string_view::npos) {
    b = rest.substr(0, dot);
    e = rest.substr(dot + 1);
  }
  append_alias_chars(base, b);
  append_alias_chars(ext, e);
  if (base.empty()) base = "_";
  base.resize(sjis::fit(base, 8));
  ext.resize(sjis::fit(ext, 3));
}

std::string make_alias(std::string_view base, std::string_view ext, unsigned number) {
  std::string suffix = "~" + std::to_string(number);
  size_t room = suffix.size() < 8 ? 8 - suffix.size() : 0;
  std::string out(base.substr(0, sjis::fit(base, room)));
  out += suffix;
  if (!ext.empty()) {
    out.push_back('.');
    out.append(ext);
  }
  return out;
}

NameTable::NameTable(const std::vector<std::string>& host_names) {
  build(host_names, nullptr, nullptr);
}

NameTable::NameTable(const std::vector<std::string>& host_names, const NameTable& before,
                     const std::vector<std::string>& before_hosts) {
  build(host_names, &before, &before_hosts);
}

void NameTable::build(const std::vector<std::string>& host_names, const NameTable* before,
                      const std::vector<std::string>* before_hosts) {
  const size_t n = host_names.size();
  dos_names_.assign(n, std::string());
  alias_.assign(n, false);
  // Byte order of the host names decides who keeps a name and who gets which number, so the
  // result is the same whatever order the host lists the directory in.
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return host_names[a] < host_names[b]; });

  std::unordered_set<std::string> taken;
  taken.reserve(n * 2);
  std::vector<bool> named(n, false);
  if (before != nullptr) {
    std::unordered_map<std::string_view, uint32_t> old;
    old.reserve(before_hosts->size());
    for (size_t k = 0; k < before_hosts->size(); ++k) old.emplace((*before_hosts)[k], k);
    for (uint32_t i : order) {
      auto it = old.find(host_names[i]);
      if (it == old.end()) continue;
      dos_names_[i] = before->dos_names_[it->second];
      alias_[i] = before->alias_[it->second];
      taken.insert(upper_dos_name(dos_names_[i]));
      named[i] = true;
    }
  }
  std::vector<std::string> cp932(n);
  std::vector<uint32_t> need_alias;
  for (uint32_t i : order) {
    if (named[i]) continue;
    bool exact = false;
    cp932[i] = host_name_to_cp932(host_names[i], exact);
    if (exact && is_valid_83(cp932[i]) && taken.insert(upper_dos_name(cp932[i])).second) {
      dos_names_[i] = cp932[i];
    } else {
      need_alias.push_back(i);
    }
  }

  // Aliases by stem: the 6-byte base and the extension; within a stem, in host-name order.
  struct Pending {
    std::string base, ext;
    uint32_t index;
  };
  std::map<std::pair<std::string, std::string>, std::vector<Pending>> stems;
  for (uint32_t i : need_alias) {
    Pending p{{}, {}, i};
    alias_parts(cp932[i], p.base, p.ext);
    std::string stem = p.base.substr(0, sjis::fit(p.base, 6));
    stems[{stem, p.ext}].push_back(std::move(p));
  }
  for (auto& [key, group] : stems) {
    unsigned number = 1;
    for (const Pending& p : group) {
      std::string alias;
      for (;; ++number) {
        alias = make_alias(p.base, p.ext, number);
        if (taken.insert(alias).second) break;
      }
      ++number;
      dos_names_[p.index] = std::move(alias);
      alias_[p.index] = true;
    }
  }

  by_name_.resize(n);
  std::iota(by_name_.begin(), by_name_.end(), 0u);
  std::vector<std::string> upper(n);
  for (size_t i = 0; i < n; ++i) upper[i] = upper_dos_name(dos_names_[i]);
  std::sort(by_name_.begin(), by_name_.end(),
            [&](uint32_t a, uint32_t b) { return upper[a] < upper[b]; });
  upper_sorted_.resize(n);
  for (size_t i = 0; i < n; ++i) upper_sorted_[i] = std::move(upper[by_name_[i]]);
}

bool NameTable::taken(const std::string& upper_name) const {
  return std::binary_search(upper_sorted_.begin(), upper_sorted_.end(), upper_name);
}

void NameTable::add(std::string_view host_name) {
  bool exact = false;
  std::string cp = host_name_to_cp932(host_name, exact);
  std::string name;
  bool alias = false;
  if (exact && is_valid_83(cp) && !taken(upper_dos_name(cp))) {
    name = cp;
  } else {
    std::string base, ext;
    alias_parts(cp, base, ext);
    for (unsigned n = 1;; ++n) {
      name = make_alias(base, ext, n);
      if (!taken(name)) break;
    }
    alias = true;
  }
  std::string upper = upper_dos_name(name);
  auto pos = std::lower_bound(upper_sorted_.begin(), upper_sorted_.end(), upper);
  size_t at = pos - upper_sorted_.begin();
  upper_sorted_.insert(pos, std::move(upper));
  by_name_.insert(by_name_.begin() + at, static_cast<uint32_t>(dos_names_.size()));
  dos_names_.push_back(std::move(name));
  alias_.push_back(alias);
}

void NameTable::remove(size_t index) {
  std::string upper = upper_dos_name(dos_names_[index]);
  auto pos = std::lower_bound(upper_sorted_.begin(), upper_sorted_.end(), upper);
  size_t at = pos - upper_sorted_.begin();
  while (at < by_name_.size() && by_name_[at] != index) ++at;
  if (at < by_name_.size()) {
    upper_sorted_.erase(upper_sorted_.begin() + at);
    by_name_.erase(by_name_.begin() + at);
  }
  for (uint32_t& i : by_name_) {
    if (i > index) --i;
  }
  dos_names_.erase(dos_names_.begin() + index);
  alias_.erase(alias_.begin() + index);
}

long NameTable::find(std::string_view dos_name, const std::vector<std::string>& host_names) const {
  std::string key = upper_dos_name(dos_name);
  auto it = std::lower_bound(upper_sorted_.begin(), upper_sorted_.end(), key);
  if (it != upper_sorted_.end() && *it == key) return by_name_[it - upper_sorted_.begin()];
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (host_names[i] == dos_name) return static_cast<long>(i);
  }
  // A host name typed in Shift-JIS, and a host name in another letter case (the first in byte
  // order when several differ only in case), as DOS names match without regard to case.
  const auto utf8 = text::cp932_to_utf8(dos_name);
  const std::string_view typed = utf8 ? std::string_view(*utf8) : dos_name;
  auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  long best = -1;
  for (size_t i = 0; i < host_names.size(); ++i) {
    const std::string& h = host_names[i];
    if (h.size() != typed.size()) continue;
    if (h == typed) return static_cast<long>(i);
    bool same = true;
    for (size_t k = 0; k < h.size() && same; ++k) same = ascii_lower(h[k]) == ascii_lower(typed[k]);
    if (same && (best < 0 || h < host_names[static_cast<size_t>(best)])) best = static_cast<long>(i);
  }
  return best;
}

}  // namespace qv::dos
