// The one record that holds the state of the DOS services: the drive map with the current
// directory of every drive, open handles, the attribute table for file systems without user
// attributes, the name cache, the Ctrl-Break flag, the critical-error hook and the last error.
// Private to the DOS services; tests reset it with dos_install_drives().
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/internal/name_cache.h"

namespace qv::dos {

struct DriveState {
  bool mapped = false;
  DriveConfig config;
  std::string cwd;            // DOS form below the root, no leading '\': "" or "DOC\OLD"
  bool label_renamed = false; // a label set by dos_fcb_rename replaces the configured one
  std::string label;          // the label in use (CP932), empty for none
  // The host's remote and removable answers, asked once: the main loop asks every minute, and
  // the mount under a drive's root does not change while it runs.
  int8_t host_remote = -1;     // -1 not asked yet, else 0/1
  int8_t host_removable = -1;
  bool fs_label_checked = false;
  std::string fs_label;       // the file system's own label, asked once
};

struct OpenFile {
  int fd = -1;
  int drive = 0;
  std::string host_path;
  bool writable = false;
  bool time_pending = false;  // a date and time set on the handle, applied again at close
  bool archive_set = false;   // the first write marked the file as changed
  int64_t pending_mtime = 0;
  bool owned = true;          // dos_close closes the descriptor (false: an adopted one's owner does)
};

struct InodeKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const InodeKey&) const = default;
};
struct InodeKeyHash {
  size_t operator()(const InodeKey& k) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 1000003u ^ k.dev);
  }
};

// An answer of the name probe (name_probe.cc) for a large directory, kept while the directory
// stays as it was: the first existing case spelling of `upper` in `dir`.
struct ProbeMemo {
  std::string dir;
  std::string upper;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {}, ctime = {};
  std::string found;
};

struct DosState {
  DriveState drives[DOS_MAX_DRIVES];
  int current_drive = 2;
  int break_flag = 0;
  OpenFile handles[DOS_MAX_HANDLES];
  // Hidden, system and archive bits for files on file systems without user attributes.
  std::unordered_map<InodeKey, uint8_t, InodeKeyHash> attr_fallback;
  NameCache names;
  std::vector<ProbeMemo> probes;  // the last few, newest last
  DosError last_error;
  CriticalErrorHandler handler = nullptr;  // survives a reset: the start-up installs it once
};

DosState& dos_state();

// First handle number given out (0..4 are the standard handles of DOS).
constexpr int FIRST_HANDLE = 5;

}  // namespace qv::dos
