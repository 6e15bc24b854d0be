/*
 * Shows an archive file as a read-only host file system, so the DOS layer can list and open
 * members like files on a drive. Mounting reads the member headers once into an index, and the
 * listing and stat calls answer from that index without touching the archive again. Opening a
 * regular member unpacks it into an unnamed private file whose real descriptor is returned, so
 * reads and seeks are plain system calls on that copy. One archive reader is kept between opens
 * and moves forward, which makes opening members in archive order cheap and going back costly.
 * Calls that would change the archive end in an error, mostly -EROFS.
 */
#include "platform/archive/archive_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/archive/archive_index.h"
#include "platform/archive/reader.h"
#include "platform/image/image_fs.h"

namespace qv::archive {

namespace {

// A file system type no host file system has ("QVAR"): neither remote nor case-insensitive.
constexpr unsigned long kArchiveMagic = 0x51564152;

// An unnamed file only this process can reach: in the temporary directory, else in memory.
int private_temp_file() {
  // A relative or unset TMPDIR falls back to /tmp, so the place does not depend on the current
  // directory. O_TMPFILE fails on file systems that do not support it, and the memory file then
  // takes over. Neither kind has a name to remove, so closing the last descriptor frees the space.
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  fd = ::memfd_create("qv-archive-member", MFD_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

class ArchiveFs final : public dos::HostFs {
 public:
  ArchiveFs(std::string path, std::string lha_charset, ArchiveIndex index, dev_t dev)
      : path_(std::move(path)), lha_charset_(std::move(lha_charset)), index_(std::move(index)), dev_(dev) {}
  ~ArchiveFs() override {
    // Descriptors the caller has not closed end with the mount.
    for (auto& [fd, node] : open_) ::close(fd);
  }

  int open(const std::string& path, int flags, mode_t) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    uint32_t id;
    int r = index_.lookup(path, id);
    // Creating a missing name reports the read-only file system, not the missing file; other
    // lookup errors pass through unchanged.
    if (r < 0) return (flags & O_CREAT) && r == -ENOENT ? -EROFS : r;
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT))) {
      return index_.node(id).type == S_IFDIR ? -EISDIR : -EROFS;
    }
    const ArchiveNode& n = index_.node(id);
    if (n.type == S_IFDIR) {
      // A directory opened for reading: an empty file stands for it, examined as the directory.
      int fd = private_temp_file();
      // The recorded id lets fstat answer with the directory's mode and times, although the
      // descriptor belongs to an empty regular file.
      if (fd >= 0) open_[fd] = id;
      return fd;
    }
    if (n.type == S_IFLNK) return -ELOOP;
    return extract(id);
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    // A descriptor this mount did not hand out is refused, even if it is open elsewhere in the
    // process. The read position is the kernel's own offset for the private file, the one seek
    // moves.
    if (!known(fd)) return -EBADF;
    ssize_t r = ::read(fd, buf, n);
    return r < 0 ? -errno : r;
  }
  ssize_t write(int fd, const void*, size_t) override { return known(fd) ? -EROFS : -EBADF; }
  int close(int fd) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    auto it = open_.find(fd);
    if (it == open_.end()) return -EBADF;
    // The entry goes before the descriptor is closed, so it is forgotten even when close reports
    // an error. The lock covers both steps: the kernel may give the same number to the next open,
    // whose new entry must not be the one erased.
    open_.erase(it);
    return ::close(fd) == 0 ? 0 : -errno;
  }
  int64_t seek(int fd, int64_t off, int whence) override {
    if (!known(fd)) return -EBADF;
    off_t r = ::lseek(fd, off, whence);
    return r < 0 ? -errno : r;
  }
  int truncate(int fd, uint64_t) override { return known(fd) ? -EROFS : -EBADF; }
  int fstat(int fd, struct stat* st) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    auto it = open_.find(fd);
    if (it == open_.end()) return -EBADF;
    fill(it->second, *st);
    // The size is what was extracted, which the reads then give exactly.
    struct stat real;
    if (index_.node(it->second).type == S_IFREG && ::fstat(fd, &real) == 0) {
      st->st_size = real.st_size;
      st->st_blocks = real.st_blocks;
    }
    return 0;
  }
  int stat(const std::string& path, struct stat* st, bool) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    uint32_t id;
    if (int r = index_.lookup(path, id); r < 0) return r;
    fill(id, *st);
    return 0;
  }
  int list_dir(const std::string& path, std::vector<dos::HostDirEntry>& out, struct stat* dir_st,
               bool) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    out.clear();
    uint32_t id;
    if (int r = index_.lookup(path, id); r < 0) return r;
    if (index_.node(id).type != S_IFDIR) return -ENOTDIR;
    if (dir_st) fill(id, *dir_st);
    const auto& kids = index_.node(id).children;
    out.reserve(kids.size());
    // Each child carries its full stat data from the index, so a caller needs no further stat call
    // per name.
    for (uint32_t c : kids) {
      struct stat st;
      fill(c, st);
      dos::HostDirEntry h;
      h.name = index_.node(c).name;
      h.stat_ok = true;
      h.mode = st.st_mode;
      h.size = static_cast<uint64_t>(st.st_size);
      h.mtime = st.st_mtim.tv_sec;
      h.dev = st.st_dev;
      h.ino = st.st_ino;
      h.dos_attrib = dos::HOST_ATTRIB_NONE;
      out.push_back(std::move(h));
    }
    return 0;
  }
  int list_names(const std::string& path, std::vector<dos::HostDirName>& out,
                 struct stat* dir_st) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    out.clear();
    uint32_t id;
    if (int r = index_.lookup(path, id); r < 0) return r;
    if (index_.node(id).type != S_IFDIR) return -ENOTDIR;
    if (dir_st) fill(id, *dir_st);
    for (uint32_t c : index_.node(id).children) {
      const ArchiveNode& n = index_.node(c);
      // Whatever is neither a directory nor a link is reported as a regular file.
      uint8_t t = n.type == S_IFDIR ? DT_DIR : n.type == S_IFLNK ? DT_LNK : DT_REG;
      out.push_back(dos::HostDirName{n.name, t});
    }
    return 0;
  }
  int make_dir(const std::string&, mode_t) override { return -EROFS; }
  int remove_dir(const std::string&) override { return -EROFS; }
  int unlink(const std::string&) override { return -EROFS; }
  int rename(const std::string&, const std::string&) override { return -EROFS; }
  int rename_over(const std::string&, const std::string&) override { return -EROFS; }
  int chmod(const std::string&, mode_t) override { return -EROFS; }
  ssize_t get_xattr(const std::string& path, const char*, void*, size_t) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    uint32_t id;
    if (int r = index_.lookup(path, id); r < 0) return r;
    return -ENODATA;  // no DOS attributes stored
  }
  int set_xattr(const std::string&, const char*, const void*, size_t) override { return -EROFS; }
  int set_times(int, int64_t) override { return -EROFS; }
  int set_mtime(int, const struct timespec&) override { return -EROFS; }
  int fchmod(int, mode_t) override { return -EROFS; }
  int make_symlink(const std::string&, const std::string&) override { return -EROFS; }
  int set_volume_label(const std::string&, std::string_view) override { return -EROFS; }
  int stat_fs(const std::string&, struct statfs* st) override {
    std::memset(st, 0, sizeof *st);
    st->f_type = static_cast<decltype(st->f_type)>(kArchiveMagic);
    st->f_bsize = st->f_frsize = 4096;
    // Rounded up to whole blocks: 4097 bytes count as 2. The free block counts stay zero from the
    // memset, so the drive shows as full.
    st->f_blocks = (index_.total_bytes() + 4095) / 4096;
    st->f_files = index_.size();
    st->f_namelen = 255;
    return 0;
  }
  ssize_t pread(int fd, void* buf, size_t n, uint64_t off) override {
    if (!known(fd)) return -EBADF;
    ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(off));
    return r < 0 ? -errno : r;
  }
  ssize_t pwrite(int fd, const void*, size_t, uint64_t) override { return known(fd) ? -EROFS : -EBADF; }
  // Nothing is ever written back, and each open of a member has its own copy, so sync and lock
  // have nothing to do and report success.
  int sync(int) override { return 0; }
  int lock(int, bool) override { return 0; }
  int read_link(const std::string& path, std::string& target) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    uint32_t id;
    if (int r = index_.lookup(path, id); r < 0) return r;
    if (index_.node(id).type != S_IFLNK) return -EINVAL;
    target = index_.node(id).link_target;
    return 0;
  }

 private:
  bool known(int fd) {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    return open_.count(fd) != 0;
  }

  void fill(uint32_t id, struct stat& st) const {
    const ArchiveNode& n = index_.node(id);
    std::memset(&st, 0, sizeof st);
    // Only the permission bits are taken from the archive; set-user-ID, set-group-ID and sticky
    // bits are dropped.
    st.st_mode = n.type | (n.perm & 0777);
    st.st_nlink = n.type == S_IFDIR ? 2 : 1;
    st.st_size = static_cast<off_t>(n.size);
    st.st_dev = dev_;
    // Node ids can start at 0, while inode 0 conventionally means no file, hence the shift by one.
    st.st_ino = id + 1;
    st.st_blksize = 4096;
    st.st_blocks = static_cast<blkcnt_t>((n.size + 511) / 512);
    st.st_mtim.tv_sec = n.mtime;
    st.st_mtim.tv_nsec = n.mtime_nsec;
    st.st_atim = st.st_ctim = st.st_mtim;
  }

  // The member's data into a private file; its descriptor, or -errno.
  int extract(uint32_t id) {
    const ArchiveNode& n = index_.node(id);
    int fd = private_temp_file();
    if (fd < 0) return fd;
    // A member larger than the room left for temporary files is refused before a byte is
    // written, rather than filling that file system (a small archive can claim gigabytes).
    struct statfs room;
    // A member whose header gives no size skips this test; running out of room then shows up as a
    // failing pwrite below.
    if (n.member >= 0 && n.size_known && ::fstatfs(fd, &room) == 0 &&
        n.size > static_cast<uint64_t>(room.f_bavail) * static_cast<uint64_t>(room.f_frsize)) {
      ::close(fd);
      return -ENOSPC;
    }
    if (n.member >= 0) {
      if (int r = seek_member(n.member, n.raw_name); r < 0) {
        ::close(fd);
        return r;
      }
      const void* data;
      size_t size;
      int64_t offset;
      std::string why;
      // With no known size the limit is out of reach, so neither the cut nor the check for missing
      // data applies.
      const uint64_t limit = n.size_known ? n.size : UINT64_MAX;
      uint64_t end = 0;
      bool holes = false;
      for (;;) {
        int r = reader_->read_block(data, size, offset, why);
        if (r == 0) break;
        if (r < 0) {
          ::close(fd);
          reader_.reset();
          return -EIO;
        }
        // A member that yields more than its header said is cut there.
        if (static_cast<uint64_t>(offset) >= limit) {
          // Blocks past the limit are read but not stored, so a read error there still fails the
          // open. They can also reveal a gap: with a limit of 4096, data up to 512 and the next
          // block at 4096, holes becomes true and the file is extended to 4096 below.
          holes = holes || static_cast<uint64_t>(offset) > end;
          continue;
        }
        holes = holes || static_cast<uint64_t>(offset) > end;
        // With a limit of 100, a block of 80 bytes at offset 60 gives min(80, 40) = 40 bytes to
        // store.
        size_t take = static_cast<size_t>(std::min<uint64_t>(size, limit - static_cast<uint64_t>(offset)));
        const char* p = static_cast<const char*>(data);
        while (take > 0) {
          ssize_t w = ::pwrite(fd, p, take, offset);
          if (w < 0 && errno == EINTR) continue;
          // A write of zero bytes counts as a full disk; retrying it could loop forever.
          if (w <= 0) {
            int e = w < 0 ? errno : ENOSPC;
            ::close(fd);
            // The reader stands in the middle of a member here. Dropping it makes the next open
            // start from a fresh one.
            reader_.reset();
            return -e;
          }
          p += w;
          take -= static_cast<size_t>(w);
          offset += w;
        }
        // The write loop has moved offset past the stored bytes, so end is the highest position
        // written so far. A later block starting beyond it marks a hole.
        end = std::max<uint64_t>(end, static_cast<uint64_t>(offset));
      }
      if (n.size_known && end < limit) {
        // Only a sparse member (its data came with holes) ends in a hole of the size its header
        // gives; data that ends early is a damaged member, never padded to what the header
        // claims (a few bytes of archive would make a file of gigabytes).
        if (!holes || ::ftruncate(fd, static_cast<off_t>(limit)) != 0) {
          ::close(fd);
          return -EIO;
        }
      }
      ::lseek(fd, 0, SEEK_SET);
    }
    // Registered last: the failure paths above close the descriptor themselves and leave no entry
    // behind.
    open_[fd] = id;
    return fd;
  }

  // Positions the reader at the data of member `m` (reading on when it lies ahead, from the
  // start otherwise), and checks that it is the member listed.
  int seek_member(int64_t m, const std::string& raw_name) {
    // The reader cannot go back. After member 5 next_member_ is 6: asking for 8 reads headers 6, 7
    // and 8, while asking for 5 again reopens the archive and reads from 0.
    if (!reader_ || next_member_ > m) {
      reader_ = std::make_unique<ArchiveReader>();
      reader_->set_lha_charset(lha_charset_);
      next_member_ = 0;
      std::string why;
      if (int r = reader_->open_host(path_, why); r < 0) {
        reader_.reset();
        return r == -ENOSYS ? -EIO : r;
      }
    }
    MemberHeader h;
    std::string why;
    // Runs at least once, since next_member_ is at most m here, so h ends up holding the header of
    // member m. Reaching the end of the archive first is an error too, because the index listed
    // that member.
    while (next_member_ <= m) {
      int r = reader_->next(h, why);
      if (r <= 0) {
        reader_.reset();
        return -EIO;
      }
      ++next_member_;
    }
    if (h.raw_name != raw_name) {
      // The archive changed since it was listed.
      reader_.reset();
      return -EIO;
    }
    return 0;
  }

  // Guards the descriptor table and the shared reader with its position; an extraction holds it
  // from start to end, so two opens cannot move the reader under each other.
  std::recursive_mutex mu_;
  std::string path_;
  std::string lha_charset_;
  ArchiveIndex index_;
  dev_t dev_;
  std::unordered_map<int, uint32_t> open_;
  std::unique_ptr<ArchiveReader> reader_;
  // Number of the member whose header the reader returns next; meaningful only while reader_ is
  // set.
  int64_t next_member_ = 0;
};

}  // namespace

