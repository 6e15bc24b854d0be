#include "platform/image/disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/host_fs.h"

namespace qv::image {

namespace {

// The host's syncs of closed images still under way, each in a thread of its own that owns a
// duplicate of the image's descriptor; and the syncs that failed, until they are reported.
class PendingSyncs {
 public:
  ~PendingSyncs() {
    gone_ = true;
    wait();
    // The program ended without asking (finish_image_syncs): said here rather than lost.
    for (const Failure& f : failed_)
      std::fprintf(stderr, "QV: %s: the image may not be on the disk (%s)\n", f.path.c_str(), f.why.c_str());
  }
  // False when no thread could be had (the caller syncs itself).
  bool start(const std::string& path, dev_t dev, ino_t ino, int fd) {
    std::lock_guard<std::mutex> hold(mu_);
    reap(false);
    Job& job = jobs_.emplace_back();
    job.path = path;
    job.dev = dev;
    job.ino = ino;
    try {
      job.worker = std::thread([&job, fd] {
        job.result = dos::host_fs().sync(fd);
        dos::host_fs().close(fd);
        job.done = true;
      });
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;
    }
    return true;
  }
  void failed(const std::string& path, dev_t dev, ino_t ino, int result) {
    std::lock_guard<std::mutex> hold(mu_);
    failed_.push_back(Failure{dev, ino, path, std::strerror(-result)});
  }
  void wait() {
    std::lock_guard<std::mutex> hold(mu_);
    reap(true);
  }
  // Why the sync of the file dev/ino failed, taken ("" when it did not).
  std::string take(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> hold(mu_);
    for (auto it = failed_.begin(); it != failed_.end(); ++it) {
      if (it->dev != dev || it->ino != ino) continue;
      std::string why = std::move(it->why);
      failed_.erase(it);
      return why;
    }
    return {};
  }
  std::vector<std::string> take_all() {
    std::lock_guard<std::mutex> hold(mu_);
    std::vector<std::string> out;
    for (Failure& f : failed_) out.push_back(f.path + ": " + f.why);
    failed_.clear();
    return out;
  }
  // Set once the syncs are no longer taken (the program's static objects are being destroyed).
  static bool gone() { return gone_; }

 private:
  struct Job {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    std::thread worker;
    int result = 0;  // read after the join
    std::atomic<bool> done{false};
  };
  struct Failure {
    dev_t dev;
    ino_t ino;
    std::string path, why;
  };
  // Joins the finished threads (with `all`, every one), keeping their failures.
  void reap(bool all) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (!all && !it->done) {
        ++it;
        continue;
      }
      it->worker.join();
      if (it->result < 0) failed_.push_back(Failure{it->dev, it->ino, it->path, std::strerror(-it->result)});
      it = jobs_.erase(it);
    }
  }
  std::mutex mu_;
  std::list<Job> jobs_;
  std::vector<Failure> failed_;
  static inline std::atomic<bool> gone_{false};
};

PendingSyncs& pending_syncs() {
  static PendingSyncs p;
  return p;
}

}  // namespace

std::vector<std::string> finish_image_syncs() {
  if (PendingSyncs::gone()) return {};
  pending_syncs().wait();
  return pending_syncs().take_all();
}

ImageFile::~ImageFile() {
  if (fd_ >= 0) dos::host_fs().close(fd_);
}

void ImageFile::sync_later() {
  if (read_only_ || !written_ || fd_ < 0) return;
  written_ = false;
  // The duplicate keeps the open file, and its lock, until the sync is through.
  const int dup = PendingSyncs::gone() ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dup >= 0 && pending_syncs().start(path_, dev_, ino_, dup)) return;
  if (dup >= 0) ::close(dup);
  const int r = dos::host_fs().sync(fd_);
  if (r < 0 && !PendingSyncs::gone()) pending_syncs().failed(path_, dev_, ino_, r);
}

