// The host file system as the DOS services see it: the few POSIX calls they make, behind one
// small interface, and a forwarding wrapper that fails chosen calls for tests.
//
// The DOS services never call the C library for files directly: they go through host_fs(), which
// is the real POSIX implementation wrapped by the fault injector. With no injected fault the
// wrapper only forwards. A test that needs a medium which cannot exist on the host (a
// write-protected floppy, a drive that is not ready) injects the errno that such a medium gives
// (EROFS, ENOMEDIUM, EIO) into the next matching call; everything else on the way, from the DOS
// service over the critical-error hook to the retry, is the real code.
//
// Every method returns a value >= 0 on success and -errno on failure; none throws.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/names.h"

namespace qv::dos {

// The calls a fault can be injected into.
enum class HostOp : uint8_t {
  Open, Read, Write, Close, Seek, Truncate, FStat, Stat, ListDir, MakeDir, RemoveDir, Unlink,
  Rename, Chmod, GetXattr, SetXattr, SetTimes, StatFs, Sync, Lock, CopyRange, ReadLink, MakeLink,
  Any
};

// One directory entry as a single pass over the directory gives it (getdents, then fstatat and
// the stored attribute relative to the open directory).
struct HostDirStat {
  uint64_t size = 0;
  int64_t mtime = 0;       // seconds since the epoch
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;         // of the target for a symbolic link that resolves
  bool stat_ok = false;    // false for an entry that vanished or cannot be examined
  // The DOS attribute byte stored with the entry (user.DOSATTRIB), where the listing read it:
  // HOST_ATTRIB_NOT_READ when it did not (the caller asks per entry), HOST_ATTRIB_NONE when
  // nothing usable is stored or the file system holds no user attributes.
  int16_t dos_attrib = -2;
};
struct HostDirEntry : HostDirStat {
  std::string name;        // host name, as the host spells it (UTF-8 or any bytes)
};
constexpr int16_t HOST_ATTRIB_NOT_READ = -2;
constexpr int16_t HOST_ATTRIB_NONE = -1;

// One name of a directory with the entry type the directory itself records (DT_DIR, DT_LNK,
// DT_REG ... of <dirent.h>; DT_UNKNOWN where the file system does not record types).
struct HostDirName {
  std::string name;
  uint8_t type = 0;
};

class HostFs {
 public:
  virtual ~HostFs() = default;

  virtual int open(const std::string& host_path, int flags, mode_t mode) = 0;
  // The checked open, for every file that is then read or written as a file: checks what it
  // opened, not what a look a moment before saw. The open never blocks (O_NONBLOCK, so a FIFO or
  // a device put in place of the file does not hang it), the descriptor itself is examined, and
  // anything but a regular file is closed again and refused with -EACCES (a directory with
  // -EISDIR). The descriptor returned is in blocking mode again. The default is for a file
  // system whose open never blocks (a disk image): open, then the descriptor examined.
  virtual int open_regular(const std::string& host_path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buf, size_t n) = 0;
  virtual ssize_t write(int fd, const void* buf, size_t n) = 0;
  virtual int close(int fd) = 0;
  virtual int64_t seek(int fd, int64_t offset, int whence) = 0;
  virtual int truncate(int fd, uint64_t length) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  // follow = false examines a symbolic link itself.
  virtual int stat(const std::string& host_path, struct stat* st, bool follow) = 0;
  // Reads the whole directory in host order, without "." and "..". With `examine`, every entry
  // is examined (symbolic links through; a dangling one itself) and, where the file system can
  // give it cheaply, its stored DOS attribute read (dos_attrib); else only names are read.
  // `dir_stat` (may be null) receives the directory's own status, taken before the entries.
  virtual int list_dir(const std::string& host_path, std::vector<HostDirEntry>& out,
                       struct stat* dir_stat, bool examine) = 0;
  // list_dir with `examine`, the names in one block and the status of names[i] in stats[i]: a
  // large directory held in a few bytes per entry beside its names. The default converts what
  // list_dir gives. With `attrib_may_wait`, the stored attributes of a directory small enough
  // to be examined by one thread may be left unread (HOST_ATTRIB_NOT_READ), for the caller to
  // read those it needs when it needs them; a larger directory's are read at once, by the
  // helpers, in less time than one by one later.
  virtual int list_dir_compact(const std::string& host_path, NameList& names,
                               std::vector<HostDirStat>& stats, struct stat* dir_stat,
                               bool attrib_may_wait);
  // Reads the names of a directory with their recorded types, examining nothing (a walk over a
  // tree). `dir_stat` (may be null) as for list_dir. Safe to call from a helper thread.
  virtual int list_names(const std::string& host_path, std::vector<HostDirName>& out,
                         struct stat* dir_stat) = 0;
  virtual int make_dir(const std::string& host_path, mode_t mode) = 0;
  virtual int remove_dir(const std::string& host_path) = 0;
  virtual int unlink(const std::string& host_path) = 0;
  // Refuses to replace an existing target (-EEXIST), as DOS rename does.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int chmod(const std::string& host_path, mode_t mode) = 0;
  // Returns the value length; -ENODATA when the attribute is absent, -ENOTSUP/-EOPNOTSUPP
  // where the file system has no user attributes.
  virtual ssize_t get_xattr(const std::string& host_path, const char* name, void* buf,
                            size_t size) = 0;
  virtual int set_xattr(const std::string& host_path, const char* name, const void* value,
                        size_t size) = 0;
  // Modification time of an open file (the access time is left alone).
  virtual int set_times(int fd, int64_t mtime) = 0;
  virtual int stat_fs(const std::string& host_path, struct statfs* st) = 0;
  // Positioned reads and writes leave the file offset alone (faults: HostOp::Read / Write).
  virtual ssize_t pread(int fd, void* buf, size_t n, uint64_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, size_t n, uint64_t offset) = 0;
  // Makes the file's data durable.
  virtual int sync(int fd) = 0;
  // An advisory whole-file lock that never waits: -EWOULDBLOCK when another holder has it.
  virtual int lock(int fd, bool exclusive) = 0;

