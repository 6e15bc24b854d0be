// The DOS names of recently used host directories, so that resolving a path does not read a
// directory again while it is unchanged. An entry is trusted while the directory keeps its
// identity and modification time, and only once that time lies clearly before the moment the
// names were read (a change within the same timestamp tick would otherwise go unseen). The
// services record what they change themselves. While a command works (until the next
// settle()), a directory read again or changed by this program keeps the names its entries had
// (NameTable), so a name handed out never comes to mean another entry under the command; after
// it, each directory is named afresh from its host names alone, as any other process names it.
// Private to the DOS services.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/host_fs.h"
#include "platform/dos/names.h"

namespace qv::dos {

struct DirNames {
  NameTable table;
  const NameList& host_names;  // the table's
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  int64_t read_at_ns = 0;  // CLOCK_REALTIME when the names were read
  bool own_change = false; // the last change of the directory was ours and is in the table

  bool stale = false;      // changed in a way the table does not know; read again on use
  // The table is not the one the host names alone give (names kept through a change).
  bool kept_names = false;
  // The last settle period in which these names were handed out.
  mutable uint64_t period = 0;

  // `before`: the directory's previous names, kept for the entries that are still there.
  DirNames(NameList names, const struct stat& dir_st, int64_t when, const DirNames* before);
  // A copy refers to its own table's host names (every field above is copied).
  DirNames(const DirNames& other);
  DirNames& operator=(const DirNames&) = delete;
};

class NameCache {
 public:
  // The names of a host directory: from the cache when still valid, else read now. On failure
  // returns nullptr and sets `host_errno`.
  std::shared_ptr<const DirNames> get(const std::string& host_dir, int& host_errno);
  // Stores names read by someone else (the directory search), with the directory's status
  // taken before the read.
  std::shared_ptr<const DirNames> put(const std::string& host_dir, NameList names,
                                      const struct stat& dir_st, int64_t read_at_ns);
  std::shared_ptr<const DirNames> put(const std::string& host_dir,
                                      const std::vector<HostDirEntry>& entries,
                                      const struct stat& dir_st, int64_t read_at_ns);
  // The cached names of a directory whose status was just taken (`dir_st`), when they still
  // hold for it; null otherwise. Reads nothing and changes nothing.
  std::shared_ptr<const DirNames> lookup(const std::string& host_dir,
                                         const struct stat& dir_st) const;
  // This program added or removed `host_name` in `host_dir`: the cached names follow without
  // renumbering the others (see NameTable::add) and without reading the directory again.
  void note_added(const std::string& host_dir, const std::string& host_name);
  void note_removed(const std::string& host_dir, const std::string& host_name);
  // True when names of the directory are kept (valid or to be read again).
  bool holds(const std::string& host_dir) const { return map_.count(host_dir) != 0; }
  // True when names of the directory are kept and were read from the directory `dev`/`ino`,
  // not from another one found at its path since.
  bool holds(const std::string& host_dir, dev_t dev, ino_t ino) const {
    auto it = map_.find(host_dir);
    return it != map_.end() && it->second->dev == dev && it->second->ino == ino;
  }
  // Marks the names as to be read again (they still serve as the previous names).
  void invalidate(const std::string& host_dir);
  void clear();
  // The names handed out so far are given up: from now on a directory whose table kept names
  // through a change is named afresh on its next use, and a read no longer keeps them.
  void settle() { ++period_; }
  // How many names the directories beyond the most recent few may hold together, and how long
  // unused one is let go of then (tests set small ones).
  void set_name_budget(size_t names, int64_t unused_ns) {
    name_budget_ = names;
    unused_ns_ = unused_ns;
  }

  static int64_t now_ns();

 private:
  // Enough for the directories of a deep path and its neighbours.
  static constexpr size_t CAPACITY = 256;
  // Beyond this many names in all (some 2 MB) the directories used longest ago are let go of,
  // once unused for a while, so that memory does not grow with every large directory visited;
  // directories in use (a copy between large directories resolves paths through each of them
  // for every file) and the most recent few stay whatever their size.
  static constexpr size_t NAME_BUDGET = 100'000;
  static constexpr int64_t UNUSED_NS = 10'000'000'000;
  static constexpr size_t KEEP = 4;
  bool still_valid(const DirNames& d, const std::string& host_dir) const;
  void touch(const std::string& host_dir);
  // The entry to change in place (copied first while someone else holds it), or null.
  DirNames* writable(const std::string& host_dir);
  void after_own_change(const std::string& host_dir, DirNames& d);

  // The names of `d` are about to be handed out: afresh from the host names when they were
  // kept from an earlier period.
  void renew(const std::string& host_dir);

  std::unordered_map<std::string, std::shared_ptr<DirNames>> map_;
  uint64_t period_ = 0;
  struct Use {
    std::string host_dir;
    int64_t at_ns;  // CLOCK_MONOTONIC
  };
  std::list<Use> order_;  // most recent first
  size_t name_budget_ = NAME_BUDGET;
  int64_t unused_ns_ = UNUSED_NS;
};

}  // namespace qv::dos
