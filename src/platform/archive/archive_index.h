// The directory tree of an archive, built from one pass over its headers: every member at its
// place (directories the names imply made as they are met), names in UTF-8. Built only from
// what was checked: bounded counts and lengths, paths folded below the top, a later member of
// the same path replacing the earlier one (as an extraction would leave it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/archive/reader.h"

namespace qv::archive {

// Bounds on what one archive may hold; past them the archive is refused.
constexpr size_t kMaxMembers = 500000;
constexpr size_t kMaxNameBytes = 64u << 20;   // all names together

struct ArchiveNode {
  std::string name;           // host name (UTF-8 as a rule), "" for the top
  uint32_t parent = 0;
  mode_t type = 0;            // S_IFDIR, S_IFREG, S_IFLNK
  uint32_t perm = 0;
  uint64_t size = 0;
  bool size_known = true;     // false: the header gave no size (the data tells)
  int64_t mtime = 0;
  long mtime_nsec = 0;
  // The member that holds the data: its position in the archive (0-based), -1 for a directory
  // that only the names imply. A hard link points at the member it links to.
  int64_t member = -1;
  std::string raw_name;       // the member's stored name (checked again when it is read)
  std::string link_target;    // a symbolic link's target
  bool implied = false;       // a directory only the names make (dated by what it holds)
  std::vector<uint32_t> children;
};

// While it lives, reading an archive's headers asks `stop` every few hundred members and gives
// up with ECANCELED when it answers true (the user pressed ESC while a large archive is read).
class ArchiveStopCheck {
 public:
  explicit ArchiveStopCheck(bool (*stop)());
  ~ArchiveStopCheck();
  ArchiveStopCheck(const ArchiveStopCheck&) = delete;
  ArchiveStopCheck& operator=(const ArchiveStopCheck&) = delete;

 private:
  bool (*previous_)();
};

class ArchiveIndex {
 public:
  ArchiveIndex();
  // Reads every header of `reader`. 0, or -errno with `why` (a damaged archive, one past the
  // bounds, or one with no member at all).
  int build(ArchiveReader& reader, std::string& why);

  const ArchiveNode& node(uint32_t i) const { return nodes_[i]; }
  size_t size() const { return nodes_.size(); }
  uint64_t total_bytes() const { return total_bytes_; }
  std::string format() const { return format_; }
  // The node a path ("/" separated, from the top) names: 0 or -ENOENT / -ENOTDIR.
  int lookup(std::string_view path, uint32_t& out) const;
  // The child of a directory by its name, or -1.
  int64_t child(uint32_t dir, std::string_view name) const;

 private:
  uint32_t add(uint32_t parent, const std::string& name, mode_t type);

  std::vector<ArchiveNode> nodes_;
  // (parent, name) -> node
  std::unordered_map<std::string, uint32_t> by_key_;
  uint64_t total_bytes_ = 0;
  std::string format_;
};

}  // namespace qv::archive
