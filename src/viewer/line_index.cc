/*
 * Counts display lines one at a time with one cursor and decodes them again on demand with
 * another, so that viewing does not disturb the counting position. read_more moves next_ forward
 * and stores every 32nd start; the lookups seek the nearest stored start at or before their target
 * and decode forward from there. They see just the lines counted so far.
 */
#include "viewer/line_index.h"

#include <algorithm>

namespace qv::viewer {

LineIndex::LineIndex(ByteSource& source, LineDecoder& decoder)
    : decoder_(&decoder), reader_(source), viewer_(source, 16384) {}

void LineIndex::read_more() {
  if (!more_) return;
  // read_line moves next_ past the line, so its start is copied first.
  const LineState start = next_;
  const LineEnd end = decoder_->read_line(reader_, next_, scratch_);
  if (end == LineEnd::Eof) {
    more_ = false;
    // The last line of a file without a line end is a line too.
    if (scratch_.empty()) return;
  }
  if (count_ % STRIDE == 0) checkpoints_.push_back(pack(start));
  ++count_;
}

void LineIndex::for_each_from(int64_t first,
                              const std::function<bool(int64_t, const std::string&)>& f) {
  if (first < 0) first = 0;
  if (first >= count_) return;
  const size_t k = static_cast<size_t>(first / STRIDE);
  LineState state = unpack(checkpoints_[k]);
  viewer_.seek(state.offset);
  std::string line;
  for (int64_t i = static_cast<int64_t>(k) * STRIDE; i < count_; ++i) {
    const LineEnd end = decoder_->read_line(viewer_, state, line);
    if (i >= first && !f(i, line)) return;
    // The file ended earlier than when it was indexed (it shrank): the rest reads empty.
    if (end == LineEnd::Eof && i + 1 < count_) {
      line.clear();
      for (int64_t j = i + 1; j < count_; ++j) {
        if (j >= first && !f(j, line)) return;
      }
      return;
    }
  }
}

LineState LineIndex::state_of(int64_t i) {
  if (i <= 0 || count_ == 0) return {};
  if (i >= count_) i = count_ - 1;
  const size_t k = static_cast<size_t>(i / STRIDE);
  LineState state = unpack(checkpoints_[k]);
  viewer_.seek(state.offset);
  std::string line;
  for (int64_t j = static_cast<int64_t>(k) * STRIDE; j < i; ++j) {
    if (decoder_->read_line(viewer_, state, line) == LineEnd::Eof) break;
  }
  return state;
}

int64_t LineIndex::index_of(const LineState& s) {
  if (count_ == 0) return -1;
  // Every line counted so far starts before next_.
  if (!starts_before(s, next_)) return -1;
  // upper_bound gives the first checkpoint after `s`, so the one before it is the last at or
  // before `s`.
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), pack(s));
  if (after == checkpoints_.begin()) return -1;
  const size_t k = static_cast<size_t>(after - checkpoints_.begin()) - 1;
  LineState state = unpack(checkpoints_[k]);
  viewer_.seek(state.offset);
  std::string line;
  for (int64_t j = static_cast<int64_t>(k) * STRIDE; j < count_ && j < static_cast<int64_t>(k + 1) * STRIDE; ++j) {
    if (state == s) return j;
    if (starts_before(s, state)) return -1;
    if (decoder_->read_line(viewer_, state, line) == LineEnd::Eof) return -1;
  }
  return -1;
}

void LineIndex::fetch(int64_t first, int64_t n, std::vector<std::string>& out) {
  out.clear();
  if (n <= 0) return;
  const int64_t last = std::min(count_, first + n);
  for_each_from(first, [&](int64_t i, const std::string& line) {
    if (i >= last) return false;
    out.push_back(line);
    // Returning false on the last wanted line saves decoding one more.
    return i + 1 < last;
  });
}

}  // namespace qv::viewer
