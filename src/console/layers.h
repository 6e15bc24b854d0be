// Parts of the screen that draw themselves again when the window changes its size.
//
// The panel, and every screen or dialog over it that can draw itself for any size, hold a
// ScreenLayer while they are shown. When the window changes, the edition's text mode follows it
// at once, wherever the user is, and the layers draw themselves again from the bottom up for the
// new last_row and last_col: a dialog comes back centred on the new size with its typed text, a
// full-screen view fills the new screen. A pop-up that holds no layer cannot draw itself again:
// while one is open over the top layer the change waits (the screen stays as it is, a window too
// small for it shows the notice) and is followed once it has closed.
//
// A screen saved before a change is restored by drawing the layers that were under it when it
// was saved, at the new size, instead of copying the old cells back.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

class ScreenLayer {
 public:
  // `redraw` draws this part from scratch for the current screen size; the layers below have
  // been drawn already.
  explicit ScreenLayer(std::function<void()> redraw);
  ~ScreenLayer();
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

 private:
  uint64_t id_;
};

// Set by the program: takes a change of the window's size that has arrived and lets the edition
// choose its text mode for it; true when the mode changed. Without one nothing is followed.
void set_window_follower(std::function<bool()> follow);

// Follows a change of the window's size when there is one and no pop-up without a layer is open
// over the top layer: true when the screen was drawn again at a new size. The key waits call it;
// the main loop, where nothing is open over the panel, says so with `nothing_over_top` (a screen
// saved and never restored then holds nothing back).
bool follow_window_change(bool nothing_over_top = false);

// True when a change of size would be followed now: there is a layer and no pop-up without one
// is open over the top one. A part drawn over the top layer for a moment (a menu's highlight)
// takes a layer of its own only then.
bool top_layer_uncovered();

// How many times the screen has followed a change of size: a caller that keeps drawn state of
// its own sees that it has to draw again.
uint64_t window_changes();

// The console's save_screen and restore_screen tell the layers of every save and restore. A
// restore that returns true has been done by drawing the layers (the area was saved before the
// last change of size); the caller copies nothing then.
void note_screen_saved(const uint8_t* area);
bool restore_by_layers(const uint8_t* area);

}  // namespace qv
