/*
 * The code gives the program one interface to host file operations, built as three layers that
 * share the HostFs interface. FaultInjectingFs is outermost and may delay a call or fail it before
 * it goes further. RoutingFs then looks up the path prefix or the descriptor number in the shared
 * mount table and hands the call to a mounted file system or to the host. PosixFs makes the system
 * calls. Failures travel back up as negative errno values, and host_fs() builds the chain once, on
 * first use.
 */
#include "platform/dos/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/dos/internal/dir_examine.h"

namespace qv::dos {

namespace {

// Has to be evaluated before any other library call, since a close() or stat() in between may
// overwrite errno.
int neg_errno() { return -errno; }

// The name in /proc that leads to what an O_PATH descriptor holds.
std::string held_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A directory opened for reading its entries, closed when it goes. `dir_stat` (may be null)
// receives the directory's own status first.
struct OpenDir {
  // Stays -1 when the open failed, which tells the destructor that there is nothing to close.
  int fd = -1;
  int error = 0;  // -errno when it could not be opened or examined
  OpenDir(const std::string& host_path, struct stat* dir_stat) {
    fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = -errno;
    } else if (dir_stat != nullptr && ::fstat(fd, dir_stat) != 0) {
      // A failed fstat leaves the descriptor open until the destructor runs, so users test `error`
      // and not `fd`.
      error = -errno;
    }
  }
  ~OpenDir() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor number a second time, possibly after the number has
  // gone to another file.
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
};

// One pass over an open directory with getdents: `each(name, d_type)` for every entry but "."
// and "..".
template <typename F>
int each_dir_entry(int dfd, char* buf, size_t size, F&& each) {
  // The record layout the kernel writes for getdents64. d_name is declared with one byte but runs
  // on, ended by a NUL, inside the d_reclen bytes of its record.
  struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
  };
  for (;;) {
    // Each call fills the buffer with as many whole records as fit and returns their length in
    // bytes. The directory's position moves on in the descriptor, so the loop goes on until a call
    // returns 0.
    long n = ::syscall(SYS_getdents64, dfd, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<Dirent64*>(buf + off);
      // Stepping on before the name is tested lets the `continue` below move to the next record
      // instead of meeting the same one forever.
      off += d->d_reclen;
      const char* name = d->d_name;
      // Tests for exactly "." and "..": a name such as ".x" or "..a" passes through to the
      // callback.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      // The name points into `buf` and is overwritten by the next getdents call, so the callback
      // has to copy what it keeps. Some file systems report the type as DT_UNKNOWN.
      each(name, d->d_type);
    }
  }
  return 0;
}

// The same with a buffer of `size` bytes of its own, on the heap rather than thread_local (every
// thread of the process would carry it, and a helper thread that was given up may still be
// reading into its own).
template <typename F>
int each_dir_entry(int dfd, size_t size, F&& each) {
  // The nothrow form turns a failed allocation into a null pointer and so into -ENOMEM, in keeping
  // with the other results, where a plain new would throw.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
  if (!buf) return -ENOMEM;
  return each_dir_entry(dfd, buf.get(), size, std::forward<F>(each));
}

// The bottom layer: each method wraps system calls and turns a failure into -errno. What it keeps
// between calls is the walk buffer and the xattr state; open descriptors belong to the callers.
class PosixFs final : public HostFs {
  static constexpr size_t kListBuf = 1 << 16;  // the getdents buffer of a listing

