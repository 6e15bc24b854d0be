// Unpack without outside programs: the archives are read and written by this program (libarchive
// reads them), so names stored in CP932 or EUC-JP arrive as UTF-8 host names, nothing in an
// archive can reach outside the destination, every existing file gets the same-name box of the
// copy with its rules, the progress shows as in a copy and ESC stops between members.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Extracts the archives (DOS names of the shown directory) into `dest` (a DOS directory path
// ending in '\', or empty for the shown directory), one after the other; reports what went wrong
// itself. Afterwards the marks are cleared and the directory is read again, as after an
// outside program.
void unpack_in_process(const std::vector<std::string>& archives, const std::string& dest);

}  // namespace qv
