// Whether the host has the program a command word names, asked before a line is built for it
// (the editor launch falls back to the user's own editor when the configured one is missing).
#pragma once

#include <string_view>

namespace qv::dos {

// True when `word` (CP932, the first word of a command line) names a program the command
// interpreter would start: a bare word found along PATH (its absolute entries, as typed or in
// lower case), or a path (with a drive letter, '\' or '/', DOS or host form) of an existing
// regular file that may be executed. A word that only the current directory holds does not
// count: bare words never run from there.
bool dos_program_exists(std::string_view word);

}  // namespace qv::dos