 public:
  int open(const std::string& host_path, int flags, mode_t mode) override {
    int fd;
    do {
      fd = ::open(host_path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : neg_errno();
  }
  int open_regular(const std::string& host_path, int flags, mode_t mode) override {
    int fd;
    do {
      // O_NONBLOCK keeps the open from waiting on a FIFO whose other end nobody has opened, and
      // O_NOCTTY keeps a terminal from becoming the controlling one. What was opened is examined
      // afterwards.
      fd = ::open(host_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    struct stat st{};
    if (fd < 0) {
      // Saved at once, because the stat below may change errno while the original error may still
      // have to be returned.
      int e = errno;
      // A FIFO without a reader opened for writing, or a device without its unit: what the
      // name turned out to be, not a fault of a medium.
      if ((e == ENXIO || e == ENODEV || e == EWOULDBLOCK) && ::stat(host_path.c_str(), &st) == 0 &&
          !S_ISREG(st.st_mode)) {
        // Reached when the name can be examined and is no regular file. For a regular file, or
        // when stat fails too, the first error goes back unchanged.
        return S_ISDIR(st.st_mode) ? -EISDIR : -EACCES;
      }
      return -e;
    }
    // Examining the descriptor and not the name makes the answer hold for the very file that was
    // opened. If fstat itself fails, `st` is still all zero, S_ISDIR is false and the result is
    // -EACCES.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int rc = S_ISDIR(st.st_mode) ? -EISDIR : -EACCES;
      ::close(fd);
      return rc;
    }
    // The flag was wanted for the open alone, so it is taken off again before the caller gets the
    // descriptor. A failure here is ignored and the file is still returned.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    // A DOS read returns as much as asked unless the file ends: gather short host reads.
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::read(fd, p + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        // An error after some bytes is held back and the bytes are reported: with 100 asked, 60
        // read and then EIO, the result is 60. Only a read that fails before its first byte
        // returns the error.
        if (done > 0) break;
        return neg_errno();
      }
      // Zero from the host means the end of the file; without this exit the loop would never
      // finish there.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
      ssize_t r = ::write(fd, p + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        // A full disk after some bytes: DOS reports the short count, not an error.
        if (done > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
        // Other errors are returned even after part of the data went out: when 4096 of 8192 bytes
        // are written and then EIO comes, the caller sees -EIO although the file position has
        // moved by 4096.
        return neg_errno();
      }
      // A write that takes nothing without an error would otherwise be repeated without end.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }
  // Not repeated on EINTR, unlike the opens: Linux has released the number by then, and a second
  // close could hit a descriptor another thread has just received.
  int close(int fd) override { return ::close(fd) == 0 ? 0 : neg_errno(); }
  int64_t seek(int fd, int64_t offset, int whence) override {
    off_t r = ::lseek(fd, offset, whence);
    return r >= 0 ? r : neg_errno();
  }
  int truncate(int fd, uint64_t length) override {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : neg_errno();
  }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st) == 0 ? 0 : neg_errno(); }
  int stat(const std::string& host_path, struct stat* st, bool follow) override {
    int r = follow ? ::stat(host_path.c_str(), st) : ::lstat(host_path.c_str(), st);
    return r == 0 ? 0 : neg_errno();
  }
  int list_dir(const std::string& host_path, std::vector<HostDirEntry>& out,
               struct stat* dir_stat, bool examine) override {
    // Emptied first and filled only once the whole directory has been read, so a failed listing
    // leaves `out` empty.
    out.clear();
    OpenDir dir(host_path, dir_stat);
    if (dir.error != 0) return dir.error;
    // The names are gathered in one block first and the records made once their number is
    // known: a growing array of records would be held twice over while it moves.
    NameList names;
    int r = each_dir_entry(dir.fd, kListBuf,
                           [&](const char* name, unsigned char) { names.push_back(name); });
    if (r < 0) return r;
    out.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) out[i].name = names[i];
    // The block of names has been copied into the records and is released before the examination,
    // so both are not held while it runs.
    names = NameList();
    // Has to run while `dir` is in scope, since it works with the directory's open descriptor.
    if (examine) examine_entries(dir.fd, host_path, out, true, xattr_call_);
    return 0;
  }
  // Gives names and statuses as two parallel arrays: stats[i] belongs to the i-th name, in the
  // order the directory was read.
  int list_dir_compact(const std::string& host_path, NameList& names,
                       std::vector<HostDirStat>& stats, struct stat* dir_stat,
                       bool attrib_may_wait) override {
    names = NameList();
    stats.clear();
    OpenDir dir(host_path, dir_stat);
    if (dir.error != 0) return dir.error;
    int r = each_dir_entry(dir.fd, kListBuf,
                           [&](const char* name, unsigned char) { names.push_back(name); });
    // On this path `names` may already hold part of the directory while `stats` is empty, so the
    // two match only after a result of 0.
    if (r < 0) return r;
    stats.resize(names.size());
    // Attributes are read now if the caller does not let them wait, or if examine_threads gives
    // more than one thread for this many names. With a single thread and leave to wait,
    // read_attrib is false.
    const bool read_attrib = !attrib_may_wait || examine_threads(names.size()) > 1;
    examine_entries(dir.fd, host_path, names, stats, read_attrib, xattr_call_);
    return 0;
  }
  // Takes name and type straight from the directory records and examines no entry, so it costs no
  // stat per file. If reading fails midway, `out` keeps the entries gathered so far.
  int list_names(const std::string& host_path, std::vector<HostDirName>& out,
                 struct stat* dir_stat) override {
    out.clear();
    OpenDir dir(host_path, dir_stat);
    if (dir.error != 0) return dir.error;
    return each_dir_entry(dir.fd, 1 << 15, [&](const char* name, unsigned char type) {
      out.push_back(HostDirName{name, type});
    });
  }
  int make_dir(const std::string& host_path, mode_t mode) override {
    return ::mkdir(host_path.c_str(), mode) == 0 ? 0 : neg_errno();
  }
  int remove_dir(const std::string& host_path) override {
    return ::rmdir(host_path.c_str()) == 0 ? 0 : neg_errno();
  }
  int unlink(const std::string& host_path) override {
    return ::unlink(host_path.c_str()) == 0 ? 0 : neg_errno();
  }
  // Refuses an existing target with -EEXIST; rename_over is the variant that replaces it.
  int rename(const std::string& from, const std::string& to) override {
#ifdef SYS_renameat2
    // With the flag the kernel tests for the target and renames in one step, so nothing can create
    // the target in between.
    long r = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /*NOREPLACE*/);
    if (r == 0) return 0;
    // EINVAL and ENOSYS mean that the file system or the kernel does not know the flag, and the
    // fallback below is tried. Anything else, EEXIST included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return neg_errno();
#endif
    // A file system without RENAME_NOREPLACE: test first (a race with another program remains).
    struct stat st;
    // lstat looks at the name itself, so a symbolic link that leads nowhere also counts as an
    // existing target.
    if (::lstat(to.c_str(), &st) == 0) return -EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : neg_errno();
  }
  int chmod(const std::string& host_path, mode_t mode) override {
    return ::chmod(host_path.c_str(), mode) == 0 ? 0 : neg_errno();
  }
  ssize_t get_xattr(const std::string& host_path, const char* name, void* buf,
                    size_t size) override {
    // As getxattr defines it, a size of 0 asks for the length of the value without copying it, and
    // a result of 0 is an empty attribute, not a failure.
    ssize_t r = ::getxattr(host_path.c_str(), name, buf, size);
    return r >= 0 ? r : neg_errno();
  }
  int set_xattr(const std::string& host_path, const char* name, const void* value,
                size_t size) override {
    // Flags of 0 let the call create the attribute or replace one that is there.
    return ::setxattr(host_path.c_str(), name, value, size, 0) == 0 ? 0 : neg_errno();
  }
  int set_times(int fd, int64_t mtime) override {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, and the tv_sec beside it is then ignored.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = mtime;
    ts[1].tv_nsec = 0;
    return ::futimens(fd, ts) == 0 ? 0 : neg_errno();
  }
  int stat_fs(const std::string& host_path, struct statfs* st) override {
    return ::statfs(host_path.c_str(), st) == 0 ? 0 : neg_errno();
  }
  ssize_t pread(int fd, void* buf, size_t n, uint64_t offset) override {
    ssize_t r;
    // Unlike read(), one successful host call is the whole result, so short counts reach the
    // caller. The descriptor's own position does not move.
    do r = ::pread(fd, buf, n, static_cast<off_t>(offset)); while (r < 0 && errno == EINTR);
    return r >= 0 ? r : neg_errno();
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, uint64_t offset) override {
    ssize_t r;
    do r = ::pwrite(fd, buf, n, static_cast<off_t>(offset)); while (r < 0 && errno == EINTR);
    return r >= 0 ? r : neg_errno();
  }
  int sync(int fd) override { return ::fsync(fd) == 0 ? 0 : neg_errno(); }
  int lock(int fd, bool exclusive) override {
    // LOCK_NB makes a conflict return -EWOULDBLOCK at once instead of waiting. A flock lock
    // belongs to the open file, so two separate opens of one file conflict even within this
    // process.
    return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 ? 0 : neg_errno();
  }
  ssize_t copy_range(int fd_in, int fd_out, size_t n) override {
    // Like read, a short count only at the end of the input.
    size_t done = 0;
    while (done < n) {
      // Null offsets make the kernel use and advance the positions of both descriptors, so after a
      // short count the caller can go on from exactly where the copy stopped.
      ssize_t r = ::copy_file_range(fd_in, nullptr, fd_out, nullptr, n - done, 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        if (done > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
        if (done > 0) break;
        // Returned only when nothing has been copied yet, so both positions are still where they
        // were and the caller can copy in another way.
        return neg_errno();
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }
  int rename_over(const std::string& from, const std::string& to) override {
    // Plain rename replaces an existing target in one step: whoever opens `to` meets either the
    // old file or the new one.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : neg_errno();
  }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0 ? 0 : neg_errno(); }
  // Does what set_times does but keeps the nanoseconds, where set_times stores whole seconds.
  int set_mtime(int fd, const struct timespec& mtime) override {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = mtime;
    return ::futimens(fd, ts) == 0 ? 0 : neg_errno();
  }
  int read_link(const std::string& host_path, std::string& target) override {
    return read_link_at(AT_FDCWD, host_path, target);
  }
  int make_symlink(const std::string& target, const std::string& host_path) override {
    return ::symlink(target.c_str(), host_path.c_str()) == 0 ? 0 : neg_errno();
  }
  // `follow` decides about the last component of `name` alone; links in earlier components are
  // followed either way.
  int open_dir_at(int dir_fd, const std::string& name, bool follow) override {
    int fd;
    do {
      fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : neg_errno();
  }
  int open_file_at(int dir_fd, const std::string& name, int flags, mode_t mode, struct stat* out) override {
    int fd;
    do {
      fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    // With O_NOFOLLOW a symbolic link as the last component gives ELOOP. It is reported as
    // -EACCES, the answer also given for other things that are neither file nor directory.
    if (fd < 0) return errno == ELOOP ? -EACCES : neg_errno();
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int rc = S_ISDIR(st.st_mode) ? -EISDIR : -EACCES;
      ::close(fd);
      return rc;
    }
    // Filled from the open descriptor, so it describes the file that was opened even if the name
    // has since come to mean another. It is left untouched on failure.
    if (out != nullptr) *out = st;
    return fd;
  }
  int stat_at(int dir_fd, const std::string& name, struct stat* st) override {
    // An empty name stands for the directory itself. It needs fstat, because fstatat without
    // AT_EMPTY_PATH refuses an empty name.
    int r = name.empty() ? ::fstat(dir_fd, st) : ::fstatat(dir_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : neg_errno();
  }
  // Returns 1 when the descriptor is the root of a mount, 0 when it is not and -errno on failure,
  // so a caller has to tell three cases apart.
  int mount_root_at(int dir_fd, struct stat* st) override {
    struct statx sx;
    if (::statx(dir_fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_INO, &sx) != 0) return neg_errno();
    if (st != nullptr) {
      *st = {};
      // Just device, inode and mode are filled in; the other fields of `st` are zero and must not
      // be taken for real sizes or times.
      st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      st->st_ino = sx.stx_ino;
      st->st_mode = sx.stx_mode;
    }
    // The mask says which attributes the kernel reports at all. A clear bit in stx_attributes
    // means "no mount root" only when the mask has that bit, otherwise the device comparison below
    // decides.
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0;
    // An older kernel: a mount of another file system at least shows in the device.
    struct stat self, parent;
    if (::fstat(dir_fd, &self) != 0 || ::fstatat(dir_fd, "..", &parent, 0) != 0) return neg_errno();
    // This comparison cannot see a bind mount within one file system, as both sides have the same
    // device. It also gives 0 for "/", whose ".." is itself.
    return self.st_dev != parent.st_dev ? 1 : 0;
  }
  int list_at(int dir_fd, std::vector<HostDirName>& out) override {
    // The names are copied into `out` before the call returns, so a walk may list a subdirectory
    // into the same buffer while it still goes through the parent's entries.
    out.clear();
    // One buffer for every directory of a walk (walks run on the program's thread only).
    if (!walk_buf_) walk_buf_ = std::make_unique<char[]>(1 << 15);
    // Reading starts at the descriptor's current position, so a second listing through the same
    // descriptor yields nothing unless it is rewound first.
    return each_dir_entry(dir_fd, walk_buf_.get(), 1 << 15, [&](const char* name, unsigned char type) {
      out.push_back(HostDirName{name, type});
    });
  }
  int make_dir_at(int dir_fd, const std::string& name, mode_t mode) override {
    return ::mkdirat(dir_fd, name.c_str(), mode) == 0 ? 0 : neg_errno();
  }
  int read_link_at(int dir_fd, const std::string& name, std::string& target) override {
    std::string buf(256, '\0');
    for (;;) {
      ssize_t r = ::readlinkat(dir_fd, name.c_str(), buf.data(), buf.size());
      if (r < 0) return neg_errno();
      // readlinkat cuts a long target without saying so and adds no NUL. A result that fills the
      // buffer may therefore be cut and is read again: a target of 256 bytes fills the first
      // buffer and is accepted at 512.
      if (static_cast<size_t>(r) < buf.size()) {
        buf.resize(static_cast<size_t>(r));
        target = std::move(buf);
        return 0;
      }
      // The size doubles from 256 and the test comes before the doubling, so the largest buffer
      // tried is 2 MiB; a target that fills that one gives -ENAMETOOLONG.
      if (buf.size() > (1u << 20)) return -ENAMETOOLONG;
      buf.resize(buf.size() * 2);
    }
  }
  int make_symlink_at(const std::string& target, int dir_fd, const std::string& name) override {
    return ::symlinkat(target.c_str(), dir_fd, name.c_str()) == 0 ? 0 : neg_errno();
  }
  // The counterpart of mount_root_at for a path, with the same three results. A symbolic link as
  // the last component is examined itself, not followed.
  int is_mount_root(const std::string& host_path) override {
    struct statx sx;
    if (::statx(AT_FDCWD, host_path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
      return neg_errno();
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0;
    // An older kernel: a mount of another file system at least shows in the device.
    struct stat self, parent;
    if (::lstat(host_path.c_str(), &self) != 0) return neg_errno();
    // Appending "/.." needs a directory: for a plain file the host answers ENOTDIR, and that error
    // is returned.
    if (::stat((host_path + "/..").c_str(), &parent) != 0) return neg_errno();
    return self.st_dev != parent.st_dev ? 1 : 0;
  }

  // Unlike open_file_at this adds no O_NOFOLLOW and does not test the type, so it follows links
  // and opens whatever the flags allow.
  int open_at(int dir_fd, const std::string& name, int flags, mode_t mode) override {
    int fd;
    do {
      fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : neg_errno();
  }
  int link_open_file(int fd, int dir_fd, const std::string& name) override {
    char proc[40];
    // The longest text is 14 characters of path, 11 of a negative int and the NUL, 26 bytes in
    // all, so 40 cannot overflow.
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a link to the open file. AT_SYMLINK_FOLLOW makes the new name
    // refer to that file, also when it has no name of its own yet.
    if (::linkat(AT_FDCWD, proc, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return neg_errno();
    // No /proc: the descriptor itself (needs CAP_DAC_READ_SEARCH).
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return neg_errno();
  }
  int rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                bool replace) override {
    // Plain renameat replaces an existing target. The steps below are for the other case and work
    // as in rename(): the kernel's own test first, a separate look at the target where that is not
    // supported.
    if (replace) return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : neg_errno();
#ifdef SYS_renameat2
    long r = ::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), 1 /*NOREPLACE*/);
    if (r == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return neg_errno();
#endif
    struct stat st;
    if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return -EEXIST;
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : neg_errno();
  }
  int unlink_at(int dir_fd, const std::string& name, int flags) override {
    // With AT_REMOVEDIR in `flags` this removes an empty directory, otherwise a file or link.
    return ::unlinkat(dir_fd, name.c_str(), flags) == 0 ? 0 : neg_errno();
  }
  ssize_t fget_xattr(int fd, const char* name, void* buf, size_t size) override {
    ssize_t r = ::fgetxattr(fd, name, buf, size);
    return r >= 0 ? r : neg_errno();
  }
  // Takes hold of an entry without opening it for data, so a FIFO or device is not set off and a
  // link is held as the link itself. The result cannot be read or written; it serves the *_held
  // calls and is released with close().
  int hold_at(int dir_fd, const std::string& name, struct stat* out) override {
    int fd;
    do {
      fd = ::openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return neg_errno();
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      // Worked out before the close, which may change errno.
      int rc = neg_errno();
      ::close(fd);
      return rc;
    }
    if (out != nullptr) *out = st;
    return fd;
  }
  int chmod_held(int fd, mode_t mode) override {
#ifdef SYS_fchmodat2
    // Through the descriptor itself; a held link is refused by the kernel, never followed.
    if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (errno != ENOSYS && errno != EINVAL) return neg_errno();
#endif
    // chmod does not take an O_PATH descriptor, so the change goes through the /proc name that
    // leads to the held entry, whatever its directory name means by now.
    return ::chmod(held_path(fd).c_str(), mode) == 0 ? 0 : neg_errno();
  }
  int set_mtime_held(int fd, const struct timespec& mtime) override {
    struct timespec ts[2] = {{0, UTIME_OMIT}, mtime};
    if (::utimensat(fd, "", ts, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0) return 0;
    // These two errors are taken to mean that the kernel does not accept the empty name with the
    // descriptor; others are final.
    if (errno != EINVAL && errno != ENOENT) return neg_errno();
    return ::utimensat(AT_FDCWD, held_path(fd).c_str(), ts, 0) == 0 ? 0 : neg_errno();
  }
  int set_xattr_held(int fd, const char* name, const void* value, size_t size) override {
    // Newer kernels take a held descriptor as it is; older ones through /proc, which leads to
    // the held entry itself.
    if (::fsetxattr(fd, name, value, size, 0) == 0) return 0;
    // EBADF is how a kernel refuses an O_PATH descriptor here; other errors concern the attribute
    // and go back as they are.
    if (errno != EBADF) return neg_errno();
    return ::setxattr(held_path(fd).c_str(), name, value, size, 0) == 0 ? 0 : neg_errno();
  }

  int fset_xattr(int fd, const char* name, const void* value, size_t size) override {
    return ::fsetxattr(fd, name, value, size, 0) == 0 ? 0 : neg_errno();
  }

 private:
  // Starts as Unknown and is handed to examine_entries by both listings that read attributes, so
  // it is shared for the life of the object.
  std::atomic<XattrCall> xattr_call_{XattrCall::Unknown};
  // Allocated by the first list_at and kept for later ones.
  std::unique_ptr<char[]> walk_buf_;
};

}  // namespace

// Gives the bare bottom layer: mounts and injected faults act only on calls made through
// host_fs().
std::unique_ptr<HostFs> make_posix_fs() { return std::make_unique<PosixFs>(); }

namespace {

// Descriptors of mounted file systems lie far above any the host hands out: mount k owns
// kMountedFdBase + k * kMountedFdSpan .. + kMountedFdSpan - 1.
constexpr int kMountedFdBase = 1 << 28;
// Mount 2 with its own descriptor 5 appears as 268435456 + 2 * 65536 + 5 = 268566533. The ranges
// of 28672 mounts fit into an int above the base.
constexpr int kMountedFdSpan = 1 << 16;

// The position in the table determines the descriptor range, so an entry must not move while its
// files are open. A null `fs` marks a free slot.
struct Mount {
  std::string prefix;
  std::shared_ptr<HostFs> fs;
};

std::vector<Mount>& mounts() {
  // The host file system is made first, so that it outlives the mounts: a mounted image lets go
  // of its file through it when the program ends.
  host_fs();
  static std::vector<Mount> m;
  return m;
}

// The mount a path lies in (nullptr: the host), with the path made relative to its root ("/"
// for the root itself).
HostFs* mount_of_path(const std::string& path, std::string& inner, int& index) {
  auto& all = mounts();
  for (size_t k = 0; k < all.size(); ++k) {
    const std::string& p = all[k].prefix;
    // A free slot has to be skipped explicitly, since its empty prefix would match any path that
    // begins with "/".
    if (!all[k].fs || path.compare(0, p.size(), p) != 0) continue;
    if (path.size() == p.size()) {
      inner = "/";
    } else if (path[p.size()] == '/') {
      // The prefix has to end at a component boundary. With the prefix "/img/a", "/img/a/x"
      // becomes "/x", while "/img/ab" is no match. The comparison is purely textual, so "/img//a"
      // is not recognised.
      inner = path.substr(p.size());
    } else {
      continue;
    }
    index = static_cast<int>(k);
    // The first matching slot wins, not the longest prefix. The pointer is borrowed from the table
    // and lasts as long as that mount; `inner` and `index` are set only on a match.
    return all[k].fs.get();
  }
  return nullptr;
}

// Undoes the numbering made in route_open: 268566533 less the base is 131077, which divides into
// mount 2 and its descriptor 5.
HostFs* mount_of_fd(int fd, int& inner) {
  // Covers the host's descriptors and also negative values such as AT_FDCWD.
  if (fd < kMountedFdBase) return nullptr;
  size_t k = static_cast<size_t>((fd - kMountedFdBase) / kMountedFdSpan);
  auto& all = mounts();
  // A number from a range without a live mount counts as the host's, and the caller then passes it
  // on unchanged.
  if (k >= all.size() || !all[k].fs) return nullptr;
  inner = (fd - kMountedFdBase) % kMountedFdSpan;
  return all[k].fs.get();
}

// Decides for each call whether the host or a mounted file system serves it. Mounts see paths
// relative to their root and their own small descriptor numbers; callers see full paths and the
// shifted numbers.
class RoutingFs final : public HostFs {
 public:
  explicit RoutingFs(std::unique_ptr<HostFs> host) : host_(std::move(host)) {}

// Expands to a whole method body, return included. `call_mount` is written in terms of `inner`,
// the local that the expansion declares, so a method that uses it cannot declare that name itself.
#define QV_BY_PATH(path, call_host, call_mount)            \
  std::string inner;                                        \
  int index = 0;                                            \
  if (HostFs* m = mount_of_path(path, inner, index)) {      \
    (void)index;                                            \
    return m->call_mount;                                   \
  }                                                         \
  return host_->call_host;
// Inside the branch a new `fd` hides the method's parameter, so the same call text gives the mount
// its own number and the host the original one. The argument therefore has to be a plain variable
// name.
#define QV_BY_FD(fd, call)                                  \
  int inner_fd = 0;                                         \
  if (HostFs* m = mount_of_fd(fd, inner_fd)) {              \
    int fd = inner_fd;                                      \
    return m->call;                                         \
  }                                                         \
  return host_->call;

  int open(const std::string& p, int flags, mode_t mode) override {
    // Opens do not use the path macro, because a mount's descriptor has to be shifted into its
    // range before the caller sees it.
    return route_open(p, flags, mode, false);
  }
  int open_regular(const std::string& p, int flags, mode_t mode) override {
    return route_open(p, flags, mode, true);
  }
  ssize_t read(int fd, void* buf, size_t n) override { QV_BY_FD(fd, read(fd, buf, n)); }
  ssize_t write(int fd, const void* buf, size_t n) override { QV_BY_FD(fd, write(fd, buf, n)); }
  int close(int fd) override { QV_BY_FD(fd, close(fd)); }
  int64_t seek(int fd, int64_t off, int whence) override { QV_BY_FD(fd, seek(fd, off, whence)); }
  int truncate(int fd, uint64_t len) override { QV_BY_FD(fd, truncate(fd, len)); }
  int fstat(int fd, struct stat* st) override { QV_BY_FD(fd, fstat(fd, st)); }
  int stat(const std::string& p, struct stat* st, bool follow) override {
    QV_BY_PATH(p, stat(p, st, follow), stat(inner, st, follow));
  }
  int list_dir(const std::string& p, std::vector<HostDirEntry>& out, struct stat* dir_stat,
               bool examine) override {
    QV_BY_PATH(p, list_dir(p, out, dir_stat, examine), list_dir(inner, out, dir_stat, examine));
  }
  int list_dir_compact(const std::string& p, NameList& names, std::vector<HostDirStat>& stats,
                       struct stat* dir_stat, bool attrib_may_wait) override {
    QV_BY_PATH(p, list_dir_compact(p, names, stats, dir_stat, attrib_may_wait),
               list_dir_compact(inner, names, stats, dir_stat, attrib_may_wait));
  }
  int list_names(const std::string& p, std::vector<HostDirName>& out, struct stat* dir_stat) override {
    QV_BY_PATH(p, list_names(p, out, dir_stat), list_names(inner, out, dir_stat));
  }
  int make_dir(const std::string& p, mode_t mode) override {
    QV_BY_PATH(p, make_dir(p, mode), make_dir(inner, mode));
  }
  int remove_dir(const std::string& p) override { QV_BY_PATH(p, remove_dir(p), remove_dir(inner)); }
  int unlink(const std::string& p) override { QV_BY_PATH(p, unlink(p), unlink(inner)); }
  int rename(const std::string& from, const std::string& to) override {
    std::string a, b;
    int ia = -1, ib = -1;
    HostFs* ma = mount_of_path(from, a, ia);
    HostFs* mb = mount_of_path(to, b, ib);
    if (ma == nullptr && mb == nullptr) return host_->rename(from, to);
    if (ma != mb) return -EXDEV;  // across an image and the host: copied, never renamed
    // Both names lie in the same mount here, and both are already relative to its root.
    return ma->rename(a, b);
  }
  int chmod(const std::string& p, mode_t mode) override { QV_BY_PATH(p, chmod(p, mode), chmod(inner, mode)); }
  ssize_t get_xattr(const std::string& p, const char* name, void* buf, size_t size) override {
    QV_BY_PATH(p, get_xattr(p, name, buf, size), get_xattr(inner, name, buf, size));
  }
  int set_xattr(const std::string& p, const char* name, const void* value, size_t size) override {
    QV_BY_PATH(p, set_xattr(p, name, value, size), set_xattr(inner, name, value, size));
  }
  int set_times(int fd, int64_t mtime) override { QV_BY_FD(fd, set_times(fd, mtime)); }
  int stat_fs(const std::string& p, struct statfs* st) override {
    QV_BY_PATH(p, stat_fs(p, st), stat_fs(inner, st));
  }
  ssize_t pread(int fd, void* buf, size_t n, uint64_t off) override { QV_BY_FD(fd, pread(fd, buf, n, off)); }
  ssize_t pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
    QV_BY_FD(fd, pwrite(fd, buf, n, off));
  }
  int sync(int fd) override { QV_BY_FD(fd, sync(fd)); }
  int lock(int fd, bool exclusive) override { QV_BY_FD(fd, lock(fd, exclusive)); }
  ssize_t copy_range(int fd_in, int fd_out, size_t n) override {
    int a = 0, b = 0;
    // Refused even when both descriptors belong to the same mount; only a pair of host files is
    // copied by the kernel.
    if (mount_of_fd(fd_in, a) || mount_of_fd(fd_out, b)) return -EXDEV;  // read and written instead
    return host_->copy_range(fd_in, fd_out, n);
  }
  int rename_over(const std::string& from, const std::string& to) override {
    std::string a, b;
    int ia = -1, ib = -1;
    HostFs* ma = mount_of_path(from, a, ia);
    HostFs* mb = mount_of_path(to, b, ib);
    if (ma == nullptr && mb == nullptr) return host_->rename_over(from, to);
    if (ma != mb) return -EXDEV;
    return ma->rename_over(a, b);
  }
  int fchmod(int fd, mode_t mode) override { QV_BY_FD(fd, fchmod(fd, mode)); }
  int set_mtime(int fd, const struct timespec& t) override { QV_BY_FD(fd, set_mtime(fd, t)); }
  int read_link(const std::string& p, std::string& target) override {
    QV_BY_PATH(p, read_link(p, target), read_link(inner, target));
  }
  int make_symlink(const std::string& target, const std::string& p) override {
    // The target is stored as the caller wrote it. The link's own path is made relative to the
    // mount, its target is not.
    QV_BY_PATH(p, make_symlink(target, p), make_symlink(target, inner));
  }
  int is_mount_root(const std::string& p) override {
    // The root of an image drive is a mount of its own.
    std::string inner;
    int index = 0;
    // The root is answered with 1 without asking the mounted file system; deeper paths are passed
    // on to it.
    if (HostFs* m = mount_of_path(p, inner, index)) return inner.empty() || inner == "/" ? 1 : m->is_mount_root(inner);
    return host_->is_mount_root(p);
  }
  int set_volume_label(const std::string& p, std::string_view label) override {
    QV_BY_PATH(p, set_volume_label(p, label), set_volume_label(inner, label));
  }
  int hold_changes(const std::string& p, bool hold) override {
    QV_BY_PATH(p, hold_changes(p, hold), hold_changes(inner, hold));
  }
  // Directory descriptors are the host's: a disk image gives none.
  int open_at(int dir_fd, const std::string& name, int flags, mode_t mode) override {
    int inner = 0;
    if (mount_of_fd(dir_fd, inner)) return -ENOSYS;
    return host_->open_at(dir_fd, name, flags, mode);
  }
  int link_open_file(int fd, int dir_fd, const std::string& name) override {
    int inner = 0;
    if (mount_of_fd(fd, inner) || mount_of_fd(dir_fd, inner)) return -ENOSYS;
    return host_->link_open_file(fd, dir_fd, name);
  }
  int name_open_file(int fd, const std::string& host_path, bool replace) override {
    int inner_fd = 0;
    HostFs* m = mount_of_fd(fd, inner_fd);
    if (m == nullptr) return host_->name_open_file(fd, host_path, replace);
    std::string inner;
    int index = 0;
    // The open file and its new name must be in the same file system. A host path gives a null
    // mount and so differs from `m` as well.
    if (mount_of_path(host_path, inner, index) != m) return -EXDEV;
    return m->name_open_file(inner_fd, inner, replace);
  }
  int rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                bool replace) override {
    int inner = 0;
    if (mount_of_fd(from_dir, inner) || mount_of_fd(to_dir, inner)) return -ENOSYS;
    return host_->rename_at(from_dir, from, to_dir, to, replace);
  }
  int unlink_at(int dir_fd, const std::string& name, int flags) override {
    int inner = 0;
    if (mount_of_fd(dir_fd, inner)) return -ENOSYS;
    return host_->unlink_at(dir_fd, name, flags);
  }
  // A walk by descriptors is made on the host only; a mounted image is walked by its paths.
  static bool host_dir_fd(int fd, const std::string& name) {
    // AT_FDCWD is negative but valid: `name` is then an ordinary path and must not lie in a mount.
    // With a real directory descriptor the number alone decides.
    if (fd == AT_FDCWD) {
      std::string inner;
      int index = 0;
      return mount_of_path(name, inner, index) == nullptr;
    }
    // Any number from the mounts' ranges is refused, even when its slot is free, where mount_of_fd
    // would report the host.
    return fd >= 0 && fd < kMountedFdBase;
  }
  int open_dir_at(int fd, const std::string& name, bool follow) override {
    return host_dir_fd(fd, name) ? host_->open_dir_at(fd, name, follow) : -ENOSYS;
  }
  int open_file_at(int fd, const std::string& name, int flags, mode_t mode, struct stat* st) override {
    return host_dir_fd(fd, name) ? host_->open_file_at(fd, name, flags, mode, st) : -ENOSYS;
  }
  int stat_at(int fd, const std::string& name, struct stat* st) override {
    return host_dir_fd(fd, name) ? host_->stat_at(fd, name, st) : -ENOSYS;
  }
  int mount_root_at(int fd, struct stat* st) override {
    return host_dir_fd(fd, "") ? host_->mount_root_at(fd, st) : -ENOSYS;
  }
  int list_at(int fd, std::vector<HostDirName>& out) override {
    return host_dir_fd(fd, "") ? host_->list_at(fd, out) : -ENOSYS;
  }
  int make_dir_at(int fd, const std::string& name, mode_t mode) override {
    return host_dir_fd(fd, name) ? host_->make_dir_at(fd, name, mode) : -ENOSYS;
  }
  int read_link_at(int fd, const std::string& name, std::string& target) override {
    return host_dir_fd(fd, name) ? host_->read_link_at(fd, name, target) : -ENOSYS;
  }
  int make_symlink_at(const std::string& target, int fd, const std::string& name) override {
    return host_dir_fd(fd, name) ? host_->make_symlink_at(target, fd, name) : -ENOSYS;
  }
  int hold_at(int fd, const std::string& name, struct stat* st) override {
    return host_dir_fd(fd, name) ? host_->hold_at(fd, name, st) : -ENOSYS;
  }
  int chmod_held(int fd, mode_t mode) override {
    return host_dir_fd(fd, "") ? host_->chmod_held(fd, mode) : -ENOSYS;
  }
  int set_mtime_held(int fd, const struct timespec& mtime) override {
    return host_dir_fd(fd, "") ? host_->set_mtime_held(fd, mtime) : -ENOSYS;
  }
  int set_xattr_held(int fd, const char* name, const void* value, size_t size) override {
    // Answers with ENOTSUP where the neighbouring calls give ENOSYS: it is the error of a file
    // system without extended attributes.
    return host_dir_fd(fd, "") ? host_->set_xattr_held(fd, name, value, size) : -ENOTSUP;
  }
  ssize_t fget_xattr(int fd, const char* name, void* buf, size_t size) override {
    QV_BY_FD(fd, fget_xattr(fd, name, buf, size));
  }
  int fset_xattr(int fd, const char* name, const void* value, size_t size) override {
    QV_BY_FD(fd, fset_xattr(fd, name, value, size));
  }
#undef QV_BY_PATH
#undef QV_BY_FD

 private:
  int route_open(const std::string& p, int flags, mode_t mode, bool regular) {
    std::string inner;
    int index = 0;
    if (HostFs* m = mount_of_path(p, inner, index)) {
      int fd = regular ? m->open_regular(inner, flags, mode) : m->open(inner, flags, mode);
      if (fd < 0) return fd;
      // A number of 65536 or more would run into the next mount's range. The file is closed again,
      // so nothing leaks, and the caller is told that there are too many open files.
      if (fd >= kMountedFdSpan) {
        m->close(fd);
        return -EMFILE;
      }
      // For example, descriptor 3 of mount 1 becomes 268435456 + 65536 + 3 = 268500995;
      // mount_of_fd takes it apart again.
      return kMountedFdBase + index * kMountedFdSpan + fd;
    }
    return regular ? host_->open_regular(p, flags, mode) : host_->open(p, flags, mode);
  }

  std::unique_ptr<HostFs> host_;
};

}  // namespace

// The version for file systems that offer only list_dir: it makes the full listing and splits it
// into the two parallel arrays. The last parameter has no name because the entries are always
// examined here.
int HostFs::list_dir_compact(const std::string& host_path, NameList& names,
                             std::vector<HostDirStat>& stats, struct stat* dir_stat, bool) {
  names = NameList();
  stats.clear();
  std::vector<HostDirEntry> entries;
  int r = list_dir(host_path, entries, dir_stat, true);
  if (r < 0) return r;
  size_t bytes = 0;
  // The bytes of the names are added up first so that each array can be reserved once, without
  // growing while it is filled.
  for (const HostDirEntry& e : entries) bytes += e.name.size();
  names.reserve(entries.size(), bytes);
  stats.reserve(entries.size());
  for (const HostDirEntry& e : entries) {
    names.push_back(e.name);
    stats.push_back(e);
  }
  return 0;
}

// The version for file systems without one of their own, made from their open, fstat and close. It
// adds no O_NONBLOCK as PosixFs does, so what happens at a FIFO depends on their open. A failed
// fstat leaves `st` zero and gives -EACCES.
int HostFs::open_regular(const std::string& host_path, int flags, mode_t mode) {
  int fd = open(host_path, flags, mode);
  if (fd < 0) return fd;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int rc = S_ISDIR(st.st_mode) ? -EISDIR : -EACCES;
    close(fd);
    return rc;
  }
  return fd;
}

// The prefix is compared as text and must not end in "/": with "/img/a/" the path "/img/a/x" would
// find "x" where mount_of_path expects the slash.
void mount_host_fs(const std::string& prefix, std::shared_ptr<HostFs> fs) {
  auto& all = mounts();
  for (Mount& m : all) {
    if (m.prefix == prefix) {
      // An existing prefix keeps its slot, so its descriptor range now leads to the new file
      // system.
      m.fs = std::move(fs);
      return;
    }
  }
  for (Mount& m : all) {  // a freed slot keeps its descriptor range
    if (!m.fs) {
      m = Mount{prefix, std::move(fs)};
      return;
    }
  }
  all.push_back(Mount{prefix, std::move(fs)});
}

// The slot is emptied, not erased: erasing slot 0 would move mount 1 down, and descriptors already
// given out for it would lead to the wrong place. An unknown prefix changes nothing.
void unmount_host_fs(const std::string& prefix) {
  for (Mount& m : mounts())
    if (m.prefix == prefix) m = Mount{};
}

// Here the slots themselves go, and the next mount starts at index 0 again, so files opened in
// mounts should be closed beforehand.
void unmount_all_host_fs() { mounts().clear(); }

bool host_path_is_mounted(const std::string& path) {
  std::string inner;
  int index = 0;
  return mount_of_path(path, inner, index) != nullptr;
}

FaultInjectingFs::FaultInjectingFs(std::unique_ptr<HostFs> base) : base_(std::move(base)) {}

// Adds a rule that fails the next `count` matching calls with the given positive errno. The count
// is lowered after a match, so even a count of 0 takes effect once.
void FaultInjectingFs::inject(HostOp op, int host_errno, int count, std::string path_part) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(Rule{op, host_errno, count, std::move(path_part)});
  // Repeats the size of the list outside the lock, so fault() can see that there are no rules
  // without taking the mutex. It has to be updated wherever rules_ changes.
  rule_count_ = rules_.size();
}

void FaultInjectingFs::inject_delay(HostOp op, int ms, int count, std::string path_part) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An errno of 0 makes fault() return 0 after the wait, so the call is slowed down but still
  // carried out.
  rules_.push_back(Rule{op, 0, count, std::move(path_part), ms});
  rule_count_ = rules_.size();
}

// Removes the hooks as well as the rules and the count of delivered ones. The names of held
// descriptors stay, since those may still be open.
void FaultInjectingFs::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  rule_count_ = 0;
  delivered_ = 0;
  before_open_ = nullptr;
  before_call_ = nullptr;
  hooked_op_ = HostOp::Any;
}

void FaultInjectingFs::before_call(HostOp op, std::function<void(const std::string&)> hook) {
  // Compared for equality in fault(), so HostOp::Any is no wildcard here as it is in a rule. There
  // is one hook, and setting it again replaces it.
  hooked_op_ = op;
  before_call_ = std::move(hook);
}

// Asks whether some rule could match the operation, without regard to its path part and without
// using up its count.
bool FaultInjectingFs::has_rule_for(HostOp op) {
  if (rule_count_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Rule& r : rules_) {
    if (r.op == op || r.op == HostOp::Any) return true;
  }
  return false;
}

int FaultInjectingFs::fault(HostOp op, std::string_view path) {
  // The hook runs even when there are no rules, and before the mutex is taken, so it may itself
  // add or clear rules.
  if (before_call_ && op == hooked_op_) before_call_(std::string(path));
  // Without rules (the program as it runs) a call costs no lock.
  if (rule_count_.load(std::memory_order_acquire) == 0) return 0;
  int delay = 0, result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The rules may have been cleared between the count check and the lock.
    if (rules_.empty()) return 0;
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      if (it->op != HostOp::Any && it->op != op) continue;
      // The path part is searched for as a substring, and an empty one matches any call. Rules are
      // tried in the order they were added, and the first match is the one used.
      if (!it->path_part.empty() && path.find(it->path_part) == std::string_view::npos) continue;
      delay = it->delay_ms;
      result = -it->host_errno;
      if (--it->count <= 0) {
        // Erasing invalidates both `it` and the rule, which is why delay and result were copied
        // out first and the loop ends right after.
        rules_.erase(it);
        rule_count_ = rules_.size();
      }
      ++delivered_;
      break;
    }
  }
  // Waits outside the lock, so a delayed call does not hold up those of other threads.
  if (delay > 0) {
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into `ts`, so a
    // signal does not start the full wait again.
    struct timespec ts{delay / 1000, (delay % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  return result;
}

// A path of "" never matches a rule with a path part: calls on handles carry no path.
#define QV_FAULT(op, path)                 \
  do {                                     \
    if (int f_ = fault(HostOp::op, path)) \
      return f_;                           \
  } while (0)

int FaultInjectingFs::open(const std::string& p, int flags, mode_t mode) {
  QV_FAULT(Open, p);
  // Runs after the fault check and right before the real open, so an injected error returns
  // without it.
  if (before_open_) before_open_(p);
  return base_->open(p, flags, mode);
}
int FaultInjectingFs::open_regular(const std::string& p, int flags, mode_t mode) {
  QV_FAULT(Open, p);
  if (before_open_) before_open_(p);
  return base_->open_regular(p, flags, mode);
}
ssize_t FaultInjectingFs::read(int fd, void* buf, size_t n) {
  QV_FAULT(Read, "");
  return base_->read(fd, buf, n);
}
ssize_t FaultInjectingFs::write(int fd, const void* buf, size_t n) {
  QV_FAULT(Write, "");
  return base_->write(fd, buf, n);
}
int FaultInjectingFs::close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The name is dropped before the real close. Once the number is free, another thread could get
    // it from hold_at, and a later erase would remove that thread's name.
    if (!held_names_.empty()) held_names_.erase(fd);
  }
  if (int f = fault(HostOp::Close, "")) {
    base_->close(fd);  // the descriptor is gone either way, as with a real close error
    return f;
  }
  return base_->close(fd);
}
int64_t FaultInjectingFs::seek(int fd, int64_t offset, int whence) {
  QV_FAULT(Seek, "");
  return base_->seek(fd, offset, whence);
}
int FaultInjectingFs::truncate(int fd, uint64_t length) {
  QV_FAULT(Truncate, "");
  return base_->truncate(fd, length);
}
int FaultInjectingFs::fstat(int fd, struct stat* st) {
  QV_FAULT(FStat, "");
  return base_->fstat(fd, st);
}
int FaultInjectingFs::stat(const std::string& p, struct stat* st, bool follow) {
  QV_FAULT(Stat, p);
  return base_->stat(p, st, follow);
}
int FaultInjectingFs::list_dir(const std::string& p, std::vector<HostDirEntry>& out,
                               struct stat* dir_stat, bool examine) {
  QV_FAULT(ListDir, p);
  int r = base_->list_dir(p, out, dir_stat, examine);
  // While faults may be injected into reading attributes, the listing's own reading is set
  // aside, so that each entry's attribute is asked through here as a call of its own.
  if (r >= 0 && examine && has_rule_for(HostOp::GetXattr)) {
    for (HostDirEntry& e : out) e.dos_attrib = HOST_ATTRIB_NOT_READ;
  }
  return r;
}
int FaultInjectingFs::list_dir_compact(const std::string& p, NameList& names,
                                       std::vector<HostDirStat>& stats, struct stat* dir_stat,
                                       bool attrib_may_wait) {
  QV_FAULT(ListDir, p);
  int r = base_->list_dir_compact(p, names, stats, dir_stat, attrib_may_wait);
  // As in list_dir: each entry's attribute then asked through here.
  if (r >= 0 && has_rule_for(HostOp::GetXattr)) {
    for (HostDirStat& e : stats) e.dos_attrib = HOST_ATTRIB_NOT_READ;
  }
  return r;
}

int FaultInjectingFs::list_names(const std::string& p, std::vector<HostDirName>& out,
                                 struct stat* dir_stat) {
  QV_FAULT(ListDir, p);
  return base_->list_names(p, out, dir_stat);
}
int FaultInjectingFs::make_dir(const std::string& p, mode_t mode) {
  QV_FAULT(MakeDir, p);
  return base_->make_dir(p, mode);
}
int FaultInjectingFs::remove_dir(const std::string& p) {
  QV_FAULT(RemoveDir, p);
  return base_->remove_dir(p);
}
int FaultInjectingFs::unlink(const std::string& p) {
  QV_FAULT(Unlink, p);
  return base_->unlink(p);
}
int FaultInjectingFs::rename(const std::string& from, const std::string& to) {
  // The rule is matched against the old name alone; a path part that occurs only in `to` has no
  // effect.
  QV_FAULT(Rename, from);
  return base_->rename(from, to);
}
int FaultInjectingFs::chmod(const std::string& p, mode_t mode) {
  QV_FAULT(Chmod, p);
  return base_->chmod(p, mode);
}
ssize_t FaultInjectingFs::get_xattr(const std::string& p, const char* name, void* buf,
                                    size_t size) {
  QV_FAULT(GetXattr, p);
  return base_->get_xattr(p, name, buf, size);
}
int FaultInjectingFs::set_xattr(const std::string& p, const char* name, const void* value,
                                size_t size) {
  QV_FAULT(SetXattr, p);
  return base_->set_xattr(p, name, value, size);
}
int FaultInjectingFs::set_times(int fd, int64_t mtime) {
  QV_FAULT(SetTimes, "");
  return base_->set_times(fd, mtime);
}
int FaultInjectingFs::stat_fs(const std::string& p, struct statfs* st) {
  QV_FAULT(StatFs, p);
  return base_->stat_fs(p, st);
}

ssize_t FaultInjectingFs::pread(int fd, void* buf, size_t n, uint64_t offset) {
  QV_FAULT(Read, "");
  return base_->pread(fd, buf, n, offset);
}
ssize_t FaultInjectingFs::pwrite(int fd, const void* buf, size_t n, uint64_t offset) {
  QV_FAULT(Write, "");
  return base_->pwrite(fd, buf, n, offset);
}
int FaultInjectingFs::sync(int fd) {
  QV_FAULT(Sync, "");
  return base_->sync(fd);
}
int FaultInjectingFs::lock(int fd, bool exclusive) {
  QV_FAULT(Lock, "");
  return base_->lock(fd, exclusive);
}
ssize_t FaultInjectingFs::copy_range(int fd_in, int fd_out, size_t n) {
  // A copy stands for a read and a write too, so rules for those also reach it. A delay rule for
  // Any can be met three times by one call, using up three of its count.
  QV_FAULT(CopyRange, "");
  QV_FAULT(Read, "");
  QV_FAULT(Write, "");
  return base_->copy_range(fd_in, fd_out, n);
}
int FaultInjectingFs::rename_over(const std::string& from, const std::string& to) {
  QV_FAULT(Rename, from);
  return base_->rename_over(from, to);
}
int FaultInjectingFs::fchmod(int fd, mode_t mode) {
  QV_FAULT(Chmod, "");
  return base_->fchmod(fd, mode);
}
int FaultInjectingFs::set_mtime(int fd, const struct timespec& mtime) {
  QV_FAULT(SetTimes, "");
  return base_->set_mtime(fd, mtime);
}
int FaultInjectingFs::read_link(const std::string& p, std::string& target) {
  QV_FAULT(ReadLink, p);
  return base_->read_link(p, target);
}
int FaultInjectingFs::make_symlink(const std::string& target, const std::string& p) {
  // Matched by the path of the link being made, not by its target.
  QV_FAULT(MakeLink, p);
  return base_->make_symlink(target, p);
}

int FaultInjectingFs::is_mount_root(const std::string& p) {
  QV_FAULT(Stat, p);
  return base_->is_mount_root(p);
}
int FaultInjectingFs::set_volume_label(const std::string& p, std::string_view label) {
  // Counts as a Rename, so there is no operation of its own to inject into.
  QV_FAULT(Rename, p);
  return base_->set_volume_label(p, label);
}

int FaultInjectingFs::hold_changes(const std::string& p, bool hold) {
  // The writes of what was held meet the faults of the image file's own writes.
  return base_->hold_changes(p, hold);
}

int FaultInjectingFs::open_at(int dir_fd, const std::string& name, int flags, mode_t mode) {
  // The rule sees `name` as given, relative to the directory, so a path part that mentions a
  // parent directory does not match.
  QV_FAULT(Open, name);
  if (before_open_) before_open_(name);
  return base_->open_at(dir_fd, name, flags, mode);
}
int FaultInjectingFs::link_open_file(int fd, int dir_fd, const std::string& name) {
  QV_FAULT(MakeLink, name);
  return base_->link_open_file(fd, dir_fd, name);
}
int FaultInjectingFs::name_open_file(int fd, const std::string& host_path, bool replace) {
  QV_FAULT(MakeLink, host_path);
  return base_->name_open_file(fd, host_path, replace);
}
int FaultInjectingFs::rename_at(int from_dir, const std::string& from, int to_dir,
                                const std::string& to, bool replace) {
  QV_FAULT(Rename, from);
  return base_->rename_at(from_dir, from, to_dir, to, replace);
}
int FaultInjectingFs::unlink_at(int dir_fd, const std::string& name, int flags) {
  // One call serves both removals, and the flag picks which kind of rule applies, as if remove_dir
  // or unlink had been called.
  if (flags & AT_REMOVEDIR) {
    QV_FAULT(RemoveDir, name);
  } else {
    QV_FAULT(Unlink, name);
  }
  return base_->unlink_at(dir_fd, name, flags);
}
int FaultInjectingFs::open_dir_at(int fd, const std::string& name, bool follow) {
  // Counts as an Open for the rules, but the before_open_ hook is not run for directories.
  QV_FAULT(Open, name);
  return base_->open_dir_at(fd, name, follow);
}
int FaultInjectingFs::open_file_at(int fd, const std::string& name, int flags, mode_t mode, struct stat* st) {
  QV_FAULT(Open, name);
  if (before_open_) before_open_(name);
  return base_->open_file_at(fd, name, flags, mode, st);
}
int FaultInjectingFs::stat_at(int fd, const std::string& name, struct stat* st) {
  QV_FAULT(Stat, name);
  return base_->stat_at(fd, name, st);
}
int FaultInjectingFs::mount_root_at(int fd, struct stat* st) {
  QV_FAULT(Stat, "");
  return base_->mount_root_at(fd, st);
}
int FaultInjectingFs::list_at(int fd, std::vector<HostDirName>& out) {
  QV_FAULT(ListDir, "");
  return base_->list_at(fd, out);
}
int FaultInjectingFs::make_dir_at(int fd, const std::string& name, mode_t mode) {
  QV_FAULT(MakeDir, name);
  return base_->make_dir_at(fd, name, mode);
}
int FaultInjectingFs::read_link_at(int fd, const std::string& name, std::string& target) {
  QV_FAULT(ReadLink, name);
  return base_->read_link_at(fd, name, target);
}
int FaultInjectingFs::make_symlink_at(const std::string& target, int fd, const std::string& name) {
  QV_FAULT(MakeLink, name);
  return base_->make_symlink_at(target, fd, name);
}
ssize_t FaultInjectingFs::fget_xattr(int fd, const char* name, void* buf, size_t size) {
  QV_FAULT(GetXattr, "");
  return base_->fget_xattr(fd, name, buf, size);
}
int FaultInjectingFs::fset_xattr(int fd, const char* name, const void* value, size_t size) {
  QV_FAULT(SetXattr, "");
  return base_->fset_xattr(fd, name, value, size);
}

int FaultInjectingFs::hold_at(int dir_fd, const std::string& name, struct stat* st) {
  QV_FAULT(Open, name);
  if (before_open_) before_open_(name);
  int fd = base_->hold_at(dir_fd, name, st);
  if (fd >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded so that later changes through the descriptor can be matched by name; close()
    // removes it again. Assignment replaces whatever was stored under that number.
    held_names_[fd] = name;
  }
  return fd;
}
// The changes through a held entry match the rules by the name it was held by.
std::string FaultInjectingFs::held_name(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_names_.find(fd);
  // Returned as a copy, because the entry may be erased as soon as the lock is released. An
  // unknown descriptor gives an empty name, which matches only rules without a path part.
  return it == held_names_.end() ? std::string() : it->second;
}
int FaultInjectingFs::chmod_held(int fd, mode_t mode) {
  QV_FAULT(Chmod, held_name(fd));
  return base_->chmod_held(fd, mode);
}
int FaultInjectingFs::set_mtime_held(int fd, const struct timespec& mtime) {
  QV_FAULT(SetTimes, held_name(fd));
  return base_->set_mtime_held(fd, mtime);
}
int FaultInjectingFs::set_xattr_held(int fd, const char* name, const void* value, size_t size) {
  QV_FAULT(SetXattr, held_name(fd));
  return base_->set_xattr_held(fd, name, value, size);
}

#undef QV_FAULT

// Faults are checked before routing, so rules see the full path with its mount prefix. The object
// is built by the first caller and shared by the whole program.
FaultInjectingFs& host_fs() {
  static FaultInjectingFs fs(std::make_unique<RoutingFs>(make_posix_fs()));
  return fs;
}

// With Write, ENOSPC and a count of 1, the next write returns -ENOSPC without reaching the host
// and the one after it goes through. A path part would keep the rule from matching, since writes
// carry no path.
void inject_host_error(HostOp op, int host_errno, int count, std::string path_part) {
  host_fs().inject(op, host_errno, count, std::move(path_part));
}

void inject_host_delay(HostOp op, int ms, int count, std::string path_part) {
  host_fs().inject_delay(op, ms, count, std::move(path_part));
}

// Ends delays and hooks as well as errors.
void clear_injected_errors() { host_fs().clear(); }

}  // namespace qv::dos
