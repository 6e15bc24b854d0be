// Resolving DOS paths to host entries: drive, current directory, "." and "..", and the DOS
// names of every component (aliases, case-insensitive matches). Private to the DOS services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"

namespace qv::dos {

// A DOS path taken apart: drive and the components below its root, "." and ".." folded.
struct DosPathParts {
  int drive = 0;
  std::vector<std::string> parts;  // CP932, as typed (or as the current directory holds them)
};

// Splits a DOS path (drive letter optional, '\' or '/' separators, relative to the drive's
// current directory unless it starts with a separator). A trailing '.' of a component is
// dropped ("ABC." is ABC), and so are trailing spaces. An empty path is the drive's current
// directory. DOSERR_INVALID_DRIVE, DOSERR_PATH_NOT_FOUND (".." above the root).
DosStatus split_dos_path(std::string_view dos_path, DosPathParts& out);

// A path resolved on the host.
struct Resolved {
  int drive = 0;
  std::string host_dir;               // host path of the directory holding the last component
  std::string host_path;              // host path of the entry (host_dir for the root itself)
  std::vector<std::string> dos_parts; // the components in their DOS spelling where they exist
  bool is_root = false;               // the path names the root of the drive
  bool exists = false;                // the last component was found in its directory
};

// Resolves every directory on the way (DOSERR_PATH_NOT_FOUND when one is missing) and looks the
// last component up; a missing last component keeps its typed spelling (converted to UTF-8;
// DOSERR_PATH_NOT_FOUND when it cannot be). Critical host errors go through the hook.
DosStatus resolve_dos_path(std::string_view dos_path, Resolved& out);

// Resolves already split parts.
DosStatus resolve_parts(const DosPathParts& parts, Resolved& out);

// "A:\" + parts joined with '\'.
std::string join_dos_path(int drive, const std::vector<std::string>& parts);

// host_dir + "/" + name, without a doubled '/' at the root.
std::string host_join(const std::string& host_dir, std::string_view name);

// A drive whose root directory is missing (a removable medium that is not mounted) is a drive
// that is not ready: ENOENT for the root itself becomes ENOMEDIUM, so that the access raises
// the critical error DOS gives for an empty floppy drive. Other results pass unchanged.
int root_result(int drive, const std::string& host_path, int result);

// Drops a cached directory listing (a change of uncertain outcome).
void forget_dir(const std::string& host_dir);

// This layer added or removed the entry `host_path` (in the directory `host_dir`).
void note_added(const std::string& host_dir, const std::string& host_path);
void note_removed(const std::string& host_dir, const std::string& host_path);

}  // namespace qv::dos
