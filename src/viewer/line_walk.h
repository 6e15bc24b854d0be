// Display lines found from any place of a file, without counting the lines before it: the
// viewer shows the last page and a found line at once, while the index (line_index.h) is still
// counting towards them. A display line is cut from the start of its source line (the byte after
// a line end, where wrapping is known to begin), so the walker cuts exactly the lines the index
// cuts; what it cannot give is their numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/display_lines.h"

namespace qv::viewer {

class LineWalker {
 public:
  // How far back the start of a source line is looked for before the walker gives up (the
  // viewer then counts the lines instead).
  static constexpr uint64_t MAX_BACK = 8u << 20;

  LineWalker(ByteSource& source, LineDecoder& decoder);

  struct Line {
    LineState start;
    std::string text;
  };

  // Up to n display lines from `from` on.
  void lines_from(const LineState& from, size_t n, std::vector<Line>& out);

  // The starts of the last n display lines before `before` (fewer at the start of the file),
  // earliest first. False when a source line's start lies more than MAX_BACK bytes back.
  bool starts_before(const LineState& before, size_t n, std::vector<LineState>& out);

  // The end of the file as it is now (a place no display line starts at or after).
  LineState end() { return {source_->size(), 0}; }

  enum class Found : uint8_t { Yes, No, Stopped };
  // The first display line from `from` on that holds `text` (LineMatcher's rules). The file's
  // bytes are scanned in large blocks for the longest part of the text that reads the same in
  // the file as on the screen; only the source lines holding it are cut into display lines and
  // compared. `stop` is asked between blocks (ESC).
  Found search(const LineState& from, std::string_view text, bool case_sensitive,
               const std::function<bool()>& stop, LineState& at);

  // The part of a Shift-JIS search text that is looked for in the file's bytes: the longest run
  // of printable ASCII other than the space (tabs show as spaces), and, in a file shown as it
  // is, of double-byte characters (not the full-width letters when case does not count).
  static std::string anchor_of(std::string_view text, bool case_sensitive, TextEncoding encoding);

 private:
  // The start of the source line that holds the byte before `end` (0 at the start of the file).
  bool source_line_start(uint64_t end, uint64_t& start);
  int byte_at(uint64_t offset);

  ByteSource* source_;
  LineDecoder* decoder_;
  ByteCursor cursor_;
  std::string scratch_;
};

}  // namespace qv::viewer