  // The calls the file commands need beyond DOS (copy, move, links). Each has a fallback here
  // for a file system that lacks the facility (a disk image's FAT volume), so an implementation
  // overrides only what it can do better.
  //
  // In-kernel copy of up to n bytes from the current position of fd_in to that of fd_out
  // (copy_file_range), both advanced. Returns the bytes copied (0 at the end of the input);
  // -EXDEV, -ENOSYS, -EINVAL, -EOPNOTSUPP where the host cannot copy between these two files,
  // so that the caller reads and writes instead. A fault injected into Read or Write applies here
  // too: the copy reads and writes. Fallback: -EOPNOTSUPP.
  virtual ssize_t copy_range(int /*fd_in*/, int /*fd_out*/, size_t /*n*/) { return -EOPNOTSUPP; }
  // rename that replaces an existing target in one step (the target is never missing).
  // Fallback: the target removed, then the rename (the target is missing for a moment).
  virtual int rename_over(const std::string& from, const std::string& to) {
    struct stat st;
    if (stat(to, &st, false) == 0 && !S_ISDIR(st.st_mode)) {
      if (int r = unlink(to); r < 0) return r;
    }
    return rename(from, to);
  }
  // Permission bits of an open file. Fallback: -ENOSYS (the file keeps the bits it was made with).
  virtual int fchmod(int /*fd*/, mode_t /*mode*/) { return -ENOSYS; }
  // Modification time of an open file with nanoseconds (the access time is left alone).
  // Fallback: set_times with whole seconds.
  virtual int set_mtime(int fd, const struct timespec& mtime) { return set_times(fd, mtime.tv_sec); }
  // The target of a symbolic link, and a new link. Fallback: -ENOSYS (no links there).
  virtual int read_link(const std::string& /*host_path*/, std::string& /*target*/) { return -ENOSYS; }
  virtual int make_symlink(const std::string& /*target*/, const std::string& /*host_path*/) { return -ENOSYS; }
  // 1 when the directory is the root of a mount (also a bind mount of the same file system),
  // 0 when not, -errno on failure. Examines the entry itself, never a link's target.
  // Fallback: 0.
  virtual int is_mount_root(const std::string& /*host_path*/) { return 0; }
  // Writes the volume label of the file system whose root is `root` (Shift-JIS, up to 11
  // bytes; "" removes it). Fallback: -ENOTSUP (a host label needs the administrator, so the
  // program keeps a renamed label for the run only).
  virtual int set_volume_label(const std::string& /*root*/, std::string_view /*label*/) { return -ENOTSUP; }
  // A file system kept in a file (a disk image) whose root is `root` holds the changes that new
  // files make to its own structures from hold_changes(true) on, and writes them together at
  // hold_changes(false), or before any change that could otherwise lose or expose data (see
  // FatVolume::hold_changes). A command that copies many files holds them and lets go before
  // every box and at its end. Fallback: 0 (every change is made at once).
  virtual int hold_changes(const std::string& /*root*/, bool /*hold*/) { return 0; }

