#include "console/layers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qv {

namespace {

struct Layer {
  uint64_t id;
  std::function<void()> redraw;
  bool holds;  // opened over a pop-up that cannot draw itself again: it holds the change back
};

struct Saved {
  const uint8_t* area;
  uint64_t seq;         // when it was saved, in the order of layers and saves
  uint64_t generation;  // the screen size it holds
  size_t below;         // layers under it
  bool open;            // not restored since
};

struct LayerState {
  std::vector<Layer> layers;
  std::vector<Saved> saves;
  std::function<bool()> follower;
  uint64_t seq = 0;
  uint64_t generation = 0;
  bool drawing = false;
};

LayerState& state() {
  static LayerState s;
  return s;
}

// Areas restored long ago are forgotten beyond this many.
constexpr size_t KEPT_SAVES = 64;

}  // namespace

namespace {

// The screens saved since the top layer and not restored: the save of the dialog about to take
// a layer, and any more are pop-ups without one.
size_t open_over_top(const LayerState& s) {
  if (s.layers.empty()) return 0;
  const uint64_t top = s.layers.back().id;
  return static_cast<size_t>(std::count_if(s.saves.begin(), s.saves.end(),
                                           [top](const Saved& saved) { return saved.open && saved.seq > top; }));
}

bool any_holds(const LayerState& s) {
  return std::any_of(s.layers.begin(), s.layers.end(), [](const Layer& l) { return l.holds; });
}

}  // namespace

// A dialog opened over a pop-up without a layer (a message over the network list) could draw
// itself again, but not what lies under it: the change waits until it has closed.
ScreenLayer::ScreenLayer(std::function<void()> redraw) : id_(++state().seq) {
  LayerState& s = state();
  const bool holds = open_over_top(s) >= 2;
  s.layers.push_back({id_, std::move(redraw), holds});
}

ScreenLayer::~ScreenLayer() {
  auto& layers = state().layers;
  layers.erase(std::remove_if(layers.begin(), layers.end(), [this](const Layer& l) { return l.id == id_; }),
               layers.end());
}

void set_window_follower(std::function<bool()> follow) { state().follower = std::move(follow); }

bool follow_window_change(bool nothing_over_top) {
  LayerState& s = state();
  if (!s.follower || s.layers.empty() || s.drawing || any_holds(s)) return false;
  // A pop-up without a layer over the top one: the change waits until it has closed.
  const uint64_t top = s.layers.back().id;
  for (Saved& saved : s.saves) {
    if (!saved.open || saved.seq < top) continue;
    if (!nothing_over_top) return false;
    saved.open = false;
  }
  if (!s.follower()) return false;
  ++s.generation;
  s.drawing = true;
  // A layer's drawing may close layers above it (none does today); the list is read by index.
  for (size_t i = 0; i < s.layers.size(); ++i) {
    const std::function<void()> redraw = s.layers[i].redraw;
    if (redraw) redraw();
  }
  s.drawing = false;
  return true;
}

bool top_layer_uncovered() {
  const LayerState& s = state();
  if (s.layers.empty() || any_holds(s)) return false;
  const uint64_t top = s.layers.back().id;
  return std::none_of(s.saves.begin(), s.saves.end(),
                      [top](const Saved& saved) { return saved.open && saved.seq > top; });
}

uint64_t window_changes() { return state().generation; }

void note_screen_saved(const uint8_t* area) {
  if (area == nullptr) return;
  LayerState& s = state();
  auto it = std::find_if(s.saves.begin(), s.saves.end(), [area](const Saved& v) { return v.area == area; });
  const Saved now{area, ++s.seq, s.generation, s.layers.size(), true};
  if (it != s.saves.end()) {
    *it = now;
    return;
  }
  if (s.saves.size() >= KEPT_SAVES) {
    auto closed = std::find_if(s.saves.begin(), s.saves.end(), [](const Saved& v) { return !v.open; });
    s.saves.erase(closed != s.saves.end() ? closed : s.saves.begin());
  }
  s.saves.push_back(now);
}

bool restore_by_layers(const uint8_t* area) {
  LayerState& s = state();
  auto it = std::find_if(s.saves.begin(), s.saves.end(), [area](const Saved& v) { return v.area == area; });
  if (it == s.saves.end()) return false;
  it->open = false;
  if (it->generation == s.generation) return false;
  const size_t below = std::min(it->below, s.layers.size());
  s.drawing = true;
  for (size_t i = 0; i < below; ++i) {
    const std::function<void()> redraw = s.layers[i].redraw;
    if (redraw) redraw();
  }
  s.drawing = false;
  return true;
}

}  // namespace qv
