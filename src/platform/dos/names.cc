#include "platform/dos/names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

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

// ---- NameList

NameList::NameList(const std::vector<std::string>& names) {
  size_t bytes = 0;
  for (const std::string& n : names) bytes += n.size();
  reserve(names.size(), bytes);
  for (const std::string& n : names) push_back(n);
}

void NameList::reserve(size_t count, size_t bytes) {
  ends_.reserve(count);
  bytes_.reserve(bytes);
}

void NameList::push_back(std::string_view name) {
  bytes_.append(name);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
}

void NameList::erase(size_t i) {
  const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
  const uint32_t len = ends_[i] - begin;
  bytes_.erase(begin, len);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
  for (size_t k = i; k < ends_.size(); ++k) ends_[k] -= len;
}

long NameList::index_of(std::string_view name) const {
  for (size_t i = 0; i < ends_.size(); ++i) {
    if ((*this)[i] == name) return static_cast<long>(i);
  }
  return -1;
}

// ---- NameTable

std::string_view NameTable::Short::view() const {
  size_t n = 0;
  while (n < sizeof bytes && bytes[n] != 0) ++n;
  return std::string_view(bytes, n);
}

namespace {

using Short = NameTable::Short;

Short short_form(std::string_view name) {
  Short s{};
  std::memcpy(s.bytes, name.data(), std::min(name.size(), sizeof s.bytes));
  return s;
}

// The name with ASCII letters upper-cased, double-byte characters (and so their trail bytes)
// untouched: the same as upper_dos_name.
Short upper_form(const Short& in) {
  Short out = in;
  for (size_t i = 0; i < sizeof out.bytes && out.bytes[i] != 0;) {
    const auto b = static_cast<uint8_t>(out.bytes[i]);
    if (sjis::is_lead(b) && i + 1 < sizeof out.bytes && out.bytes[i + 1] != 0) {
      i += 2;
      continue;
    }
    if (b >= 'a' && b <= 'z') out.bytes[i] = static_cast<char>(b - 0x20);
    ++i;
  }
  return out;
}

// Byte order of two names, read as two numbers each.
int compare(const Short& a, const Short& b) {
  uint64_t a0, b0;
  uint32_t a1, b1;
  std::memcpy(&a0, a.bytes, 8);
  std::memcpy(&b0, b.bytes, 8);
  if (a0 != b0) return __builtin_bswap64(a0) < __builtin_bswap64(b0) ? -1 : 1;
  std::memcpy(&a1, a.bytes + 8, 4);
  std::memcpy(&b1, b.bytes + 8, 4);
  if (a1 != b1) return __builtin_bswap32(a1) < __builtin_bswap32(b1) ? -1 : 1;
  return 0;
}

bool same(const Short& a, const Short& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// The upper-cased names in use while a table is built: open addressing, sized once for every
// name the table will hold (an insert that finds its name takes no slot).
class ShortSet {
 public:
  explicit ShortSet(size_t count) {
    size_t cap = 16;
    while (cap < count * 2) cap <<= 1;
    slots_.assign(cap, Short{});
    mask_ = cap - 1;
  }
  // False when the name is there already.
  bool insert(const Short& key) {
    for (size_t at = hash(key) & mask_;; at = (at + 1) & mask_) {
      Short& slot = slots_[at];
      if (slot.bytes[0] == 0) {
        slot = key;
        return true;
      }
      if (same(slot, key)) return false;
    }
  }

 private:
  static size_t hash(const Short& key) {
    uint64_t a, b;
    uint32_t c;
    std::memcpy(&a, key.bytes, 8);
    std::memcpy(&c, key.bytes + 8, 4);
    b = c;
    uint64_t h = (a ^ (b << 29) ^ (b >> 7)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  std::vector<Short> slots_;
  size_t mask_ = 0;
};

// Bytes `from`.. of a name, at most 8, as a number that sorts as the bytes do (zero beyond the
// end).
uint64_t chunk_key(std::string_view s, size_t from = 0) {
  unsigned char b[8] = {};
  if (from < s.size()) std::memcpy(b, s.data() + from, std::min<size_t>(s.size() - from, 8));
  uint64_t k = 0;
  for (unsigned char c : b) k = (k << 8) | c;
  return k;
}

// Indices of the names in byte order of the names: sorted by 8 bytes at a time as numbers, the
// next 8 only within a run that is alike so far (names with a long common beginning, such as
// "IMG_20231201_...", are not compared byte by byte over and over).
struct OrderKey {
  uint64_t chunk;
  uint32_t index;
};

void sort_by_chunks(const NameList& names, OrderKey* first, OrderKey* last, size_t depth) {
  std::sort(first, last, [](const OrderKey& a, const OrderKey& b) { return a.chunk < b.chunk; });
  for (OrderKey* run = first; run < last;) {
    OrderKey* end = run + 1;
    while (end < last && end->chunk == run->chunk) ++end;
    if (end - run > 1) {
      const size_t next = (depth + 1) * 8;
      bool longer = false;
      for (OrderKey* k = run; k < end; ++k) longer = longer || names[k->index].size() > next;
      if (longer) {
        for (OrderKey* k = run; k < end; ++k) k->chunk = chunk_key(names[k->index], next);
        sort_by_chunks(names, run, end, depth + 1);
      } else {
        // Alike to their ends (only names holding zero bytes): the whole names decide.
        std::sort(run, end, [&](const OrderKey& a, const OrderKey& b) {
          return names[a.index] < names[b.index];
        });
      }
    }
    run = end;
  }
}

std::vector<uint32_t> host_order(const NameList& names) {
  const size_t n = names.size();
  std::vector<OrderKey> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = {chunk_key(names[i]), static_cast<uint32_t>(i)};
  sort_by_chunks(names, keys.data(), keys.data() + n, 0);
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = keys[i].index;
  return order;
}

}  // namespace

NameTable::NameTable(NameList host_names) : hosts_(std::move(host_names)) { build(nullptr); }

NameTable::NameTable(const std::vector<std::string>& host_names) : hosts_(host_names) {
  build(nullptr);
}

NameTable::NameTable(NameList host_names, const NameTable& before)
    : hosts_(std::move(host_names)) {
  build(&before);
}

std::string_view NameTable::dos_view(size_t i) const {
  if (!differs_[i]) return hosts_[i];
  auto it = std::lower_bound(own_.begin(), own_.end(), i,
                             [](const Own& o, size_t index) { return o.index < index; });
  if (it != own_.end() && it->index == i) return it->name.view();
  return hosts_[i];
}

NameTable::Short NameTable::upper_key(size_t i) const { return upper_form(short_form(dos_view(i))); }

// The usual directory: every host name is a valid 8.3 name of its own and no two differ only
// in case. Then each keeps its name, whatever the order; one sort by upper-cased name makes the
// table. False (nothing kept) for any other directory.
bool NameTable::build_plain() {
  const size_t n = hosts_.size();
  struct Upper {
    Short key;
    uint32_t index;
  };
  std::vector<Upper> upper(n);
  std::vector<bool> differs(n, false);
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    bool exact = false;
    const std::string cp = host_name_to_cp932(hosts_[i], exact);
    if (!exact || !is_valid_83(cp)) return false;
    upper[i] = {upper_form(short_form(cp)), static_cast<uint32_t>(i)};
    if (cp != hosts_[i]) {
      differs[i] = true;
      ++count;
    }
  }
  std::sort(upper.begin(), upper.end(),
            [](const Upper& a, const Upper& b) { return compare(a.key, b.key) < 0; });
  for (size_t i = 1; i < n; ++i) {
    if (same(upper[i - 1].key, upper[i].key)) return false;
  }
  by_name_.resize(n);
  for (size_t i = 0; i < n; ++i) by_name_[i] = upper[i].index;
  alias_.assign(n, false);
  own_.clear();
  own_.reserve(count);
  for (size_t i = 0; i < n && count > 0; ++i) {
    if (!differs[i]) continue;
    bool exact = false;
    own_.push_back({static_cast<uint32_t>(i), short_form(host_name_to_cp932(hosts_[i], exact))});
  }
  differs_ = std::move(differs);
  return true;
}

void NameTable::build(const NameTable* before) {
  if (before == nullptr && build_plain()) return;
  const size_t n = hosts_.size();
  // While the table is built every name has its fixed form here; afterwards only those that
  // differ from their host name are kept.
  std::vector<Short> names(n, Short{});
  std::vector<bool> differs(n, false);
  alias_.assign(n, false);
  // Byte order of the host names decides who keeps a name and who gets which number, so the
  // result is the same whatever order the host lists the directory in.
  const std::vector<uint32_t> order = host_order(hosts_);

  ShortSet taken(n);
  std::vector<bool> named(n, false);
  if (before != nullptr) {
    std::unordered_map<std::string_view, uint32_t> old;
    old.reserve(before->size());
    for (size_t k = 0; k < before->size(); ++k) old.emplace(before->hosts_[k], k);
    for (uint32_t i : order) {
      auto it = old.find(hosts_[i]);
      if (it == old.end()) continue;
      const std::string_view dos = before->dos_view(it->second);
      names[i] = short_form(dos);
      differs[i] = dos != hosts_[i];
      alias_[i] = before->alias_[it->second];
      taken.insert(upper_form(names[i]));
      named[i] = true;
    }
  }

  // Aliases by stem: the 6-byte base and the extension; within a stem, in host-name order.
  struct Pending {
    std::string base, ext;
    size_t stem;  // bytes of base that form the stem
    uint32_t index;
  };
  std::vector<Pending> pending;
  for (uint32_t i : order) {
    if (named[i]) continue;
    bool exact = false;
    const std::string cp = host_name_to_cp932(hosts_[i], exact);
    if (exact && is_valid_83(cp)) {
      const Short s = short_form(cp);
      if (taken.insert(upper_form(s))) {
        names[i] = s;
        differs[i] = cp != hosts_[i];
        continue;
      }
    }
    Pending p{{}, {}, 0, i};
    alias_parts(cp, p.base, p.ext);
    p.stem = sjis::fit(p.base, 6);
    pending.push_back(std::move(p));
  }
  // Stems in byte order of stem and extension (at most 6 and 3 bytes, no zero byte: as numbers),
  // each in host-name order.
  struct Group {
    uint64_t stem;
    uint32_t ext;
    uint32_t at;  // in pending
  };
  std::vector<Group> groups(pending.size());
  for (size_t k = 0; k < pending.size(); ++k) {
    const Pending& p = pending[k];
    groups[k] = {chunk_key(std::string_view(p.base.data(), p.stem)),
                 static_cast<uint32_t>(chunk_key(p.ext) >> 32), static_cast<uint32_t>(k)};
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.stem != b.stem) return a.stem < b.stem;
    if (a.ext != b.ext) return a.ext < b.ext;
    return a.at < b.at;
  });
  for (size_t g = 0; g < groups.size();) {
    size_t end = g + 1;
    while (end < groups.size() && groups[end].stem == groups[g].stem &&
           groups[end].ext == groups[g].ext)
      ++end;
    unsigned number = 1;
    for (; g < end; ++g) {
      const Pending& p = pending[groups[g].at];
      Short s;
      for (;; ++number) {
        s = short_form(make_alias(p.base, p.ext, number));
        if (taken.insert(upper_form(s))) break;
      }
      ++number;
      names[p.index] = s;
      differs[p.index] = s.view() != hosts_[p.index];
      alias_[p.index] = true;
    }
  }

