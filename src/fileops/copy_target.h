// Where one file of a copy or move goes: the destination directory and the host name the copy
// gets there, and what already carries that name. Private to the file operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/host_entries.h"

namespace qv {

struct CopyTarget {
  std::string dir;           // DOS directory the name is appended to (ends in '\', or "B:")
  std::string host_name;     // the name the copy gets on the host
  bool exists = false;       // an entry of exactly that host name is there
  dos::EntryInfo existing;   // that entry, examined itself
};

// Applies the same-name rules for the file `name` of the current directory going into `dir`:
// 0 go ahead with `t`, 1 leave the file alone, -1 stop the command (any notice shown).
// A file whose destination is the file itself (the shown directory, a link or another drive
// letter to it, a hard link) always asks for a new name, without asking or remembering anything.
int16_t prepare_target(std::string_view name, std::string_view dir, CopyTarget& t);

// copy_file onto a prepared target: the result code of copy_file.
int16_t copy_to_target(std::string_view src, const CopyTarget& t);

}  // namespace qv
