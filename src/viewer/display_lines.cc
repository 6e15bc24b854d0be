/*
 * Guesses a text's encoding from a sample and turns its bytes into screen rows of Shift-JIS. A
 * LineDecoder reads through a ByteCursor, which buffers a ByteSource; read_line takes ASCII itself
 * and hands higher bytes to decode_high, which looks ahead without consuming. The encoding is
 * settled by examine_start or set_encoding, or else by decide at the first high byte. Between
 * calls the position lives in the caller's LineState, so the cursor must stand at state.offset
 * before each read_line.
 */
#include "viewer/display_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::viewer {

namespace {

// A sample shorter than this is taken to reach the end of the file; the callers of detect_encoding
// derive `complete` from it.
constexpr size_t SAMPLE_SIZE = 65536;

struct Utf8Count {
  size_t sequences = 0, errors = 0;
};

// Length of the UTF-8 sequence at s[i] when it is well formed (2..4), 0 when it is not, -1 when
// it is cut by the end of s.
int utf8_length(std::string_view s, size_t i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  int n;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1Fu;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0Fu;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07u;
  else return 0;
  // The order of the two tests matters: E6 97 at the very end of s gives -1, as more bytes could
  // complete it, while E6 followed by 'y' gives 0 wherever it stands.
  for (int k = 1; k < n; ++k) {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3Fu);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80 yields
  // 0, below 0x80, and is refused as overlong; surrogates are refused too.
  static constexpr uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

}  // namespace

TextEncoding detect_encoding(std::string_view s, bool complete) {
  if (s.find('\0') != std::string_view::npos) return TextEncoding::Binary;
  size_t high = 0;
  for (char c : s) high += static_cast<uint8_t>(c) >= 0x80;
  if (high == 0) return TextEncoding::Undecided;

  // First and strictest reading: one fault is allowed per 50 good sequences, so 49 sequences with
  // one fault go on to the tests below.
  Utf8Count u;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = utf8_length(s, i);
    // A character cut by the end of the sample is the last thing in it, so the scan stops; it
    // counts as a fault only if no more bytes follow in the file.
    if (n < 0) {
      if (complete) ++u.errors;
      break;
    }
    if (n == 0) {
      ++u.errors;
      ++i;
    } else {
      ++u.sequences;
      i += static_cast<size_t>(n);
    }
  }
  // A stray byte or two in a long UTF-8 text (a damaged line) does not make it another encoding.
  if (u.sequences > 0 && u.errors * 50 <= u.sequences) return TextEncoding::Utf8;

  size_t euc_errors = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    // Bytes taken by one EUC-JP character: 0x8F introduces three, any other high byte two.
    size_t need = b < 0x80 ? 1 : b == 0x8F ? 3 : 2;
    if (i + need > s.size()) {
      if (complete) ++euc_errors;
      break;
    }
    bool ok = true;
    if (b >= 0x80) {
      const auto t = static_cast<uint8_t>(s[i + 1]);
      if (b == 0x8E) ok = t >= 0xA1 && t <= 0xDF;
      else if (b == 0x8F) ok = euc_byte(t) && euc_byte(static_cast<uint8_t>(s[i + 2]));
      else ok = euc_byte(b) && euc_byte(t);
    }
    if (!ok) {
      ++euc_errors;
      // After a fault only one byte is passed, so a good character beginning at the next byte is
      // still recognised.
      need = 1;
    }
    i += need;
  }
  // The Shift-JIS reading also counts kana and double-byte characters, because EUC-JP text can
  // pass as Shift-JIS without a single fault.
  size_t sjis_errors = 0, kana = 0, doubles = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (sjis::is_lead(b)) {
      if (i + 1 >= s.size()) {
        if (complete) ++sjis_errors;
        break;
      }
      if (sjis::is_trail(static_cast<uint8_t>(s[i + 1]))) {
        ++doubles;
        i += 2;
        continue;
      }
      ++sjis_errors;
    } else if (sjis::is_kana(b)) {
      ++kana;
    } else if (b >= 0x80) {
      ++sjis_errors;
    }
    ++i;
  }
  // EUC-JP kana and kanji read as Shift-JIS give mostly half-width katakana, which real
  // Shift-JIS text holds few of.
  if (euc_errors == 0 && (sjis_errors > 0 || kana > doubles)) return TextEncoding::EucJp;
  // Second chance for a more damaged UTF-8 text: up to one fault per four sequences, provided the
  // Shift-JIS reading has more faults still.
  if (u.sequences > 0 && u.errors * 4 <= u.sequences && u.errors < sjis_errors) {
    return TextEncoding::Utf8;
  }
  return TextEncoding::ShiftJis;
}

