#include "platform/dos/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/dos/host_fs.h"

namespace qv::dos {

namespace {

// The named temporary files that exist now. A slot is published by its directory descriptor
// (set last, cleared first), so the signal handler never reads a half-written name.
struct PendingSlot {
  std::atomic<int> dir_fd{-1};
  char name[16] = {};
};
constexpr int kPendingSlots = 16;
PendingSlot g_pending[kPendingSlots];

int remember_pending(int dir_fd, const std::string& name) {
  if (name.size() >= sizeof g_pending[0].name) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    PendingSlot& s = g_pending[i];
    if (s.dir_fd.load() != -1 || s.name[0] != '\0') continue;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.dir_fd.store(dir_fd);
    return i;
  }
  return -1;
}

void forget_pending(const std::string& name) {
  for (PendingSlot& s : g_pending) {
    if (s.dir_fd.load() == -1 || name != s.name) continue;
    s.dir_fd.store(-1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.name[0] = '\0';
  }
}

constexpr char kNameChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// How many random names are tried before a directory counts as refusing new files: far more
// than anybody plants.
constexpr int kNameTries = 1000;

bool fills_no_tmpfile(int e) {
  // A file system without O_TMPFILE, or a kernel without it.
  return e == -EOPNOTSUPP || e == -EISDIR || e == -EINVAL || e == -ENOSYS || e == -ENOTSUP;
}

}  // namespace

std::string random_temp_name() {
  unsigned char bytes[5];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No entropy source at all: the address of a local and the clock still vary per call.
      for (size_t i = got; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(&n) >> (i * 3)) ^
                   static_cast<unsigned char>(::clock());
      break;
    }
    got += static_cast<size_t>(n);
  }
  std::string name = "~QV";
  for (unsigned char b : bytes) name.push_back(kNameChars[b % 36]);
  name += ".TMP";
  return name;
}

NewFileInDir::~NewFileInDir() { give_up(); }

int NewFileInDir::create(int dir_fd) {
  give_up();
  dir_fd_ = dir_fd;
  int fd = host_fs().open_at(dir_fd, ".", O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) {
    fd_ = fd;
    unnamed_ = true;
    return 0;
  }
  if (!fills_no_tmpfile(fd)) {
    dir_fd_ = -1;
    return fd;
  }
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = random_temp_name();
    // Remembered before it exists: a signal between the open and the table would leave it.
    const int slot = remember_pending(dir_fd, name);
    fd = host_fs().open_at(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      return 0;
    }
    if (slot >= 0) forget_pending(name);
    if (fd != -EEXIST) break;
  }
  dir_fd_ = -1;
  return fd;
}

int NewFileInDir::link_under_temp_name() {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = random_temp_name();
    remember_pending(dir_fd_, name);
    int r = host_fs().link_open_file(fd_, dir_fd_, name);
    if (r == 0) {
      temp_ = std::move(name);
      unnamed_ = false;
      return 0;
    }
    forget_pending(name);
    if (r != -EEXIST) return r;
  }
  return -EEXIST;
}

int NewFileInDir::commit(std::string_view name_view, bool replace) {
  if (fd_ < 0) return -EBADF;
  const std::string name(name_view);
  if (unnamed_ && !replace) {
    if (int r = host_fs().link_open_file(fd_, dir_fd_, name); r != 0) return r;
    unnamed_ = false;
    const int fd = fd_;
    fd_ = -1;
    // A write error that shows only at close (NFS, a full quota) fails the copy: the file goes
    // again (the name was free, so nothing else is touched).
    if (int c = host_fs().close(fd); c < 0) {
      host_fs().unlink_at(dir_fd_, name, 0);
      dir_fd_ = -1;
      return c;
    }
    dir_fd_ = -1;
    return 0;
  }
  // Replacing: the file is closed under its temporary name first, so that a late write error
  // leaves the old file in place.
  if (unnamed_) {
    if (int r = link_under_temp_name(); r != 0) return r;
  }
  const int fd = fd_;
  fd_ = -1;
  if (int c = host_fs().close(fd); c < 0) {
    give_up();
    return c;
  }
  if (int r = host_fs().rename_at(dir_fd_, temp_, dir_fd_, name, replace); r != 0) {
    give_up();
    return r;
  }
  forget_pending(temp_);
  temp_.clear();
  dir_fd_ = -1;
  return 0;
}

void NewFileInDir::give_up() {
  if (fd_ >= 0) {
    host_fs().close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    host_fs().unlink_at(dir_fd_, temp_, 0);
    forget_pending(temp_);
    temp_.clear();
  }
  unnamed_ = false;
  dir_fd_ = -1;
}

void remove_unfinished_files() {
  for (PendingSlot& s : g_pending) {
    const int dfd = s.dir_fd.load();
    if (dfd == -1) continue;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::unlinkat(dfd, s.name, 0);
  }
}

}  // namespace qv::dos
