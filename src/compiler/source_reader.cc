/*
 * Turns raw source bytes into short, cleaned CP932 lines. decode_source goes first, over the whole
 * text, because it settles encoding and line ends; LineReader then steps through the result, and
 * clean_line works on one piece at a time. LineReader holds only a view, so the decoded text must
 * outlive it.
 */
#include "compiler/source_reader.h"

#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::qvcc {

namespace {

// Character by character, so that one character CP932 lacks costs only itself.
std::string utf8_to_cp932_marked(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    uint32_t cp = text::decode_utf8(s, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    auto piece = text::utf8_to_cp932(s.substr(start, i - start));
    if (piece && !piece->empty()) out += *piece;
    else out += UNMAPPABLE_MARK;
  }
  return out;
}

}  // namespace

SourceText decode_source(std::string_view raw) {
  SourceText src;
  // Cut before the encoding is judged, so bytes behind the Ctrl-Z cannot make a UTF-8 source count
  // as Shift-JIS.
  size_t eof = raw.find('\x1A');
  if (eof != std::string_view::npos) raw = raw.substr(0, eof);
  std::string_view body = raw;
  bool utf8 = text::is_valid_utf8(raw);
  if (utf8) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);  // a byte-order mark
    bool ascii = true;
    for (char c : body) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII bytes are the same in both encodings, so they are copied and from_utf8 stays false.
    if (!ascii) {
      auto whole = text::utf8_to_cp932(body);
      src.bytes = whole ? *whole : utf8_to_cp932_marked(body);
      src.from_utf8 = true;
    } else {
      src.bytes = std::string(body);
    }
  } else {
    src.bytes = std::string(body);
  }
  // Compacts in place; w never passes r, so no unread byte is overwritten. Of "a\r\r\n" only the
  // second CR goes.
  std::string& b = src.bytes;
  size_t w = 0;
  for (size_t r = 0; r < b.size(); ++r) {
    if (b[r] == '\r' && r + 1 < b.size() && b[r + 1] == '\n') continue;
    b[w++] = b[r];
  }
  b.resize(w);
  return src;
}

bool LineReader::read(std::string& line) {
  if (at_end()) return false;
  size_t end = pos_;
  while (end < text_.size() && end - pos_ < MAX_PIECE) {
    if (text_[end++] == '\n') break;
  }
  std::string_view piece = text_.substr(pos_, end - pos_);
  pos_ = end;
  // pos_ is already past the whole piece, so text behind a NUL is dropped: "ab\0cd\n" gives "ab".
  size_t nul = piece.find('\0');
  line.assign(piece.substr(0, nul));
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string clean_line(std::string_view line) {
  size_t semi = sjis::find_char(line, ';');
  std::string s(line.substr(0, semi));
  // Blanking precedes trim, so tabs and line ends at the edges go too: "\t\t\n" becomes empty.
  for (char& c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x01 && b <= 0x1F) c = ' ';
  }
  return std::string(trim(s));
}

}  // namespace qv::qvcc