  // Calls relative to a host directory open as `dir_fd` (the tree walks, the new files of a
  // copy); `name` is a plain name in that directory, and the fault rules see it as the path.
  // Fallbacks: -ENOSYS (a disk image gives no directory descriptors).
  //
  // openat(2); O_TMPFILE with the name "." makes an unnamed file in the directory.
  virtual int open_at(int /*dir_fd*/, const std::string& /*name*/, int /*flags*/, mode_t /*mode*/) {
    return -ENOSYS;
  }
  // Gives the open unnamed file `fd` (O_TMPFILE) the name `name` in dir_fd (linkat through
  // /proc/self/fd, or AT_EMPTY_PATH where /proc is missing). -EEXIST when the name is taken.
  virtual int link_open_file(int /*fd*/, int /*dir_fd*/, const std::string& /*name*/) { return -ENOSYS; }
  // Gives the open unnamed file `fd` (made by open with O_TMPFILE on a directory path of a
  // file system without directory descriptors: a disk image) the path `host_path` in that same
  // directory. Without `replace` the name must be free (-EEXIST); with it a file of that name is
  // replaced in one step (it is never missing). The descriptor stays open. Fallback: -ENOSYS.
  virtual int name_open_file(int /*fd*/, const std::string& /*host_path*/, bool /*replace*/) { return -ENOSYS; }
  // renameat(2). Without `replace` an existing target is never replaced (-EEXIST); with it the
  // target is replaced in one step.
  virtual int rename_at(int /*from_dir*/, const std::string& /*from*/, int /*to_dir*/,
                        const std::string& /*to*/, bool /*replace*/) {
    return -ENOSYS;
  }
  // unlinkat(2); flags 0 or AT_REMOVEDIR.
  virtual int unlink_at(int /*dir_fd*/, const std::string& /*name*/, int /*flags*/) { return -ENOSYS; }

