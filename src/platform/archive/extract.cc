/*
 * Unpacks the members of an archive one after another below a destination directory, placing them
 * by directory descriptors on the host or by paths when the destination lies in a mounted drive.
 * extract_archive() hands over to an Extractor, whose run() picks the kind of destination and
 * whose read_all() loop passes headers from the reader to member(). There the name is decoded and
 * checked, its directory opened or made, a clash settled with the caller, and the entry made as a
 * link, hard link or file. A zero from member() lets the loop go on, even when the member was
 * refused; a negative one ends the extraction. The reader moves forward through the archive, so a
 * member's data has to be read before the next header is asked for.
 */
#include "platform/archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/archive/names.h"
#include "platform/archive/reader.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/new_file.h"

namespace qv::archive {

namespace {

// Owns one descriptor and closes it on destruction; -1 means none. Declaring the moves removes the
// copies, so two objects cannot close the same descriptor.
struct Fd {
  int fd = -1;
  // vector::resize() in DirChain requires a default constructor, even where it just shrinks.
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

mode_t process_umask() {
  // umask() tells the old mask only while setting a new one, so it is set and put back once and
  // the result kept. A later change of the process's mask is not seen here.
  static const mode_t m = [] {
    mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return m;
}

// The open directories from the destination down to the directory of the last member, so
// that members of one directory cost no walk.
class DirChain {
 public:
  // Takes ownership of `root`, which stays at fds_[0] and is closed with the chain.
  explicit DirChain(int root) { fds_.emplace_back(root); }

  // The directory `comps[0..n)` below the destination, made where missing. -ELOOP / -ENOTDIR
  // when something other than a directory is in the way.
  int open(const std::vector<std::string>& comps, size_t n, bool create, int& fd) {
    // Keeps the leading directories shared with the last call. After a/b/c, a request for a/b/d
    // gives keep = 2: the descriptors of the root, a and b stay, c is closed and d opened.
    size_t keep = 0;
    while (keep < names_.size() && keep < n && names_[keep] == comps[keep]) ++keep;
    names_.resize(keep);
    // fds_ holds one entry more than names_, the root; fds_[k + 1] is the directory names_[k]. The
    // loop below pushes to both together, so an early return leaves a usable chain.
    fds_.resize(keep + 1);
    for (size_t k = keep; k < n; ++k) {
      int parent = fds_.back().fd;
      int d = ::openat(parent, comps[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (d < 0 && errno == ENOENT && create) {
        // EEXIST is accepted because the directory may have appeared since the first openat. The
        // second openat still decides whether what is there is a real directory and not a link.
        if (::mkdirat(parent, comps[k].c_str(), 0777) != 0 && errno != EEXIST) return -errno;
        made_ = true;
        d = ::openat(parent, comps[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (d < 0) return -errno;
      fds_.emplace_back(d);
      names_.push_back(comps[k]);
    }
    // The descriptor is lent, not given: the chain closes it when a later open() leaves this
    // directory, so the caller must not close it or keep it across calls.
    fd = fds_.back().fd;
    return 0;
  }
  // Whether the last open() made a directory (and forgets it).
  bool made() {
    bool m = made_;
    made_ = false;
    return m;
  }

 private:
  std::vector<Fd> fds_;
  std::vector<std::string> names_;
  bool made_ = false;
};

// {"a", "b"} becomes "a/b"; an empty list gives an empty string.
std::string join(const std::vector<std::string>& comps) {
  std::string s;
  for (size_t k = 0; k < comps.size(); ++k) {
    if (k) s.push_back('/');
    s += comps[k];
  }
  return s;
}

// Holds the state of one extraction. The hooks and the report are kept by reference and must
// outlive it.
class Extractor {
 public:
  Extractor(const ExtractHooks& hooks, ExtractReport& report) : hooks_(hooks), report_(report) {}

  int run(const std::string& archive_path, const std::string& dest_dir, std::string& why) {
    if (dos::host_path_is_mounted(dest_dir)) {
      // A drive inside a disk image: written through its file system by paths (it has no
      // links to pass through).
      mounted_root_ = dest_dir;
      while (mounted_root_.size() > 1 && mounted_root_.back() == '/') mounted_root_.pop_back();
      struct stat st;
      if (int r = dos::host_fs().stat(mounted_root_, &st, true); r < 0 || !S_ISDIR(st.st_mode)) {
        why = dest_dir + ": " + std::strerror(r < 0 ? -r : ENOTDIR);
        return r < 0 ? r : -ENOTDIR;
      }
      return read_all(archive_path, why);
    }
    int root = ::open(dest_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
      why = dest_dir + ": " + std::strerror(errno);
      return -errno;
    }
    // The chain now owns `root` and closes it when run() returns. chain_ and root_ merely borrow
    // from it, so they hold good for the duration of read_all().
    DirChain chain(root);
    chain_ = &chain;
    root_ = root;
    return read_all(archive_path, why);
  }

 private:
  // Loops until next() returns 0 at the end or a negative error. Cancellation also returns 0, so
  // the caller has to look at report_.cancelled to tell the two apart.
  int read_all(const std::string& archive_path, std::string& why) {
    reader_.set_lha_charset(lha_charset_of(archive_path));
    if (int r = reader_.open_host(archive_path, why); r < 0) return r;
    for (;;) {
      MemberHeader h;
      int r = reader_.next(h, why);
      if (r < 0) return r;
      if (r == 0) return 0;
      r = member(h, why);
      if (r < 0) return r;
      if (report_.cancelled) return 0;
    }
  }

  bool mounted() const { return !mounted_root_.empty(); }

  // The directory comps[0..n) below a mounted destination, made where missing.
  int mounted_dir(const std::vector<std::string>& comps, size_t n, std::string& path, bool& made) {
    path = mounted_root_;
    made = false;
    for (size_t k = 0; k < n; ++k) {
      path += "/" + comps[k];
      struct stat st;
      int r = dos::host_fs().stat(path, &st, false);
      if (r == -ENOENT) {
        r = dos::host_fs().make_dir(path, 0777);
        if (r < 0) return r;
        made = true;
        continue;
      }
      if (r < 0) return r;
      if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    }
    return 0;
  }

  // Notes why a member was left out. The callers then return 0, so the members after it are still
  // extracted.
  void refuse(const std::string& name, const char* reason) {
    report_.refused.push_back(name + ": " + reason);
  }

  // Returns 0 when the member was made, skipped, refused or cancelled, and -errno with `why` when
  // the whole extraction must stop.
  int member(const MemberHeader& h, std::string& why) {
    const std::string path = names_.decode(h.raw_name);
    std::vector<std::string> comps;
    if (!member_components(path, false, comps)) {
      // The search for ".." merely picks the wording; the refusal was already decided by
      // member_components().
      refuse(path, path.find("..") != std::string::npos ? "a path outside the destination"
                                                        : "an unusable name");
      return 0;
    }
    ExtractMember m;
    m.path = join(comps);
    m.name = comps.back();
    m.is_dir = h.type == S_IFDIR;
    m.size = h.size;
    m.mtime.tv_sec = h.mtime;
    m.mtime.tv_nsec = h.mtime_nsec;
    if (hooks_.begin && !hooks_.begin(m)) {
      report_.cancelled = true;
      return 0;
    }
    // A member whose type is 0 is handled as a file too.
    const bool is_file = h.type == S_IFREG || h.type == 0;
    if (!m.is_dir && !is_file && h.type != S_IFLNK) {
      refuse(m.path, "a device or FIFO");
      return 0;
    }
    int dir = -1;
    std::string dir_path;
    bool made = false;
    // A directory needs all its components opened, another member all but its last: for "a/b" that
    // is 2 levels as a directory and 1 as a file.
    const size_t levels = m.is_dir ? comps.size() : comps.size() - 1;
    int r = mounted() ? mounted_dir(comps, levels, dir_path, made) : chain_->open(comps, levels, true, dir);
    // Asked after each open(), since the flag would otherwise stay set and be counted for a later
    // member.
    if (!mounted()) made = chain_->made();
    // Directories made just to hold a file are not counted, nor is one that was already there.
    if (made && m.is_dir) ++report_.written;
    if (r == -ELOOP || r == -ENOTDIR) {
      refuse(m.path, "a link or a file stands in its way");
      return 0;
    }
    if (r < 0) {
      why = m.path + ": " + std::strerror(-r);
      return r;
    }
    if (m.is_dir) return 0;

    std::string name = m.name;
    bool replace = false;
    // Goes round again after a rename, so a new name that is taken as well is put to the caller in
    // turn. It ends when the name is free or may be replaced.
    for (;;) {
      struct stat st;
      // Looks at the entry itself and not through a link, so on the host even a dangling link
      // counts as a clash.
      if (mounted() ? dos::host_fs().stat(dir_path + "/" + name, &st, false) != 0
                    : ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        break;
      ExistingEntry e;
      e.is_dir = S_ISDIR(st.st_mode);
      e.size = static_cast<uint64_t>(st.st_size);
      e.mtime = st.st_mtim;
      std::string proposed = name;
      ClashAnswer a = hooks_.clash ? hooks_.clash(m, e, proposed) : ClashAnswer::Skip;
      if (a == ClashAnswer::Cancel) {
        report_.cancelled = true;
        return 0;
      }
      if (a == ClashAnswer::Skip) {
        ++report_.skipped;
        return 0;
      }
      if (a == ClashAnswer::Overwrite) {
        if (e.is_dir) {
          refuse(m.path, "a directory of that name is there");
          return 0;
        }
        replace = true;
        break;
      }
      // Rename: the new name is checked like the first.
      name = proposed;
      // The name is joined to the open directory, so a slash or ".." here would lead out of it
      // after all the earlier checks.
      if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        refuse(m.path, "an unusable name");
        return 0;
      }
      // m.path keeps the archive's own path, so refusals and errors still name the member as it is
      // stored.
      m.name = name;
    }
    if (mounted()) {
      if (h.type == S_IFLNK || !h.hardlink.empty()) {
        refuse(m.path, "a link, which this drive cannot hold");
        return 0;
      }
      return mounted_file(dir_path, h, m, name, replace, why);
    }
    if (h.type == S_IFLNK) return link(dir, names_.decode(h.symlink), name, replace, m.path);
    if (!h.hardlink.empty()) return hard_link(dir, h, name, replace, m.path);
    return file(dir, h, m, name, replace, why);
  }

  // symlinkat() cannot replace an entry, so for a replacement the link is made under a temporary
  // name and renamed over the old one. A failure is a refusal and does not end the extraction.
  int link(int dir, const std::string& target, const std::string& name, bool replace,
           const std::string& path) {
    // The link is made as it is stored; nothing is ever written through it.
    std::string tmp = replace ? dos::random_temp_name() : name;
    if (::symlinkat(target.c_str(), dir, tmp.c_str()) != 0) {
      refuse(path, std::strerror(errno));
      return 0;
    }
    if (replace && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
      ::unlinkat(dir, tmp.c_str(), 0);
      refuse(path, std::strerror(errno));
      return 0;
    }
    ++report_.written;
    return 0;
  }

  int hard_link(int dir, const MemberHeader& h, const std::string& name, bool replace,
                const std::string& path) {
    std::vector<std::string> target;
    if (!member_components(names_.decode(h.hardlink), false, target)) {
      refuse(path, "a link to a path outside the destination");
      return 0;
    }
    // The target's directory is reached the same way, by descriptors from the destination.
    DirChain other(::dup(root_));
    // A second chain is used because `dir` is lent by chain_: walking to the target there could
    // close it. It gets a duplicate of the root, as it closes what it is given.
    int tdir = -1;
    // `create` is false, so a missing target directory is reported and not made.
    if (other.open(target, target.size() - 1, false, tdir) != 0) {
      refuse(path, "the file it links to is missing");
      return 0;
    }
    std::string tmp = replace ? dos::random_temp_name() : name;
    // With flags 0 a target that is itself a symbolic link is linked as such and not followed.
    if (::linkat(tdir, target.back().c_str(), dir, tmp.c_str(), 0) != 0) {
      refuse(path, std::strerror(errno));
      return 0;
    }
    if (replace && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
      ::unlinkat(dir, tmp.c_str(), 0);
      refuse(path, std::strerror(errno));
      return 0;
    }
    ++report_.written;
    return 0;
  }

  // Reads the member's data block by block and hands each part to `write(data, size, offset)`,
  // which returns the bytes written or -errno. 0 when all came (`end` is where the data ended,
  // `holes` whether it came with gaps), else -errno with `why`.
  template <typename Write>
  int write_data(const MemberHeader& h, const ExtractMember& m, Write&& write, uint64_t& end, bool& holes,
                 std::string& why) {
    // Without a known size there is no limit, and the data is taken as far as it goes.
    const uint64_t limit = h.size_known ? h.size : UINT64_MAX;
    end = 0;
    holes = false;
    for (;;) {
      const void* data;
      size_t size;
      int64_t offset;
      int r = reader_.read_block(data, size, offset, why);
      if (r == 0) return 0;
      if (r < 0) {
        why = m.path + ": " + why;
        return -EIO;
      }
      // A gap shows as a block that starts past the end so far: with end = 100, a block at 4096
      // sets `holes`.
      holes = holes || static_cast<uint64_t>(offset) > end;
      if (static_cast<uint64_t>(offset) >= limit) continue;
      // Cuts the block at the header's size: with limit 100, a block of 20 bytes at 90 gives 10.
      // Blocks wholly past the limit are dropped above while reading goes on to the end.
      size_t take = static_cast<size_t>(std::min<uint64_t>(size, limit - static_cast<uint64_t>(offset)));
      const char* p = static_cast<const char*>(data);
      while (take > 0) {
        ssize_t w = write(p, take, static_cast<uint64_t>(offset));
        // A write of 0 bytes is taken as a full disk; going on would repeat the loop without
        // progress.
        if (w <= 0) {
          const int e = w < 0 ? static_cast<int>(-w) : ENOSPC;
          why = m.path + ": " + std::strerror(e);
          return -e;
        }
        p += w;
        take -= static_cast<size_t>(w);
        offset += w;
      }
      end = std::max<uint64_t>(end, static_cast<uint64_t>(offset));
      if (hooks_.progress) hooks_.progress(end, h.size);
    }
  }

  // Only a sparse member (its data came with holes) ends in a hole of its header's size; data
  // that ends early is a damaged member, never padded to what the header claims. False (the
  // member refused) for a damaged one.
  bool whole_or_sparse(const MemberHeader& h, const ExtractMember& m, uint64_t end, bool holes) {
    // With a header size of 100 and data ending at 60, the member passes if a gap was seen and is
    // refused if not. An unknown size leaves nothing to compare.
    if (!h.size_known || end >= h.size || holes) return true;
    refuse(m.path, "damaged (its data ends before its size)");
    return false;
  }

  // A file written into a host directory: private and unnamed (or under a private name) until it
  // is complete, then given its name (dos::NewFileInDir).
  int file(int dir, const MemberHeader& h, const ExtractMember& m, const std::string& name,
           bool replace, std::string& why) {
    dos::NewFileInDir out;
    if (int r = out.create(dir); r < 0) {
      why = m.path + ": " + std::strerror(-r);
      return r;
    }
    uint64_t end;
    bool holes;
    // Writes at the block's own offset, so gaps are left as holes. Errors come back as -errno, the
    // form write_data() expects.
    auto write = [&](const char* p, size_t n, uint64_t at) -> ssize_t {
      for (;;) {
        ssize_t w = ::pwrite(out.fd(), p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        return w < 0 ? -errno : w;
      }
    };
    if (int r = write_data(h, m, write, end, holes, why); r < 0) return r;
    if (!whole_or_sparse(h, m, end, holes)) return 0;
    // Extends a sparse file whose last hole has no data after it to mark its end.
    if (h.size_known && end < h.size && ::ftruncate(out.fd(), static_cast<off_t>(h.size)) != 0) {
      why = m.path + ": " + std::strerror(errno);
      return -errno;
    }
    // Set-user-ID, set-group-ID and sticky bits never come from an archive.
    ::fchmod(out.fd(), h.perm & 0777 & ~process_umask());
    // Zero in both fields is taken as no time given, and the file keeps the time of its writing.
    if (h.mtime != 0 || h.mtime_nsec != 0) {
      struct timespec times[2];
      times[0].tv_nsec = UTIME_OMIT;
      times[0].tv_sec = 0;
      times[1] = m.mtime;
      ::futimens(out.fd(), times);
    }
    // Comes last, so the file has its data, mode and time before the name shows up.
    int r = out.commit(name, replace);
    if (r == -EEXIST && !replace) {
      // Another program made the name meanwhile: its file stays.
      refuse(m.path, "made by another program meanwhile");
      return 0;
    }
    if (r < 0) {
      why = m.path + ": " + std::strerror(-r);
      return r;
    }
    ++report_.written;
    return 0;
  }

  // A file written into a mounted destination: under a private 8.3 name beside its place,
  // renamed into it when complete.
  int mounted_file(const std::string& dir, const MemberHeader& h, const ExtractMember& m,
                   const std::string& name, bool replace, std::string& why) {
    dos::HostFs& fs = dos::host_fs();
    std::string tmp;
    int fd = -EEXIST;
    // fd starts as -EEXIST to enter the loop. Only a taken name is tried again, up to 20 times;
    // another error ends it at once.
    for (int tries = 0; tries < 20 && fd == -EEXIST; ++tries) {
      tmp = dir + "/" + dos::random_temp_name();
      fd = fs.open(tmp, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
      why = m.path + ": " + std::strerror(-fd);
      return fd;
    }
    // For failures while fd is still open. Once close() has been called below, the remaining paths
    // just unlink.
    auto give_up = [&] {
      fs.close(fd);
      fs.unlink(tmp);
    };
    uint64_t end;
    bool holes;
    auto write = [&](const char* p, size_t n, uint64_t at) { return fs.pwrite(fd, p, n, at); };
    if (int r = write_data(h, m, write, end, holes, why); r < 0) {
      give_up();
      return r;
    }
    if (!whole_or_sparse(h, m, end, holes)) {
      give_up();
      return 0;
    }
    if (h.size_known && end < h.size) {
      if (int r = fs.truncate(fd, h.size); r < 0) {
        give_up();
        why = m.path + ": " + std::strerror(-r);
        return r;
      }
    }
    if (h.mtime != 0 || h.mtime_nsec != 0) fs.set_mtime(fd, m.mtime);
    // A failed close counts as a failed write, so the file is removed before it can take its final
    // name.
    if (int r = fs.close(fd); r < 0) {
      fs.unlink(tmp);
      why = m.path + ": " + std::strerror(-r);
      return r;
    }
    const std::string final_path = dir + "/" + name;
    // Unlike a failed write, a failed rename refuses this member alone, as the cause may be a name
    // the drive's file system does not accept.
    int r = replace ? fs.rename_over(tmp, final_path) : fs.rename(tmp, final_path);
    if (r < 0) {
      fs.unlink(tmp);
      refuse(m.path, r == -EINVAL ? "a name this drive cannot hold" : std::strerror(-r));
      return 0;
    }
    ++report_.written;
    return 0;
  }

  const ExtractHooks& hooks_;
  ExtractReport& report_;
  // Empty for a host destination; mounted() goes by this, and chain_ and root_ are set only in
  // that case.
  std::string mounted_root_;
  ArchiveReader reader_;
  NameDecoder names_;
  DirChain* chain_ = nullptr;
  int root_ = -1;
};

}  // namespace

// A new Extractor for each call, so no chain or reader state passes from one archive to the next.
int extract_archive(const std::string& archive_path, const std::string& dest_dir,
                    const ExtractHooks& hooks, ExtractReport& report, std::string& why) {
  Extractor x(hooks, report);
  return x.run(archive_path, dest_dir, why);
}

}  // namespace qv::archive
