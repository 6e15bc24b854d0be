// Any bytes as a disk image file: the containers, the partition tables and the FAT volume must
// open it or refuse it, and a volume that opens must be listed, read and walked without a fault,
// in bounded time and memory; one that opens writable takes a few changes as well.
//
// Input: a 4-byte little-endian word, then the image's first bytes. The word's low 23 bits are
// the size of the image file (at least the bytes given; the rest reads as zeros, so a 1.2 MB
// floppy needs only its first sectors in the input), bits 28-29 the partition asked for.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/host_fs.h"
#include "platform/image/image_fs.h"

namespace {

// One image file for the whole run, in memory when /dev/shm is there.
const std::string& image_path() {
  static const std::string path = [] {
    std::string p = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                    std::string("/qv-image-fuzz.") + std::to_string(getpid());
    return p;
  }();
  static const bool removed_at_exit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

struct Walk {
  qv::dos::HostFs& fs;
  int entries = 0;
  std::vector<char> buf = std::vector<char>(8192);

  void file(const std::string& path) {
    int fd = fs.open(path, O_RDONLY, 0);
    if (fd < 0) return;
    for (int i = 0; i < 16 && fs.read(fd, buf.data(), buf.size()) > 0; ++i) {
    }
    fs.close(fd);
  }

  void dir(const std::string& path, int depth) {
    std::vector<qv::dos::HostDirEntry> list;
    if (fs.list_dir(path, list, nullptr, true) < 0) return;
    for (const auto& e : list) {
      if (++entries > 400) return;
      const std::string child = (path == "/" ? "/" : path + "/") + e.name;
      struct stat st {};
      if (fs.stat(child, &st, false) < 0) continue;
      char attr[16];
      fs.get_xattr(child, "user.DOSATTRIB", attr, sizeof attr);
      if (S_ISDIR(st.st_mode)) {
        if (depth < 8) dir(child, depth + 1);
      } else {
        file(child);
      }
    }
  }
};

void change(qv::dos::HostFs& fs) {
  int fd = fs.open("/FUZZ.TMP", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::vector<char> data(3000, 'x');
    fs.write(fd, data.data(), data.size());
    fs.close(fd);
  }
  fs.make_dir("/FUZZDIR", 0755);
  fs.rename("/FUZZ.TMP", "/FUZZDIR/MOVED.TMP");
  fs.unlink("/FUZZDIR/MOVED.TMP");
  fs.remove_dir("/FUZZDIR");
  fs.set_volume_label("/", "FUZZ");
  // The first entries of the root as they are: renamed, then removed.
  std::vector<qv::dos::HostDirEntry> list;
  if (fs.list_dir("/", list, nullptr, true) < 0) return;
  for (size_t i = 0; i < list.size() && i < 3; ++i) {
    const std::string path = "/" + list[i].name;
    fs.rename(path, "/RENAMED." + std::to_string(i));
    if (S_ISDIR(list[i].mode)) fs.remove_dir("/RENAMED." + std::to_string(i));
    else fs.unlink("/RENAMED." + std::to_string(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t word = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  const uint64_t file_size = std::max<uint64_t>(size, word & 0x7FFFFF);
  const int partition = static_cast<int>((word >> 28) & 3);

  const std::string& path = image_path();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, static_cast<off_t>(file_size)) != 0 ||
      (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
    std::abort();
  ::close(fd);

  std::shared_ptr<qv::dos::HostFs> fs;
  qv::image::ImageDriveInfo info;
  std::string why;
  if (qv::image::open_image_fs(path, partition, fs, info, why) == 0) {
    Walk{*fs}.dir("/", 0);
    struct statfs sf {};
    fs->stat_fs("/", &sf);
    if (!info.read_only) {
      change(*fs);
      Walk{*fs}.dir("/", 0);
    }
  } else if (why.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
