// The layers that draw the screen again when the window changes its size.
#include "console/layers.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

struct Follower {
  bool pending = false;
  int asked = 0;
  Follower() {
    set_window_follower([this] {
      ++asked;
      const bool changed = pending;
      pending = false;
      return changed;
    });
  }
  ~Follower() { set_window_follower(nullptr); }
};

// A change is followed only where every open pop-up lies under the top layer; then the layers
// draw from the bottom up. A screen saved before the change comes back as the layers under it.
TEST(ScreenLayers, FollowWaitsForPopUpsWithoutALayerAndRestoresByDrawing) {
  Follower f;
  std::string drawn;
  uint8_t under_popup[16] = {}, over_top[16] = {};
  {
    const ScreenLayer panel([&] { drawn += "P"; });
    note_screen_saved(under_popup);  // a dialog's save, under its own layer
    const ScreenLayer dialog([&] { drawn += "D"; });

    note_screen_saved(over_top);  // a message box without a layer, over the dialog
    f.pending = true;
    EXPECT_FALSE(follow_window_change());
    EXPECT_EQ(0, f.asked) << "the change is not taken while it cannot be followed";
    EXPECT_FALSE(restore_by_layers(over_top));  // same size: the caller copies the cells
    EXPECT_TRUE(follow_window_change());
    EXPECT_EQ("PD", drawn);
    EXPECT_FALSE(follow_window_change()) << "nothing pending";

    drawn.clear();
    EXPECT_TRUE(restore_by_layers(under_popup));  // saved before the change: drawn instead
    EXPECT_EQ("P", drawn);
    drawn.clear();
    EXPECT_TRUE(restore_by_layers(under_popup)) << "restored twice, drawn twice";
    EXPECT_EQ("P", drawn);

    // A save never restored holds nothing back where nothing can be over the top layer.
    drawn.clear();
    note_screen_saved(over_top);
    f.pending = true;
    EXPECT_FALSE(follow_window_change());
    EXPECT_TRUE(follow_window_change(true));
    EXPECT_EQ("PD", drawn);
  }
  f.pending = true;
  EXPECT_FALSE(follow_window_change()) << "no layer: nothing to draw for";
}

// A dialog that takes a layer over a pop-up without one (its own save and the pop-up's are
// open over the top layer) holds the change back with the pop-up until it has closed.
TEST(ScreenLayers, ALayerOverAPopUpWithoutOneHoldsTheChange) {
  Follower f;
  std::string drawn;
  uint8_t list[16] = {}, box[16] = {};
  const ScreenLayer panel([&] { drawn += "P"; });
  note_screen_saved(list);  // a list drawn over the panel, with no layer
  {
    note_screen_saved(box);  // a message over it: its save, then its layer
    const ScreenLayer message([&] { drawn += "M"; });
    f.pending = true;
    EXPECT_FALSE(follow_window_change());
    EXPECT_FALSE(top_layer_uncovered());
    EXPECT_EQ("", drawn);
    EXPECT_FALSE(restore_by_layers(box));
  }
  EXPECT_FALSE(follow_window_change()) << "the list is still open";
  EXPECT_FALSE(restore_by_layers(list));
  EXPECT_TRUE(follow_window_change());
  EXPECT_EQ("P", drawn);
}

}  // namespace
}  // namespace qv