int ImageFile::open(const std::string& host_path, std::unique_ptr<ImageFile>& out) {
  auto& fs = dos::host_fs();
  bool read_only = false;
  int fd = fs.open(host_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  int refused = 0;
  if (fd == -EACCES || fd == -EROFS || fd == -EPERM) {
    refused = -fd;
    read_only = true;
    fd = fs.open(host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  }
  if (fd < 0) return fd;
  std::unique_ptr<ImageFile> f(new ImageFile());
  f->fd_ = fd;
  f->read_only_ = read_only;
  f->path_ = host_path;
  // Even root cannot write an immutable file (EPERM), nor anything on a read-only mount.
  if (refused == EPERM) f->why_read_only_ = "the image file is immutable or append-only";
  else if (refused == EROFS) f->why_read_only_ = "the image lies on a read-only file system";
  else if (refused == EACCES) f->why_read_only_ = "the image file is not writable for this user";
  struct stat st {};
  int r = fs.fstat(fd, &st);
  if (r < 0) return r;
  if (!S_ISREG(st.st_mode)) return -EINVAL;  // a FIFO or device is never an image
  f->size_ = static_cast<uint64_t>(st.st_size);
  f->dev_ = st.st_dev;
  f->ino_ = st.st_ino;
  // An image closed a moment ago may still be on its way to the host's disk, its duplicate
  // descriptor holding the lock: that is waited for, and its failure is this image's to tell.
  if (!PendingSyncs::gone()) {
    pending_syncs().wait();
    f->unsynced_before_ = pending_syncs().take(st.st_dev, st.st_ino);
  }
  // An emulator holding the image keeps a lock on it; never write under it.
  r = fs.lock(fd, !read_only);
  if (r < 0) return r;
  out = std::move(f);
  return 0;
}

namespace {

// Repeats a positioned read or write until all `n` bytes are through: 0, the negative errno of a
// failed call, or -EIO when a call moves nothing.
template <class Byte, class Transfer>
int transfer_all(Byte* p, size_t n, uint64_t off, Transfer transfer) {
  while (n > 0) {
    ssize_t r = transfer(p, n, off);
    if (r < 0) return static_cast<int>(r);
    // Without this, a call that moves nothing, such as a read at the end of a file that has shrunk
    // since, would repeat for ever.
    if (r == 0) return -EIO;
    p += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return 0;
}

}  // namespace

int ImageFile::pread(uint64_t off, void* buf, size_t n) {
  // Written as a subtraction because off + n could wrap round and pass. A transfer of zero bytes
  // at the very end is accepted.
  if (off > size_ || n > size_ - off) return -EIO;
  auto from_file = [this](uint8_t* p, size_t k, uint64_t at) { return dos::host_fs().pread(fd_, p, k, at); };
  return transfer_all(static_cast<uint8_t*>(buf), n, off, from_file);
}

int ImageFile::pwrite(uint64_t off, const void* buf, size_t n, uint64_t grow_to) {
  if (read_only_) return -EROFS;
  // The image grows only up to the size its container gives the disk.
  const uint64_t limit = std::max(size_, grow_to);
  if (off > limit || n > limit - off) return -ENOSPC;
  if (off > size_) {
    // The gap before a write past the end is made zeros explicitly, so that the file never
    // holds a hole that a failed write could leave.
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(off - size_, 1 << 20)), 0);
    while (size_ < off) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(off - size_, zeros.size()));
      int r = pwrite(size_, zeros.data(), k, grow_to);
      if (r < 0) return r;
    }
  }
  auto to_file = [this](const uint8_t* p, size_t k, uint64_t at) { return dos::host_fs().pwrite(fd_, p, k, at); };
  written_ = true;
  int r = transfer_all(static_cast<const uint8_t*>(buf), n, off, to_file);
  if (r == 0) size_ = std::max<uint64_t>(size_, off + n);
  return r;
}

int ImageFile::sync() {
  if (read_only_) return 0;
  const int r = dos::host_fs().sync(fd_);
  if (r == 0) written_ = false;
  return r;
}

