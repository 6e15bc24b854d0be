// The examination of a directory's entries once their names are read: the status of each
// (relative to the open directory) and its stored DOS attribute (user.DOSATTRIB), spread over a
// few helper threads for a large directory. Private to the host file system.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos/host_fs.h"

namespace qv::dos {

// How the stored attribute is read on this kernel: relative to the open directory (getxattrat,
// Linux 6.13 on), or by the entry's full path. Learnt on the first listing, kept by the caller
// (one per host file system object).
enum class XattrCall : int { Unknown, At, ByPath };

// Examines every entry of `entries` (names set, read from the directory open as `dfd`, whose
// path is `dir_path`): stat_ok, mode, size, mtime, dev, ino; and dos_attrib when
// `read_attrib` (HOST_ATTRIB_NONE where none is stored or the file system has no user
// attributes; asking stops at the first ENOTSUP). From 500 entries on the work is shared
// by helper threads; each touches only its own entries, the descriptor and `call`.
void examine_entries(int dfd, const std::string& dir_path, std::vector<HostDirEntry>& entries,
                     bool read_attrib, std::atomic<XattrCall>& call);

// The same for a listing held as names in one block, the status of names[i] in stats[i]
// (stats has one record per name).
void examine_entries(int dfd, const std::string& dir_path, const NameList& names,
                     std::vector<HostDirStat>& stats, bool read_attrib,
                     std::atomic<XattrCall>& call);

// How many threads (this one included) examine a directory of `entries` entries.
unsigned examine_threads(size_t entries);

}  // namespace qv::dos
