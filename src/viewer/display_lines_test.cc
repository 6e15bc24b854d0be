/*
 * Checks the way from raw bytes to display lines, and the index and the search built on it. Tables
 * of bytes and expected lines go through display_lines, which runs detection, decoding and
 * indexing together; detect_encoding, line_matches and fold_case are also called directly. The
 * last test feeds pseudo-random bytes to each fixed encoding and checks rules instead of exact
 * lines. Plain literals with Japanese text have to be Shift-JIS bytes here, since they stand for
 * the expected output.
 */
#include "viewer/display_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/sjis.h"
#include "viewer/line_index.h"
#include "viewer/search.h"

namespace qv::viewer {
namespace {

// Gives UTF-8 input whatever the encoding of plain literals; the cast is needed because char8_t
// text does not convert to std::string. The copy stops at the first NUL.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Shows a whole file as the viewer would. The index is read to its end first, because count()
// serves as the number of lines to fetch. The source is only pointed to by the decoder, so it has
// to outlive it.
std::vector<std::string> display_lines(const std::string& bytes, int width = 80, int tab = 8) {
  MemorySource source(bytes);
  LineDecoder decoder(source, DecodeRules{width, tab});
  decoder.examine_start();
  LineIndex index(source, decoder);
  while (index.more()) index.read_more();
  std::vector<std::string> out;
  index.fetch(0, index.count(), out);
  return out;
}

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Lines are counted in bytes: 200 characters give 80 + 80 + 40. A final line end closes its line
// and adds no empty one, but after exactly 80 characters it gets an empty line of its own.
TEST(DisplayLinesTest, WrappingTabsAndLineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    int tab;
    std::vector<std::string> lines;
  } cases[] = {
      {"200 characters on 80 columns", rep('a', 200) + "\n", 8, {rep('a', 80), rep('a', 80), rep('a', 40)}},
      {"exactly 80 and its line end", rep('b', 80) + "\nnext\n", 8, {rep('b', 80), "", "next"}},
      {"a double-byte character at column 80 moves down", rep('c', 79) + "漢字\n", 8,
       {rep('c', 79), "漢字"}},
      {"tab width 8", "ab\tc\n", 8, {"ab      c"}},
      {"tab width 3 at column 79 owes a space to the next line", rep('d', 79) + "\tx\n", 3,
       {rep('d', 79) + " ", " x"}},
      {"tab width 0 reads as 8", "\tz\n", 0, {"        z"}},
      {"a lone CR stays in the line", "a\rb\n", 8, {"a\rb"}},
      {"CR LF is one line end", "a\r\nb\r\n", 8, {"a", "b"}},
      {"the last line without a line end is shown", "one\nlast", 8, {"one", "last"}},
      {"Ctrl-Z ends a text file", "a\nb\x1a\nc\n", 8, {"a", "b"}},
      {"an empty file has no lines", "", 8, {}},
      {"an empty line between", "a\n\nb\n", 8, {"a", "", "b"}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.lines, display_lines(k.bytes, 80, k.tab)) << k.what;
  }
}

// The damaged UTF-8 case holds 33 good characters and one fault, too few for the limit of one in
// 50. It is recognised by the later test, as 1 * 4 <= 33 and the Shift-JIS reading finds more
// faults than one. The binary case passes its lengths explicitly, because a plain literal would
// end at the NUL.
TEST(DisplayLinesTest, EncodingsAreShownInShiftJis) {
  const std::string geta = "〓";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"UTF-8", utf8(u8"日本語のテキスト\nｶﾅ\n"), {"日本語のテキスト", "ｶﾅ"}},
      {"UTF-8 with a byte-order mark", utf8(u8"\uFEFFabc\n"), {"abc"}},
      {"UTF-8 without a Shift-JIS form", utf8(u8"a\U0001F600b\n"), {"a" + geta + "b"}},
      {"UTF-8 with a damaged byte",
       utf8(u8"日本語のテキストです。日本語のテキストです。日本語のテキストです。\n") + "x\xE6y\n",
       {"日本語のテキストです。日本語のテキストです。日本語のテキストです。", "x\xA5y"}},
      {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n\x8E\xB6\x8E\xC5\n",
       {"日本語のテキスト", "ｶﾅ"}},
      {"EUC-JP with JIS X 0212: the tilde CP932 holds, a character it lacks",
       "\xC6\xFC\x8F\xA2\xB7\xCB\xDC\x8F\xB0\xA1\xB8\xEC\n", {"日～本" + geta + "語"}},
      {"Shift-JIS as it is", "日本語のテキスト\n表示\n", {"日本語のテキスト", "表示"}},
      {"binary: NUL and Ctrl-Z are control bytes", std::string("a\0b\x1a" "c\n", 6), {std::string("a\0b\x1a" "c", 5)}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.lines, display_lines(k.bytes)) << k.what;
  }
}

