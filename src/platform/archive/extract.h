// Extraction of a whole archive into a host directory, written so that nothing in the archive
// can reach outside it: members are placed by directory descriptors (openat with O_NOFOLLOW, so a
// symbolic link the archive planted, or one put there meanwhile, is never passed through), a
// path that climbs with ".." is refused, an absolute name is placed below the destination, and
// devices and FIFOs are never made. A file is written unnamed (O_TMPFILE, or a private 0600 name
// where the file system has none) and gets its name only when complete, replacing an existing
// entry in one step; a failed write leaves nothing. Names in CP932 or EUC-JP become UTF-8.
// A destination inside a mounted file system (a disk-image drive, which holds no links) is
// written through the DOS services' host file system by paths, each file under a private 8.3
// name first.
//
// The caller decides about each existing entry (the same-name rules), shows the progress and
// may stop between members.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qv::archive {

struct ExtractMember {
  std::string path;        // below the destination, '/' separated, UTF-8
  std::string name;        // its last component
  bool is_dir = false;
  uint64_t size = 0;
  struct timespec mtime = {};
};

struct ExistingEntry {
  bool is_dir = false;
  uint64_t size = 0;
  struct timespec mtime = {};
};

enum class ClashAnswer { Overwrite, Skip, Rename, Cancel };

struct ExtractHooks {
  // Before each member; false stops the extraction (the user pressed ESC).
  std::function<bool(const ExtractMember&)> begin;
  // An entry of the member's name is there: replace it, leave the member, take another name
  // (`new_name`, one component) or stop. Without a hook existing entries are left alone.
  std::function<ClashAnswer(const ExtractMember&, const ExistingEntry&, std::string& new_name)> clash;
  // Bytes of the current member written so far.
  std::function<void(uint64_t done, uint64_t size)> progress;
};

struct ExtractReport {
  uint64_t written = 0;                // files, links and directories made
  uint64_t skipped = 0;                // left alone by the same-name rules
  std::vector<std::string> refused;    // members not made: why, with the name
  bool cancelled = false;              // stopped by begin() or the same-name hook
};

// Extracts the archive `archive_path` (read through the DOS services' host file system) into the
// existing host directory `dest_dir`. 0 when the archive was read to the end (or the caller
// stopped); -errno with `why` when it is damaged or a write failed (what was finished stays).
int extract_archive(const std::string& archive_path, const std::string& dest_dir,
                    const ExtractHooks& hooks, ExtractReport& report, std::string& why);

}  // namespace qv::archive
