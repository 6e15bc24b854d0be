// 8.3 DOS names for host entries.
//
// A host name that is a valid 8.3 name in CP932 (letters in either case) is shown as the host
// spells it. Every other host name (too long, several dots, characters DOS forbids, or not
// convertible to CP932) gets an alias in the usual DOS-on-Unix form: spaces and leading dots
// dropped, invalid characters replaced by '_', base cut to 6 bytes + "~N" (fewer bytes for
// N >= 10), the extension after the last dot cut to 3, upper case, no double-byte character
// split. A UTF-8 host name is converted to CP932 first, so Japanese names appear as their
// Shift-JIS names (and get an alias only when they do not fit 8.3); a host name that is not
// UTF-8 but well-formed Shift-JIS (archives made on Japanese systems) is taken as that name.
//
// An alias is a function of its host name and of the names it meets in that directory, never
// of the host's listing order or of what the program saw before: a name alone with its stem (the
// 6-byte base and the extension) is STEM~1; names that share a stem each start at a number taken
// from a hash of the host name (2..9, then 10.., 100.. as a range fills), skipping numbers whose
// name is in use by an entry that keeps its own name; of two that want the same number the first
// in byte order of the host names has it. Two host names that differ only in case both valid
// 8.3: the first in byte order keeps its name, the other gets an alias. So every process shows a
// directory with the same names, and adding or removing a file changes no other file's name
// unless the two wanted the same one. The table is built in O(n log n).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dos {

// True when `name` (CP932) is a valid DOS 8.3 name, letters of either case allowed: 1..8 bytes,
// optionally a dot and 1..3 bytes, only characters DOS allows, double-byte characters whole.
bool is_valid_83(std::string_view name);

// The alias stem and extension of a name that needs an alias: base part (upper case, invalid
// characters as '_', at most 8 bytes before numbering) and extension (at most 3 bytes, may be
// empty). `cp932_name` is the name converted to CP932 where possible.
void alias_parts(std::string_view cp932_name, std::string& base, std::string& ext);

// "LONGFI~1.TXT" from base "LONGFILE", ext "TXT" and number 1: the base is cut so that base,
// '~' and the digits fit 8 bytes, never inside a double-byte character.
std::string make_alias(std::string_view base, std::string_view ext, unsigned number);

// The host names of one directory in one block of bytes, each found by where it ends: no heap
// chunk per name, a few bytes per entry beside the name itself.
class NameList {
 public:
  NameList() = default;
  explicit NameList(const std::vector<std::string>& names);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_.data() + begin, ends_[i] - begin);
  }
  // Room for `count` names of `bytes` bytes together.
  void reserve(size_t count, size_t bytes);
  void push_back(std::string_view name);
  void erase(size_t i);
  // Index of the first name equal to `name`, or -1.
  long index_of(std::string_view name) const;
  bool operator==(const NameList& other) const = default;

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

// The DOS names of one directory's host names. The table keeps the host names too: most DOS
// names are their host name as it stands (a valid 8.3 name), and only the others are stored.
class NameTable {
 public:
  // `host_names` in any order (no "." / ".."); dos_name(i) belongs to host_names[i].
  explicit NameTable(NameList host_names);
  explicit NameTable(const std::vector<std::string>& host_names);

  // The table of a directory read again while a command works through it: entries that
  // `before` already named keep their names, so a name handed out to the command never moves
  // to another entry; only new entries are named as above, around the names already in use.
  NameTable(NameList host_names, const NameTable& before);

  size_t size() const { return hosts_.size(); }
  const NameList& hosts() const { return hosts_; }
  std::string dos_name(size_t i) const { return std::string(dos_view(i)); }
  bool is_alias(size_t i) const { return alias_[i]; }

  // Index of the entry whose DOS name equals `dos_name` without regard to ASCII case; else the
  // entry whose host name equals it exactly, or equals its UTF-8 form (a long Japanese name typed
  // in Shift-JIS); else the entry whose host name equals that without regard to ASCII case (the
  // first in byte order); else -1.
  long find(std::string_view dos_name) const;

  // A name that this program adds to the directory (appended at index size()) gets its DOS name
  // without renaming any other entry (its own name when that is valid and free, else its alias
  // as a fresh table would give it where the names in use let it). Removing an entry
  // leaves the others' names alone too, so names that the panel shows stay valid while a
  // command works through the directory. A fresh table of the changed directory may number
  // the names that met the added or removed one differently.
  void add(std::string_view host_name);
  void remove(size_t index);

  // A DOS name in its fixed form: at most 12 bytes, the rest zero (a DOS name holds no zero
  // byte).
  struct Short {
    char bytes[12];
    std::string_view view() const;
  };

 private:
  // A DOS name that is not its host name as it stands.
  struct Own {
    uint32_t index;
    Short name;
  };
  void build(const NameTable* before);
  bool build_plain();
  std::string_view dos_view(size_t i) const;
  Short upper_key(size_t i) const;
  // Position in by_name_ of the first entry whose upper-cased name is not below `key`.
  size_t lower_bound(const Short& key) const;
  bool taken(const Short& upper_key) const;
  Short added_alias(const std::string& base, const std::string& ext,
                    std::string_view host_name) const;

  NameList hosts_;
  std::vector<Own> own_;       // by index
  std::vector<bool> differs_;  // the entry has its name in own_
  std::vector<bool> alias_;
  // Indices sorted by upper-cased DOS name, for lookups; the upper-cased form is made when
  // compared.
  std::vector<uint32_t> by_name_;
};

// A host name spelled in CP932 for the screen, as the alias rules read it: UTF-8 converted,
// Shift-JIS as it is, '_' for what CP932 has no character for.
std::string host_name_spelling(std::string_view host_name);

// Upper-cases ASCII letters of a CP932 name (trail bytes untouched).
std::string upper_dos_name(std::string_view name);

}  // namespace qv::dos
