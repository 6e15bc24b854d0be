/*
 * Serves the FAT volume inside a disk image through the HostFs contract: path calls walk from the
 * root to a FatEntry, descriptor calls find one in a table of open files, and both hand it to one
 * FatVolume. Names pass between UTF-8 and Shift-JIS on the way in and out, and failures come back
 * as negative errno values. The calls share the volume, the descriptor table and per-directory
 * change counters under one recursive lock; the counters feed the times that stat reports.
 * Mounting runs in a fixed order: image file, container, partition, volume, and only then the file
 * system object handed to the caller.
 */
#include "platform/image/image_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/dos/attrib.h"
#include "platform/image/container.h"
#include "platform/image/fat.h"
#include "platform/text/codec.h"

namespace qv::image {
namespace {

// The f_type that Linux's statfs gives for FAT file systems, so a caller that tests the type sees
// an image drive as FAT.
constexpr unsigned long kMsdosMagic = 0x4d44;

// Host-style name of a stored name, and back.
std::string host_name_of(const FatEntry& e) {
  std::string dos = e.display_name();
  // Bytes that are not valid Shift-JIS are returned as stored, so that the entry still has a name
  // in listings.
  if (auto u = text::cp932_to_utf8(dos)) return *u;
  return dos;
}

// The way back from host_name_of. A name that is not UTF-8, or has characters Shift-JIS lacks,
// goes on unchanged; whether it can be stored is left to the volume.
std::string stored_name_of(std::string_view host) {
  if (text::is_valid_utf8(host))
    if (auto s = text::utf8_to_cp932(host)) return *s;
  return std::string(host);
}

// State of one descriptor: its own copy of the entry and its own position. Calls that change the
// file through the descriptor set `wrote`, which tells close that a flush is due and pwrite that
// the time has been stamped.
struct OpenFile {
  FatEntry entry;
  uint64_t pos = 0;
  bool writable = false;
  bool wrote = false;
  std::string dir_path;  // an unnamed file's directory, as it was opened
};

// A descriptor is an index into files_, meaningful only to this object. The mutex is recursive
// because some methods call others that lock again: read calls pread, write calls pwrite,
// list_names calls list_dir.
class ImageFs final : public dos::HostFs {
 public:
  ImageFs(std::unique_ptr<FatVolume> vol, dev_t dev) : vol_(std::move(vol)), dev_(dev) {}
  ~ImageFs() override {
    // A file still without a name is given up, as its close would.
    for (const std::optional<OpenFile>& f : files_)
      if (f && !f->entry.has_slot()) vol_->drop_unnamed(f->entry);
    // Everything is in the image file when the close returns; the host's sync of it is not
    // waited for here (finish_image_syncs).
    vol_->flush(FatVolume::Durable::Later);
  }

  int open(const std::string& path, int flags, mode_t) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    bool want_write = (flags & O_ACCMODE) != O_RDONLY;
    FatEntry e;
    // The result is kept, not returned at once: -ENOENT is still good news for O_CREAT below.
    int r = resolve(path, e);
    // O_TMPFILE contains the O_DIRECTORY bit on Linux, so the whole mask is compared; a plain
    // non-zero test would also take an O_DIRECTORY open for an unnamed file.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      // A file without a name in the directory `path`, named by name_open_file.
      if (r < 0) return r;
      if (!e.is_dir()) return -ENOTDIR;
      if (!want_write) return -EINVAL;
      if (vol_->read_only()) return -EROFS;
      uint16_t date, time;
      now(date, time);
      FatEntry f;
      r = vol_->unnamed(e, FAT_ARCHIVE, time, date, f);
      if (r < 0) return r;
      // The path is kept as the caller spelled it, for name_open_file to compare with. The entry
      // has no slot yet, which is how close and the destructor know it is still unnamed.
      return add_file(OpenFile{f, 0, true, false, path});
    }
    // -ENOENT can also mean that a directory on the way is missing. split then resolves the parent
    // again and returns that error, so nothing is created.
    if (r == -ENOENT && (flags & O_CREAT)) {
      if (vol_->read_only()) return -EROFS;
      FatEntry parent;
      std::string name;
      r = split(path, parent, name);
      if (r < 0) return r;
      uint16_t date, time;
      now(date, time);
      r = vol_->create(parent, stored_name_of(name), FAT_ARCHIVE, time, date, e);
      if (r < 0) return r;
      changed(parent);
    } else if (r < 0) {
      return r;
    } else if (flags & O_CREAT && flags & O_EXCL) {
      return -EEXIST;
    }
    if (e.is_dir() && want_write) return -EISDIR;
    // Tested before the file's own attribute: a read-only file on a write-protected volume gives
    // -EROFS, not -EACCES.
    if (want_write && vol_->read_only()) return -EROFS;
    if (want_write && (e.attr & FAT_READ_ONLY)) return -EACCES;
    // O_TRUNC without write access is ignored, and an empty file has nothing to cut.
    if ((flags & O_TRUNC) && want_write && e.size != 0) {
      r = vol_->truncate(e, 0);
      if (r < 0) return r;
    }
    return add_file(OpenFile{e, 0, want_write, false, {}});
  }

