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
// without its file.
DosStatus translate_tokens(const std::vector<Token>& tokens, std::string& host_line);

// A word that is a host path of an existing entry; `host` is that path with '/'.
bool host_word(std::string_view w, std::string& host);

bool iequals(std::string_view a, const char* b);
bool ends_with_bat(std::string_view w);

}  // namespace qv::dos
