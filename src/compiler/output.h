// Writing the settings file. The image goes to a new file beside the target and is renamed over
// it only once every block is on disk, so a failed run never leaves a damaged or half-written
// QV.CNF behind: the file manager would read a partial file without complaint.
//
// An existing QV.CNF that the user may not write to is left alone (CannotCreate). The user's own
// symbolic link to the user's own file is followed, and that file is replaced where it lives. A
// writable file in a directory that refuses a new file beside it is overwritten in place, its
// old contents put back if a block fails.
#pragma once

#include <string>
#include <string_view>

namespace qv::qvcc {

enum class WriteResult {
  Ok,
  CannotCreate,    // the new file could not be made, or not be put in place
  MainBlock,       // the first block that did not reach the disk completely
  NetworkBlock,
  DriveNameBlock,
  ModuleBlock,
};

// image: the layout::WRITTEN_SIZE bytes of a compilation. An existing file keeps its contents
// unless the result is Ok.
WriteResult write_settings_file(const std::string& host_path, std::string_view image);

}  // namespace qv::qvcc
