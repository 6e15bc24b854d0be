/*
 * Turns the headers of an archive into a tree of nodes held in one vector, where a node's index is
 * its id and node 0 is the top. Building takes two passes: the first collects all headers within
 * the bounds and shows each name to the decoder, the second decodes the names and places the
 * members. A hash map from parent and name to id serves both the building and later path lookups.
 * A last sweep dates the directories that only names imply.
 */
#include "platform/archive/archive_index.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/archive/names.h"

namespace qv::archive {

namespace {

// The parent id goes in as its fixed four raw bytes, so two different (parent, name) pairs cannot
// give the same key.
std::string key_of(uint32_t parent, std::string_view name) {
  std::string k(reinterpret_cast<const char*>(&parent), sizeof parent);
  k.append(name);
  return k;
}

mode_t kind_of(mode_t type) {
  switch (type) {
    case S_IFDIR: return S_IFDIR;
    case S_IFLNK: return S_IFLNK;
    default: return S_IFREG;  // devices and FIFOs are shown as empty files, never made
  }
}

// Shared by all indexes; null means that reading is not interrupted.
bool (*g_stop)() = nullptr;

}  // namespace

// The earlier check is put back on destruction, so checks may nest as long as they end in reverse
// order.
ArchiveStopCheck::ArchiveStopCheck(bool (*stop)()) : previous_(g_stop) { g_stop = stop; }
ArchiveStopCheck::~ArchiveStopCheck() { g_stop = previous_; }

ArchiveIndex::ArchiveIndex() {
  ArchiveNode top;
  top.type = S_IFDIR;
  top.perm = 0555;
  nodes_.push_back(std::move(top));
}

// The push may move the vector's storage, so references to nodes do not survive this call; callers
// keep ids and take the reference again.
uint32_t ArchiveIndex::add(uint32_t parent, const std::string& name, mode_t type) {
  ArchiveNode n;
  n.name = name;
  n.parent = parent;
  n.type = type;
  n.perm = type == S_IFDIR ? 0755 : 0644;
  const uint32_t id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(std::move(n));
  nodes_[parent].children.push_back(id);
  by_key_.emplace(key_of(parent, name), id);
  return id;
}

int64_t ArchiveIndex::child(uint32_t dir, std::string_view name) const {
  auto it = by_key_.find(key_of(dir, name));
  return it == by_key_.end() ? -1 : static_cast<int64_t>(it->second);
}

// Empty and "." parts are skipped, so "a//./b" finds a/b and "" gives the top. `out` is written
// only on success.
int ArchiveIndex::lookup(std::string_view path, uint32_t& out) const {
  uint32_t cur = 0;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (nodes_[cur].type != S_IFDIR) return -ENOTDIR;
    int64_t next = child(cur, c);
    if (next < 0) return -ENOENT;
    cur = static_cast<uint32_t>(next);
  }
  out = cur;
  return 0;
}

