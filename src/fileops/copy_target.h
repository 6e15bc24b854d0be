// Where one file of a copy or move goes: the destination directory and the host name the copy
// gets there, and what already carries that name. Private to the file operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dos/copy_files.h"
#include "platform/dos/host_entries.h"

namespace qv {

// The destination directory of the running command, opened once: its host descriptor (where it
// is a host directory) and its names with letter case folded, read at the first copy into it
// and kept up to date with what the command adds. A name that differs from a new file's only in
// letter case is a clash, as in the DOS name space.
// A disk image's directory has no descriptor: its names are read by its path, as nobody but
// this program changes the image while it holds it.
struct Destination {
  std::string dos_dir;
  dos::HostDir host;  // open for a host directory; closed for a disk image's
  bool image = false; // a directory of a disk image (names by path)
  bool listed = false;
  std::unordered_map<std::string, std::string> folded;  // folded name -> the host name there

  // True when the names are read once for the command (a host directory or an image's).
  bool names_kept() const { return image || host.is_open(); }
  // The host name in the directory that `host_name` clashes with (itself, or another letter
  // case); empty when there is none.
  std::string clash_of(const std::string& host_name);
  // The command made `host_name` there (the DOS services have noted it already).
  void added(const std::string& host_name);
};

// The destination for `dos_dir`: the one already open when it is the same directory.
Destination& destination(std::string_view dos_dir);
// Closes the destination and the source directory (at the start and the end of every command
// that copies).
void forget_destination();

struct CopyTarget {
  std::string dir;           // DOS directory the name is appended to (ends in '\', or "B:")
  std::string host_name;     // the name the copy gets on the host
  bool exists = false;       // an entry of that host name (in any letter case) is there
  dos::EntryInfo existing;   // that entry, examined itself
  dos::EntryInfo source;     // the file copied, examined itself
  Destination* dest = nullptr;
  // The directory the source was examined in by its descriptor, where it is opened the same
  // way; null: the source goes by its path.
  const dos::SourceDir* from = nullptr;
};

// The directory of the command's files when `name` is a plain name in the current directory of
// a host drive whose names the DOS services hold: opened at the first file of a command (see
// forget_destination) and kept while the current directory stays; null otherwise.
dos::SourceDir* source_dir_for(std::string_view name);

// Applies the same-name rules for the file `name` of the current directory going into `dir`:
// 0 go ahead with `t`, 1 leave the file alone, -1 stop the command (any notice shown).
// A file whose destination is the file itself (the shown directory, a link or another drive
// letter to it, a hard link) always asks for a new name, without asking or remembering anything.
// Both files of a clash, their sizes and dates, for the message line while the same-name box is
// open (at most 79 bytes).
std::string clash_facts(const dos::EntryInfo& source, const dos::EntryInfo& existing);

// `from`: the source directory to examine `name` in (source_dir_for), null for its path.
int16_t prepare_target(std::string_view name, std::string_view dir, CopyTarget& t,
                       dos::SourceDir* from = nullptr);

// copy_file onto a prepared target: the result code of copy_file.
int16_t copy_to_target(std::string_view src, const CopyTarget& t);

}  // namespace qv
