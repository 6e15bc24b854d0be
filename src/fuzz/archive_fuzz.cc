// The archive listing of the archive drives: a byte string opened as an archive drive, its whole
// tree walked (every directory listed, every entry examined, every link read) and every file
// opened and read to its end, as the panel, the tree and a copy would.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/archive/archive_fs.h"
#include "platform/dos/host_fs.h"

namespace {

void walk(qv::dos::HostFs& fs, const std::string& dir, int depth) {
  std::vector<qv::dos::HostDirEntry> all;
  if (fs.list_dir(dir, all, nullptr, true) != 0 || depth > 300) return;
  for (const auto& e : all) {
    const std::string path = dir == "/" ? "/" + e.name : dir + "/" + e.name;
    struct stat st;
    if (fs.stat(path, &st, false) != 0) std::abort();  // listed, so it must be there
    if (S_ISDIR(st.st_mode)) {
      walk(fs, path, depth + 1);
    } else if (S_ISLNK(st.st_mode)) {
      std::string target;
      fs.read_link(path, target);
    } else {
      int fd = fs.open(path, O_RDONLY, 0);
      if (fd < 0) continue;
      char buf[4096];
      uint64_t total = 0;
      for (ssize_t n; (n = fs.read(fd, buf, sizeof buf)) > 0;) total += static_cast<uint64_t>(n);
      struct stat open_st;
      if (fs.fstat(fd, &open_st) != 0 || static_cast<uint64_t>(open_st.st_size) != total) std::abort();
      fs.close(fd);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("qv-archive-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::shared_ptr<qv::dos::HostFs> fs;
  std::string why;
  if (qv::archive::open_archive_fs(path, fs, why) == 0) {
    walk(*fs, "/", 0);
    struct stat st;
    fs->stat("/../..", &st, false);
  } else if (why.empty()) {
    std::abort();  // a refusal always says why
  }
  fs.reset();
  close(fd);
  return 0;
}