  // Calls relative to a directory held open, for the walks over a tree: no path is resolved
  // twice, and a symbolic link put in place of a directory at any moment is never followed.
  // `dir_fd` is a descriptor open_dir_at gave, or AT_FDCWD with an absolute host path as
  // `name`. A fault injected into these matches `name`. Fallback: -ENOSYS (a disk image is
  // walked by its paths).
  //
  // Opens a directory to walk (O_DIRECTORY; with `follow` false also O_NOFOLLOW, so that a link
  // gives -ELOOP and anything else than a directory -ENOTDIR).
  virtual int open_dir_at(int /*dir_fd*/, const std::string& /*name*/, bool /*follow*/) { return -ENOSYS; }
  // The checked open of a regular file in an open directory, never through a link (O_NOFOLLOW):
  // the open never blocks and anything but a regular file is refused (-EACCES, -EISDIR), as
  // open_regular; `st` (may be null) receives the file's status. The descriptor keeps
  // O_NONBLOCK, which a regular file does not heed.
  virtual int open_file_at(int /*dir_fd*/, const std::string& /*name*/, int /*flags*/, mode_t /*mode*/,
                           struct stat* /*st*/) {
    return -ENOSYS;
  }
  // The status of an entry itself (a link is not followed); an empty name: the directory `dir_fd`.
  virtual int stat_at(int /*dir_fd*/, const std::string& /*name*/, struct stat* /*st*/) { return -ENOSYS; }
  // 1 when the open directory is the root of a mount (a bind mount of the same file system
  // too), else 0; `st` (may be null) receives the directory's device, inode and mode, taken in
  // the same look.
  virtual int mount_root_at(int /*dir_fd*/, struct stat* /*st*/) { return -ENOSYS; }
  // The names of an open directory with their recorded types (a descriptor not read before).
  virtual int list_at(int /*dir_fd*/, std::vector<HostDirName>& /*out*/) { return -ENOSYS; }
  virtual int make_dir_at(int /*dir_fd*/, const std::string& /*name*/, mode_t /*mode*/) { return -ENOSYS; }
  virtual int read_link_at(int /*dir_fd*/, const std::string& /*name*/, std::string& /*target*/) {
    return -ENOSYS;
  }
  virtual int make_symlink_at(const std::string& /*target*/, int /*dir_fd*/, const std::string& /*name*/) {
    return -ENOSYS;
  }
  // An entry of an open directory held itself for changing it (O_PATH|O_NOFOLLOW): a symbolic
  // link is held as the link, never its target; `st` receives the status of what was held. The
  // changes below are made through the held descriptor and never look the name up again, so that
  // an entry swapped for a link after the look is never followed. Fallbacks: -ENOSYS (a disk
  // image is changed by its paths).
  virtual int hold_at(int /*dir_fd*/, const std::string& /*name*/, struct stat* /*st*/) { return -ENOSYS; }
  // Permission bits, the modification time (the access time is left alone) and a user attribute
  // of a held entry.
  virtual int chmod_held(int /*fd*/, mode_t /*mode*/) { return -ENOSYS; }
  virtual int set_mtime_held(int /*fd*/, const struct timespec& /*mtime*/) { return -ENOSYS; }
  virtual int set_xattr_held(int /*fd*/, const char* /*name*/, const void* /*value*/, size_t /*size*/) {
    return -ENOTSUP;
  }
  // User attributes of an open file (as get_xattr / set_xattr). Fallback: -ENOTSUP.
  virtual ssize_t fget_xattr(int /*fd*/, const char* /*name*/, void* /*buf*/, size_t /*size*/) {
    return -ENOTSUP;
  }
  virtual int fset_xattr(int /*fd*/, const char* /*name*/, const void* /*value*/, size_t /*size*/) {
    return -ENOTSUP;
  }
};

// The real POSIX implementation.
std::unique_ptr<HostFs> make_posix_fs();

// The forwarding wrapper. Each rule fails the next `count` calls of its kind (HostOp::Any: of
// every kind) whose host path contains `path_part` (empty: any path; calls on a handle match only
// an empty path_part) with `host_errno`.
class FaultInjectingFs final : public HostFs {
 public:
  explicit FaultInjectingFs(std::unique_ptr<HostFs> base);

  void inject(HostOp op, int host_errno, int count, std::string path_part);
  // The next `count` matching calls wait `ms` milliseconds before they are made (a slow or dead
  // server). The rules may be used from a helper thread.
  void inject_delay(HostOp op, int ms, int count, std::string path_part);
  void clear();
  // How many injected faults were delivered since the last clear().
  int delivered() const { return delivered_; }
  // Runs just before each open reaches the host, with its path (open_at, open_file_at: the name
  // in its directory; a test swaps the entry there,
  // as another process could between a look and the open). Cleared by clear().
  void before_open(std::function<void(const std::string&)> hook) { before_open_ = std::move(hook); }
  // Runs just before each call of kind `op` reaches the host, with its path ("" for calls on a
  // handle): a test looks at what the program shows while it waits for the host. Set it while
  // no helper thread works; cleared by clear().
  void before_call(HostOp op, std::function<void(const std::string&)> hook);

