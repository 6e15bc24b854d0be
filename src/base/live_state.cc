/*
 * Holds the process's one LiveState record and registers a callback that refills it from the
 * settings.
 */
#include "base/live_state.h"

#include "base/program_state.h"

namespace qv {

namespace {
LiveState g_live;
const SettingsCopy copy_this{[](const Settings& s) {
  g_live.sleep = s.sleep;
  g_live.sleepmode = s.sleepmode;
  g_live.exit = s.exit;
}};
}  // namespace

LiveState& live_state() { return g_live; }

}  // namespace qv
