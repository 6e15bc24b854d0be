// Display lines: how the viewer cuts a text file into screen rows. One display line is at most
// one screen width of Shift-JIS bytes; a longer source line continues on the next display line,
// tabs become spaces (what a tab still owes at the right edge starts the next display line), a
// double-byte character that would start in the last column moves whole to the next display
// line, and control bytes stay in the text (the viewer draws them reversed).
//
// The file is read as DOS text: CR LF and a lone LF end a line, a lone CR is a control byte and
// Ctrl-Z ends the file (not in a binary file, where it is only a control byte). The text is
// shown in Shift-JIS whatever the file holds: UTF-8 and EUC-JP files are recognised and
// converted a character at a time; a character with no Shift-JIS form is shown as the geta mark
// "〓"; a byte that forms no character in the file's encoding is shown as "･".
//
// Nothing here keeps a copy of the lines: a display line is decoded again from a LineState (the
// byte offset where it starts and the spaces a tab still owes) whenever it is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::viewer {

// What a file holds. Undecided: nothing but ASCII has been met so far (all four read ASCII
// alike, so the choice can wait for the first byte that tells them apart).
enum class TextEncoding : uint8_t { Undecided, ShiftJis, Utf8, EucJp, Binary };

// The encoding of a sample of a file. `complete`: the sample is the whole rest of the file (a
// character cut at its end is then a fault, not the start of the next block). A NUL byte makes a
// file binary; valid UTF-8 with multi-byte characters is UTF-8; text that reads as EUC-JP and
// not sensibly as Shift-JIS is EUC-JP; the rest is Shift-JIS.
TextEncoding detect_encoding(std::string_view sample, bool complete);

// Shown for a character that has no Shift-JIS form, and for a byte that forms no character.
inline constexpr uint16_t NO_SJIS_FORM = 0x81AC;  // 〓
inline constexpr uint8_t BROKEN_BYTE = 0xA5;      // ･

// Random access to the bytes of the file. read_at returns the bytes read (fewer at the end of
// the file, 0 past it) or a negative value on a read error, which the viewer treats as the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int64_t read_at(uint64_t offset, void* buf, size_t n) = 0;
  // The number of bytes there are now.
  virtual uint64_t size() = 0;
};

// A ByteSource over bytes in memory (tests, benchmarks).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t read_at(uint64_t offset, void* buf, size_t n) override;
  uint64_t size() override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// A buffered reading position in a ByteSource.
class ByteCursor {
 public:
  explicit ByteCursor(ByteSource& source, size_t block = 65536);
  void seek(uint64_t offset);
  uint64_t offset() const { return base_ + pos_; }
  // The byte k places ahead, or -1 past the end.
  int peek(size_t k = 0) {
    if (pos_ + k < len_) return buf_[pos_ + k];
    return peek_slow(k);
  }
  void skip(size_t n) { pos_ += n; }

 private:
  int peek_slow(size_t k);

  ByteSource* source_;
  std::vector<uint8_t> buf_;
  uint64_t base_ = 0;  // file offset of buf_[0]
  size_t pos_ = 0, len_ = 0;
  bool at_end_ = false;
};

// Where a display line starts.
struct LineState {
  uint64_t offset = 0;
  uint32_t tab_pending = 0;  // spaces a tab still owes at the start of the line
  bool operator==(const LineState&) const = default;
};

// The order of line starts in a file: by offset, and at one offset (a tab wider than the
// screen) the start that still owes more spaces comes first.
inline bool starts_before(const LineState& a, const LineState& b) {
  return a.offset < b.offset || (a.offset == b.offset && a.tab_pending > b.tab_pending);
}

// How a display line ended: at the end of the file (the line may still hold text: a last line
// without a line end), at a line end, or because it filled the width.
enum class LineEnd : uint8_t { Eof, LineEnd, Full };

struct DecodeRules {
  int width = 80;     // screen columns
  int tab_size = 8;   // 0 reads as 8
};

class LineDecoder {
 public:
  LineDecoder(ByteSource& source, DecodeRules rules);

  // Looks at the start of the file: a NUL in the first block makes it binary (Ctrl-Z then no
  // longer ends it); text bytes beyond ASCII decide the encoding at once, otherwise that waits
  // for the first such byte.
  void examine_start();
  TextEncoding encoding() const { return encoding_; }
  void set_encoding(TextEncoding e);
  const DecodeRules& rules() const { return rules_; }
  // Ctrl-Z ends the text (it does in every file but a binary one).
  bool ctrl_z_ends() const { return ctrl_z_ends_; }

  // One display line from `cursor`, which stands at state.offset; out receives its Shift-JIS
  // bytes, state the start of the next display line.
  LineEnd read_line(ByteCursor& cursor, LineState& state, std::string& out);

 private:
  struct Unit {
    uint16_t code;  // Shift-JIS byte or lead * 256 + trail; 0: shows nothing
    uint8_t length; // source bytes
  };
  Unit decode_high(ByteCursor& cursor, int b);
  void decide(uint64_t offset);

  ByteSource* source_;
  DecodeRules rules_;
  TextEncoding encoding_ = TextEncoding::Undecided;
  bool ctrl_z_ends_ = true;
};

}  // namespace qv::viewer
