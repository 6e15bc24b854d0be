#include "compiler/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "settings/layout.h"

namespace qv::qvcc {

namespace {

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

// The mode of the file replaced, when that is the user's own regular file (the user may have
// made it private); anything else (a link planted in its place, a file of another user) gives
// nothing: the new file gets the mode a new file gets. Set-user-ID, set-group-ID and sticky
// bits are never carried over to a settings file.
mode_t new_file_mode(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    return st.st_mode & 0777;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

WriteResult write_settings_file(const std::string& host_path, std::string_view image) {
  using namespace layout;
  size_t slash = host_path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return WriteResult::CannotCreate;
  ::fchmod(fd, new_file_mode(host_path));

  struct Block {
    size_t offset, size;
    WriteResult failure;
  };
  const Block blocks[] = {
      {MAIN_BLOCK, MAIN_BLOCK_SIZE, WriteResult::MainBlock},
      {NETWORK_BLOCK, NETWORK_BLOCK_SIZE, WriteResult::NetworkBlock},
      {DRIVE_NAME_BLOCK, DRIVE_NAME_BLOCK_SIZE, WriteResult::DriveNameBlock},
      {MODULE_BLOCK, MODULE_BLOCK_SIZE, WriteResult::ModuleBlock},
  };
  WriteResult result = WriteResult::Ok;
  for (const Block& b : blocks) {
    if (!write_all(fd, image.data() + b.offset, b.size)) {
      result = b.failure;
      break;
    }
  }
  // Data that only sits in the cache has not been written yet: the last block counts as failed.
  if (result == WriteResult::Ok && ::fsync(fd) != 0) result = WriteResult::ModuleBlock;
  if (::close(fd) != 0 && result == WriteResult::Ok) result = WriteResult::ModuleBlock;
  if (result == WriteResult::Ok && ::rename(temp.c_str(), host_path.c_str()) != 0)
    result = WriteResult::CannotCreate;
  if (result != WriteResult::Ok) ::unlink(temp.c_str());
  return result;
}

}  // namespace qv::qvcc
