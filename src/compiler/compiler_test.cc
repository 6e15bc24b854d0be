/*
 * Feeds small settings sources to compile_source as strings and compares the report text, the
 * error count and the 9440-byte image with expected values. The helpers word and text read numbers
 * and strings back from fixed byte offsets, so a field that moves in the image fails here even if
 * the compiler and the loader move together. Two tests also lay the image over builtin_settings
 * with apply_settings_image, which shows what a program that loads the file ends up with. Inputs
 * that share one check sit in tables, and the tests keep no state of their own between them.
 */
#include "compiler/compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"

namespace qv::qvcc {
namespace {

// Offsets are written as numbers here: they are the file format, checked independently of the
// constants the compiler and the loader share.
int word(const std::string& image, size_t at) {
  // Numbers are 16 bits, low byte first, and signed. The casts to uint8_t keep a byte of 0x80 or
  // more from being sign-extended over the high byte: 3000 is stored as B8 0B and gives 0x0BB8,
  // while a signed B8 would turn the result into -72. The caller must make sure that at + 1 lies
  // inside the image.
  return static_cast<int16_t>(static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8);
}
// Reads up to the first zero byte, so it also shows that a field is terminated: without the zero,
// the bytes of the next field would be appended and the comparison would fail. It can't see what
// lies behind that zero; checks of the padding use substr instead.
std::string text(const std::string& image, size_t at) { return std::string(image.c_str() + at); }

// With n = 0 the result is empty. The line must bring its own newline, since the expected line
// numbers count on one source line per repetition.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// The fixed name is part of the expected reports, which begin with "t.src".
Compilation compile(const std::string& src) { return compile_source(src, "t.src"); }

// Every message a source can produce, with the line it is reported on. The literal texts are
// the program's own: the tests are compiled to CP932 like the program.
TEST(Compiler, EveryMessageWithItsLine) {
  const std::string many_unpack = repeat("unpack = lzh, lha e %s\n", 10);
  const std::string many_list = repeat("list = doc, view %s\n", 32);
  const std::string many_exec = repeat("exec = bat, %s\n", 32);
  const std::string many_qvx = repeat("qvx = A.QVX\n", 10);
  // Sources are kept as short as the report allows, and several leave out @end, whose absence is
  // not reported. One line can give more than one report: a shortcut with an overlong command
  // yields the length report and then the format report, and "reverse + blink" yields two because
  // blanks around '+' stay part of the attribute word. "unpack = no comma" after ten entries is
  // reported as a full table, so that check comes before the search for the comma.
  struct Case {
    std::string source;
    std::string messages;
  } cases[] = {
      {"x\n@END\n@environ\n@end\n", "t.src ( 2 ) 間違ったブロック宣言文 '@END'\n"},
      {"@environ\n\ntabsize\n=\n", "t.src ( 3 ) 書式が間違っています\n"
                                   "t.src ( 4 ) 書式が間違っています\n"},
      {"@environ\ntabsize =\n@end\n", "t.src ( 2 ) 書式が間違っています\n"},
      {"@environ\ncolour = 1\n@end\n", "t.src ( 2 ) サポートされていないキーワード 'colour'\n"},
      {"no sections here\n", "t.src  有効な定義情報が含まれていません\n"},
      {"", "t.src  有効な定義情報が含まれていません\n"},
      {"@environ\ntabsize = 0\ntabsize=-1\n", "t.src ( 2 ) タブサイズが０以下に設定されています\n"
                                              "t.src ( 3 ) タブサイズが０以下に設定されています\n"},
      {"@environ\nform = 4\n", "t.src ( 2 ) １／２／３／５以外の値が設定されています\n"},
      {"@environ\nwptitle=2\nbeep=-1\nexit=2\nsort=2\nswap=2\ndelcon=2\npscase=2\nwpttlext=2\n"
       "pgtrace=2\nscmkeep=2\npgscroll=2\ndirectpop=2\naddrelpath=2\napmcancel=2\nfilebox=2\n",
       repeat("", 0) + "t.src ( 2 ) ０／１以外の値が設定されています\n"
                       "t.src ( 3 ) ０／１以外の値が設定されています\n"
                       "t.src ( 4 ) ０／１以外の値が設定されています\n"
                       "t.src ( 5 ) ０／１以外の値が設定されています\n"
                       "t.src ( 6 ) ０／１以外の値が設定されています\n"
                       "t.src ( 7 ) ０／１以外の値が設定されています\n"
                       "t.src ( 8 ) ０／１以外の値が設定されています\n"
                       "t.src ( 9 ) ０／１以外の値が設定されています\n"
                       "t.src ( 10 ) ０／１以外の値が設定されています\n"
                       "t.src ( 11 ) ０／１以外の値が設定されています\n"
                       "t.src ( 12 ) ０／１以外の値が設定されています\n"
                       "t.src ( 13 ) ０／１以外の値が設定されています\n"
                       "t.src ( 14 ) ０／１以外の値が設定されています\n"
                       "t.src ( 15 ) ０／１以外の値が設定されています\n"
                       "t.src ( 16 ) ０／１以外の値が設定されています\n"},
      {"@environ\nsleep = 32401\nsleep=-1\n",
       "t.src ( 2 ) 時間は 0 から 32400 の範囲でなければなりません\n"
       "t.src ( 3 ) 時間は 0 から 32400 の範囲でなければなりません\n"},
      {"@environ\nsignboard = 3\n", "t.src ( 2 ) ０～２以外の値が設定されています\n"},
      {"@environ\nsleepmode = 3\n", "t.src ( 2 ) ０／１／２以外の値が設定されています\n"},
      {"@environ\nenvsize = 8193\n",
       "t.src ( 2 ) 環境変数サイズは 0 から 8192 の範囲でなければなりません\n"},
      {"@environ\nmaxfiles = 99\nmaxfiles = 30001\n",
       "t.src ( 2 ) 最大ファイル数は 100 から 30000 の範囲でなければなりません\n"
       "t.src ( 3 ) 最大ファイル数は 100 から 30000 の範囲でなければなりません\n"},
      {"@cmds\neditor = " + std::string(69, 'e') + "\n",
       "t.src ( 2 ) エディタコマンド長が６８文字を越えています\n"},
      {"@cmds\njump = " + std::string(21, 'j') + "\n",
       "t.src ( 2 ) エディタオプション長が２０文字を越えています\n"},
      {"@cmds\npager = " + std::string(69, 'p') + "\n",
       "t.src ( 2 ) ページャコマンド長が６８文字を越えています\n"},
      {"@cmds\npack = " + std::string(35, 'k') + "\n",
       "t.src ( 2 ) 圧縮コマンド名長が３４文字を越えています\n"},
      {"@cmds\n" + many_unpack + "unpack = no comma\n",
       "t.src ( 12 ) 展開コマンド定義が１０個を越えました\n"},
      {"@cmds\nunpack = lzh, " + std::string(35, 'c') + "\nunpack = lzhx, lha e %s %s\n",
       "t.src ( 2 ) 展開コマンド名長が３４文字を越えています\n"
       "t.src ( 3 ) 拡張子長が３文字を越えています\n"},
      {"@cmds\n" + many_list + "list = doc, more %s\n",
       "t.src ( 34 ) リストコマンド定義が３２個を越えました\n"},
      {"@cmds\nlist = doc, " + std::string(35, 'c') + "\n",
       "t.src ( 2 ) リストコマンド名長が３４文字を越えています\n"},
      {"@cmds\n" + many_exec + "exec = com, %s\n",
       "t.src ( 34 ) 実行コマンド定義が３２個を越えました\n"},
      {"@cmds\nexec = bat, " + std::string(35, 'c') + "\n",
       "t.src ( 2 ) 実行コマンド名長が３４文字を越えています\n"},
      {"@cmds\nqvx = ABCDEFGHI.QVX\n", "t.src ( 2 ) モジュール名が１２文字を越えています\n"},
      {"@cmds\n" + many_qvx + "qvx = B.QVX\n", "t.src ( 12 ) 拡張モジュール定義が１０個を越えました\n"},
      {"@cmds\nviewer = x\n", "t.src ( 2 ) サポートされていないキーワード 'viewer'\n"},
      {"@network\ncopy = 2\nremote = 1\n", "t.src ( 2 ) ０／１以外の値が設定されています\n"
                                          "t.src ( 3 ) サポートされていないキーワード 'remote'\n"},
      {"@drivename\n1 = x\nB = " + std::string(17, 'n') + "\n",
       "t.src ( 2 ) サポートされていないキーワード '1'\n"
       "t.src ( 3 ) ドライブ名が長すぎます(MAX=16) 'B'\n"},
      {"@color\nsbframe = cyan\nsbframe cyan, none\nsbframe = cyan,\n@end\n",
       "t.src ( 2 ) 書式が間違っています\n"
       "t.src ( 3 ) 書式が間違っています\n"
       "t.src ( 4 ) 書式が間違っています\n"},
      {"@color\nframe = cyan, none\n", "t.src ( 2 ) サポートされていない項目指定子 'frame'\n"},
      {"@color\nsbframe = black, none\n",
       "t.src ( 2 ) サポートされていない色指定キーワード 'black'\n"},
      {"@color\nfkmark = yellow, reverse + blink\nfkmark = yellow, reverse+bogus\n",
       "t.src ( 2 ) サポートされていない表示属性キーワード 'reverse '\n"
       "t.src ( 2 ) サポートされていない表示属性キーワード ' blink'\n"
       "t.src ( 3 ) サポートされていない表示属性キーワード 'bogus'\n"},
      {"@shortcut\nA0 = x {" + std::string(35, 'c') + "}\n",
       "t.src ( 2 ) コメントの長さが３４文字を越えています\n"
       "t.src ( 2 ) 書式が間違っています\n"},
      {"@shortcut\nA0 = " + std::string(35, 'c') + "\n",
       "t.src ( 2 ) コマンドの長さが３４文字を越えています\n"
       "t.src ( 2 ) 書式が間違っています\n"},
      {"@shortcut\na0 = dir\nA3 = dir\nA0 dir\n",
       "t.src ( 2 ) ショートカット指定が A0～Z2 の範囲外です\n"
       "t.src ( 2 ) 書式が間違っています\n"
       "t.src ( 3 ) ショートカット指定が A0～Z2 の範囲外です\n"
       "t.src ( 3 ) 書式が間違っています\n"
       "t.src ( 4 ) 書式が間違っています\n"},
      // Keys and values that do not fit the 80-byte buffers are refused, not cut.
      {"@environ\n" + std::string(80, 'k') + " = 1\ntabsize = " + std::string(80, '4') + "\n",
       "t.src ( 2 ) キーワードが７９文字を越えています\n"
       "t.src ( 3 ) 設定値が７９文字を越えています\n"},
      {"@cmds\nunpack = lzh," + std::string(70, ' ') + "lha e %s\n",
       "t.src ( 2 ) 設定値が７９文字を越えています\n"},
      {"@drivename\nA" + std::string(79, 'x') + " = name\n",
       "t.src ( 2 ) キーワードが７９文字を越えています\n"},
      {"@color\n" + std::string(80, 'i') + " = cyan, none\nsbframe = " + std::string(80, 'c') +
           ", none\nsbframe = cyan, " + std::string(80, 'a') + "\n",
       "t.src ( 2 ) キーワードが７９文字を越えています\n"
       "t.src ( 3 ) 設定値が７９文字を越えています\n"
       "t.src ( 4 ) 設定値が７９文字を越えています\n"},
      // UTF-8 source: a character with no CP932 form cannot be stored; in a remark it is harmless.
      {"@cmds ; \xf0\x9f\x98\x80\n@end\n\xf0\x9f\x98\x80 outside\n@drivename\nA = \xe8\xa1\xa8\xf0\x9f\x98\x80\n",
       "t.src ( 5 ) シフトＪＩＳに変換できない文字が含まれています\n"},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure prints the source that caused it.
    SCOPED_TRACE(c.source);
    Compilation r = compile(c.source);
    EXPECT_EQ(c.messages, r.messages);
    // Each report ends in one newline and contains no other, so the newlines of the expected text
    // give the expected error count. The report about a source without definitions, which has no
    // line number, counts as well.
    long lines = 0;
    for (char ch : c.messages) lines += ch == '\n';
    EXPECT_EQ(lines, r.error_count);
    // The image has its full size even when the source is empty or full of errors, so its size
    // says nothing about success. The last table ends it: ten module names of 14 bytes from offset
    // 9300 give 9300 + 140 = 9440.
    EXPECT_EQ(9440u, r.image.size());
  }
}

// Values that are accepted, and the word each leaves at its offset.
TEST(Compiler, AcceptedValuesAndWhatIsStored) {
  // The rows also pin down how leniently a value is read. Keywords ignore case, leading '=' signs
  // are skipped, digits count up to the first other character ("7x" is 7), and a word without
  // digits is 0, which passes a 0/1 check. The tab size has no upper limit, but just 16 bits are
  // stored: 65537 - 65536 = 1.
  struct Case {
    std::string line;
    size_t offset;
    int stored;
  } cases[] = {
      {"tabsize = 100", 5590, 100},  {"tabsize = 65537", 5590, 1},  {"tabsize=4 ; remark", 5590, 4},
      {"\ttabsize\t= 4 ", 5590, 4},  {"TabSize = 7x", 5590, 7},     {"form = 5", 5588, 5},
      {"form = 1", 5588, 1},         {"beep = yes", 5600, 0},       {"beep = 1", 5600, 1},
      {"maxfiles = 30000", 8788, 30000}, {"maxfiles = 100", 8788, 100}, {"envsize = 8192", 8784, 8192},
      {"sleep = 32400", 5612, 32400}, {"sleep = +0", 5612, 0},      {"sleepmode = 2", 5610, 2},
      {"signboard = 2", 5614, 2},    {"AddRelPath = 1", 8782, 1},   {"ADDRELPATH = 1", 8782, 1},
      {"== wptitle = 1", 5592, 1},   {"exit = 1", 5598, 1},         {"sort = 1", 5602, 1},
      {"swap = 1", 5604, 1},         {"delcon = 1", 5606, 1},       {"pscase = 1", 5608, 1},
      {"wpttlext = 1", 5594, 1},     {"pgtrace = 1", 5596, 1},      {"scmkeep = 1", 5616, 1},
      {"pgscroll = 1", 8780, 1},     {"directpop = 1", 8778, 1},    {"apmcancel = 1", 8786, 1},
      {"filebox = 1", 8790, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The mixed case of the section name is deliberate here: section names are matched without
    // regard to case too.
    Compilation r = compile("@Environ\n" + c.line + "\n@end\n");
    EXPECT_EQ("", r.messages);
    EXPECT_EQ(c.stored, word(r.image, c.offset));
  }
  // A rejected value stores nothing; the value before it stays.
  Compilation r = compile("@environ\ntabsize = 4\ntabsize = 0\n");
  // The refused line is the second one, so the 4 can come from nowhere but the first.
  EXPECT_EQ(4, word(r.image, 5590));
}

// The longest value of every text field is accepted and stored whole (one byte more is refused
// in EveryMessageWithItsLine).
TEST(Compiler, LongestTextsFitTheirFields) {
  // The four command strings lie back to back, each one byte longer than its longest text: 8584 +
  // 69 = 8653, 8653 + 21 = 8674, 8674 + 69 = 8743. A text stored without its closing zero would
  // therefore run into its neighbour. Drive names take 18 bytes per letter, so Z, the 26th, starts
  // 18 * 25 bytes behind A.
  struct Case {
    std::string source;
    size_t offset;
    std::string stored;
  } cases[] = {
      {"@cmds\neditor = " + std::string(68, 'e'), 8584, std::string(68, 'e')},
      {"@cmds\njump = " + std::string(20, 'j'), 8653, std::string(20, 'j')},
      {"@cmds\npager = " + std::string(68, 'p'), 8674, std::string(68, 'p')},
      {"@cmds\npack = " + std::string(34, 'k'), 8743, std::string(34, 'k')},
      {"@cmds\nunpack = abc, " + std::string(34, 'u'), 5625, std::string(34, 'u')},
      {"@cmds\nlist = abc, " + std::string(34, 'l'), 6027, std::string(34, 'l')},
      {"@cmds\nexec = abc, " + std::string(34, 'x'), 7309, std::string(34, 'x')},
      {"@cmds\nqvx = ABCDEFGH.QVX", 9300, "ABCDEFGH.QVX"},
      {"@shortcut\nA0 = " + std::string(34, 'c') + " {" + std::string(34, 'm') + "}", 78,
       std::string(34, 'c')},
      {"@shortcut\nA0 = " + std::string(34, 'c') + " {" + std::string(34, 'm') + "}", 183,
       std::string(34, 'm')},
      {"@drivename\nZ = " + std::string(16, 'n'), 8830 + 18 * 25, std::string(16, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The newline and @end are added here because the sources in the table stop right after the
    // value, without a line end.
    Compilation r = compile(c.source + "\n@end\n");
    EXPECT_EQ("", r.messages);
    EXPECT_EQ(c.stored, text(r.image, c.offset));
  }
}

// A source that uses every section and keyword: the bytes land where the file format puts them,
// and the loader reads them back into the same values.
TEST(Compiler, EverySectionToTheImageAndBackThroughTheLoader) {
  // Besides naming every keyword, the text mixes in forms that must be accepted: a line before the
  // first section, CR LF line ends, drive keys of which the first letter counts ("a", "B:",
  // "Cdrive"), text behind a closed comment ("{a} y", where the y is dropped) and a '{' that is
  // not closed, which stays in the command.
  const std::string src =
      "QV settings\r\n"
      "@environ\r\n"
      "form = 3\r\ntabsize = 4\r\nwptitle = 1\r\nwpttlext = 1\r\npgtrace = 1\r\nexit = 1\r\n"
      "beep = 1\r\nsort = 1\r\nswap = 1\r\ndelcon = 1\r\npscase = 1\r\nsleepmode = 2\r\n"
      "sleep = 600\r\nsignboard = 1\r\nscmkeep = 1\r\ndirectpop = 1\r\npgscroll = 1\r\n"
      "AddRelPath = 1\r\nenvsize = 1024\r\napmcancel = 1\r\nmaxfiles = 3000\r\nfilebox = 1\r\n"
      "@end\r\n"
      "@cmds\r\n"
      "editor = vz\r\njump = +\r\npager = less -R\r\npack = lha a %s %s\r\n"
      "unpack = lzh, lha e -rx %s %s\r\nunpack = zip, unzip %s\r\n"
      "list = DOC, view %s\r\nexec = bat, %s\r\nqvx = TOOLS.QVX\r\nqvx = MORE.QVX\r\n"
      "@end\r\n"
      "@network\r\n"
      "rdrcheck = 1\r\natrchg = 0\r\ncopy = 1\r\nunpack = 0\r\nmove = 1\r\ndelete = 0\r\n"
      "rename = 1\r\nmkdir = 0\r\nrmdir = 1\r\npack = 1\r\n"
      "@end\r\n"
      "@drivename\r\n"
      "a = work\r\nB: = 0123456789ABCDEF\r\nCdrive = \x95\x5c\x8e\xa6\r\n"  // 表示
      "@end\r\n"
      "@color\r\n"
      "sbframe = cyan, none\r\nsbtitle = white, reverse\r\nfkmark = yellow, reverse+uline\r\n"
      "dltitle2 = Blue, BLINK+bright\r\n"
      "@end\r\n"
      "@shortcut\r\n"
      "A0 = dir /w {directory listing}\r\nB2 = copy $C A:\\ {to drive A}\r\nZ0 = x {a} y\r\n"
      "Y1 = echo {\r\n"
      "@end\r\n\x1a"
      "@environ\r\nform = 4\r\n";  // behind the Ctrl-Z: not read
  Compilation r = compile(src);
  // This also proves that reading stops at the Ctrl-Z: form = 4 behind it is not an allowed value
  // and would be reported.
  ASSERT_EQ("", r.messages);
  // A fatal check, because word and the substr calls below rely on the size and a short image
  // would be read past its end.
  ASSERT_EQ(9440u, r.image.size());
  const std::string& img = r.image;

  // The colour table comes first, four bytes per item: a colour word, then an attribute word.
  // Offset 52 is item 13 with yellow (6) and reverse + uline (1 + 4 = 5); offset 72 is item 18
  // with blue (1) and blink + bright (2 + 8 = 10). The words at 5618, 6020, 7302 and 9298 are the
  // entry counts of unpack, list, exec and qvx. The network flags start at 8794, two bytes apart,
  // and mostly alternate so that a shift by one shows.
  struct { size_t offset; int value; } words[] = {
      {0, 5},     {2, 0},     {4, 7},     {6, 1},     {52, 6},    {54, 5},    {72, 1},
      {74, 10},   {5588, 3},  {5590, 4},  {5592, 1},  {5594, 1},  {5596, 1},  {5598, 1},
      {5600, 1},  {5602, 1},  {5604, 1},  {5606, 1},  {5608, 1},  {5610, 2},  {5612, 600},
      {5614, 1},  {5616, 1},  {5618, 2},  {6020, 1},  {7302, 1},  {8778, 1},  {8780, 1},
      {8782, 1},  {8784, 1024}, {8786, 1}, {8788, 3000}, {8790, 1}, {8792, 0},
      {8794, 1},  {8796, 0},  {8798, 1},  {8800, 0},  {8802, 1},  {8804, 0},  {8806, 1},
      {8808, 0},  {8810, 1},  {8812, 1},  {9298, 2},
  };
  for (const auto& w : words) EXPECT_EQ(w.value, word(img, w.offset)) << w.offset;
  // A shortcut letter takes 212 bytes from offset 76. Within them the three commands start at 2
  // and the three comments at 107, with 35 bytes for each text. B2 is letter 1, page 2, so its
  // command is at 76 + 212 + 2 + 70 = 360. Entries of the unpack, list and exec tables take 40
  // bytes: the extension first, the command 5 bytes in.
  struct { size_t offset; const char* value; } texts[] = {
      {76 + 2, "dir /w"},           {76 + 107, "directory listing"},
      {76 + 212 + 2 + 70, "copy $C A:\\"}, {76 + 212 + 107 + 70, "to drive A"},
      {76 + 212 * 25 + 2, "x"},     {76 + 212 * 25 + 107, "a"},
      {76 + 212 * 24 + 2 + 35, "echo {"}, {76 + 212 * 24 + 107 + 35, ""},
      {5620, "lzh"},                {5625, "lha e -rx %s %s"},
      {5660, "zip"},                {5665, "unzip %s"},
      {5700, ""},                   {6022, "DOC"},       {6027, "view %s"},
      {7304, "bat"},                {7309, "%s"},        {8584, "vz"},
      {8653, "+"},                  {8674, "less -R"},   {8743, "lha a %s %s"},
      {8830, "work"},               {8830 + 36, "\x95\x5c\x8e\xa6"},
      {9300, "TOOLS.QVX"},          {9314, "MORE.QVX"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.value, text(img, t.offset)) << t.offset;
  // A name of 16 characters must leave two zero bytes in its 18-byte field. The explicit length is
  // needed on the expected side, since a string built from the literal alone would end before the
  // zeros.
  EXPECT_EQ(std::string("0123456789ABCDEF\0\0", 18), img.substr(8830 + 18, 18));
  EXPECT_EQ(std::string(16, '\0'), img.substr(8814, 16));  // the tail of the network block

  // The image is applied over the built-in settings, so whatever the loader leaves alone keeps its
  // built-in value. That makes the checks of unnamed items below meaningful.
  Settings s = builtin_settings();
  apply_settings_image(img, s);
  // The source and the image say 3 but the loaded value is 2: the loader translates form, so the
  // number from the source can't be compared directly.
  EXPECT_EQ(2, s.form);
  EXPECT_EQ(4, s.tabsize);
  EXPECT_EQ(600, s.sleep);
  EXPECT_EQ(3000, s.maxfiles);
  EXPECT_EQ(1024, s.envsize);
  EXPECT_EQ(1, s.AddRelPath);
  EXPECT_EQ(1, s.filebox);
  EXPECT_EQ(5, s.sbframe.colour);
  EXPECT_EQ(0, s.sbframe.attr);
  EXPECT_EQ(6, s.fkmark.colour);
  // Attributes add up as bits: reverse is 1 and uline is 4.
  EXPECT_EQ(5, s.fkmark.attr);
  EXPECT_EQ(1, s.dltitle2.colour);
  EXPECT_EQ(10, s.dltitle2.attr);
  EXPECT_EQ(builtin_settings().sbinfo.colour, s.sbinfo.colour);  // not named: the built-in colour
  EXPECT_EQ(builtin_settings().sbinfo.attr, s.sbinfo.attr);
  // The first index is the letter counted from A, the second the page digit, so this is B2. The
  // settings hold character arrays, hence the comparison by content with EXPECT_STREQ.
  EXPECT_STREQ("copy $C A:\\", s.shortcut[1].command[2]);
  EXPECT_STREQ("to drive A", s.shortcut[1].comment[2]);
  EXPECT_STREQ("lha e -rx %s %s", s.unpack[0].command);
  EXPECT_STREQ("unzip %s", s.unpack[1].command);
  // The entry behind the last one defined must be empty: the loaded table replaces the built-in
  // one and is not merged with it.
  EXPECT_STREQ("", s.unpack[2].ext);
  EXPECT_STREQ("DOC", s.list[0].ext);
  EXPECT_STREQ("vz", s.editor);
  EXPECT_STREQ("+", s.jump);
  EXPECT_STREQ("less -R", s.pager);
  EXPECT_STREQ("lha a %s %s", s.pack);
  EXPECT_EQ(1, s.network.rdrcheck);
  EXPECT_EQ(0, s.network.atrchg);
  EXPECT_EQ(0, s.network.delete_);
  EXPECT_EQ(1, s.network.pack);
  EXPECT_STREQ("work", s.drivename[0]);
  EXPECT_STREQ("0123456789ABCDEF", s.drivename[1]);
  EXPECT_STREQ("\x95\x5c\x8e\xa6", s.drivename[2]);
  EXPECT_EQ(2, s.qvx.count);
  EXPECT_STREQ("MORE.QVX", s.qvx.names[1]);
}

// Colours are the exception among the parts a source leaves out. They fall back to the built-in
// values, while commands, network flags and modules become empty or 0 even where the built-in
// settings have something.
TEST(Compiler, OnlyEnvironKeepsTheBuiltInColoursAndLeavesEverythingElseEmpty) {
  Compilation r = compile("@environ\ntabsize = 8\n@end\n");
  ASSERT_EQ(0, r.error_count);
  Settings s = builtin_settings();
  apply_settings_image(r.image, s);
  // Without "@color" the built-in colours, not black on black.
  const Settings builtin = builtin_settings();
  // The 19 items at four bytes each fill the 76 bytes in front of the shortcut table.
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(colour_slot(builtin, i)->colour, colour_slot(s, i)->colour) << i;
    EXPECT_EQ(colour_slot(builtin, i)->attr, colour_slot(s, i)->attr) << i;
  }
  EXPECT_STREQ("", s.unpack[0].ext);  // the built-in lzh/zip/arc/lzs entries are gone
  EXPECT_STREQ("", s.editor);         // not "MI"
  // The source has no form line, and 3 is what the loader makes of that. It is not the same as
  // writing form = 3, which loads as 2 in the test above.
  EXPECT_EQ(3, s.form);
  EXPECT_EQ(0, s.network.rdrcheck);
  EXPECT_EQ(0, s.network.copy);
  EXPECT_EQ(0, s.qvx.count);
}

// Covers what carries over from one line or section to the next. The cases reuse r, so every group
// of checks belongs to the compile call just above it.
TEST(Compiler, SectionsThatRepeatOrEndEarly) {
  // The colour table reaches the image only through @end; lines of an unfinished section do
  // count once a later section ends.
  Compilation r = compile("@color\nsbframe = red, none\n");
  EXPECT_EQ(0, r.error_count);
  EXPECT_EQ(builtin_settings().sbframe.colour, word(r.image, 0));  // still the built-in cyan
  r = compile("@color\nsbframe = cyan, none\nsbframe = red, none\n@end\n@color\nsbinfo = blue, none\n@end\n");
  // Red (2) from the first section survives the second @color, which names just sbinfo: a new
  // colour section does not start from the built-in table again. Within a section the later line
  // for an item wins.
  EXPECT_EQ(2, word(r.image, 0));
  EXPECT_EQ(1, word(r.image, 8));
  // sbframe = black is refused and leaves the slot as it was.
  r = compile("@color\nsbframe = cyan, blink\nsbframe = black, none\n@end\n");
  EXPECT_EQ(5, word(r.image, 0));
  // The blink attribute (2) is still there, so the refused line did not store its valid "none"
  // either; colour and attribute are taken together or not at all.
  EXPECT_EQ(2, word(r.image, 2));

  // A second @cmds starts the unpack table and the command strings afresh; list, exec and the
  // modules carry on.
  r = compile(
      "@cmds\nunpack = lzh, a\nunpack = zip, b\nlist = doc, v1\neditor = vz\nqvx = A.QVX\n@end\n"
      "@cmds\nunpack = arc, c\nlist = txt, v2\nqvx = B.QVX\n@end\n");
  EXPECT_EQ(0, r.error_count);
  // The count is 1 rather than 3, and arc sits in the first entry. The check at 5660 then shows
  // that the old zip entry was wiped as well, not just left behind a smaller count.
  EXPECT_EQ(1, word(r.image, 5618));
  EXPECT_EQ("arc", text(r.image, 5620));
  EXPECT_EQ("", text(r.image, 5660));
  EXPECT_EQ(2, word(r.image, 6020));
  EXPECT_EQ("doc", text(r.image, 6022));
  EXPECT_EQ("txt", text(r.image, 6062));
  EXPECT_EQ("", text(r.image, 8584));
  EXPECT_EQ(2, word(r.image, 9298));
  EXPECT_EQ("B.QVX", text(r.image, 9314));

  // "internal" keeps the pager as it was in this section; no comma: the line is passed over.
  r = compile("@cmds\npager = INTERNAL\nunpack = lzh\n@end\n");
  EXPECT_EQ(0, r.error_count);
  // The pager was still empty when INTERNAL was read, so empty is what it keeps. In the second
  // source it already held "more", and that stays.
  EXPECT_EQ("", text(r.image, 8674));
  EXPECT_EQ(0, word(r.image, 5618));
  r = compile("@cmds\npager = more\npager = internal\n@end\n");
  EXPECT_EQ("more", text(r.image, 8674));

  // A later line for the same letter and page replaces command and comment.
  r = compile("@shortcut\nC1 = one {first}\nC1 = two\n@end\n");
  EXPECT_EQ("two", text(r.image, 76 + 212 * 2 + 2 + 35));
  // The second line has no comment, and "first" must go with the command it described instead of
  // standing beside "two".
  EXPECT_EQ("", text(r.image, 76 + 212 * 2 + 107 + 35));
  // A later line for the same drive replaces the name, zero-filled behind it.
  r = compile("@drivename\nD = longer name\nd = x\n@end\n");
  // Compared by bytes because text would stop after the "x" and miss leftovers of "longer name". D
  // is the fourth letter: 3 * 18 = 54.
  EXPECT_EQ(std::string("x\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 18), r.image.substr(8830 + 54, 18));

  // @network naming only copy leaves the other nine at 0.
  r = compile("@network\ncopy = 1\n@end\n");
  // copy is the third flag, so k is 2 and its word is at 8794 + 4 = 8798.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(k == 2 ? 1 : 0, word(r.image, 8794 + 2 * k)) << k;
}

// '{' is the trail byte of ボ and '}' that of マ: the braces of a comment are found only as
// characters of their own.
TEST(Compiler, ShiftJisTrailBytesAreNotSyntax) {
  // The pair 83 7B ends in the byte of '{' and 83 7D in that of '}'. A search byte by byte would
  // cut the command of A0 after 83 and end its comment one byte early. A1 puts the '}' byte in the
  // command, ahead of the real '{'.
  Compilation r = compile("@shortcut\nA0 = \x83\x7b {\x83\x7d}\nA1 = x\x83\x7d {y}\n@end\n");
  ASSERT_EQ("", r.messages);
  EXPECT_EQ("\x83\x7b", text(r.image, 76 + 2));
  EXPECT_EQ("\x83\x7d", text(r.image, 76 + 107));
  EXPECT_EQ("x\x83\x7d", text(r.image, 76 + 2 + 35));
  EXPECT_EQ("y", text(r.image, 76 + 107 + 35));
}

// Names in reports are the source name as given, then the line number.
TEST(Compiler, ReportPrefix) {
  EXPECT_EQ("a.src ( 12 ) ", report_prefix("a.src", 12));
  // Calls compile_source directly, since compile would fix the name to "t.src". The directory and
  // the blank in the name must reach the report unchanged.
  Compilation r = compile_source("@environ\nform = 9\n", "dir/my file.src");
  EXPECT_EQ("dir/my file.src ( 2 ) １／２／３／５以外の値が設定されています\n", r.messages);
}

}  // namespace
}  // namespace qv::qvcc
