/*
 * Keeps the single DosState its callers share, built on first use.
 */
#include "platform/dos/internal/dos_state.h"

namespace qv::dos {

DosState& dos_state() {
  static DosState state;
  return state;
}

}  // namespace qv::dos
