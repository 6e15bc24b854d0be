// Reading a settings source the way the compiler always has: as DOS text (CR LF line ends, a
// Ctrl-Z ends the file) through a 127-byte line buffer, so a line arrives in pieces of at most
// 126 bytes, each cleaned of comments, control characters and outer blanks.
//
// A source that is valid UTF-8 is converted to CP932 first, so every byte limit counts the bytes
// the file manager will see; anything else is taken as Shift-JIS as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::qvcc {

// Stands in the converted text for a character CP932 does not have. 0xFF is neither a lead nor a
// trail byte, so CP932 text converted from UTF-8 holds it nowhere else.
constexpr char UNMAPPABLE_MARK = '\xFF';

struct SourceText {
  std::string bytes;       // CP932, cut at the first Ctrl-Z, CR LF pairs turned into LF
  bool from_utf8 = false;  // converted; UNMAPPABLE_MARK then marks lost characters
};

SourceText decode_source(std::string_view raw);

// Hands out the pieces the DOS line reader would: up to and including a LF, at most 126 bytes.
// A NUL byte ends the piece's text as it would in the C string the reader fills.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  // False at the end of the text; otherwise the next piece.
  bool read(std::string& line);

  static constexpr size_t MAX_PIECE = 126;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Cut at the first ';' (a single-byte character only), blank out bytes 0x01..0x1F, trim blanks.
std::string clean_line(std::string_view line);

// Blanks trimmed from both ends.
std::string_view trim(std::string_view s);

}  // namespace qv::qvcc
