#include "platform/text/sjis.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <clocale>

#include "platform/text/codec.h"

namespace qv {
namespace {

// "表\x" and "ソ\" hold a trail byte 0x5C that a byte-wise search would take for '\'.
const std::string kHyou = "\x95\x5c";  // 表
const std::string kSo = "\x83\x5c";    // ソ

TEST(Sjis, SearchSkipsTrailBytes) {
  std::string path = "C:\\" + kHyou + "\\" + kSo + ".TXT";
  EXPECT_EQ(2u, sjis::find_char(path, '\\'));
  EXPECT_EQ(5u, sjis::find_char(path, '\\', 3));
  EXPECT_EQ(5u, sjis::rfind_char(path, '\\'));
  EXPECT_EQ(std::string_view::npos, sjis::find_char(kSo + kHyou, '\\'));
  EXPECT_TRUE(sjis::is_trail_at(path, 4));
  EXPECT_FALSE(sjis::is_trail_at(path, 5));
}

TEST(Sjis, StepAndFit) {
  std::string s = "a" + kHyou + "\xb1" + kSo;  // a 表 ｱ ソ
  EXPECT_EQ(1u, sjis::next(s, 0));
  EXPECT_EQ(3u, sjis::next(s, 1));
  EXPECT_EQ(4u, sjis::next(s, 3));
  EXPECT_EQ(1u, sjis::prev(s, 3));
  EXPECT_EQ(4u, sjis::prev(s, 6));
  EXPECT_EQ(0u, sjis::prev(s, 0));
  EXPECT_EQ(1u, sjis::fit(s, 2));  // 表 does not fit in the second byte
  EXPECT_EQ(3u, sjis::fit(s, 3));
  EXPECT_EQ(6u, sjis::fit(s, 100));
  EXPECT_EQ(4u, sjis::char_count(s));
  // A lead byte at the end of a text stands alone.
  EXPECT_EQ(1u, sjis::char_len("\x95", 0));
}

TEST(Sjis, CaseRulesLeaveDoubleByteCharactersAlone) {
  // 0x82 0x61 is a double-byte character whose trail byte is 'a'.
  std::string s = "ab\x82\x61z";
  EXPECT_EQ("AB\x82\x61Z", sjis::upcase(s));
  char buf[] = "ab\x82\x61z";
  sjis::upcase_in_place(buf);
  EXPECT_STREQ("AB\x82\x61Z", buf);
  EXPECT_TRUE(sjis::iequal("readme.Txt", "README.TXT"));
  EXPECT_FALSE(sjis::iequal("\x82\x61", "\x82\x41"));
}

TEST(Sjis, TrailingBackslashIsACharacterOfItsOwn) {
  // 表 is 95 5C: its second byte is no separator.
  const struct {
    const char* in;
    size_t keep;
    bool ends;
    const char* out;
  } cases[] = {
      {"A:\\WORK\\", 0, true, "A:\\WORK"}, {"A:\\WORK", 0, false, "A:\\WORK"},
      {"A:\\表", 0, false, "A:\\表"},        {"A:\\表\\", 0, true, "A:\\表"},
      {"A:\\", 3, true, "A:\\"},             {"A:\\", 0, true, "A:"},
      {"\\\\", 0, true, "\\"},              {"", 0, false, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(c.ends, sjis::ends_with_backslash(s)) << c.in;
    sjis::drop_trailing_backslash(s, c.keep);
    EXPECT_EQ(c.out, s) << c.in;
  }
}

TEST(Codec, RoundTripTable) {
  struct Case {
    std::string cp932;
    std::string utf8;
  } cases[] = {
      {"abc\\~", "abc\\~"},
      {kHyou + kSo, "\xe8\xa1\xa8\xe3\x82\xbd"},
      {"\xb1\xdf", "\xef\xbd\xb1\xef\xbe\x9f"},  // half-width katakana
      {"\x81\x60", "\xef\xbd\x9e"},              // 0x8160 is U+FF5E in CP932
      {"\x87\x40", "\xe2\x91\xa0"},              // NEC row 13
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.utf8, text::cp932_to_utf8(c.cp932).value_or("?")) << c.utf8;
    EXPECT_EQ(c.cp932, text::utf8_to_cp932(c.utf8).value_or("?")) << c.utf8;
  }
  EXPECT_FALSE(text::cp932_to_utf8("\x80").has_value());
  EXPECT_FALSE(text::utf8_to_cp932("\xf0\x9f\x98\x80").has_value());  // no emoji in CP932
  EXPECT_EQ(0x8868u, text::cp932_to_ucs(0x955c));
  EXPECT_EQ(0x955cu, text::ucs_to_cp932(0x8868));
  EXPECT_EQ(0u, text::cp932_to_ucs(0x80));
}

TEST(Codec, Utf8Validation) {
  EXPECT_TRUE(text::is_valid_utf8("plain"));
  EXPECT_TRUE(text::is_valid_utf8("\xe8\xa1\xa8"));
  EXPECT_FALSE(text::is_valid_utf8(kHyou));
  EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));  // overlong
  EXPECT_FALSE(text::is_valid_utf8("\xe8\xa1"));  // cut short
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Messages go out in the locale's charset; a character the charset lacks becomes one '?',
// never a '?' followed by its trail byte read as ASCII.
// The C locale (ASCII) gets UTF-8 like the screen; a byte that is no character becomes '?'.
TEST(Codec, ToLocaleWritesUtf8InTheCLocale) {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  EXPECT_EQ("\xe8\xa1\xa8" "a" "\xe3\x82\xbd\\?", text::to_locale("\x95\x5c" "a" "\x83\x5c\\\xA0"));
  if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
    EXPECT_EQ("\xe8\xa1\xa8" "a", text::to_locale("\x95\x5c" "a"));
    // The table generated at build time agrees with iconv on every character.
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead >= 0xA0 && lead < 0xE0) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
        if (auto u = text::cp932_to_utf8(c)) {
          ASSERT_EQ(*u, text::to_locale(c)) << std::hex << lead << trail;
        }
      }
    }
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
      const std::string c(1, static_cast<char>(b));
      ASSERT_EQ(text::cp932_to_utf8(c).value_or("?"), text::to_locale(c)) << std::hex << b;
    }
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace qv

