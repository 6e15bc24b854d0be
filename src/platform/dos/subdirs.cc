#include "platform/dos/subdirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/name_cache.h"
#include "platform/dos/mounts.h"

namespace qv::dos {

namespace {

bool is_pseudo_fs_type(const std::string& t) {
  static const char* const kinds[] = {
      "proc",     "sysfs",     "cgroup",   "cgroup2",  "debugfs",    "tracefs",
      "securityfs", "pstore",  "bpf",      "configfs", "fusectl",    "binfmt_misc",
      "autofs",   "efivarfs",  "hugetlbfs", "mqueue",  "devpts",     "rpc_pipefs",
      "nsfs",     "selinuxfs", "nfsd",     "fuse.gvfsd-fuse", "fuse.portal"};
  for (const char* k : kinds) {
    if (t == k) return true;
  }
  return false;
}

bool has_prefix_dir(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string parent_of(const std::string& p) {
  size_t cut = p.rfind('/');
  if (cut == std::string::npos || cut == 0) return "/";
  return p.substr(0, cut);
}

// One entry as the read gives it: the name and what it is.
enum class EntryType : uint8_t { Other, Directory, LinkToDirectory };
struct ReadEntry {
  std::string name;
  EntryType type;
};

using MountSet = std::unordered_set<std::string>;

// Reads a directory and settles the type of every entry that may be a directory. An untyped
// entry that is the mount point of a network file system is taken as a directory without
// examining it (examining a dead mount would hang).
int read_typed(const std::string& host_dir, std::vector<ReadEntry>& out, struct stat& dir_st,
               const MountSet& careful) {
  std::vector<HostDirName> names;
  int rc = host_fs().list_names(host_dir, names, &dir_st);
  if (rc < 0) return rc;
  out.clear();
  out.reserve(names.size());
  std::string path;
  for (HostDirName& n : names) {
    EntryType t = EntryType::Other;
    if (n.type == DT_DIR) {
      t = EntryType::Directory;
    } else if (n.type == DT_LNK || n.type == DT_UNKNOWN) {
      path = host_path_join(host_dir, n.name);
      struct stat st;
      if (n.type == DT_UNKNOWN && careful.count(path)) {
        t = EntryType::Directory;
      } else if (host_fs().stat(path, &st, false) == 0) {
        if (S_ISDIR(st.st_mode)) {
          t = EntryType::Directory;
        } else if (S_ISLNK(st.st_mode) && host_fs().stat(path, &st, true) == 0 &&
                   S_ISDIR(st.st_mode)) {
          t = EntryType::LinkToDirectory;
        }
      }
    }
    out.push_back(ReadEntry{std::move(n.name), t});
  }
  return 0;
}

// A read on a helper thread. The thread owns a share of the job, so a read that is given up
// finishes (or stays blocked) without touching anything of the walker's.
struct ReadJob {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  std::vector<ReadEntry> entries;
  struct stat dir_st {};
};

}  // namespace

std::string host_path_join(const std::string& host_dir, const std::string& name) {
  std::string p = host_dir;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p += name;
  return p;
}

struct DirWalker::Mounts {
  std::unordered_set<std::string> pseudo;          // mount points of pseudo file systems
  std::unordered_set<std::string> pseudo_parents;  // the directories that hold one
  std::vector<std::string> network;                // mount points of network and FUSE file systems
  // The same as a set, shared with the helper threads (which may outlive the walker).
  std::shared_ptr<MountSet> careful = std::make_shared<MountSet>();
  std::vector<std::string> dead;                   // network mounts that timed out
};

DirWalker::DirWalker() : mounts_(std::make_unique<Mounts>()) {
  for (const MountEntry& m : read_mounts()) {
    if (is_pseudo_fs_type(m.fs_type)) {
      if (m.mount_point == "/") continue;
      mounts_->pseudo.insert(m.mount_point);
      mounts_->pseudo_parents.insert(parent_of(m.mount_point));
    } else if (is_network_fs_type(m.fs_type) || m.fs_type.rfind("fuse", 0) == 0) {
      // A FUSE server can stop answering as a network server can.
      mounts_->network.push_back(m.mount_point);
      mounts_->careful->insert(m.mount_point);
    }
  }
}

DirWalker::~DirWalker() = default;

DosStatus DirWalker::list(int drive, const std::string& host_dir, const std::string& dos_dir,
                          std::vector<Subdir>& out, const std::function<bool()>& cancelled) {
  out.clear();
  const DriveConfig* config = dos_drive_config(drive);
  if (config == nullptr) return dos_fail(DOSERR_INVALID_DRIVE, host_dir);
  if (!config->image.empty()) {
    // A disk image: its directories are the DOS services' own; a FAT tree has no links.
    std::string pattern = dos_dir;
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
    FindData fd;
    DosStatus s = dos_find_first(pattern, DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, fd);
    if (s == DOSERR_NO_MORE_FILES) return DOS_OK;
    if (s != DOS_OK) return s;
    do {
      if ((fd.attr & DOS_ATTR_DIRECTORY) && fd.name[0] != '.') out.push_back(Subdir{fd.name, fd.name, SubdirKind::Directory});
    } while (dos_find_next(fd) == DOS_OK);
    return DOS_OK;
  }

  // A directory on a network file system (or on a drive marked remote) is read on a helper.
  std::string mount;
  for (const std::string& mp : mounts_->network) {
    if (has_prefix_dir(host_dir, mp) && mp.size() >= mount.size()) mount = mp;
  }
  if (mount.empty() && config->remote) mount = config->host_root;
  for (const std::string& d : mounts_->dead) {
    if (!mount.empty() && d == mount) return dos_fail(DOSERR_NOT_READY, host_dir);
  }

  std::vector<ReadEntry> entries;
  struct stat dir_st {};
  int rc;
  if (mount.empty()) {
    rc = read_typed(host_dir, entries, dir_st, *mounts_->careful);
  } else {
    auto job = std::make_shared<ReadJob>();
    try {
      std::thread([job, host_dir, careful = mounts_->careful] {
        std::vector<ReadEntry> e;
        struct stat st {};
        int r = read_typed(host_dir, e, st, *careful);
        std::lock_guard<std::mutex> lock(job->m);
        job->rc = r;
        job->entries = std::move(e);
        job->dir_st = st;
        job->done = true;
        job->cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return dos_fail(DOSERR_NO_MEMORY, host_dir);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_timeout_ms);
    std::unique_lock<std::mutex> lock(job->m);
    while (!job->done) {
      job->cv.wait_for(lock, std::chrono::milliseconds(40));
      if (job->done) break;
      lock.unlock();
      bool stop = cancelled && cancelled();
      lock.lock();
      if (job->done) break;
      if (stop) return WALK_CANCELLED;
      if (std::chrono::steady_clock::now() >= deadline) {
        mounts_->dead.push_back(mount);
        return WALK_TIMED_OUT;
      }
    }
    rc = job->rc;
    entries = std::move(job->entries);
    dir_st = job->dir_st;
  }
  if (rc < 0) return dos_fail(dos_error_from_errno(-rc), host_dir, -rc);

  // The DOS names: every host name takes part in the aliases.
  NameCache& cache = dos_state().names;
  std::shared_ptr<const DirNames> cached = cache.lookup(host_dir, dir_st);
  size_t bytes = 0;
  for (const ReadEntry& e : entries) bytes += e.name.size();
  NameList host_names;
  host_names.reserve(entries.size(), bytes);
  for (const ReadEntry& e : entries) host_names.push_back(e.name);
  // The cached names count when they are those of this very read (the host keeps its order
  // while the directory is unchanged); otherwise the directory is named afresh, as a search would.
  if (cached && cached->host_names != host_names) cached.reset();
  std::unique_ptr<NameTable> own;
  if (!cached) own = std::make_unique<NameTable>(std::move(host_names));
  const NameTable& table = cached ? cached->table : *own;

  const bool may_hold_pseudo = mounts_->pseudo_parents.count(host_dir) != 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ReadEntry& e = entries[i];
    if (e.type == EntryType::Other) continue;
    Subdir s;
    s.dos_name = table.dos_name(i);
    s.host_name = e.name;
    if (e.type == EntryType::LinkToDirectory) {
      s.kind = SubdirKind::Link;
    } else if (may_hold_pseudo && mounts_->pseudo.count(host_path_join(host_dir, e.name))) {
      s.kind = SubdirKind::Foreign;
    }
    out.push_back(std::move(s));
  }
  return DOS_OK;
}

}  // namespace qv::dos
