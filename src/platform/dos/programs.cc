/*
 * Checks a command word in one of two ways: a bare name is searched for along PATH, while a word
 * with ':', '\' or '/' becomes a host path whose file is examined.
 */
#include "platform/dos/programs.h"

#include <sys/stat.h>

#include <string>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/command_line.h"

namespace qv::dos {

bool dos_program_exists(std::string_view word) {
  if (word.empty()) return false;
  const bool is_path = word.find_first_of(":\\/") != std::string_view::npos;
  std::string host;
  if (!is_path) {
    bool relative_hit = false;
    return find_in_path(word, host, relative_hit) == DOS_OK;
  }
  // The DOS translation is tried only when host_word declines the word.
  if (!host_word(word, host) && dos_host_path(word, host) != DOS_OK) return false;
  struct stat st;
  if (host_fs().stat(host, &st, true) < 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace qv::dos