  ssize_t read(int fd, void* buf, size_t n) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    // pread leaves the position alone, so it is moved here, by the bytes really read; at the end
    // of the file or on an error it stays.
    ssize_t r = pread(fd, buf, n, f->pos);
    if (r > 0) f->pos += static_cast<uint64_t>(r);
    return r;
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    ssize_t r = pwrite(fd, buf, n, f->pos);
    if (r > 0) f->pos += static_cast<uint64_t>(r);
    return r;
  }
  int close(int fd) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    bool wrote = f->wrote;
    // Copied out because the reset below destroys what `f` points to. The slot is freed before the
    // volume is asked for anything, so the descriptor is gone even if the drop or the flush fails.
    const FatEntry e = f->entry;
    files_[static_cast<size_t>(fd)].reset();
    // An unnamed file closed is given up: nothing of it was ever on the volume but its data.
    if (!e.has_slot()) return vol_->drop_unnamed(e);
    return wrote ? vol_->flush() : 0;
  }
  int name_open_file(int fd, const std::string& path, bool replace) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (f->entry.has_slot()) return -EINVAL;
    std::string name;
    // Short way without a lookup: opened on "/SUB" and named "/SUB/NEW.TXT", the last slash is at
    // 4, the four characters before it match dir_path, and the name is "NEW.TXT". A file opened on
    // "/" goes the long way, since "/NEW.TXT" has nothing before its slash.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && path.compare(0, slash, f->dir_path) == 0 && f->dir_path.size() == slash) {
      name = path.substr(slash + 1);  // in the directory it was opened in, as given then
    } else {
      FatEntry parent;
      int r = split(path, parent, name);
      if (r < 0) return r;
      // key_of gives 0 for the root, but on FAT32 the entry may record the root by its cluster
      // number instead; the second test accepts that form as the same directory.
      if (key_of(parent) != f->entry.dir && !(vol_->type() == FatType::Fat32 && parent.is_root &&
                                              f->entry.dir == vol_->root().cluster))
        return -EXDEV;  // named only in the directory it was made in
    }
    // Reached from both branches: a path ending in a slash leaves an empty name in the first, and
    // split passes "." and ".." on as they are.
    if (name.empty() || name == "." || name == "..") return -EINVAL;
    int r = vol_->name(f->entry, stored_name_of(name), replace);
    if (r < 0) return r;
    changed_key(f->entry.dir);
    return vol_->flush();
  }
  int fchmod(int fd, mode_t mode) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (f->entry.is_dir()) return 0;
    // One write bit of the three is enough to make the file writable: 0644 clears the read-only
    // bit, 0444 sets it. With the FAT bit 0x01, an archive file 0x20 becomes 0x21 under 0444.
    uint8_t attr = (mode & 0222) ? (f->entry.attr & ~FAT_READ_ONLY) : (f->entry.attr | FAT_READ_ONLY);
    if (attr == f->entry.attr) return 0;
    // Unlike chmod, which flushes itself, the change made through a descriptor is flushed when it
    // is closed.
    f->wrote = true;
    return vol_->set_attr(f->entry, attr);
  }
  ssize_t fget_xattr(int fd, const char* name, void* buf, size_t size) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (std::strcmp(name, dos::DOSATTRIB_XATTR) != 0) return -ENODATA;
    return attr_text(f->entry, buf, size);
  }
  int fset_xattr(int fd, const char* name, const void* value, size_t size) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (std::strcmp(name, dos::DOSATTRIB_XATTR) != 0) return -ENOTSUP;
    f->wrote = true;
    return set_attr_text(f->entry, value, size);
  }
  int64_t seek(int fd, int64_t off, int whence) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                                                : static_cast<int64_t>(f->entry.size);
    // A position past the end is accepted, one before the start is refused and leaves the old one:
    // in a file of 100 bytes, -10 from the end gives 90 and -101 gives -EINVAL.
    if (base + off < 0) return -EINVAL;
    f->pos = static_cast<uint64_t>(base + off);
    return static_cast<int64_t>(f->pos);
  }
  int truncate(int fd, uint64_t len) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (!f->writable) return -EBADF;
    // The position is not moved, so after a cut it may lie beyond the new end.
    f->wrote = true;
    return vol_->truncate(f->entry, len);
  }
  int fstat(int fd, struct stat* st) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    fill(f->entry, *st);
    return 0;
  }
  int stat(const std::string& path, struct stat* st, bool) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    fill(e, *st);
    return 0;
  }
  int list_dir(const std::string& path, std::vector<dos::HostDirEntry>& out, struct stat* dir_st,
               bool) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    out.clear();
    FatEntry d;
    int r = resolve(path, d);
    if (r < 0) return r;
    if (!d.is_dir()) return -ENOTDIR;
    // Taken under the same lock as the listing, so no change made through this object can fall
    // between the directory's time and the entries returned with it.
    if (dir_st) fill(d, *dir_st);
    std::vector<FatEntry> all;
    r = vol_->list(d, all);
    if (r < 0) return r;
    out.reserve(all.size());
    for (const FatEntry& e : all) {
      struct stat st;
      fill(e, st);
      dos::HostDirEntry h;
      h.name = host_name_of(e);
      h.stat_ok = true;
      h.mode = st.st_mode;
      h.size = static_cast<uint64_t>(st.st_size);
      h.mtime = st.st_mtim.tv_sec;
      h.dev = st.st_dev;
      h.ino = st.st_ino;
      // The entry's attribute byte, as get_xattr gives it for user.DOSATTRIB: the listing
      // needs no lookup per entry.
      h.dos_attrib = e.attr;
      out.push_back(std::move(h));
    }
    return 0;
  }
  int list_names(const std::string& path, std::vector<dos::HostDirName>& out,
                 struct stat* dir_st) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    std::vector<dos::HostDirEntry> all;
    int r = list_dir(path, all, dir_st, false);
    if (r < 0) return r;
    // `out` is touched only after the listing succeeded; on an error the caller keeps what it had.
    out.clear();
    out.reserve(all.size());
    for (auto& e : all) out.push_back(dos::HostDirName{std::move(e.name), S_ISDIR(e.mode) ? uint8_t(DT_DIR) : uint8_t(DT_REG)});
    return 0;
  }
  int make_dir(const std::string& path, mode_t) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry parent, e;
    std::string name;
    int r = split(path, parent, name);
    if (r < 0) return r;
    uint16_t date, time;
    now(date, time);
    r = vol_->make_dir(parent, stored_name_of(name), time, date, e);
    if (r < 0) return r;
    changed(parent);
    return vol_->flush();
  }
  int remove_dir(const std::string& path) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    if (e.is_root) return -EBUSY;
    r = vol_->remove_dir(e);
    if (r < 0) return r;
    // The entry's `dir` is the key of the directory that held it, so the parent need not be
    // resolved for its time to move.
    changed_key(e.dir);
    return vol_->flush();
  }
  int unlink(const std::string& path) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    if (e.is_dir()) return -EISDIR;
    r = vol_->remove(e);
    if (r < 0) return r;
    changed_key(e.dir);
    return vol_->flush();
  }
  int rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry src, parent, out;
    std::string name;
    int r = resolve(from, src);
    if (r < 0) return r;
    r = split(to, parent, name);
    if (r < 0) return r;
    r = vol_->rename(src, parent, stored_name_of(name), out);
    if (r < 0) return r;
    // Both directories get a new time: the one that lost the name and the one that gained it.
    // Within one directory the counter simply moves twice.
    changed_key(src.dir);
    changed(parent);
    return vol_->flush();
  }
  int chmod(const std::string& path, mode_t mode) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    if (e.is_root || e.is_dir()) return 0;
    uint8_t attr = (mode & 0222) ? (e.attr & ~FAT_READ_ONLY) : (e.attr | FAT_READ_ONLY);
    if (attr == e.attr) return 0;
    r = vol_->set_attr(e, attr);
    return r < 0 ? r : vol_->flush();
  }
  ssize_t get_xattr(const std::string& path, const char* name, void* buf, size_t size) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    if (std::strcmp(name, dos::DOSATTRIB_XATTR) != 0) return -ENODATA;
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    return attr_text(e, buf, size);
  }
  int set_xattr(const std::string& path, const char* name, const void* value, size_t size) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    // The attribute's name is checked before the path, so another name gives -ENOTSUP even where
    // the file does not exist.
    if (std::strcmp(name, dos::DOSATTRIB_XATTR) != 0) return -ENOTSUP;
    FatEntry e;
    int r = resolve(path, e);
    if (r < 0) return r;
    r = set_attr_text(e, value, size);
    return r < 0 ? r : vol_->flush();
  }
  int set_times(int fd, int64_t mtime) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    uint16_t date, time;
    dos::dos_datetime_from_unix(mtime, date, time);
    // Besides asking for a flush at close, this keeps a later pwrite from stamping the current
    // time over the one set here.
    f->wrote = true;
    return vol_->set_time(f->entry, time, date);
  }
  int stat_fs(const std::string&, struct statfs* st) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    std::memset(st, 0, sizeof *st);
    st->f_type = static_cast<decltype(st->f_type)>(kMsdosMagic);
    // Sizes are counted in clusters, the unit in which FAT hands out space, and nothing is held
    // back from ordinary users: free and available are equal.
    st->f_bsize = vol_->cluster_bytes();
    st->f_frsize = vol_->cluster_bytes();
    st->f_blocks = vol_->total_bytes() / vol_->cluster_bytes();
    st->f_bfree = st->f_bavail = vol_->free_bytes() / vol_->cluster_bytes();
    // An 8.3 name at its longest: 8 + 1 for the dot + 3.
    st->f_namelen = 12;
    return 0;
  }
  ssize_t pread(int fd, void* buf, size_t n, uint64_t off) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    size_t got = 0;
    int r = vol_->read(f->entry, off, buf, n, got);
    return r < 0 ? r : static_cast<ssize_t>(got);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    OpenFile* f = file(fd);
    if (!f) return -EBADF;
    if (!f->writable) return -EBADF;
    if (!f->wrote) {
      // The write time is the time of the first write, as DOS stamps it.
      now(f->entry.date, f->entry.time);
      f->wrote = true;
    }
    int r = vol_->write(f->entry, off, buf, n);
    // There are no short writes: the result is the full count or an error.
    return r < 0 ? r : static_cast<ssize_t>(n);
  }
  int sync(int) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    // The descriptor does not matter, the whole volume is flushed. Durable::Now is what sets this
    // apart from the plain flush after a change.
    return vol_->flush(FatVolume::Durable::Now);
  }
  int lock(int, bool) override { return 0; }
  int set_volume_label(const std::string& root, std::string_view label) override {
    std::lock_guard<std::recursive_mutex> hold(mu_);
    if (root != "/" && !root.empty()) return -EINVAL;
    int r = vol_->set_label(label);
    return r < 0 ? r : vol_->flush();
  }
  int hold_changes(const std::string& root, bool hold) override {
    std::lock_guard<std::recursive_mutex> hold_lock(mu_);
    if (root != "/" && !root.empty()) return -EINVAL;
    return vol_->hold_changes(hold);
  }

 private:
  // Gives nullptr for a number out of range or a closed descriptor. The pointer is good only under
  // mu_ and until add_file or close: the vector may move its elements when it grows.
  OpenFile* file(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= files_.size() || !files_[static_cast<size_t>(fd)])
      return nullptr;
    return &*files_[static_cast<size_t>(fd)];
  }

  // Takes the lowest free number, as POSIX open does, so a closed descriptor's number is soon
  // given out again.
  int add_file(const OpenFile& f) {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i]) {
        files_[i] = f;
        return static_cast<int>(i);
      }
    }
    files_.push_back(f);
    return static_cast<int>(files_.size() - 1);
  }

  // user.DOSATTRIB of an entry ("0x21"), and its change (hidden, system and archive; read-only
  // is the write permission).
  static ssize_t attr_text(const FatEntry& e, void* buf, size_t size) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "0x%x", e.is_root ? FAT_DIRECTORY : e.attr);
    // The text is copied without a terminating zero and its length returned, as extended
    // attributes are: "0x21" needs a buffer of 4 bytes.
    if (static_cast<size_t>(n) > size) return -ERANGE;
    std::memcpy(buf, text, static_cast<size_t>(n));
    return n;
  }
  int set_attr_text(FatEntry& e, const void* value, size_t size) {
    if (e.is_root) return -EPERM;
    // The value comes with a length and perhaps no terminator; the copy gives sscanf a terminated
    // string.
    std::string v(static_cast<const char*>(value), size);
    unsigned attr = 0;
    if (std::sscanf(v.c_str(), "0x%x", &attr) != 1) return -EINVAL;
    // Read-only and directory stay as stored whatever the value says, the other three bits are
    // replaced. With the standard FAT bits, 0x21 given "0x2" keeps 0x01, adds 0x02 and becomes
    // 0x03: hidden is set and archive cleared.
    uint8_t keep = e.attr & (FAT_READ_ONLY | FAT_DIRECTORY);
    return vol_->set_attr(e, static_cast<uint8_t>(keep | (attr & (FAT_HIDDEN | FAT_SYSTEM | FAT_ARCHIVE))));
  }

  // Walks the path one component at a time from the root; "" and "/" therefore give the root
  // itself. `out` is written only when the whole path was found.
  int resolve(const std::string& path, FatEntry& out) {
    FatEntry cur = vol_->root();
    size_t i = 0;
    while (i < path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string_view part(path.data() + i, j - i);
      // Moved on before the `continue` below, which would otherwise see the same empty component
      // for ever.
      i = j + 1;
      if (part.empty() || part == ".") continue;
      if (!cur.is_dir()) return -ENOTDIR;
      FatEntry next;
      int r = vol_->lookup(cur, stored_name_of(part), next);
      if (r < 0) return r;
      cur = next;
    }
    out = cur;
    return 0;
  }

  // Splits a path into its resolved parent and a last component that need not exist. "/SUB/NEW/"
  // has 9 characters: `end` drops to 8, the slash is at 4, the name is "NEW" and "/SUB" is
  // resolved. "/NEW" resolves "", the root. A path without a slash gives -ENOENT.
  int split(const std::string& path, FatEntry& parent, std::string& name) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return -ENOENT;
    name = path.substr(slash + 1, end - slash - 1);
    if (name.empty()) return -EEXIST;  // the root
    int r = resolve(path.substr(0, slash), parent);
    if (r < 0) return r;
    return parent.is_dir() ? 0 : -ENOTDIR;
  }

  // Date comes first here, while the volume's calls take time first. Both are uint16_t, so the
  // compiler does not notice a swap.
  static void now(uint16_t& date, uint16_t& time) {
    dos::dos_datetime_from_unix(static_cast<int64_t>(std::time(nullptr)), date, time);
  }

  uint32_t key_of(const FatEntry& dir) const { return dir.is_root ? 0 : dir.cluster; }
  void changed(const FatEntry& dir) { changed_key(key_of(dir)); }
  void changed_key(uint32_t key) {
    // Folds the FAT32 root's cluster number into 0, the key under which fill looks the root up.
    // Without it, changes recorded through an entry's `dir` could be counted where nobody reads
    // them.
    if (vol_->type() == FatType::Fat32 && key == vol_->root().cluster) key = 0;
    ++generation_[key];
  }

  // The conversion asks the C library to read the time zone again at every call (mktime): the
  // last results are kept, as the entries of one directory mostly share a few times.
  int64_t unix_time(uint16_t date, uint16_t time) {
    const uint32_t key = static_cast<uint32_t>(date) << 16 | time;
    // With 64 places, the low six bits of the DOS time choose one; a different time that falls on
    // the same place replaces it. `valid` is needed because a date and time of 0 make key 0, the
    // same as an unused place.
    TimeMemo& m = time_memo_[key % std::size(time_memo_)];
    if (!m.valid || m.key != key) m = TimeMemo{key, dos::unix_from_dos_datetime(date, time), true};
    return m.t;
  }

  void fill(const FatEntry& e, struct stat& st) {
    std::memset(&st, 0, sizeof st);
    if (e.is_dir()) {
      st.st_mode = S_IFDIR | 0755;
      st.st_nlink = 2;
    } else {
      // The stored attribute, whatever the volume: a write to a read-only volume is refused as
      // write-protected, not as a read-only file.
      st.st_mode = S_IFREG | ((e.attr & FAT_READ_ONLY) ? 0444 : 0644);
      st.st_nlink = 1;
      st.st_size = e.size;
    }
    // Inode numbers: 1 is free for the root because FAT clusters count from 2, and the bit at 40
    // lifts the numbers made from slots above any 32-bit cluster number. An empty file in
    // directory 5, slot 3 gets 2^40 + 327680 + 3; its number changes when it receives its first
    // cluster.
    st.st_dev = dev_;
    // A directory and a non-empty file are known by their first cluster, which stays put when
    // they are renamed or moved; an empty file by its slot.
    if (e.is_root) st.st_ino = 1;
    else if (e.cluster) st.st_ino = e.cluster;
    else st.st_ino = (1ull << 40) | (static_cast<uint64_t>(e.dir) << 16) | e.index;
    st.st_blksize = vol_->cluster_bytes();
    // Counted in 512-byte units as stat requires, rounded up: 513 bytes give 2, an empty file 0.
    st.st_blocks = static_cast<blkcnt_t>((static_cast<uint64_t>(e.size) + 511) / 512);
    // The root has no entry of its own that could hold a time, so it gets a fixed one.
    int64_t t = e.is_root ? 315532800 : unix_time(e.date, e.time);
    st.st_mtim.tv_sec = t;
    // A directory's time moves with every change made in it, so that what was read of it is
    // read again.
    if (e.is_dir()) {
      auto it = generation_.find(key_of(e));
      // Kept within 1 to 999999999, a valid nanosecond count that differs from the 0 of a
      // directory not changed since the mount: the first change gives 2. The seconds remain those
      // of the stored time.
      if (it != generation_.end()) st.st_mtim.tv_nsec = static_cast<long>(it->second % 999999999 + 1);
    }
    st.st_atim = st.st_ctim = st.st_mtim;
  }

  struct TimeMemo {
    uint32_t key = 0;
    int64_t t = 0;
    bool valid = false;
  };
  TimeMemo time_memo_[64];
  // The tree walk lists directories from a helper thread.
  std::recursive_mutex mu_;
  std::unique_ptr<FatVolume> vol_;
  dev_t dev_;
  // The index is the descriptor; an empty element is a free number.
  std::vector<std::optional<OpenFile>> files_;
  // Changes per directory since the mount, by key_of. Entries are not erased with their directory,
  // so a new directory on the same cluster counts on and does not repeat an earlier time stamp.
  std::unordered_map<uint32_t, uint32_t> generation_;
};

}  // namespace

