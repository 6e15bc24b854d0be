/*
 * Picks the work directory from the environment and carries one generated file through create,
 * write, close and remove. create() first clears what the object held, then stores descriptor,
 * directory and path only once the file is open; the other methods act on that state. A write
 * error stays in failed_ until remove(), so the result of close() covers the earlier writes too.
 * The destructor calls remove(), so the object must live as long as the file is needed.
 */
#include "platform/dos/work_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"

namespace qv::dos {

namespace {

std::string strip_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A work directory given as a DOS path ("D:\TMP") is the host directory of that path.
bool work_dir_from(const char* value, std::string& host) {
  if (value == nullptr || value[0] == '\0') return false;
  std::string_view v = value;
  if (v[0] == '/') {
    host = strip_slashes(std::string(v));
    return true;
  }
  if (v.size() >= 2 && v[1] == ':') {
    std::string h;
    if (dos_host_path(v, h) == DOS_OK) {
      host = strip_slashes(h);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string dos_work_dir() {
  std::string host;
  for (const char* name : {"QVTEMP", "TEMP", "TMP", "TMPDIR"}) {
    // A value that is empty, relative or a DOS path that does not resolve is passed over for the
    // next variable.
    if (work_dir_from(std::getenv(name), host)) return host;
  }
  return "/tmp";
}

WorkFile::~WorkFile() { remove(); }

bool WorkFile::create(std::string_view name) {
  remove();
  error_ = EINVAL;
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string base = dos_work_dir();
  const std::string prefix = base == "/" ? "/qv" : base + "/qv";
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string dir = prefix;
    for (int i = 0; i < 10; ++i) dir.push_back(DIGITS[gen() % 36]);
    const int r = host_fs().make_dir(dir, 0700);
    // Only a name already taken is worth another draw; other errors would come back with every
    // name.
    if (r == -EEXIST) continue;
    if (r < 0) {
      error_ = -r;
      return false;
    }
    std::string path = dir + "/" + std::string(name);
    const int fd = host_fs().open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error_ = -fd;
      host_fs().remove_dir(dir);
      return false;
    }
    fd_ = fd;
    dir_ = std::move(dir);
    path_ = std::move(path);
    failed_ = false;
    error_ = 0;
    return true;
  }
  error_ = EEXIST;
  return false;
}

bool WorkFile::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = host_fs().write(fd_, bytes.data(), bytes.size());
    if (n == -EINTR) continue;
    // A short write goes round again with the rest. Zero counts as a failure, since the loop would
    // otherwise make no progress.
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool WorkFile::close() {
  if (fd_ < 0) return !failed_ && created();
  if (host_fs().close(fd_) < 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

void WorkFile::remove() {
  if (fd_ >= 0) {
    host_fs().close(fd_);
    fd_ = -1;
  }
  if (!path_.empty()) host_fs().unlink(path_);
  // The file goes first, because a directory must be empty to be removed.
  if (!dir_.empty()) host_fs().remove_dir(dir_);
  path_.clear();
  dir_.clear();
  failed_ = false;
}

}  // namespace qv::dos
