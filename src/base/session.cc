/*
 * Keeps the one session record, registered for the program-wide reset, and cuts paths to fit its
 * fields.
 */
#include "base/session.h"

#include <cstring>

#include "base/program_state.h"
#include "platform/text/sjis.h"

namespace qv {

namespace {
SessionState g_session;
const StateReset reset_this{reset_session};
}  // namespace

SessionState& session() { return g_session; }

void reset_session() { g_session = SessionState{}; }

void store_session_dir(char (&field)[SESSION_DIR_SIZE], std::string_view dos_path) {
  size_t n = 0;
  while (n < dos_path.size()) {
    // A double-byte character at n = 126 would end at 128, past the 127 allowed, so 126 bytes are
    // kept.
    const size_t step = sjis::is_lead(dos_path[n]) ? 2 : 1;
    if (n + step > SESSION_DIR_SIZE - 1 || n + step > dos_path.size()) break;
    n += step;
  }
  std::memcpy(field, dos_path.data(), n);
  field[n] = '\0';
}

}  // namespace qv