  struct Upper {
    Short key;
    uint32_t index;
  };
  std::vector<Upper> upper(n);
  for (size_t i = 0; i < n; ++i) upper[i] = {upper_form(names[i]), static_cast<uint32_t>(i)};
  std::sort(upper.begin(), upper.end(),
            [](const Upper& a, const Upper& b) { return compare(a.key, b.key) < 0; });
  by_name_.resize(n);
  for (size_t i = 0; i < n; ++i) by_name_[i] = upper[i].index;

  own_.clear();
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += differs[i];
  own_.reserve(count);
  for (size_t i = 0; i < n; ++i) {
    if (differs[i]) own_.push_back({static_cast<uint32_t>(i), names[i]});
  }
  differs_ = std::move(differs);
}

size_t NameTable::lower_bound(const Short& key) const {
  size_t lo = 0, hi = by_name_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compare(upper_key(by_name_[mid]), key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool NameTable::taken(const Short& key) const {
  const size_t at = lower_bound(key);
  return at < by_name_.size() && compare(upper_key(by_name_[at]), key) == 0;
}

void NameTable::add(std::string_view host_name) {
  bool exact = false;
  std::string cp = host_name_to_cp932(host_name, exact);
  Short name;
  bool alias = false;
  if (exact && is_valid_83(cp) && !taken(upper_form(short_form(cp)))) {
    name = short_form(cp);
  } else {
    std::string base, ext;
    alias_parts(cp, base, ext);
    for (unsigned n = 1;; ++n) {
      name = short_form(make_alias(base, ext, n));
      if (!taken(upper_form(name))) break;
    }
    alias = true;
  }
  const size_t at = lower_bound(upper_form(name));
  const auto index = static_cast<uint32_t>(hosts_.size());
  by_name_.insert(by_name_.begin() + static_cast<std::ptrdiff_t>(at), index);
  hosts_.push_back(host_name);
  const bool differs = name.view() != host_name;
  if (differs) own_.push_back({index, name});
  differs_.push_back(differs);
  alias_.push_back(alias);
}

void NameTable::remove(size_t index) {
  size_t at = lower_bound(upper_key(index));
  while (at < by_name_.size() && by_name_[at] != index) ++at;
  if (at < by_name_.size()) by_name_.erase(by_name_.begin() + static_cast<std::ptrdiff_t>(at));
  for (uint32_t& i : by_name_) {
    if (i > index) --i;
  }
  auto it = std::lower_bound(own_.begin(), own_.end(), index,
                             [](const Own& o, size_t i) { return o.index < i; });
  if (it != own_.end() && it->index == index) it = own_.erase(it);
  for (; it != own_.end(); ++it) --it->index;
  hosts_.erase(index);
  differs_.erase(differs_.begin() + static_cast<std::ptrdiff_t>(index));
  alias_.erase(alias_.begin() + static_cast<std::ptrdiff_t>(index));
}

long NameTable::find(std::string_view dos_name) const {
  // A DOS name of the table is at most 12 bytes and holds no zero byte.
  if (!dos_name.empty() && dos_name.size() <= sizeof(Short::bytes) &&
      dos_name.find('\0') == std::string_view::npos) {
    const Short key = upper_form(short_form(dos_name));
    const size_t at = lower_bound(key);
    if (at < by_name_.size() && compare(upper_key(by_name_[at]), key) == 0) return by_name_[at];
  }
  const size_t count = hosts_.size();
  for (size_t i = 0; i < count; ++i) {
    if (hosts_[i] == dos_name) return static_cast<long>(i);
  }
  // A host name typed in Shift-JIS, and a host name in another letter case (the first in byte
  // order when several differ only in case), as DOS names match without regard to case.
  const auto utf8 = text::cp932_to_utf8(dos_name);
  const std::string_view typed = utf8 ? std::string_view(*utf8) : dos_name;
  auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  long best = -1;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view h = hosts_[i];
    if (h.size() != typed.size()) continue;
    if (h == typed) return static_cast<long>(i);
    bool same = true;
    for (size_t k = 0; k < h.size() && same; ++k) same = ascii_lower(h[k]) == ascii_lower(typed[k]);
    if (same && (best < 0 || h < hosts_[static_cast<size_t>(best)])) best = static_cast<long>(i);
  }
  return best;
}

}  // namespace qv::dos
