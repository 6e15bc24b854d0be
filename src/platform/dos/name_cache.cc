/*
 * Keeps one set of DOS names per host directory in a map, beside a list in order of last use that
 * decides which sets to drop. get() answers from the map after checking the directory's status, or
 * lists the directory and hands the result to put(), which builds a new table and replaces the
 * entry. note_added() and note_removed() edit the table in place and then adopt the directory's
 * new modification time. Sets are handed out as shared pointers, so edits go through writable(),
 * and period_ decides whether earlier names carry over.
 */
#include "platform/dos/internal/name_cache.h"

#include <time.h>

#include <algorithm>


namespace qv::dos {

namespace {

// A directory changed within this long before its names were read may have changed again in
// the same timestamp tick; such a listing is read again on its next use.
constexpr int64_t RACY_NS = 50'000'000;

int64_t ts_ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

namespace {
NameTable make_table(NameList names, const DirNames* before) {
  if (before == nullptr) return NameTable(std::move(names));
  return NameTable(std::move(names), before->table);
}
}  // namespace

DirNames::DirNames(NameList names, const struct stat& dir_st, int64_t when,
                   const DirNames* before)
    : table(make_table(std::move(names), before)),
      host_names(table.hosts()),
      dev(dir_st.st_dev),
      ino(dir_st.st_ino),
      mtime(dir_st.st_mtim),
      read_at_ns(when) {}

// host_names must bind to the copy's own table: bound to the other object's, it would dangle once
// that one is freed.
DirNames::DirNames(const DirNames& o)
    : table(o.table),
      host_names(table.hosts()),
      dev(o.dev),
      ino(o.ino),
      mtime(o.mtime),
      read_at_ns(o.read_at_ns),
      own_change(o.own_change),
      stale(o.stale),
      kept_names(o.kept_names),
      period(o.period) {}

// Wall-clock time, because it is compared with the modification times of directories.
int64_t NameCache::now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return ts_ns(t);
}

bool NameCache::still_valid(const DirNames& d, const std::string& host_dir) const {
  if (d.stale) return false;
  struct stat st;
  if (host_fs().stat(host_dir, &st, true) != 0) return false;
  if (st.st_dev != d.dev || st.st_ino != d.ino) return false;
  if (st.st_mtim.tv_sec != d.mtime.tv_sec || st.st_mtim.tv_nsec != d.mtime.tv_nsec) return false;
  // A directory changed at 10.000 s and read at 10.030 s is only 30 ms old, so it is read again;
  // read at 10.060 s it holds. Our own changes are exempt, since the table already has them.
  return d.own_change || d.read_at_ns - ts_ns(d.mtime) > RACY_NS;
}

std::shared_ptr<const DirNames> NameCache::lookup(const std::string& host_dir,
                                                  const struct stat& st) const {
  auto it = map_.find(host_dir);
  if (it == map_.end()) return nullptr;
  const DirNames& d = *it->second;
  if (d.stale || st.st_dev != d.dev || st.st_ino != d.ino) return nullptr;
  if (st.st_mtim.tv_sec != d.mtime.tv_sec || st.st_mtim.tv_nsec != d.mtime.tv_nsec) return nullptr;
  if (!d.own_change && d.read_at_ns - ts_ns(d.mtime) <= RACY_NS) return nullptr;
  // A const lookup cannot name the entries afresh, so names kept from an earlier period are
  // refused here, where get() would renew them.
  if (d.kept_names && d.period != period_) return nullptr;
  // Counts as handing the names out: put() keeps them if the directory is read again within this
  // period.
  d.period = period_;
  return it->second;
}

DirNames* NameCache::writable(const std::string& host_dir) {
  auto it = map_.find(host_dir);
  if (it == map_.end()) return nullptr;
  // Callers may still be reading the set they were given, so it stays as it was and the map goes
  // on with a copy.
  if (it->second.use_count() > 1) it->second = std::make_shared<DirNames>(*it->second);
  return it->second.get();
}

void NameCache::after_own_change(const std::string& host_dir, DirNames& d) {
  struct stat st;
  if (host_fs().stat(host_dir, &st, true) != 0 || st.st_dev != d.dev || st.st_ino != d.ino) {
    d.stale = true;
    return;
  }
  // With the old time kept, our own change would look like someone else's and force a new read.
  d.mtime = st.st_mtim;
  d.own_change = true;
  d.kept_names = true;
  d.period = period_;
}

void NameCache::renew(const std::string& host_dir) {
  auto it = map_.find(host_dir);
  if (it == map_.end()) return;
  if (it->second->kept_names && it->second->period != period_) {
    DirNames* d = writable(host_dir);
    // The host names are copied first, because the assignment replaces the table that holds them.
    d->table = NameTable(NameList(d->table.hosts()));
    d->kept_names = false;
  }
  it->second->period = period_;
}

void NameCache::note_added(const std::string& host_dir, const std::string& host_name) {
  DirNames* d = writable(host_dir);
  if (d == nullptr) return;
  // A name already listed is not added twice, but the directory's new time is still taken over.
  if (d->host_names.index_of(host_name) >= 0) {
    after_own_change(host_dir, *d);
    return;
  }
  d->table.add(host_name);
  after_own_change(host_dir, *d);
}

void NameCache::note_removed(const std::string& host_dir, const std::string& host_name) {
  DirNames* d = writable(host_dir);
  if (d == nullptr) return;
  const long at = d->host_names.index_of(host_name);
  if (at >= 0) {
    d->table.remove(static_cast<size_t>(at));
  }
  after_own_change(host_dir, *d);
}

void NameCache::touch(const std::string& host_dir) {
  struct timespec t;
  // Only elapsed time matters here, so setting the system clock does not age or refresh an entry.
  clock_gettime(CLOCK_MONOTONIC, &t);
  const int64_t now = ts_ns(t);
  // Repeated use of one directory skips the list search and the counting of names.
  if (!order_.empty() && order_.front().host_dir == host_dir) {
    order_.front().at_ns = now;
    return;
  }
  auto it = std::find_if(order_.begin(), order_.end(),
                         [&](const Use& u) { return u.host_dir == host_dir; });
  if (it != order_.end()) order_.erase(it);
  order_.push_front({host_dir, now});
  while (order_.size() > CAPACITY) {
    map_.erase(order_.back().host_dir);
    order_.pop_back();
  }
  if (order_.size() <= KEEP) return;
  size_t names = 0;
  for (const auto& entry : map_) names += entry.second->host_names.size();
  // With the default limits, five directories of 30,000 names make 150,000: the oldest goes if
  // unused for 10 s, and the loop then stops at four directories, although 120,000 is still over
  // the budget.
  while (names > name_budget_ && order_.size() > KEEP && now - order_.back().at_ns >= unused_ns_) {
    auto old = map_.find(order_.back().host_dir);
    if (old != map_.end()) {
      names -= old->second->host_names.size();
      map_.erase(old);
    }
    order_.pop_back();
  }
}

std::shared_ptr<const DirNames> NameCache::get(const std::string& host_dir, int& host_errno) {
  host_errno = 0;
  auto it = map_.find(host_dir);
  if (it != map_.end() && still_valid(*it->second, host_dir)) {
    renew(host_dir);
    touch(host_dir);
    return map_[host_dir];
  }
  std::vector<HostDirEntry> entries;
  struct stat st;
  // Taken before the listing, so that a change made during the read falls inside the racy
  // interval.
  int64_t when = now_ns();
  int r = host_fs().list_dir(host_dir, entries, &st, false);
  if (r < 0) {
    // A set already in the map stays there after a failed read.
    host_errno = -r;
    return nullptr;
  }
  return put(host_dir, entries, st, when);
}

std::shared_ptr<const DirNames> NameCache::put(const std::string& host_dir,
                                               const std::vector<HostDirEntry>& entries,
                                               const struct stat& dir_st, int64_t read_at_ns) {
  size_t bytes = 0;
  for (const HostDirEntry& e : entries) bytes += e.name.size();
  NameList names;
  names.reserve(entries.size(), bytes);
  for (const HostDirEntry& e : entries) names.push_back(e.name);
  return put(host_dir, std::move(names), dir_st, read_at_ns);
}

std::shared_ptr<const DirNames> NameCache::put(const std::string& host_dir, NameList names,
                                               const struct stat& dir_st, int64_t read_at_ns) {
  // The previous names count only for the same directory, not for one made anew at that path.
  const DirNames* before = nullptr;
  auto it = map_.find(host_dir);
  // They count only within the period in which they were handed out.
  if (it != map_.end() && it->second->dev == dir_st.st_dev && it->second->ino == dir_st.st_ino &&
      it->second->period == period_)
    before = it->second.get();
  auto d = std::make_shared<DirNames>(std::move(names), dir_st, read_at_ns, before);
  d->kept_names = before != nullptr;
  d->period = period_;
  // Replaces the old set only now, since `before` points into it while the new table is built.
  map_[host_dir] = d;
  touch(host_dir);
  return d;
}

void NameCache::invalidate(const std::string& host_dir) {
  DirNames* d = writable(host_dir);
  // A directory without cached names needs no mark, as its next get() reads it anyway.
  if (d != nullptr) d->stale = true;
}

// Sets already handed out live on with their holders, and period_ keeps its count.
void NameCache::clear() {
  map_.clear();
  order_.clear();
}

}  // namespace qv::dos
