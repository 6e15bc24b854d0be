/*
 * Forwards to one stored callback pair; each is tested separately, so installing only one leaves
 * the other call succeeding.
 */
#include "core/handover.h"

#include <utility>

namespace qv {

namespace {
ScreenHandover g_handover;
}

void install_screen_handover(ScreenHandover handover) { g_handover = std::move(handover); }

bool hand_over_screen() { return g_handover.suspend ? g_handover.suspend() : true; }

bool take_screen_back() { return g_handover.resume ? g_handover.resume() : true; }

}  // namespace qv