namespace {

class LinearDisk final : public Disk {
 public:
  LinearDisk(std::shared_ptr<ImageFile> f, uint64_t off, uint64_t size)
      : file_(std::move(f)), off_(off), size_(size) {}
  int read(uint64_t off, void* buf, size_t n) override {
    if (off > size_ || n > size_ - off) return -EIO;
    // A disk written lazily ends early in the file: the missing tail reads as zeros.
    const uint64_t held = file_->size() > off_ ? file_->size() - off_ : 0;
    const size_t in_file = off >= held ? 0 : static_cast<size_t>(std::min<uint64_t>(n, held - off));
    if (in_file < n) std::memset(static_cast<uint8_t*>(buf) + in_file, 0, n - in_file);
    return in_file ? file_->pread(off_ + off, buf, in_file) : 0;
  }
  int write(uint64_t off, const void* buf, size_t n) override {
    if (off > size_ || n > size_ - off) return -ENOSPC;
    return file_->pwrite(off_ + off, buf, n, off_ + size_);
  }
  uint64_t size() const override { return size_; }
  int flush() override { return file_->sync(); }
  void flush_later() override { file_->sync_later(); }
  bool read_only() const override { return file_->read_only(); }

 private:
  std::shared_ptr<ImageFile> file_;
  uint64_t off_, size_;
};

class MappedDisk final : public Disk {
 public:
  MappedDisk(std::shared_ptr<ImageFile> f, uint32_t ss, std::vector<uint64_t> map, bool ro)
      : file_(std::move(f)), ss_(ss), map_(std::move(map)), ro_(ro || file_->read_only()) {}
  int read(uint64_t off, void* buf, size_t n) override {
    return each(off, n, [&](uint64_t at, size_t done, size_t len) {
      return file_->pread(at, static_cast<uint8_t*>(buf) + done, len);
    });
  }
  int write(uint64_t off, const void* buf, size_t n) override {
    if (ro_) return -EROFS;
    return each(off, n, [&](uint64_t at, size_t done, size_t len) {
      return file_->pwrite(at, static_cast<const uint8_t*>(buf) + done, len);
    });
  }
  uint64_t size() const override { return static_cast<uint64_t>(ss_) * map_.size(); }
  int flush() override { return ro_ ? 0 : file_->sync(); }
  void flush_later() override {
    if (!ro_) file_->sync_later();
  }
  bool read_only() const override { return ro_; }

 private:
  template <typename F>
  int each(uint64_t off, size_t n, F&& f) {
    if (off > size() || n > size() - off) return -EIO;
    size_t done = 0;
    // Cuts the range at sector borders, since neighbouring sectors may be far apart in the file.
    // With 512-byte sectors, 1000 bytes from offset 700 go as 324 bytes of sector 1, all 512 of
    // sector 2 and 164 of sector 3.
    while (done < n) {
      uint64_t sector = off / ss_;
      uint32_t in = static_cast<uint32_t>(off % ss_);
      size_t len = std::min<size_t>(n - done, ss_ - in);
      if (map_[sector] == 0) return -EIO;  // a sector the image does not hold
      int r = f(map_[sector] + in, done, len);
      if (r < 0) return r;
      done += len;
      off += len;
    }
    return 0;
  }
  std::shared_ptr<ImageFile> file_;
  uint32_t ss_;
  std::vector<uint64_t> map_;
  bool ro_;
};

}  // namespace

std::unique_ptr<Disk> make_linear_disk(std::shared_ptr<ImageFile> file, uint64_t offset,
                                       uint64_t size) {
  return std::make_unique<LinearDisk>(std::move(file), offset, size);
}

std::unique_ptr<Disk> make_mapped_disk(std::shared_ptr<ImageFile> file, uint32_t sector_size,
                                       std::vector<uint64_t> sector_offsets, bool read_only) {
  return std::make_unique<MappedDisk>(std::move(file), sector_size, std::move(sector_offsets),
                                      read_only);
}


}  // namespace qv::image
