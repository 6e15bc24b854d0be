// Recognising a disk image file and finding the FAT volumes inside it.
//
// The kind of an image is decided from its header and its size, never from its name: raw
// floppies by their exact sizes, FDI and HDI by their 32-byte header, NHD by its signature, D88
// by its header and track table, THD and Virtual98 HDD by their headers, a raw hard disk by a
// partition table or a boot sector at byte 0. Formats that are recognised but not handled
// (NFD, ...) are refused with a message that names them.
//
// Layering: container (where the disk's sectors are in the file) -> partition table (which
// byte range of the disk is the volume) -> FAT volume. All arithmetic is in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/disk.h"

namespace qv::image {

struct Geometry {
  uint32_t sector_size = 512;
  uint32_t sectors = 0;    // per track
  uint32_t heads = 0;
  uint32_t cylinders = 0;
};

struct Container {
  std::string kind;         // "raw floppy", "FDI", "HDI", "NHD", "THD", "HDD", "D88", "raw disk"
  bool floppy = false;      // no partition table: the volume starts at the disk's first byte
  bool write_protected = false;  // the container itself says so (D88 flag)
  Geometry geo;
  std::shared_ptr<Disk> disk;
};

// 0, or -errno with `why` set (an unknown or unsupported format names itself there).
int open_container(std::shared_ptr<ImageFile> file, Container& out, std::string& why);

struct Partition {
  int number = 0;           // 1-based, in table order, counting the FAT partitions only
  uint64_t offset = 0;      // bytes from the disk's start
  uint64_t size = 0;        // bytes (from the table; the volume checks its own size against it)
  std::string name;         // PC-98 partition name, space-trimmed; empty elsewhere
  std::string problem;      // why the partition cannot be used (it keeps its number); "" when it can
};

// The FAT partitions of a hard disk (PC-98 table, PC/AT MBR with its extended chain), or the
// whole disk when sector 0 is itself a boot sector. A floppy gives the whole disk. A partition
// keeps its number whatever its state: one that the table marks as FAT but whose boot sector is
// damaged, or that lies beyond the disk's end, is listed with its problem.
int find_partitions(const Container& c, std::vector<Partition>& out, std::string& why);

// True when `sector` (at least 512 bytes) looks like a FAT boot sector with a usable BPB.
bool looks_like_boot_sector(const uint8_t* sector, size_t n);

}  // namespace qv::image
