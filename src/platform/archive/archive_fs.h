// An archive as a host file system: the members of a ZIP, LZH, 7z, tar, ISO 9660, CAB or RAR
// file (whatever libarchive reads) behind the same contract as the host, read-only, so that the
// DOS services list, open, read and walk an archive drive without knowing it.
//
// The tree is built from one pass over the headers when the archive is opened (archive_index.h);
// a file's data is extracted when the file is opened, into an unnamed private temporary file
// that goes with its descriptor. Every call that would change anything fails with EROFS, which
// the DOS services report as a write-protected disk.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/host_fs.h"

namespace qv::archive {

// Opens the archive at `host_path` (a host path, read through the DOS services' host file
// system). 0, or -errno with `why`.
int open_archive_fs(const std::string& host_path, std::shared_ptr<dos::HostFs>& out, std::string& why);

// Whether the file's contents are an archive libarchive reads (one that holds members).
bool looks_like_archive(const std::string& host_path);

// A drive in a file, in the form the DOS services' drive map installs (dos::set_image_mounter):
// an archive when the file is one, else a disk image.
int mount_file_for_dos(const std::string& host_path, int partition, std::shared_ptr<dos::HostFs>& out,
                       std::string& label, std::string& note, std::string& why);

}  // namespace qv::archive