// The encoding is decided at the first byte beyond ASCII, however far into the file it lies.
TEST(DisplayLinesTest, EncodingDecidedLate) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "plain ascii line number " + std::to_string(i) + "\n";
  // The ASCII part must be longer than the first sample; otherwise examine_start would already see
  // the Japanese line and the late decision would go untested.
  ASSERT_GT(bytes.size(), 65536u);
  bytes += utf8(u8"最後の行\n");
  const auto lines = display_lines(bytes);
  ASSERT_EQ(3001u, lines.size());
  EXPECT_EQ("最後の行", lines.back());
}

// The cut UTF-8 sample has one whole character and two bytes of the next. With `complete` false
// the cut is no fault; with true, one fault against one sequence would fail the UTF-8 limits.
TEST(DisplayLinesTest, DetectEncoding) {
  EXPECT_EQ(TextEncoding::Undecided, detect_encoding("plain\n", true));
  EXPECT_EQ(TextEncoding::Binary, detect_encoding(std::string("ELF\0", 4), true));
  EXPECT_EQ(TextEncoding::Utf8, detect_encoding(utf8(u8"日本"), true));
  // A sample cut inside a UTF-8 character is still UTF-8.
  EXPECT_EQ(TextEncoding::Utf8, detect_encoding(utf8(u8"日本").substr(0, 5), false));
  // Read as Shift-JIS these ten bytes are eight half-width kana and one double-byte character (F3
  // A4), without a fault. Kana outnumbering doubles is what tells EUC-JP here.
  EXPECT_EQ(TextEncoding::EucJp, detect_encoding("\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF", true));
  EXPECT_EQ(TextEncoding::ShiftJis, detect_encoding("こんにちは", true));
  // Five kana bytes: the EUC-JP reading pairs four and finds the fifth cut, a fault in a complete
  // sample. That keeps the text Shift-JIS although it is all kana.
  EXPECT_EQ(TextEncoding::ShiftJis, detect_encoding("ｺﾝﾆﾁﾊ", true));
}

// A long file costs its index only: about half a byte per display line.
TEST(LineIndexTest, HundredThousandLinesToTheLast) {
  std::string bytes;
  for (int i = 1; i <= 100000; ++i) bytes += "line " + std::to_string(i) + "\n";
  MemorySource source(bytes);
  LineDecoder decoder(source, DecodeRules{80, 8});
  decoder.examine_start();
  LineIndex index(source, decoder);
  while (index.more()) index.read_more();
  EXPECT_EQ(100000, index.count());
  std::vector<std::string> out;
  index.fetch(99990, 20, out);
  ASSERT_EQ(10u, out.size());
  EXPECT_EQ("line 99991", out.front());
  EXPECT_EQ("line 100000", out.back());
  // Goes back from the end to an early line. The vector must hold just these two afterwards, so
  // fetch replaces what was in it.
  index.fetch(31, 2, out);
  EXPECT_EQ((std::vector<std::string>{"line 32", "line 33"}), out);
  EXPECT_LT(index.memory_bytes(), 100000u);
}