namespace qv::text {
namespace {

// The tables agree with iconv's own answer for every character of the Basic Multilingual Plane.
// ASCII text is passed through as it is; the converter gives the same bytes for each of them
// (asked with a Japanese character after it, so that the converter is used).
TEST(Codec, AsciiIsTheSameBytesBothWays) {
  const std::string hyou_utf8 = "\xe8\xa1\xa8", hyou_cp932 = "\x95\x5c";
  for (int c = 0; c < 0x80; ++c) {
    const std::string a(1, static_cast<char>(c));
    EXPECT_EQ(a + hyou_utf8, text::cp932_to_utf8(a + hyou_cp932).value_or("?")) << c;
    EXPECT_EQ(a + hyou_cp932, text::utf8_to_cp932(a + hyou_utf8).value_or("?")) << c;
    EXPECT_EQ(a, text::cp932_to_utf8(a).value_or("?")) << c;
    EXPECT_EQ(a, text::utf8_to_cp932(a).value_or("?")) << c;
  }
}

// The character of every CP932 code from the built-in table is what iconv decodes it to.
TEST(Codec, CodeToCharacterAgreesWithIconv) {
  for (uint32_t code = 0; code < 0x10000; ++code) {
    std::string in;
    if (code > 0xFF) in += static_cast<char>(code >> 8);
    in += static_cast<char>(code & 0xFF);
    uint32_t want = 0;
    if (auto u = text::cp932_to_utf8(in); u && !u->empty()) {
      size_t i = 0;
      const uint32_t cp = text::decode_utf8(*u, i);
      if (i == u->size()) want = cp;
    }
    ASSERT_EQ(want, text::cp932_to_ucs(static_cast<uint16_t>(code))) << std::hex << code;
  }
}

TEST(Codec, FastTablesAgreeWithIconv) {
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    ASSERT_EQ(ucs_to_cp932(cp), ucs_to_cp932_fast(cp)) << std::hex << cp;
  }
  EXPECT_EQ(0x93FAu, ucs_to_cp932_fast(0x65E5));  // 日
  EXPECT_EQ(0xB1u, ucs_to_cp932_fast(0xFF71));    // half-width ｱ
  EXPECT_EQ(0u, ucs_to_cp932_fast(0x1F600));      // an emoji has no CP932 form
  EXPECT_EQ(0x65E5u, cp932_to_ucs_fast(0x93FA));
  EXPECT_TRUE(is_cp932_char(0x8140));
  EXPECT_FALSE(is_cp932_char(0x80));
  EXPECT_FALSE(is_cp932_char(0x81FF));
}

// EUC-JP's JIS X 0208 rows become the same characters in CP932 as iconv's EUC-JP decoder says.
TEST(Codec, EucJpRowsMatchIconv) {
  iconv_t cd = iconv_open("UTF-8", "EUC-JP");
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
  int compared = 0;
  for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
    for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
      char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
      char out[8];
      char* ip = in;
      char* op = out;
      size_t il = 2, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;
      size_t i = 0;
      uint32_t cp = decode_utf8(std::string_view(out, sizeof out - ol), i);
      uint16_t want = ucs_to_cp932(cp);
      if (want == 0) continue;
      // Where CP932 spells a character twice, either code is the character.
      uint16_t got = eucjp_to_cp932(static_cast<uint8_t>(b1), static_cast<uint8_t>(b2));
      if (got != want) {
        ASSERT_EQ(cp932_to_ucs_fast(want), cp932_to_ucs_fast(got)) << std::hex << b1 << ' ' << b2;
      }
      ++compared;
    }
  }
  iconv_close(cd);
  EXPECT_GT(compared, 6000);
  EXPECT_EQ(0x93FAu, eucjp_to_cp932(0xC6, 0xFC));  // 日
  EXPECT_EQ(0u, eucjp_to_cp932(0xA1, 0x20));
}

}  // namespace
}  // namespace qv::text
