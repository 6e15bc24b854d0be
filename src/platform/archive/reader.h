// One archive read from the start to the end, member by member, the way libarchive reads every
// format it knows (ZIP, LZH, 7z, the tar family with any compression, ISO 9660, CAB, RAR ...).
//
// The archive is read through the DOS services' host file system (an archive on a disk-image
// drive or inside another archive drive reads like any other), or from memory. Names are the
// stored bytes (UTF-8 where the archive says so; names.h turns the others into UTF-8). Nothing
// read from the archive is trusted: every call checks what it got, and a damaged archive gives
// an error, never a crash.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qv::archive {

// The header of one member.
struct MemberHeader {
  std::string raw_name;       // the stored path
  std::string symlink;        // a symbolic link's stored target ("" for other members)
  std::string hardlink;       // the stored path of the member this one is a hard link to
  mode_t type = 0;            // S_IFREG, S_IFDIR, S_IFLNK, ... (0: unknown kind)
  uint32_t perm = 0644;       // permission bits as stored
  bool size_known = false;
  uint64_t size = 0;
  int64_t mtime = 0;          // seconds since the epoch (0 when the archive stores none)
  long mtime_nsec = 0;
  bool encrypted = false;
};

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The charset LZH names are read in (they carry none): CP932 unless set before opening.
  void set_lha_charset(std::string charset) { lha_charset_ = std::move(charset); }

  // Opens a host path (through the DOS services' host file system) or a memory block (which
  // must outlive the reader). 0, or -errno with `why`.
  int open_host(const std::string& host_path, std::string& why);
  int open_memory(const void* data, size_t size, std::string& why);

  // The next member's header: 1 read, 0 the end of the archive, -EIO damaged (`why`). A member
  // whose data was not read is skipped over by the next call.
  int next(MemberHeader& h, std::string& why);
  // The next block of the current member's data at its offset in the member (sparse members
  // leave holes): 1 a block, 0 the end of the data, -EIO damaged or unreadable (`why`).
  int read_block(const void*& data, size_t& size, int64_t& offset, std::string& why);
  // The format of the archive once a header was read ("ZIP 2.0 (deflation)", "tar (ustar)").
  std::string format_name() const;

  // How many members next() has returned.
  uint64_t members_read() const { return members_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint64_t members_ = 0;
  std::string lha_charset_ = "CP932";
};

// The charset of an LZH archive's names: CP932, the charset of the systems that made most of
// them, unless its names are not CP932 (EUC-JP, from Unix systems). "CP932" for other formats.
std::string lha_charset_of(const std::string& host_path);

}  // namespace qv::archive
