#include "platform/dos/names.h"

#include <algorithm>
#include <array>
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

// ---- Alias numbers
//
// An alias is a function of its host name and of the names it meets in the directory: a name
// alone with its stem (the 6-byte base and the extension) is STEM~1; names that share a stem
// each have numbers of their own, taken from a hash of the host name (two of 2..9, then from
// 10.., 100.. as each range fills), and of two that want the same number the first in byte
// order of the host names has it, the other takes the next free one. So adding or removing a
// file leaves every other file's alias as it was unless they wanted the same one, and every
// process names a directory alike.

// FNV-1a over the host name's bytes: fixed, so every run and every build agrees.
uint64_t name_hash(std::string_view host) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : host) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The start for the numbers of `digits` digits (from 2 up): one more mixing round per range.
uint64_t range_hash(uint64_t h, unsigned digits) {
  uint64_t z = h + 0x9E3779B97F4A7C15ull * digits;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The two one-digit numbers a name of a shared stem may have (2..9, not alike). Only two: where
// both are taken the name goes on to two digits rather than along the one-digit numbers, so a
// name that comes or goes moves few others.
std::array<uint32_t, 2> one_digit_numbers(uint64_t h) {
  const auto first = static_cast<uint32_t>(h % 8);
  const auto step = static_cast<uint32_t>(1 + (h >> 8) % 7);
  return {2 + first, 2 + (first + step) % 8};
}

constexpr unsigned MAX_DIGITS = 7;  // "~1234567" leaves no byte of the base

uint32_t first_of(unsigned digits) {
  uint32_t lo = 1;
  for (unsigned d = 1; d < digits; ++d) lo *= 10;
  return lo;
}

// The numbers of one range of one alias stem (the base as cut for that many digits, and the
// extension): which are in use.
struct NumberRange {
  std::vector<uint64_t> bits;
  uint32_t first = 0, count = 0, used = 0;
};

struct Pending {
  std::string base, ext;
  uint32_t index = 0;
  bool lone = false;  // the only name that needs an alias of its stem
};

// Names whose stem no other pending name has.
void mark_lone(std::vector<Pending>& pending) {
  std::unordered_map<std::string, uint32_t> count;
  count.reserve(pending.size());
  std::vector<std::string> keys(pending.size());
  for (size_t k = 0; k < pending.size(); ++k) {
    const Pending& p = pending[k];
    keys[k].assign(p.base, 0, sjis::fit(p.base, 6));
    keys[k].push_back('\x01');
    keys[k].append(p.ext);
    ++count[keys[k]];
  }
  for (size_t k = 0; k < pending.size(); ++k) pending[k].lone = count[keys[k]] == 1;
}

class AliasNumbers {
 public:
  // A name in use (upper case): when it has the form of an alias, its number is taken.
  void hold(const Short& upper) {
    const std::string_view v = upper.view();
    if (v.find('~') == std::string_view::npos) return;
    const size_t dot = sjis::find_char(v, '.');
    const std::string_view base = v.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
    const size_t tilde = sjis::rfind_char(base, '~');
    if (tilde == std::string_view::npos) return;
    const std::string_view digits = base.substr(tilde + 1);
    if (digits.empty() || digits.size() > MAX_DIGITS || digits[0] == '0') return;
    uint32_t number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    const auto d = static_cast<unsigned>(digits.size());
    mark(range(base.substr(0, tilde), ext, d), number);
  }

  // The alias of a pending name, its number taken.
  Short take(const Pending& p, std::string_view host) {
    if (p.lone) {
      NumberRange& r = range_of(p, 1);
      if (!in_use(r, 1)) return mark_and_name(r, p, 1);
    }
    const uint64_t h = name_hash(host);
    {
      NumberRange& r = range_of(p, 1);
      for (uint32_t n : one_digit_numbers(h)) {
        if (!in_use(r, n)) return mark_and_name(r, p, n);
      }
    }
    for (unsigned d = 2; d <= MAX_DIGITS; ++d) {
      NumberRange& r = range_of(p, d);
      if (r.used == r.count) continue;
      const uint32_t at = free_from(r, static_cast<uint32_t>(range_hash(h, d) % r.count));
      return mark_and_name(r, p, r.first + at);
    }
    return short_form(make_alias(p.base, p.ext, 9999999));  // ten million names of one stem
  }

 private:
  NumberRange& range(std::string_view prefix, std::string_view ext, unsigned digits) {
    key_.assign(prefix);
    key_.push_back('\x01');
    key_.push_back(static_cast<char>('0' + digits));
    key_.append(ext);
    NumberRange& r = ranges_[key_];
    if (r.count == 0) {
      // One digit: 1..9 (index = number); more: first .. 10 * first - 1.
      r.first = digits == 1 ? 0 : first_of(digits);
      r.count = digits == 1 ? 10 : 9 * first_of(digits);
      r.bits.assign((r.count + 63) / 64, 0);
      if (digits == 1) {
        r.bits[0] = 1;  // no ~0
        r.used = 1;
      }
    }
    return r;
  }
  NumberRange& range_of(const Pending& p, unsigned digits) {
    const std::string_view base(p.base);
    return range(base.substr(0, sjis::fit(base, 8 - 1 - digits)), p.ext, digits);
  }
  static bool in_use(const NumberRange& r, uint32_t number) {
    const uint32_t i = number - r.first;
    return (r.bits[i / 64] >> (i % 64)) & 1;
  }
  static void mark(NumberRange& r, uint32_t number) {
    if (number < r.first || number - r.first >= r.count) return;
    const uint32_t i = number - r.first;
    uint64_t& w = r.bits[i / 64];
    if (!((w >> (i % 64)) & 1)) {
      w |= uint64_t{1} << (i % 64);
      ++r.used;
    }
  }
  Short mark_and_name(NumberRange& r, const Pending& p, uint32_t number) {
    mark(r, number);
    return short_form(make_alias(p.base, p.ext, number));
  }
  // The first index from `start` on (round past the end) whose number is free; the range has one.
  static uint32_t free_from(const NumberRange& r, uint32_t start) {
    for (uint32_t pass = 0; pass < 2; ++pass) {
      const uint32_t from = pass == 0 ? start : 0, to = pass == 0 ? r.count : start;
      for (uint32_t i = from; i < to;) {
        const uint64_t free_bits = ~r.bits[i / 64] >> (i % 64);
        if (free_bits != 0) {
          const uint32_t at = i + static_cast<uint32_t>(__builtin_ctzll(free_bits));
          if (at < to) return at;
          break;
        }
        i = (i / 64 + 1) * 64;
      }
    }
    return 0;
  }

  std::unordered_map<std::string, NumberRange> ranges_;
  std::string key_;
};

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

  // The names that need an alias, in byte order of their host names.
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
    Pending p;
    p.index = i;
    alias_parts(cp, p.base, p.ext);
    pending.push_back(std::move(p));
  }
  if (!pending.empty()) {
    // Every name in use (kept names and those carried over) that has the form of an alias
    // holds its number.
    AliasNumbers numbers;
    for (size_t i = 0; i < n; ++i) {
      if (std::memchr(names[i].bytes, '~', sizeof names[i].bytes) != nullptr)
        numbers.hold(upper_form(names[i]));
    }
    mark_lone(pending);
    for (const Pending& p : pending) {
      names[p.index] = numbers.take(p, hosts_[p.index]);
      differs[p.index] = names[p.index].view() != hosts_[p.index];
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

// The alias of a name added to the table, around the names in use, as a fresh table would give
// it where it can: STEM~1 when no other name has that stem's numbers 1..9, else the name's own
// numbers from its hash onwards. In a crowded range a fresh table may differ: only so many
// numbers of a range are tried here.
NameTable::Short NameTable::added_alias(const std::string& base, const std::string& ext,
                                        std::string_view host_name) const {
  auto free = [&](uint32_t number, Short& out) {
    out = short_form(make_alias(base, ext, number));
    return !taken(upper_form(out));
  };
  Short name;
  bool stem_used = false;
  for (uint32_t number = 1; number <= 9 && !stem_used; ++number) stem_used = !free(number, name);
  if (!stem_used && free(1, name)) return name;
  const uint64_t h = name_hash(host_name);
  for (uint32_t number : one_digit_numbers(h)) {
    if (free(number, name)) return name;
  }
  constexpr uint32_t TRIES = 256;
  for (unsigned d = 2; d <= MAX_DIGITS; ++d) {
    const uint32_t first = first_of(d), count = 9 * first;
    const auto start = static_cast<uint32_t>(range_hash(h, d) % count);
    for (uint32_t k = 0; k < std::min(count, TRIES); ++k) {
      if (free(first + (start + k) % count, name)) return name;
    }
  }
  for (uint32_t number = first_of(MAX_DIGITS);; ++number) {
    if (free(number, name)) return name;
  }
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
    name = added_alias(base, ext, host_name);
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
