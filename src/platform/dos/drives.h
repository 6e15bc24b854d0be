// Drive letters over host directories, the current drive, a current directory per drive, and
// the directory services of DOS (get, change, make and remove directory).
//
// The drive map comes from QVDRIVES, for example "A=/media/floppy;C=/home/me;Z=/", where an
// entry may carry options after its path: ",remote", ",removable", ",label=NAME" (a path ending
// in one of these words is not supported); "~" stands for $HOME. Without QVDRIVES, C: is $HOME (/ when HOME is not
// set) and Z: is /. The drive count follows the highest mapped letter; unmapped letters are
// invalid drives (error 15).
//
// DOS paths are Shift-JIS: an optional drive letter and ':', then components separated by '\'
// (or '/'), "." and ".." allowed; without a leading '\' a path is relative to the current
// directory of its drive. Every component is matched against the DOS names of its directory
// without regard to case, aliases included (names.h), so "C:\LONGFI~1\x.txt" reaches the host
// directory whose DOS alias is LONGFI~1. New names are created on the host as typed.
//
// Drive numbers: `drive` is the index form (0 = A); `drive_number` is the number form (1 = A,
// 0 = the current drive), as each DOS call has it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"

namespace qv::dos {

constexpr int DOS_MAX_DRIVES = 26;

// One mapped drive.
struct DriveConfig {
  char letter = 0;          // 'A'..'Z'
  std::string host_root;    // absolute host path, no trailing '/' (except "/")
  std::string label;        // volume label (CP932, up to 11 bytes); empty: the file system's own
  bool remote = false;      // marked remote in QVDRIVES (the host is asked as well)
  bool removable = false;   // marked removable in QVDRIVES (the host is asked as well)
  // A disk image as the drive: the image file (host path) and the FAT partition to use
  // (1-based, 0 for the first). A QVDRIVES path that names a regular file is an image.
  std::string image;
  int partition = 0;
};

// Opens a disk image as a file system for an image drive. Installed by the program (the image
// library sits above the DOS services); without one, an image drive is refused. Returns 0 or
// -errno with a message in `why`; `note` receives a remark to show the user (a volume opened
// read-only and why), `label` the volume's label (CP932).
using ImageMounter = int (*)(const std::string& image, int partition,
                             std::shared_ptr<class HostFs>& fs, std::string& label,
                             std::string& note, std::string& why);
void set_image_mounter(ImageMounter mounter);

// Opens the file a DOS path names (an archive or a disk image, as a QVDRIVES path that names a
// file) as a drive of its own on the next free letter (D: to Z:, then A: and B:), held until the
// program ends; a file already open as a drive gives that drive again. DOS_OK with the drive
// (0 = A); DOSERR_FILE_NOT_FOUND for no such file, DOSERR_INVALID_DRIVE when no letter is free,
// DOSERR_INVALID_DATA when the file cannot be opened as a drive, each with `why` (English).
DosStatus dos_open_file_drive(std::string_view dos_path, int& drive, std::string& why);

// Holds the changes that new files make to the structures of the image drive `drive` (0 = A)
// in memory (HostFs::hold_changes), or with `hold` false writes them into the image and ends
// the hold. Another drive takes no hold. DOS_OK, or the error of the writes.
DosStatus dos_hold_image_changes(int drive, bool hold);

// What went wrong with the image drives at the last install ("A: ...", one line each).
const std::vector<std::string>& dos_image_drive_problems();
// The same without the image's path ("A: why"), for the panel's message line.
const std::vector<std::string>& dos_image_drive_notices();

// Parses QVDRIVES text. On an error (a bad letter, a relative path, an unknown option) returns
// false with a message in `error` (English, for the start-up's standard output).
bool parse_drive_map(std::string_view text, std::vector<DriveConfig>& out, std::string& error);

// The map without configuration: C: = $HOME (or /) and Z: = /.
std::vector<DriveConfig> default_drive_map();

// Resets the whole DOS state (drives, current directories, open handles, attribute fallback,
// name caches, the Ctrl-Break flag; the critical-error handler stays) and installs `map`. The
// current drive becomes C: when mapped, else the lowest mapped letter; every current directory
// is its root. Returns DOSERR_INVALID_DRIVE when the map is empty.
DosStatus dos_install_drives(const std::vector<DriveConfig>& map);

// dos_install_drives with QVDRIVES when set and valid, else the default map. A bad QVDRIVES is
// reported in `error` and the default map is used.
DosStatus dos_init_drives(std::string* error = nullptr);

// Makes the host working directory the current drive and directory: the drive whose root is
// the longest prefix of it (components compared whole), the directory below it in DOS names.
// The shell's $PWD, when it names the same directory, is taken instead where it lies on a
// longer root (a drive root given through a symbolic link).
// Returns DOSERR_PATH_NOT_FOUND (and changes nothing) when no drive holds it.
DosStatus dos_start_from_host_cwd();

// The configuration of a drive, nullptr when `drive` is not mapped.
const DriveConfig* dos_drive_config(int drive);
bool dos_drive_valid(int drive);
// Whether the host directory of a mapped drive is there (asked without the critical-error path).
bool dos_drive_root_present(int drive);

// int 21h AH=19h: the current drive (0 = A).
int dos_get_drive();

// int 21h AH=0Eh: selects `drive` (0 = A) when it is mapped (otherwise the current drive stays)
// and returns the number of logical drives (the highest mapped letter, at most 26).
int dos_select_disk(int drive);

// The number of logical drives, as dos_select_disk reports it.
int dos_drive_count();

// int 21h AH=47h: the current directory of a drive without drive letter and leading '\'
// ("" at the root, "DOC\OLD" below). DOSERR_INVALID_DRIVE for an unmapped drive.
DosStatus dos_get_current_dir(int drive_number, std::string& out);

// The same as a full path with drive: "A:\" at the root, "A:\DOC" below.
DosStatus dos_get_full_current_dir(int drive_number, std::string& out);

// int 21h AH=3Bh: changes the current directory of the path's drive (not the current drive).
// DOSERR_PATH_NOT_FOUND when it does not exist or is not a directory; DOSERR_INVALID_DRIVE.
DosStatus dos_chdir(std::string_view dos_path);

// int 21h AH=39h / 3Ah. mkdir: DOSERR_ACCESS_DENIED when the name exists (as DOS), or the host
// refuses; DOSERR_PATH_NOT_FOUND when the parent is missing. rmdir: DOSERR_ACCESS_DENIED when the
// directory is not empty, DOSERR_CURRENT_DIRECTORY for the current directory of its drive,
// DOSERR_PATH_NOT_FOUND when it does not exist.
DosStatus dos_mkdir(std::string_view dos_path);
DosStatus dos_rmdir(std::string_view dos_path);

// The full DOS form of a path ("A:\DOC\OLD", "A:\" for a root): drive filled in, relative forms
// joined to the drive's current directory, "." and ".." folded. The spelling of the components
// is kept as given; the path need not exist. DOSERR_PATH_NOT_FOUND for ".." above the root,
// DOSERR_INVALID_DRIVE for an unmapped drive.
DosStatus dos_full_path(std::string_view dos_path, std::string& out);

// The host path a DOS path names: every existing component resolved to its host entry (aliases
// and case-insensitive matches), a missing last component kept as typed (converted to UTF-8).
// DOSERR_PATH_NOT_FOUND when a directory on the way is missing.
DosStatus dos_host_path(std::string_view dos_path, std::string& host_path);

// Whether the directory's entries can be listed: DOS_OK, DOSERR_ACCESS_DENIED when the host
// refuses the listing (a directory without read permission can still be passed through, as
// dos_chdir does), DOSERR_PATH_NOT_FOUND when it is no directory. A panel enters only a
// directory it can show.
DosStatus dos_dir_listable(std::string_view dos_path);
// The host name of an existing entry spelled in CP932 for the screen ('_' for characters CP932
// has not): what an alias stands for. DOSERR_FILE_NOT_FOUND when there is no such entry.
DosStatus dos_host_name(std::string_view dos_path, std::string& cp932_name);
// The DOS path of a host path on the drive whose root is its longest prefix, in DOS names.
DosStatus dos_path_from_host(std::string_view host_path, std::string& dos_path);

}  // namespace qv::dos
