// The words of a DOS command line and their host form, for the command interpreter. Private
// to the DOS services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"

namespace qv::dos {

struct Token {
  enum Kind { Word, Redirect, Pipe } kind;
  std::string text;  // the word (quotes removed) or the operator
  bool quoted = false;
};

// Splits a DOS line into words and the operators <, >, >>, |. Double quotes group a word.
std::vector<Token> tokenize(std::string_view s);

// The host shell text of the tokens (see shell.h); DOSERR_INVALID_PARAMETER for a redirection
// without its file, DOSERR_FILE_NOT_FOUND for a command word only a relative PATH entry finds.
// `chosen_program`: the DOS name of the current directory's entry the user chose to run (empty:
// none), the only program of the current directory a bare first command word may name.
DosStatus translate_tokens(const std::vector<Token>& tokens, std::string& host_line,
                           std::string_view chosen_program = {});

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