int64_t MemorySource::read_at(uint64_t offset, void* buf, size_t n) {
  // This test must come first: with an offset past the end the subtraction below would wrap to a
  // huge count.
  if (offset >= bytes_.size()) return 0;
  const size_t k = std::min(n, static_cast<size_t>(bytes_.size() - offset));
  std::memcpy(buf, bytes_.data() + offset, k);
  return static_cast<int64_t>(k);
}

ByteCursor::ByteCursor(ByteSource& source, size_t block) : source_(&source), buf_(block) {}

// A target inside the buffer only moves pos_ and costs no read. At the buffer's end or outside it
// the buffer is emptied and at_end_ cleared, so the next peek asks the source again.
void ByteCursor::seek(uint64_t offset) {
  if (offset >= base_ && offset <= base_ + len_) {
    pos_ = static_cast<size_t>(offset - base_);
    if (pos_ < len_) return;
  }
  base_ = offset;
  pos_ = len_ = 0;
  at_end_ = false;
}

// Reached when byte k is not buffered; k must be less than the buffer size. Callers skip only
// bytes they have peeked, since with pos_ beyond len_ the subtraction below would wrap. Once
// at_end_ is set by a look ahead, the bytes still buffered remain readable through peek, and only
// seek clears it.
int ByteCursor::peek_slow(size_t k) {
  if (at_end_) return -1;
  // Keep the unread bytes, then fill the rest of the buffer.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    base_ += pos_;
    len_ -= pos_;
    pos_ = 0;
  }
  // One read may bring fewer bytes than asked for, so reading goes on until byte k is there or the
  // source gives nothing. An error counts as the end.
  while (len_ <= k) {
    const int64_t got = source_->read_at(base_ + len_, buf_.data() + len_, buf_.size() - len_);
    if (got <= 0) {
      at_end_ = true;
      return -1;
    }
    len_ += static_cast<size_t>(got);
  }
  return buf_[k];
}

LineDecoder::LineDecoder(ByteSource& source, DecodeRules rules) : source_(&source), rules_(rules) {
  if (rules_.tab_size <= 0) rules_.tab_size = 8;
  rules_.tab_size = std::min(rules_.tab_size, 0x7FFF);  // what a tab owes fits the index
  // A double-byte character needs two columns. With a width of 1 read_line would break before it
  // at column 0 each time and never advance.
  if (rules_.width < 2) rules_.width = 2;
}

void LineDecoder::set_encoding(TextEncoding e) {
  encoding_ = e;
  ctrl_z_ends_ = e != TextEncoding::Binary;
}

void LineDecoder::examine_start() {
  std::string sample(SAMPLE_SIZE, '\0');
  const int64_t got = source_->read_at(0, sample.data(), sample.size());
  // An empty file or a failed read gives an empty sample, which leaves the encoding Undecided and
  // Ctrl-Z ending the text.
  sample.resize(got > 0 ? static_cast<size_t>(got) : 0);
  set_encoding(detect_encoding(sample, sample.size() < SAMPLE_SIZE));
}

// read_line calls this at the first high byte, so the sample begins with that byte. The result is
// never Undecided, even when the read fails, so the question is not asked again.
void LineDecoder::decide(uint64_t offset) {
  std::string sample(SAMPLE_SIZE, '\0');
  const int64_t got = source_->read_at(offset, sample.data(), sample.size());
  sample.resize(got > 0 ? static_cast<size_t>(got) : 0);
  TextEncoding e = detect_encoding(sample, sample.size() < SAMPLE_SIZE);
  // Binary-ness was settled at the start: a NUL found this late is only a control byte.
  if (e == TextEncoding::Undecided || e == TextEncoding::Binary) e = TextEncoding::ShiftJis;
  encoding_ = e;
}