// Case is folded for full-width letters as well as ASCII, and an empty search text matches any
// line. The text "\x5C" is a lone backslash.
TEST(SearchTest, ShiftJisAwareMatching) {
  struct Case {
    std::string line, text;
    bool case_sensitive, match;
  } cases[] = {
      {"Hello World", "world", false, true},
      {"Hello World", "world", true, false},
      {"Hello World", "World", true, true},
      {"全角ａｂｃ", "ＡＢＣ", false, true},
      {"全角ａｂｃ", "ＡＢＣ", true, false},
      {"ｶﾀｶﾅ", "ｶﾅ", false, true},
      // 表 is 0x95 0x5C: its second byte is never taken for a backslash.
      {"表", "\\", false, false},
      {"表\\", "\\", false, true},
      // ソ is 0x83 0x5C, ボ 0x83 0x7B; 'ｿ' search never matches inside a double-byte character.
      {"ソ", "\x5C", true, false},
      {"anything", "", true, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.match, line_matches(k.line, k.text, k.case_sensitive)) << k.line << " / " << k.text;
  }
  EXPECT_EQ("ABC ＡＢＣ 漢字", fold_case("abc ａｂｃ 漢字"));
}

}  // namespace
}  // namespace qv::viewer

namespace qv::viewer {
namespace {

// Random bytes of every kind in every encoding: no display line is wider than the screen or ends
// inside a double-byte character, and a line decoded again from the index is the line the first
// reading found.
TEST(DisplayLinesTest, RandomBytesKeepTheRules) {
  uint32_t seed = 12345;
  // The comma makes the lambda step the seed and return its upper bits, 0 to 32767. The seed is
  // fixed, so a failing round comes back on the next run.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Line ends, tabs, Ctrl-Z, whole characters and halves of characters, to make cuts and faults
  // frequent. A piece is appended up to its NUL, so NUL bytes come only from the random branch
  // below.
  const char pieces[][4] = {"\n", "\r\n", "\r", "\t", "\x1a", "\x82\xA0", "\xE3\x81", "\xA4\xA2",
                            "\x8E\xB1", "\x8F", "\x81", "\xFF", "a", "z"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int n = static_cast<int>(next() % 600);
    for (int i = 0; i < n; ++i) {
      if (next() % 3 == 0) bytes += static_cast<char>(next() & 0xFF);
      else bytes += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    }
    // The encoding is set by hand instead of detected, so the same bytes are read under all four.
    for (TextEncoding e : {TextEncoding::ShiftJis, TextEncoding::Utf8, TextEncoding::EucJp,
                           TextEncoding::Binary}) {
      MemorySource source(bytes);
      // Tab sizes run from 0 to 11, where 0 reads as 8; most do not divide 80, so tabs often owe
      // spaces across the right edge.
      LineDecoder decoder(source, DecodeRules{80, static_cast<int>(next() % 12)});
      decoder.set_encoding(e);
      LineIndex index(source, decoder);
      std::vector<std::string> first;
      while (index.more()) index.read_more();
      index.fetch(0, index.count(), first);
      ASSERT_EQ(static_cast<size_t>(index.count()), first.size());
      for (int64_t i = 0; i < index.count(); ++i) {
        const std::string& line = first[static_cast<size_t>(i)];
        ASSERT_LE(line.size(), 80u) << round;
        // Walks the line by characters. A line ending in a lone lead byte would carry `at` one
        // past its size, which the comparison below catches.
        size_t at = 0;
        while (at < line.size()) at += sjis::is_lead(line[at]) ? 2 : 1;
        ASSERT_EQ(line.size(), at) << "a line ends inside a character, round " << round;
        std::vector<std::string> again;
        // Fetched alone, the line has to be found from the index without the reading of the whole
        // file before it, including any spaces a tab still owes.
        index.fetch(i, 1, again);
        ASSERT_EQ(1u, again.size());
        ASSERT_EQ(line, again[0]) << round << " line " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qv::viewer
