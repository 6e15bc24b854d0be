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

#include <sys/types.h>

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
  // The same, made by a helper thread (the disk is being let go): see ImageFile::sync_later.
  virtual void flush_later() = 0;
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
  // The host's sync handed to a helper thread that owns a duplicate of the descriptor (so the
  // file stays locked until it is durable), for an image being closed: every write has reached
  // the file already, only its way to the host's disk is not waited for. Nothing happens when
  // nothing was written since the last sync; where no thread can be had, the sync is made here.
  // An image opened again, and the program's end, wait for it (finish_image_syncs).
  void sync_later();
  uint64_t size() const { return size_; }
  bool read_only() const { return read_only_; }
  // Why the file was opened read-only ("" when it was not).
  const std::string& why_read_only() const { return why_read_only_; }
  const std::string& path() const { return path_; }
  // Why the host could not make this image's changes durable when it was last closed in this
  // program (the host's words; "" when it could, or when it was not closed here before).
  const std::string& unsynced_before() const { return unsynced_before_; }

 private:
  ImageFile() = default;
  int fd_ = -1;
  uint64_t size_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool read_only_ = false;
  bool written_ = false;  // since the last sync
  std::string unsynced_before_;
  std::string path_;
  std::string why_read_only_;
};

// Waits until the host has made every image closed so far durable (ImageFile::sync_later): the
// program's end calls it once its drives are closed. Returns what could not be made durable,
// each once ("<image path>: <reason>"); an image opened again takes its own failure instead.
std::vector<std::string> finish_image_syncs();

// A disk that is one contiguous byte range of the image file.
std::unique_ptr<Disk> make_linear_disk(std::shared_ptr<ImageFile> file, uint64_t offset,
                                       uint64_t size);

// A disk whose fixed-size sectors lie anywhere in the file (D88): sector i of the disk is at
// file offset sector_offsets[i].
std::unique_ptr<Disk> make_mapped_disk(std::shared_ptr<ImageFile> file, uint32_t sector_size,
                                       std::vector<uint64_t> sector_offsets, bool read_only);

}  // namespace qv::image