int open_archive_fs(const std::string& host_path, std::shared_ptr<dos::HostFs>& out, std::string& why) {
  // Each mount gets its own device number, since inode numbers are just index positions and would
  // repeat between two archives.
  static unsigned next_dev = 1;
  ArchiveReader reader;
  std::string charset = "CP932";
  if (int r = reader.open_host(host_path, why); r < 0) return r;
  ArchiveIndex index;
  if (int r = index.build(reader, why); r < 0) {
    // An LZH archive whose names CP932 cannot read is tried in EUC-JP.
    if (why.find("convert") == std::string::npos || lha_charset_of(host_path) != "EUC-JP") return r;
    charset = "EUC-JP";
    // The first reader has already moved through the headers, so the second attempt needs a new
    // one, and an index without the entries of the failed build.
    ArchiveReader again;
    again.set_lha_charset(charset);
    index = ArchiveIndex();
    if (int r2 = again.open_host(host_path, why); r2 < 0) return r2;
    if (int r2 = index.build(again, why); r2 < 0) return r2;
  }
  // The charset that worked goes along, so readers opened later for extraction decode names as the
  // listing did.
  out = std::make_shared<ArchiveFs>(host_path, charset, std::move(index), makedev(0xFFE, next_dev++));
  return 0;
}

// Opens the file and reads no further than the first header. An archive without members therefore
// does not count as one.
bool looks_like_archive(const std::string& host_path) {
  ArchiveReader reader;
  std::string why;
  if (reader.open_host(host_path, why) < 0) return false;
  MemberHeader h;
  // A name the LZH reader cannot read as CP932 is still a member of an archive.
  return reader.next(h, why) == 1 || why.find("convert") != std::string::npos;
}

int mount_file_for_dos(const std::string& host_path, int partition, std::shared_ptr<dos::HostFs>& out,
                       std::string& label, std::string& note, std::string& why) {
  if (looks_like_archive(host_path)) {
    // Label and note are cleared below so that nothing from an earlier mount stays in the caller's
    // strings.
    if (partition != 0) {
      why = "an archive has no partitions";
      return -EINVAL;
    }
    label.clear();
    note.clear();
    return open_archive_fs(host_path, out, why);
  }
  // Whatever the archive test turns down is tried as a disk image, where the partition number is
  // passed on.
  return image::mount_image_for_dos(host_path, partition, out, label, note, why);
}

}  // namespace qv::archive
