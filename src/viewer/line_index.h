// The index of a file's display lines: where every 32nd display line starts, and how many have
// been found so far. A display line is decoded again from the nearest indexed start when it is
// shown or searched, so the memory held is about half a byte per display line, whatever the
// size of the file, and there is no limit to the number of lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer/display_lines.h"

namespace qv::viewer {

class LineIndex {
 public:
  static constexpr int64_t STRIDE = 32;

  LineIndex(ByteSource& source, LineDecoder& decoder);

  int64_t count() const { return count_; }
  // True while the file has not been read to its end.
  bool more() const { return more_; }
  // Reads one more display line (nothing once the end is reached).
  void read_more();
  // Stops reading (what was found stays viewable).
  void stop() { more_ = false; }

  // Display lines first .. first + n - 1 (as many of them as have been found).
  void fetch(int64_t first, int64_t n, std::vector<std::string>& out);
  // The start of display line i (0 <= i < count()).
  LineState state_of(int64_t i);
  // The number of the display line that starts at `s`, or -1 while the count has not reached
  // it (or no display line starts there).
  int64_t index_of(const LineState& s);
  // Calls f(index, line) for the lines from `first` on while it returns true.
  void for_each_from(int64_t first, const std::function<bool(int64_t, const std::string&)>& f);

  // Bytes held by the index itself.
  size_t memory_bytes() const { return checkpoints_.capacity() * sizeof(uint64_t); }

 private:
  LineDecoder* decoder_;
  // A line start in eight bytes, in the order of starts_before: the offset (below 2^48) and the
  // spaces owed (below 2^16: at most one tab width).
  static uint64_t pack(const LineState& s) { return s.offset << 16 | (0xFFFFu - s.tab_pending); }
  static LineState unpack(uint64_t v) { return {v >> 16, static_cast<uint32_t>(0xFFFFu - (v & 0xFFFFu))}; }

  std::vector<uint64_t> checkpoints_;  // start of display line k * STRIDE
  LineState next_;
  ByteCursor reader_;  // the indexing position
  ByteCursor viewer_;  // for lines decoded again
  std::string scratch_;
  int64_t count_ = 0;
  bool more_ = true;
};

}  // namespace qv::viewer
