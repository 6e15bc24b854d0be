#include "compiler/source_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace qv::qvcc {
namespace {

std::vector<std::string> pieces(std::string_view text) {
  LineReader reader(text);
  std::vector<std::string> out;
  std::string line;
  while (reader.read(line)) out.push_back(line);
  return out;
}

TEST(SourceReader, LinesArriveInPiecesOfAtMost126Bytes) {
  std::string long_line(200, 'x');
  auto p = pieces("ab\n" + long_line + "\nlast");
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ("ab\n", p[0]);
  EXPECT_EQ(std::string(126, 'x'), p[1]);
  EXPECT_EQ(std::string(74, 'x') + "\n", p[2]);
  EXPECT_EQ("last", p[3]);
  // A line of exactly 126 bytes leaves its line end to a piece of its own.
  p = pieces(std::string(126, 'y') + "\nz\n");
  ASSERT_EQ(3u, p.size());
  EXPECT_EQ("\n", p[1]);
  // A NUL ends the text of its piece as it ends a C string.
  p = pieces(std::string("ab\0cd\nef\n", 9));
  ASSERT_EQ(2u, p.size());
  EXPECT_EQ("ab", p[0]);
}

TEST(SourceReader, Cleaning) {
  const char* cases[][2] = {
      {"  tabsize\t=\t4 ; remark\r\n", "tabsize = 4"},
      {"; only a remark", ""},
      {"value;with;semicolons", "value"},
      {"\t\t\n", ""},
      {"a\x01\x1f" "b", "a  b"},
      {"\x95\x5c\\ ;", "\x95\x5c\\"},  // 表 ends in 0x5C, which is still part of it
      {"\xb1\xb2 = \xdf", "\xb1\xb2 = \xdf"},  // half-width katakana are single bytes
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], clean_line(c[0])) << c[0];
}

TEST(SourceReader, DosTextAndEncodings) {
  struct Case {
    std::string raw, bytes;
    bool from_utf8;
  } cases[] = {
      {"a\r\nb\rc\r\n", "a\nb\rc\n", false},  // CR LF is a line end; a lone CR stays
      {"a\nb\x1a" "c\nd", "a\nb", false},     // Ctrl-Z ends the file
      {"\xe8\xa1\xa8\xe3\x82\xbd\n", "\x95\x5c\x83\x5c\n", true},  // UTF-8 表ソ
      {"\xef\xbb\xbf" "ab\xe8\xa1\xa8", "ab\x95\x5c", true},       // with a byte-order mark
      {"\x95\x5c\x83\x5c\n", "\x95\x5c\x83\x5c\n", false},         // Shift-JIS as it stands
      {"plain ascii\n", "plain ascii\n", false},
      {"x\xf0\x9f\x98\x80y\xe8\xa1\xa8", "x\xffy\x95\x5c", true},  // no CP932 form: marked
  };
  for (const Case& c : cases) {
    SourceText s = decode_source(c.raw);
    EXPECT_EQ(c.bytes, s.bytes) << c.raw;
    EXPECT_EQ(c.from_utf8, s.from_utf8) << c.raw;
  }
}

// The byte limits count CP932 bytes: 34 kanji are 68 bytes in the file (102 in UTF-8).
TEST(SourceReader, LimitsCountShiftJisBytesOfAUtf8Source) {
  std::string kanji34, kanji35;
  for (int i = 0; i < 34; ++i) kanji34 += "\xe8\xa1\xa8";
  kanji35 = kanji34 + "\xe8\xa1\xa8";
  Compilation ok = compile_source("@cmds\neditor = " + kanji34 + "\n@end\n", "u.src");
  EXPECT_EQ(0, ok.error_count);
  std::string expect;
  for (int i = 0; i < 34; ++i) expect += "\x95\x5c";
  EXPECT_EQ(expect, std::string(ok.image.c_str() + 8584));
  Compilation bad = compile_source("@cmds\neditor = " + kanji35 + "\n@end\n", "u.src");
  EXPECT_EQ("u.src ( 2 ) エディタコマンド長が６８文字を越えています\n", bad.messages);
}

// The rest of a long line is read as a line of its own and counted as one.
TEST(SourceReader, LongLineCountsTwice) {
  std::string first = "tabsize = 4";
  first.resize(126, ' ');
  Compilation r = compile_source("@environ\n" + first + "form = 9\nform = 4\n@end\n", "l.src");
  EXPECT_EQ("l.src ( 3 ) １／２／３／５以外の値が設定されています\n"
            "l.src ( 4 ) １／２／３／５以外の値が設定されています\n",
            r.messages);
  EXPECT_EQ(5, r.line_count);
}

// Nothing in a source is trusted: bytes of every value, in every section, without a crash and
// with an image of the right size.
TEST(SourceReader, BinaryInput) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  for (const char* head : {"", "@environ\n", "@cmds\n", "@color\n", "@shortcut\n", "@drivename\n",
                           "@network\n"}) {
    Compilation r = compile_source(head + junk, "b.src");
    EXPECT_EQ(9440u, r.image.size());
  }
}

}  // namespace
}  // namespace qv::qvcc
