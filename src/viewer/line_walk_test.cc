/*
 * Checks the walker against a simple reference: each sample is cut once by counting from its
 * start, and what the walker finds from other places must be the same lines. The index turns the
 * walker's positions back into line numbers, so the two classes test each other. The samples
 * gather the awkward cases of wrapping, tabs, encodings and text ends. Separate tests cover an
 * index that is still counting, a search that is stopped, and the choice of the anchor.
 */
#include "viewer/line_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/line_index.h"
#include "viewer/search.h"

namespace qv::viewer {
namespace {

// A u8 literal has the type char8_t in C++20, so it needs the cast to become a std::string of raw
// UTF-8 bytes.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string numbered(int n, const std::string& stem = "line ") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += stem + std::to_string(i) + "\n";
  return s;
}

// A file cut into display lines twice: by the count from the start (the reference) and by the
// walker from wherever it is asked.
struct Cut {
  // The order of the members matters: they are built in this order, and the decoder, index and
  // walker are given the source, the last two also the decoder.
  MemorySource source;
  LineDecoder decoder;
  LineIndex index;
  LineWalker walker;
  std::vector<std::string> lines;
  std::vector<LineState> starts;

  Cut(const std::string& bytes, int tab)
      : source(bytes), decoder(source, DecodeRules{80, tab}), index(source, decoder), walker(source, decoder) {
    decoder.examine_start();
    while (index.more()) index.read_more();
    index.fetch(0, index.count(), lines);
    for (int64_t i = 0; i < index.count(); ++i) starts.push_back(index.state_of(i));
  }
};

// `what` names the sample in a failure's trace; `tab` is the tab width, 8 unless the sample sets
// its own.
struct FileCase {
  const char* what;
  std::string bytes;
  int tab = 8;
};

std::vector<FileCase> file_cases() {
  return {
      {"a final line end", numbered(300)},
      {"no final line end", numbered(300) + "last without an end"},
      {"CR LF and a Ctrl-Z at the end", rep("dos line\r\n", 100) + "\x1A"},
      {"a Ctrl-Z a few lines before the end", numbered(50) + "cut\x1Ahere\nafter\nmore\n"},
      {"a long last line", numbered(30) + rep("0123456789", 1000) + "\n"},
      {"a long line amid short ones", numbered(30) + rep("abcdefgh", 1000) + "\n" + numbered(5)},
      {"80 characters and the empty display line after them", rep(std::string(80, 'x') + "\n", 40)},
      {"tabs owed across the edge", rep(std::string(79, 'a') + "\tb\t\tc\n", 30), 3},
      {"a tab wider than the screen", rep("\t\t\tx\n", 20), 200},
      {"Shift-JIS with a double-byte character at the edge", rep(std::string(79, 'c') + "漢字ソ表\n", 30)},
      {"EUC-JP", rep("\xC6\xFC\xCB\xDC\xB8\xEC \x8F\xB0\xA1 \x8E\xB1 text\n", 200)},
      {"UTF-8", rep(utf8(u8"日本語のテキスト😀 and ascii\n"), 200)},
      {"only line ends", std::string(50, '\n')},
      {"empty", ""},
      {"one short line", "one"},
      {"lone CRs", rep("a\rb\r\n", 40)},
  };
}

TEST(LineWalkTest, LinesFoundBackAndForthAreTheCountedLines) {
  for (const FileCase& f : file_cases()) {
    SCOPED_TRACE(f.what);
    Cut cut(f.bytes, f.tab);
    const auto n = static_cast<int64_t>(cut.lines.size());
    // The last page from the end of the file.
    for (size_t page : {size_t{4}, size_t{21}, size_t{1000}}) {
      std::vector<LineState> last;
      ASSERT_TRUE(cut.walker.starts_before(cut.walker.end(), page, last));
      const int64_t first = std::max<int64_t>(0, n - static_cast<int64_t>(page));
      EXPECT_EQ(std::vector<LineState>(cut.starts.begin() + first, cut.starts.end()), last) << page;
    }
    // From every line: the lines above it, the lines from it on, and its number.
    for (int64_t k = 0; k < n; ++k) {
      std::vector<LineState> above;
      ASSERT_TRUE(cut.walker.starts_before(cut.starts[static_cast<size_t>(k)], 3, above));
      const int64_t first = std::max<int64_t>(0, k - 3);
      ASSERT_EQ(std::vector<LineState>(cut.starts.begin() + first, cut.starts.begin() + k), above) << k;
      std::vector<LineWalker::Line> ahead;
      cut.walker.lines_from(cut.starts[static_cast<size_t>(k)], 4, ahead);
      // Near the end fewer than 4 lines are left: from the last line, n - k is 1.
      ASSERT_EQ(static_cast<size_t>(std::min<int64_t>(4, n - k)), ahead.size()) << k;
      for (size_t j = 0; j < ahead.size(); ++j) ASSERT_EQ(cut.lines[static_cast<size_t>(k) + j], ahead[j].text) << k;
      // Closes the circle: the start that state_of gave for line k must lead index_of back to k.
      ASSERT_EQ(k, cut.index.index_of(cut.starts[static_cast<size_t>(k)]));
    }
  }
}

// The index tells a line's number only once the count has passed it.
TEST(LineWalkTest, NumbersComeWithTheCount) {
  const std::string bytes = numbered(1000);
  MemorySource source(bytes);
  LineDecoder decoder(source, DecodeRules{80, 8});
  decoder.examine_start();
  LineIndex index(source, decoder);
  LineWalker walker(source, decoder);
  // Only 100 of the 1000 lines are counted, so the index knows nothing yet of the last page.
  for (int i = 0; i < 100; ++i) index.read_more();
  std::vector<LineState> last;
  ASSERT_TRUE(walker.starts_before(walker.end(), 21, last));
  ASSERT_EQ(21u, last.size());
  // The walker has found the page already, but its lines have no numbers until the count gets
  // there.
  EXPECT_EQ(-1, index.index_of(last.front()));
  while (index.more()) index.read_more();
  // The last 21 of 1000 lines start at 1000 - 21 = 979.
  EXPECT_EQ(979, index.index_of(last.front()));
  // The end of the file is a position where no display line starts, so it has no number even after
  // the full count.
  EXPECT_EQ(-1, index.index_of(walker.end()));
}

// The search gives the first display line the matcher accepts, from any line on, whether it
// scans the bytes for a part of the text or compares every line.
TEST(LineWalkTest, SearchFindsTheFirstMatchingLine) {
  // Two samples depend on exact lengths. After 78 dashes the 80-column wrap leaves "ne" on one
  // display line and "edle" on the next, so "--ne" is found and "needle" is not. With 2^20 - 3
  // letters z, "nee" ends the first search block and "dle" begins the second; as 1048573 mod 80 is
  // 13, the wrap does not cut that needle.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> texts;
  } cases[] = {
      {"ASCII", numbered(200) + "The Needle here\n" + numbered(20, "more ") + "a needle\tx y\n" + numbered(10),
       {"needle", "NEEDLE", "Needle", "needle  x", "x y", "line 7", "line 15", "absent", "e 2", "1"}},
      {"a text cut by the wrap is not found", numbered(5) + std::string(78, '-') + "needle\n" + numbered(5),
       {"needle", "ne", "--ne"}},
      {"Shift-JIS: trail bytes that read as ASCII", numbered(20) + "表示ソフト\\ and 予定\n" + numbered(3),
       {"\\", "\x5C and", "表示", "ソフト", "予定", "\x95\x5C"}},
      {"full-width letters", numbered(20) + "ＡＢＣ　ａｂｃ\n", {"ａｂｃ", "ＡＢＣ", "ＡＢＣ　ａ"}},
      {"EUC-JP", rep("\xC6\xFC\xCB\xDC text\n", 50) + "\xB8\xEC target\n", {"日本", "語", "target", "日本 text"}},
      {"UTF-8", rep(utf8(u8"日本 text\n"), 50) + utf8(u8"語 target\n"), {"語", "target", "語 t", "x"}},
      {"the text ends at a Ctrl-Z", numbered(20) + "\x1A" + "after needle\n", {"needle", "line 20"}},
      {"a match across a block's edge", std::string((1u << 20) - 3, 'z') + "needle\n", {"needle", "zneedle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cut cut(c.bytes, 8);
    const auto n = static_cast<int64_t>(cut.lines.size());
    for (const std::string& text : c.texts) {
      for (bool case_sensitive : {false, true}) {
        SCOPED_TRACE(text + (case_sensitive ? " (case)" : ""));
        LineMatcher match(text, case_sensitive);
        // Starting in the middle and on the last line also checks that matches before the starting
        // point are not reported.
        for (int64_t from : {int64_t{0}, n / 2, n - 1}) {
          if (from < 0) continue;
          int64_t expected = -1;
          // The reference is the plain way: the same matcher on each counted line in turn, up to
          // the first match.
          for (int64_t k = from; k < n && expected < 0; ++k) {
            if (match(cut.lines[static_cast<size_t>(k)])) expected = k;
          }
          LineState at{};
          const auto found = cut.walker.search(cut.starts[static_cast<size_t>(from)], text, case_sensitive,
                                               [] { return false; }, at);
          ASSERT_EQ(expected >= 0, found == LineWalker::Found::Yes) << from;
          if (expected >= 0) {
            // `at` is a position, so the index translates it into a line number to compare.
            EXPECT_EQ(expected, cut.index.index_of(at)) << from;
          }
        }
      }
    }
  }
}

TEST(LineWalkTest, StopEndsTheSearch) {
  // The 3 MiB of 'a' fill several search blocks of 1 MiB, so the needle is still out of reach when
  // `stop` is asked for the second time, before the second block, and answers true.
  MemorySource source(std::string(3u << 20, 'a') + "needle\n");
  LineDecoder decoder(source, DecodeRules{80, 8});
  decoder.examine_start();
  LineWalker walker(source, decoder);
  LineState at{};
  int asked = 0;
  EXPECT_EQ(LineWalker::Found::Stopped, walker.search({}, "needle", false, [&] { return ++asked == 2; }, at));
}

// The run is measured in bytes: in Shift-JIS the two kanji take 4 and beat "ab", while in UTF-8
// only "ab" can serve. Full-width letters break a run unless case counts, and half-width katakana
// are single bytes outside ASCII, so they break it too. An empty anchor makes the search compare
// every line.
TEST(LineWalkTest, AnchorReadsAlikeInTheFile) {
  struct Case {
    std::string text;
    bool case_sensitive;
    TextEncoding encoding;
    std::string anchor;
  } cases[] = {
      {"a needle here", false, TextEncoding::ShiftJis, "needle"},
      {"漢字 ab", false, TextEncoding::ShiftJis, "漢字"},
      {"漢字 ab", false, TextEncoding::Utf8, "ab"},
      {"ａｂｃ漢", false, TextEncoding::ShiftJis, "漢"},
      {"ａｂｃ漢", true, TextEncoding::ShiftJis, "ａｂｃ漢"},
      {"日本語", false, TextEncoding::EucJp, ""},
      {"   ", false, TextEncoding::ShiftJis, ""},
      {"ｱｲｳ abc", false, TextEncoding::ShiftJis, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.anchor, LineWalker::anchor_of(c.text, c.case_sensitive, c.encoding)) << c.text;
  }
}

}  // namespace
}  // namespace qv::viewer