// Byte b has been peeked but not skipped; the caller skips `length` bytes afterwards. A broken
// character reports length 1, so the bytes after it are tried on their own: E6 'y' in UTF-8 shows
// the broken-byte mark and then y.
LineDecoder::Unit LineDecoder::decode_high(ByteCursor& c, int b) {
  const auto byte = static_cast<uint8_t>(b);
  switch (encoding_) {
    case TextEncoding::Utf8: {
      int n;
      uint32_t cp;
      if ((byte & 0xE0) == 0xC0) n = 2, cp = byte & 0x1Fu;
      else if ((byte & 0xF0) == 0xE0) n = 3, cp = byte & 0x0Fu;
      else if ((byte & 0xF8) == 0xF0) n = 4, cp = byte & 0x07u;
      else return {BROKEN_BYTE, 1};
      for (int k = 1; k < n; ++k) {
        const int t = c.peek(static_cast<size_t>(k));
        if (t < 0 || (t & 0xC0) != 0x80) return {BROKEN_BYTE, 1};
        cp = cp << 6 | (static_cast<uint32_t>(t) & 0x3Fu);
      }
      static constexpr uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {BROKEN_BYTE, 1};
      if (cp == 0xFEFF) return {0, static_cast<uint8_t>(n)};  // byte-order mark: nothing to show
      const uint16_t code = text::ucs_to_cp932_fast(cp);
      // A character that converts to a control byte would be drawn as a control: not here.
      return {code >= 0x20 ? code : NO_SJIS_FORM, static_cast<uint8_t>(n)};
    }
    case TextEncoding::EucJp: {
      const int t = c.peek(1);
      // Half-width kana: 8E B6 becomes the single byte B6, one column from two source bytes.
      if (byte == 0x8E) {
        if (t >= 0xA1 && t <= 0xDF) return {static_cast<uint16_t>(t), 2};
        return {BROKEN_BYTE, 1};
      }
      if (byte == 0x8F) {
        const int t2 = c.peek(2);
        // JIS X 0212: shown as itself where CP932 holds the character.
        if (t >= 0 && euc_byte(static_cast<uint8_t>(t)) && t2 >= 0 && euc_byte(static_cast<uint8_t>(t2))) {
          const uint16_t code = text::eucjp0212_to_cp932(static_cast<uint8_t>(t), static_cast<uint8_t>(t2));
          return {code != 0 ? code : NO_SJIS_FORM, 3};
        }
        return {BROKEN_BYTE, 1};
      }
      if (euc_byte(byte) && t >= 0 && euc_byte(static_cast<uint8_t>(t))) {
        const uint16_t code = text::eucjp_to_cp932(byte, static_cast<uint8_t>(t));
        return {code != 0 ? code : NO_SJIS_FORM, 2};
      }
      return {BROKEN_BYTE, 1};
    }
    default: {  // Shift-JIS and binary files: shown as they are
      if (sjis::is_lead(byte)) {
        const int t = c.peek(1);
        if (t >= 0 && sjis::is_trail(static_cast<uint8_t>(t)))
          return {static_cast<uint16_t>(byte << 8 | t), 2};
        return {BROKEN_BYTE, 1};
      }
      if (sjis::is_kana(byte)) return {byte, 1};
      return {BROKEN_BYTE, 1};
    }
  }
}

// The column i equals out.size() throughout, as each Shift-JIS byte takes one column. A source
// line of exactly 80 bytes on 80 columns returns Full with its line end unread, and the next call
// returns an empty line.
LineEnd LineDecoder::read_line(ByteCursor& c, LineState& state, std::string& out) {
  out.clear();
  const int width = rules_.width;
  const int tab = rules_.tab_size;
  LineEnd end = LineEnd::Full;
  int i = 0;
  while (i < width) {
    if (state.tab_pending > 0) {
      out += ' ';
      --state.tab_pending;
      ++i;
      continue;
    }
    const int b = c.peek();
    // Ctrl-Z is not skipped: state.offset stays on it, and reading from there again gives Eof
    // again.
    if (b < 0 || (b == 0x1A && ctrl_z_ends_)) {
      end = LineEnd::Eof;
      break;
    }
    if (b == '\n') {
      c.skip(1);
      end = LineEnd::LineEnd;
      break;
    }
    if (b == '\r' && c.peek(1) == '\n') {
      c.skip(2);
      end = LineEnd::LineEnd;
      break;
    }
    if (b == '\t') {
      c.skip(1);
      // Spaces up to the next tab stop. With tab size 3 at column 79: (26 + 1) * 3 - 79 = 2; one
      // space fills column 79 and the other stays in tab_pending for the next display line.
      state.tab_pending = static_cast<uint32_t>((i / tab + 1) * tab - i);
      out += ' ';
      --state.tab_pending;
      ++i;
      continue;
    }
    if (b < 0x80) {
      c.skip(1);
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (encoding_ == TextEncoding::Undecided) decide(c.offset());
    const Unit u = decode_high(c, b);
    // Only the byte-order mark comes back as 0; a NUL byte was already put out as a control byte
    // above.
    if (u.code == 0) {
      c.skip(u.length);
      continue;
    }
    if (u.code > 0xFF) {
      // A double-byte character never starts in the last column: it begins the next line.
      if (i == width - 1) break;
      out += static_cast<char>(u.code >> 8);
      out += static_cast<char>(u.code & 0xFF);
      i += 2;
    } else {
      out += static_cast<char>(u.code);
      ++i;
    }
    // Skipped only now: the break above leaves the character unread, so state.offset points at it
    // and the next display line starts with it.
    c.skip(u.length);
  }
  state.offset = c.offset();
  return end;
}

}  // namespace qv::viewer
