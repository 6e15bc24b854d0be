// Unpack and Pack: the archive under the cursor (or every marked archive) extracted into a typed
// directory, the marked files (or the one under the cursor) put into a typed archive. Neither
// holds an archiver: both build command lines for outside archivers and run them through the
// command runner (extern/runner.h).
//
// Unpack chooses the archiver by the file's extension through the unpack table of the settings;
// a file whose extension is not in the table goes to bsdtar (libarchive), which reads most
// archive formats. Several marked archives are unpacked by one generated batch. Without a
// settings file (the unpack table is the built-in one) the archives are read in the program
// (extern/unpack_inprocess.h); unpack_line still names the host's archiver for each kind.
//
// Pack uses the `pack` template of the settings ("%s" is the archive name); an archiver whose
// template starts with LHA receives the marked names through the response file "_qvresp".
// Without a `pack` setting the archiver is chosen by the typed archive name's extension: .zip
// (zip), .tar, .tar.gz/.tgz, .tar.bz2/.tbz, .tar.xz/.txz (tar), .7z (7z), .lzh (jlha, where an
// LZH packer is installed); otherwise the command says what it lacks.
//
// Names from the disk, the typed archive name and the destination are inserted as data: neither
// the runner's macros nor the host shell ever read them as syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The unpack command line for one archive (name as the panel shows it, destination as typed and
// normalised; empty: the current directory).
std::string unpack_line(std::string_view name, std::string_view dest);

// Pack's command template for an archive name when the settings give no `pack` template
// ("zip -r OUT.ZIP "), or an empty text with `missing` naming what the host lacks (the
// archiver, or "" when the extension is not one a packer is known for).
std::string host_pack_command(std::string_view archive, std::string& missing);

// The commands: Unpack (U, F10) and Pack (P, SHIFT+F10). Both return 0.
int16_t cmd_unpack();
int16_t cmd_pack();

}  // namespace qv