int open_image_fs(const std::string& image_path, int partition, std::shared_ptr<dos::HostFs>& out,
                  ImageDriveInfo& info, std::string& why) {
  static unsigned next_dev = 1;
  std::unique_ptr<ImageFile> file;
  int r = ImageFile::open(image_path, file);
  if (r == -EWOULDBLOCK) {
    why = "the image is in use by another program";
    return r;
  }
  if (r < 0) {
    why = std::string("the image cannot be opened (") + std::strerror(-r) + ")";
    return r;
  }
  // Asked now because `file` is moved into the container below and cannot be used after that.
  bool file_ro = file->read_only();
  const std::string file_ro_why = file->why_read_only();
  if (!file->unsynced_before().empty())
    info.unsynced = "the last changes may not be on the disk (" + file->unsynced_before() + ")";
  Container c;
  r = open_container(std::shared_ptr<ImageFile>(std::move(file)), c, why);
  if (r < 0) return r;
  std::vector<Partition> parts;
  r = find_partitions(c, parts, why);
  if (r < 0) return r;
  // Numbers are 1-based, so one equal to the count is the last partition and still valid.
  if (partition < 0 || static_cast<size_t>(partition) > parts.size()) {
    why = "the image has no partition " + std::to_string(partition) + " (it has " +
          std::to_string(parts.size()) + ")";
    return -ENOENT;
  }
  // Without a number, the first partition that can be used; a number names one partition only.
  size_t pick = partition == 0 ? 0 : static_cast<size_t>(partition - 1);
  // The search stops at the last partition even if that one is unusable too, so the check below
  // has a problem to report. With the first of three damaged, `pick` ends at 1, the second.
  if (partition == 0) {
    while (pick + 1 < parts.size() && !parts[pick].problem.empty()) ++pick;
  }
  const Partition& p = parts[pick];
  if (!p.problem.empty()) {
    why = "partition " + std::to_string(p.number) + " cannot be used: " + p.problem;
    return -EINVAL;
  }
  std::unique_ptr<FatVolume> vol;
  r = FatVolume::open(c.disk, p.offset, p.size, vol, why);
  if (r < 0) return r;
  info.kind = c.kind;
  info.read_only = vol->read_only();
  info.problem = vol->problem();
  vol->label(info.label);
  // The first reason found is kept: the volume's own, then the image file's, then the container's
  // write protection.
  if (info.problem.empty() && file_ro) info.problem = file_ro_why;
  if (info.problem.empty() && c.write_protected) info.problem = "the image is write-protected";
  // Each mount gets its own minor number, so equal inode numbers on two image drives are not taken
  // for the same file.
  out = std::make_shared<ImageFs>(std::move(vol), makedev(0xFFF, next_dev++));
  return 0;
}

int mount_image_for_dos(const std::string& image_path, int partition,
                        std::shared_ptr<dos::HostFs>& out, std::string& label, std::string& note,
                        std::string& why) {
  ImageDriveInfo info;
  int r = open_image_fs(image_path, partition, out, info, why);
  if (r < 0) return r;
  label = info.label;
  // `note` is written only if there is something to tell, so the caller should pass it in empty.
  // With both reasons it reads "read-only: the image is write-protected; the last changes may not
  // be on the disk (...)".
  if (info.read_only && !info.problem.empty()) note = "read-only: " + info.problem;
  if (!info.unsynced.empty()) note = note.empty() ? info.unsynced : note + "; " + info.unsynced;
  return 0;
}

}  // namespace qv::image
