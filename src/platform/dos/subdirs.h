// The subdirectories of one directory after another, for a walk over a whole tree (the directory
// tree of a drive, the directory copy).
//
// A directory search with all attributes would examine every entry of every directory; a walk
// over a drive needs only the subdirectories. The walker reads a directory once, takes the entry
// types from the directory itself and examines only the entries the host does not type (and the
// symbolic links, to see whether they lead to a directory). The DOS names are those of the
// directory search (every host name of the directory takes part in the aliases).
//
// What a walk must not do on Linux, and how the walker keeps from it:
//  - loop: a symbolic link to a directory is reported as Link, never as a directory to enter;
//  - wander into pseudo file systems: the root of a mount of /proc, /sys, cgroup, debugfs,
//    autofs and their kind is reported as Foreign (entering an autofs point would mount it);
//  - hang on a dead network mount: a directory on a network or FUSE file system (or on a drive
//    marked remote) is read on a helper thread, and such a mount point is never examined from
//    its parent; the walker waits for it in short slices, asking the
//    caller's `cancelled` between them, and gives the read up after read_timeout_ms. A mount
//    that timed out once is not read again during the walk.
// Host errors raise no critical error here: a walk skips what it cannot read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/errors.h"

namespace qv::dos {

enum class SubdirKind : uint8_t {
  Directory,  // a directory to enter
  Link,       // a symbolic link that leads to a directory: shown, never entered
  Foreign,    // the root of a pseudo file system: shown, not entered
};

struct Subdir {
  std::string dos_name;   // CP932, 8.3 (an alias where the host name is not one)
  std::string host_name;  // the host's spelling (to reach it again)
  SubdirKind kind = SubdirKind::Directory;
};

// Results of DirWalker::list besides DOS_OK and the DOS errors of an unreadable directory.
constexpr DosStatus WALK_CANCELLED = -1;  // `cancelled` answered true while a read was waited for
constexpr DosStatus WALK_TIMED_OUT = -2;  // the read did not come back in time (a dead mount)

class DirWalker {
 public:
  // Reads the host's mount table once.
  DirWalker();
  ~DirWalker();
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // The subdirectories of `host_dir` (an absolute host path) on drive `drive` (0 = A), in the
  // host's order; "." and ".." never. `dos_dir` is the same directory as a DOS path ("A:\WORK"):
  // a drive that is a disk image has no host directories and is walked with the directory
  // search instead. `cancelled` may be empty.
  DosStatus list(int drive, const std::string& host_dir, const std::string& dos_dir,
                 std::vector<Subdir>& out, const std::function<bool()>& cancelled);

  // How long a read on a network file system may take before it is given up (5000 ms).
  int read_timeout_ms = 5000;

 private:
  struct Mounts;
  std::unique_ptr<Mounts> mounts_;
};

// host_dir + "/" + name, without a doubled '/' at the root.
std::string host_path_join(const std::string& host_dir, const std::string& name);

}  // namespace qv::dos
