// A disk image as a host file system: the FAT volume of an image behind the same contract as
// the host, so that the DOS services (find first/next, open, read, write, create, delete,
// rename, make and remove directory, attributes, dates, labels, free space) work on an image
// drive without knowing it.
//
// Paths are "/" followed by components separated by '/'; a component is the host-style name of
// an entry: its stored Shift-JIS 8.3 name converted to UTF-8 ("NAME.EXT"), or the stored bytes
// where they do not convert. A new name must be a valid 8.3 name once converted to Shift-JIS
// (-EINVAL otherwise: a long host name cannot be stored without long-name slots, which are never
// written). The DOS attribute bits are served as the user.DOSATTRIB attribute ("0x21"), the
// read-only bit also as the write permission; dates and times are the stored local ones.
//
// Every change goes to the image at once, and FSInfo is brought up to date when a file written
// through it is closed or named and after every directory change, so a command reports success
// only for what is in the image file; only a command that copies many files holds the changes
// of its new names for a while (hold_changes), and ends saying so if they cannot be written. The host's sync makes it durable on sync, and after the
// image is closed (by a helper thread, which an image opened again and the program's end wait
// for: finish_image_syncs). A file opened with O_TMPFILE on a directory path has no entry until
// name_open_file gives it one; closed unnamed, it leaves nothing (FatVolume::unnamed).
#pragma once

#include <memory>
#include <string>

#include "platform/dos/host_fs.h"

namespace qv::image {

struct ImageDriveInfo {
  std::string kind;       // the container, "FDI", "HDI" ...
  bool read_only = false; // read-only image file, write-protected container, or a failed check
  std::string problem;    // why a volume that could be written was opened read-only
  std::string label;      // the volume label (Shift-JIS), "" for none
  // The image was closed before in this program and the host could not put those changes on
  // its disk (the host's sync failed afterwards): what to tell the user; "" otherwise.
  std::string unsynced;
};

// Opens `image_path` (a host path) and its FAT volume: `partition` is 1-based among the FAT
// partitions, 0 for the first. 0, or -errno with `why` (a message naming the format or what
// is wrong with the image).
int open_image_fs(const std::string& image_path, int partition,
                  std::shared_ptr<dos::HostFs>& out, ImageDriveInfo& info, std::string& why);

// The same in the form the DOS services' drive map installs (dos::set_image_mounter).
int mount_image_for_dos(const std::string& image_path, int partition,
                        std::shared_ptr<dos::HostFs>& out, std::string& label, std::string& note,
                        std::string& why);

}  // namespace qv::image
