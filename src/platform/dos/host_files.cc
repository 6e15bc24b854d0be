/*
 * Reads, lists and replaces host files through POSIX calls, with two ways to replace one. A new
 * file is written beside the target and renamed over it, or the existing file is overwritten where
 * it is. AtomicFile and InPlaceFile carry these out in steps (create or open, then write, then
 * commit), and their destructors undo what was not committed; host_replace_target finds the path
 * and facts to choose between them. write_private_host_file tries both ways within one call.
 * Failures come back as return values, and the errno of the failed call is at most turned into
 * text.
 */
#include "platform/dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv::dos {

namespace {

// A write may take fewer bytes than asked, so the loop moves on by what was taken and repeats
// until nothing is left. An interrupted call is retried; a result of 0 counts as failure, which
// keeps the loop from spinning. With n of 0 nothing is written and the result is true.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// lstat is used so that a link at the target does not lend the mode of the file it leads to. The
// umask can be read only by setting it, hence the pair of calls: a mask of 022 gives 0666 & ~022 =
// 0644.
mode_t replacement_mode(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    return st.st_mode & 0777;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> read_host_file(const std::string& host_path, size_t limit,
                                          OverLimit over) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (over == OverLimit::Refuse && static_cast<uint64_t>(st.st_size) > limit)) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string data;
  char buf[65536];
  for (;;) {
    // data never grows past limit, so this cannot wrap. With a limit of 100000, Cut reads up to
    // 65536 bytes, then at most 34464, then stops with room at 0. Refuse keeps asking for a full
    // buffer, so that a read returning more than room shows the file is too long.
    const size_t room = limit - data.size();
    // Refuse reads one byte beyond the limit, to see a file that grew past it.
    const size_t want = over == OverLimit::Cut ? std::min(room, sizeof buf) : sizeof buf;
    if (want == 0) break;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (over == OverLimit::Refuse && static_cast<size_t>(n) > room)) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

bool host_path_exists(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0;
}

bool host_is_directory(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_is_regular_file(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> host_dir_names(const std::string& host_dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

bool write_private_host_file(const std::string& host_path, std::string_view data, std::string& why) {
  why.clear();
  const uid_t me = ::geteuid();
  // The link test comes first because a link is also not a regular file and would get the less
  // exact reason. The result is read from why, which must be empty before the call.
  auto refuse_entry = [&](const struct stat& st) {
    if (S_ISLNK(st.st_mode)) why = "is a symbolic link";
    else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
    else if (st.st_uid != me) why = "belongs to another user";
    return !why.empty();
  };
  struct stat st {};
  if (::lstat(host_path.c_str(), &st) == 0) {
    if (refuse_entry(st)) return false;
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  // The slash stays with the directory part: "shared/qvlast" gives "shared/" and "qvlast", and so
  // the template "shared/.qvlast.XXXXXX". Without a slash the directory is empty and the file is
  // made in the working directory. Staying in one directory lets rename replace the name in one
  // step.
  const size_t slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600: private until renamed
  if (fd >= 0) {
    const bool written = write_all(fd, data.data(), data.size());
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), host_path.c_str()) == 0) return true;
    why = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // Only a refusal to add an entry to the directory leads on to writing in place; other errors,
  // such as a full disk, end here.
  if (errno != EACCES && errno != EROFS && errno != EPERM) {
    why = std::strerror(errno);
    return false;
  }
  // A directory the user may not add to: the user's own existing file, written in place.
  fd = ::open(host_path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // There is no O_CREAT, so a missing file fails here too; O_NOFOLLOW reports a link as ELOOP.
  if (fd < 0) {
    why = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return false;
  }
  // A second name of the file would be written through as well.
  if (::fstat(fd, &st) != 0 || refuse_entry(st) || (st.st_nlink > 1 && (why = "has other names", true))) {
    // The refusals above fill in why, so an empty one means that fstat itself failed.
    if (why.empty()) why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // The file is emptied here and not by O_TRUNC at the open, so that a file refused by the checks
  // above keeps its contents.
  const bool ok = ::ftruncate(fd, 0) == 0 && write_all(fd, data.data(), data.size());
  if (!ok) why = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    return false;
  }
  return ok;
}

std::string host_program_path() {
  // The running program's file does not change: asked once (the start asks for it twice).
  static const std::string path = [] {
    std::string buf(256, '\0');
    for (;;) {
      // readlink cuts a long path without an error and adds no terminator. A completely filled
      // buffer may therefore hold a cut path: 256 bytes returned into 256 doubles the buffer and
      // asks again.
      ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string();
      if (static_cast<size_t>(n) < buf.size()) {
        buf.resize(static_cast<size_t>(n));
        return buf;
      }
      buf.resize(buf.size() * 2);
    }
  }();
  return path;
}

std::string host_real_path(const std::string& host_path) {
  char* real = ::realpath(host_path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// temp_ is cleared only by a successful rename, so after any other outcome the temporary file is
// removed here.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::create(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  // Stored only once the file exists, so that a failed create leaves the destructor nothing to
  // unlink.
  temp_ = temp;
  target_ = target;
  ::fchmod(fd_, replacement_mode(target));
  return true;
}

bool AtomicFile::write(std::string_view data) {
  return fd_ >= 0 && write_all(fd_, data.data(), data.size());
}

// The order matters: the data is flushed before the rename, so the target's name never points to
// contents still waiting to be written. fd_ is reset after the close, whatever its result, so the
// destructor does not close the number again.
AtomicFile::Commit AtomicFile::commit() {
  if (fd_ < 0) return Commit::NotRenamed;
  // Data that only sits in the cache has not been written yet.
  bool flushed = ::fsync(fd_) == 0;
  if (::close(fd_) != 0) flushed = false;
  fd_ = -1;
  if (!flushed) return Commit::NotFlushed;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Commit::NotRenamed;
  temp_.clear();
  return Commit::Ok;
}

ReplaceTarget host_replace_target(const std::string& host_path) {
  ReplaceTarget t;
  t.path = host_path;
  struct stat st;
  if (::lstat(host_path.c_str(), &st) != 0) return t;
  if (S_ISLNK(st.st_mode) && st.st_uid == ::geteuid()) {
    const std::string real = host_real_path(host_path);
    struct stat rst;
    if (!real.empty() && ::lstat(real.c_str(), &rst) == 0 && S_ISREG(rst.st_mode) &&
        rst.st_uid == ::geteuid()) {
      t.path = real;
      // From here on the checks look at the file the link leads to, no longer at the link.
      st = rst;
    }
  }
  if (!S_ISREG(st.st_mode)) return t;
  t.existing_file = true;
  // The permission the kernel would apply to this user: root is refused only by an immutable
  // file or a read-only mount.
  t.writable = ::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) == 0;
  return t;
}

namespace {

// Reaching the end of the file before n bytes counts as failure, so a true result means the buffer
// is full.
bool pread_all(int fd, char* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

bool pwrite_all(int fd, const char* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

}  // namespace

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) {
    restore();
    ::close(fd_);
  }
}

// fd_ is set last, so after a failed open the destructor neither restores nor closes anything.
// keep must cover all that will be written: with 50 kept of a 200-byte file, writing 80 bytes
// overwrites bytes 50 to 79 with no copy of them.
bool InPlaceFile::open(const std::string& host_path, size_t keep) {
  int fd = ::open(host_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  old_size_ = st.st_size;
  old_.assign(std::min(keep, static_cast<size_t>(st.st_size)), '\0');
  if (!pread_all(fd, old_.data(), old_.size(), 0)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  written_ = 0;
  return true;
}

bool InPlaceFile::write(std::string_view data) {
  if (fd_ < 0) return false;
  // A failed write leaves written_ as it was, although part of the data may already be in the
  // file.
  if (!pwrite_all(fd_, data.data(), data.size(), static_cast<off_t>(written_))) return false;
  written_ += static_cast<long long>(data.size());
  return true;
}

bool InPlaceFile::commit() {
  if (fd_ < 0) return false;
  // The cut removes the old tail: 5 bytes written over a 200-byte file would otherwise leave 195
  // old bytes behind them. When the cut or the flush fails, fd_ stays open and the destructor runs
  // restore().
  if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0 || ::fsync(fd_) != 0) return false;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

// Setting the old size also removes what was written past the old end: 80 bytes written over a
// 50-byte file, all 50 kept, end as the old 50.
void InPlaceFile::restore() {
  pwrite_all(fd_, old_.data(), old_.size(), 0);
  if (::ftruncate(fd_, static_cast<off_t>(old_size_)) == 0) ::fsync(fd_);
}

}  // namespace qv::dos