int ArchiveIndex::build(ArchiveReader& reader, std::string& why) {
  std::vector<MemberHeader> headers;
  NameDecoder names;
  size_t name_bytes = 0;
  for (;;) {
    MemberHeader h;
    int r = reader.next(h, why);
    if (r < 0) return r;
    if (r == 0) break;
    // Asks on the 256th header, when 255 are held, then once every 256 members.
    if (g_stop != nullptr && headers.size() % 256 == 255 && g_stop()) {
      why = "stopped by the user";
      return -ECANCELED;
    }
    if (headers.size() >= kMaxMembers) {
      why = "the archive holds more than " + std::to_string(kMaxMembers) + " members";
      return -EFBIG;
    }
    name_bytes += h.raw_name.size() + h.symlink.size() + h.hardlink.size();
    if (name_bytes > kMaxNameBytes) {
      why = "the archive's names are too long";
      return -EFBIG;
    }
    names.observe(h.raw_name);
    headers.push_back(std::move(h));
  }
  format_ = reader.format_name();
  if (headers.empty()) {
    why = "no member in the archive";
    return -ENOENT;
  }
  std::vector<std::string> comps;
  for (size_t m = 0; m < headers.size(); ++m) {
    MemberHeader& h = headers[m];
    // A skipped member still advances `m`, which must stay equal to its position in the archive.
    if (!member_components(names.decode(h.raw_name), true, comps)) continue;
    mode_t type = kind_of(h.type);
    // The directories on the way; a file met where a directory is needed is replaced by one
    // (the later member wins, as in an extraction).
    uint32_t dir = 0;
    for (size_t k = 0; k + 1 < comps.size(); ++k) {
      int64_t c = child(dir, comps[k]);
      if (c < 0) {
        dir = add(dir, comps[k], S_IFDIR);
        nodes_[dir].implied = true;
      } else {
        ArchiveNode& n = nodes_[static_cast<size_t>(c)];
        // Changed in place, so its id and its key in the map stay valid.
        if (n.type != S_IFDIR) {
          n.type = S_IFDIR;
          n.implied = true;
          n.perm = 0755;
          n.member = -1;
          n.size = 0;
          n.link_target.clear();
        }
        dir = static_cast<uint32_t>(c);
      }
    }
    int64_t existing = child(dir, comps.back());
    uint32_t id;
    if (existing < 0) {
      id = add(dir, comps.back(), type);
    } else {
      id = static_cast<uint32_t>(existing);
      ArchiveNode& n = nodes_[id];
      // A directory keeps what is below it; anything else is replaced.
      if (n.type == S_IFDIR && type != S_IFDIR && !n.children.empty()) continue;
      n.type = type;
    }
    ArchiveNode& n = nodes_[id];
    n.mtime = h.mtime;
    n.mtime_nsec = h.mtime_nsec;
    n.perm = h.perm & 0777;
    n.implied = false;
    if (type == S_IFDIR) {
      n.perm |= 0700;
      n.member = -1;
      continue;
    }
    n.member = static_cast<int64_t>(m);
    n.raw_name = h.raw_name;
    n.size = h.size;
    n.size_known = h.size_known;
    n.link_target.clear();
    if (type == S_IFLNK) {
      n.link_target = names.decode(h.symlink);
      n.size = n.link_target.size();
      n.member = -1;
    } else if (!h.hardlink.empty()) {
      // A hard link reads the data of the member it names, found by its stored name among
      // the members before it.
      n.member = -1;
      std::vector<std::string> target;
      uint32_t t = 0;
      std::string joined;
      if (member_components(names.decode(h.hardlink), true, target)) {
        for (size_t k = 0; k < target.size(); ++k) joined += (k ? "/" : "") + target[k];
        // Copying the resolved member means a link to a link also ends at the data; `t != id`
        // keeps an entry from linking to itself.
        if (lookup(joined, t) == 0 && nodes_[t].type == S_IFREG && t != id) {
          n.member = nodes_[t].member;
          n.raw_name = nodes_[t].raw_name;
          n.size = nodes_[t].size;
          n.size_known = nodes_[t].size_known;
        }
      }
      if (n.member < 0) n.size = 0;
    } else if (h.type != S_IFREG && h.type != 0) {
      n.member = -1;  // a device or FIFO: no data
      n.size = 0;
    }
    if (n.member >= 0) total_bytes_ += n.size;
  }
  // A directory that only the names make gets the time of the newest entry below it (children
  // come after their parents).
  for (size_t i = nodes_.size(); i-- > 1;) {
    ArchiveNode& parent = nodes_[nodes_[i].parent];
    const ArchiveNode& n = nodes_[i];
    if (parent.implied && (n.mtime > parent.mtime || (n.mtime == parent.mtime && n.mtime_nsec > parent.mtime_nsec))) {
      parent.mtime = n.mtime;
      parent.mtime_nsec = n.mtime_nsec;
    }
  }
  return 0;
}

}  // namespace qv::archive
