// The bytes of a disk inside an image file, after its container header.
//
// A container (raw, FDI, HDI, NHD, D88 ...) stores the sectors of a disk somewhere in a host
// file; a Disk hides where, so that partitions and FAT volumes address the disk in bytes from
// its first sector. Every method returns 0 (or a count) on success and -errno on failure; none
// throws. Nothing is ever written beyond the disk's own size: such a write fails with -ENOSPC
// and leaves the file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::image {

class Disk {
 public:
  virtual ~Disk() = default;
  // Reads or writes exactly n bytes at byte offset off of the disk.
  virtual int read(uint64_t off, void* buf, size_t n) = 0;
  virtual int write(uint64_t off, const void* buf, size_t n) = 0;
  virtual uint64_t size() const = 0;
  // Makes every write so far durable on the host.
  virtual int flush() = 0;
  virtual bool read_only() const = 0;
};

// An open image file: the descriptor of the DOS services' host file system, locked while the
// program holds it (an emulator writing the same image at the same time must not be raced).
class ImageFile {
 public:
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens for writing when the host allows it, else read-only (read_only() tells). A file that
  // another process holds locked fails with -EWOULDBLOCK.
  static int open(const std::string& host_path, std::unique_ptr<ImageFile>& out);

  int pread(uint64_t off, void* buf, size_t n);
  // Writes within the file; with grow_to, the file may grow up to that size (a disk that its
  // container sizes larger than the file, written lazily).
  int pwrite(uint64_t off, const void* buf, size_t n, uint64_t grow_to = 0);
  int sync();
  uint64_t size() const { return size_; }
  bool read_only() const { return read_only_; }
  // Why the file was opened read-only ("" when it was not).
  const std::string& why_read_only() const { return why_read_only_; }
  const std::string& path() const { return path_; }

 private:
  ImageFile() = default;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool read_only_ = false;
  std::string path_;
  std::string why_read_only_;
};

// A disk that is one contiguous byte range of the image file.
std::unique_ptr<Disk> make_linear_disk(std::shared_ptr<ImageFile> file, uint64_t offset,
                                       uint64_t size);

// A disk whose fixed-size sectors lie anywhere in the file (D88): sector i of the disk is at
// file offset sector_offsets[i].
std::unique_ptr<Disk> make_mapped_disk(std::shared_ptr<ImageFile> file, uint32_t sector_size,
                                       std::vector<uint64_t> sector_offsets, bool read_only);

}  // namespace qv::image
