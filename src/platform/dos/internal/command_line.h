// The words of a command line and their host form, for the command interpreter. Private to the
// DOS services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"

namespace qv::dos {

// The host shell text of a line (see shell.h for the rules). `chosen_program`: the DOS name of
// the current directory's entry the user chose to run (empty: none), the only program of the
// current directory a bare first command word may name. DOSERR_INVALID_PARAMETER for a
// redirection without its file, DOSERR_INVALID_DRIVE for a drive-letter word naming no drive,
// DOSERR_FILE_NOT_FOUND for a command word only a relative PATH entry finds,
// DOSERR_NOT_SUPPORTED for a place inside a disk image.
DosStatus translate_line(std::string_view line, std::string& host_line,
                         std::string_view chosen_program = {});

// The words of a line that is one simple command made of plain words and inserted values only
// (no operator, quote or expansion), data inlined: true and `words` set; false otherwise.
bool simple_command_words(std::string_view line, std::vector<std::string>& words);

// The host path of the program a bare command word names along PATH (absolute entries only;
// the word as typed, then in lower case). DOS_OK and `host` set when found; DOSERR_FILE_NOT_FOUND
// when no absolute entry has it (`relative_hit` tells whether a relative entry such as "." or
// an empty one would have found it, so that the shell must not be left to look).
DosStatus find_in_path(std::string_view word, std::string& host, bool& relative_hit);

// True when `word` (a bare DOS name) names the chosen program of the current directory.
bool names_chosen_program(std::string_view word, std::string_view chosen_program);

// A word that is a host path of an existing entry; `host` is that path with '/'.
bool host_word(std::string_view w, std::string& host);

bool iequals(std::string_view a, const char* b);
bool ends_with_bat(std::string_view w);

}  // namespace qv::dos