  int open(const std::string& host_path, int flags, mode_t mode) override;
  int open_regular(const std::string& host_path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buf, size_t n) override;
  ssize_t write(int fd, const void* buf, size_t n) override;
  int close(int fd) override;
  int64_t seek(int fd, int64_t offset, int whence) override;
  int truncate(int fd, uint64_t length) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const std::string& host_path, struct stat* st, bool follow) override;
  int list_dir(const std::string& host_path, std::vector<HostDirEntry>& out,
               struct stat* dir_stat, bool examine) override;
  int list_dir_compact(const std::string& host_path, NameList& names,
                       std::vector<HostDirStat>& stats, struct stat* dir_stat,
                       bool attrib_may_wait) override;
  int list_names(const std::string& host_path, std::vector<HostDirName>& out,
                 struct stat* dir_stat) override;
  int make_dir(const std::string& host_path, mode_t mode) override;
  int remove_dir(const std::string& host_path) override;
  int unlink(const std::string& host_path) override;
  int rename(const std::string& from, const std::string& to) override;
  int chmod(const std::string& host_path, mode_t mode) override;
  ssize_t get_xattr(const std::string& host_path, const char* name, void* buf,
                    size_t size) override;
  int set_xattr(const std::string& host_path, const char* name, const void* value,
                size_t size) override;
  int set_times(int fd, int64_t mtime) override;
  int stat_fs(const std::string& host_path, struct statfs* st) override;
  ssize_t pread(int fd, void* buf, size_t n, uint64_t offset) override;
  ssize_t pwrite(int fd, const void* buf, size_t n, uint64_t offset) override;
  int sync(int fd) override;
  int lock(int fd, bool exclusive) override;
  ssize_t copy_range(int fd_in, int fd_out, size_t n) override;
  int rename_over(const std::string& from, const std::string& to) override;
  int fchmod(int fd, mode_t mode) override;
  int set_mtime(int fd, const struct timespec& mtime) override;
  int read_link(const std::string& host_path, std::string& target) override;
  int make_symlink(const std::string& target, const std::string& host_path) override;
  int is_mount_root(const std::string& host_path) override;
  int set_volume_label(const std::string& root, std::string_view label) override;
  int hold_changes(const std::string& root, bool hold) override;
  int open_at(int dir_fd, const std::string& name, int flags, mode_t mode) override;
  int link_open_file(int fd, int dir_fd, const std::string& name) override;
  int name_open_file(int fd, const std::string& host_path, bool replace) override;
  int rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                bool replace) override;
  int unlink_at(int dir_fd, const std::string& name, int flags) override;
  int open_dir_at(int dir_fd, const std::string& name, bool follow) override;
  int open_file_at(int dir_fd, const std::string& name, int flags, mode_t mode, struct stat* st) override;
  int stat_at(int dir_fd, const std::string& name, struct stat* st) override;
  int mount_root_at(int dir_fd, struct stat* st) override;
  int list_at(int dir_fd, std::vector<HostDirName>& out) override;
  int make_dir_at(int dir_fd, const std::string& name, mode_t mode) override;
  int read_link_at(int dir_fd, const std::string& name, std::string& target) override;
  int make_symlink_at(const std::string& target, int dir_fd, const std::string& name) override;
  int hold_at(int dir_fd, const std::string& name, struct stat* st) override;
  int chmod_held(int fd, mode_t mode) override;
  int set_mtime_held(int fd, const struct timespec& mtime) override;
  int set_xattr_held(int fd, const char* name, const void* value, size_t size) override;
  ssize_t fget_xattr(int fd, const char* name, void* buf, size_t size) override;
  int fset_xattr(int fd, const char* name, const void* value, size_t size) override;

 private:
  struct Rule {
    HostOp op;
    int host_errno;
    int count;
    std::string path_part;
    int delay_ms = 0;  // a delay rule: wait, then make the call
  };
  // 0 to forward, else the -errno to return.
  int fault(HostOp op, std::string_view path);
  // True while a rule for `op` (or for any call) is waiting.
  bool has_rule_for(HostOp op);

  std::unique_ptr<HostFs> base_;
  std::mutex mutex_;
  std::vector<Rule> rules_;
  std::atomic<size_t> rule_count_{0};  // rules_.size(), read without the lock
  int delivered_ = 0;
  std::function<void(const std::string&)> before_open_;
  HostOp hooked_op_ = HostOp::Any;
  std::function<void(const std::string&)> before_call_;
  std::unordered_map<int, std::string> held_names_;  // hold_at's descriptors, by name
  std::string held_name(int fd);
};

// Another file system (a disk image as a drive) mounted at a host path prefix: every call on a
// path that is the prefix or lies below it, and every descriptor such a call returned, goes to
// it; everything else goes to the host. Mounts are made at start-up before any file is open.
void mount_host_fs(const std::string& prefix, std::shared_ptr<HostFs> fs);
void unmount_host_fs(const std::string& prefix);
void unmount_all_host_fs();
// True when the path lies in a mounted file system: it exists only inside this program, so an
// outside program cannot be given it.
bool host_path_is_mounted(const std::string& path);

// The host file system of the DOS services (the injector over the mounts and the POSIX
// implementation).
FaultInjectingFs& host_fs();

// Test helpers on host_fs(): fail the next `count` matching calls with `host_errno`.
void inject_host_error(HostOp op, int host_errno, int count = 1, std::string path_part = {});
void inject_host_delay(HostOp op, int ms, int count = 1, std::string path_part = {});
void clear_injected_errors();

}  // namespace qv::dos
