/*
 * Keeps one session state that callers share by reference.
 */
#include "core/session.h"

namespace qv {

namespace {
SessionState g_session;
}

SessionState& session() { return g_session; }

// Assigns in place, so references already handed out stay valid.
void reset_session() { g_session = SessionState{}; }

}  // namespace qv
