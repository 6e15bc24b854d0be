/*
 * Checks the path shortening, text cleaning, error texts, network check and redirection list
 * against fixed expectations. The network kind and the settings are global, so the tests that
 * depend on them reset the program state before and after. The list test builds a temporary tree
 * and maps drives onto it, so it needs no real network.
 */
#include "drive/network.h"

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "platform/dos/redirect.h"
#include "platform/dos/test_tree.h"
#include "settings/settings.h"

namespace qv {
namespace {

TEST(Network, PathsLongerThan32BytesAreCutAtACharacterBoundary) {
  // The first and third rows sit on either side of the limit: 32 bytes stay whole, 33 become 28 +
  // 3 = 31.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(40, 'b'), std::string(28, 'b') + "..."},
      {std::string(33, 'c'), std::string(28, 'c') + "..."},
      // A double-byte character across byte 28 is taken whole.
      {std::string(27, 'd') + "漢字" + std::string(10, 'e'), std::string(27, 'd') + "漢..."},
      {std::string(28, 'f') + "漢字" + std::string(10, 'g'), std::string(28, 'f') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, shorten_network_path(c.path)) << c.path;
}

TEST(Network, TextsAreCleaned) {
  // The reset puts the network kind back to -1, which makes the NUL in the last row end the text.
  reset_program_state();
  struct Case {
    std::string raw, clean;
  } cases[] = {
      {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE"}, {"  E:  ", "E:"},
      {"\\\\S\\X;comment", "\\\\S\\X"},            {"a\tb\x01" "c", "a b c"},
      {";", ""},                                   {"   ", ""},
      {std::string("one\0two", 7), "one"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.clean, clean_redirection_text(c.raw)) << c.raw;
  // With NetWare the two parts become one.
  network_state().network_kind = 1;
  // The length 7 is given because a string built from the bare literal would stop at its NUL.
  EXPECT_EQ("one:two", clean_redirection_text(std::string("one\0two", 7)));
  // A network kind of 1 left behind would change how later tests see texts with a NUL.
  reset_program_state();
}

TEST(Network, ErrorTexts) {
  EXPECT_EQ("エラーコード $0012 ( 18 )", connect_error_text(18));
  EXPECT_EQ("パスワードが無効です", connect_error_text(86));
  EXPECT_EQ("リソースは既に割り当てられています", connect_error_text(85));
  EXPECT_EQ("ネットワーク名が見つかりません", connect_error_text(67));
  // Code 50 is tried twice: alone it gives the numeric text, with a program name it gives the
  // sentence about that program.
  EXPECT_EQ("エラーコード $0032 ( 50 )", connect_error_text(50));
  EXPECT_EQ("sshfs がないため接続できません", connect_error_text(50, "sshfs"));
  EXPECT_EQ("指定されたソースデバイス名はありません", cancel_error_text(1));
  EXPECT_EQ("サーバーサービスが停止しています", cancel_error_text(59));
}

TEST(Network, TheCheckFollowsRdrcheck) {
  reset_program_state();
  writable_settings().network.rdrcheck = 0;
  EXPECT_EQ(0, network_check());
  // With the check switched off the call succeeds without touching the state, so the kind is still
  // -1.
  EXPECT_EQ(-1, network_state().network_kind);
  writable_settings().network.rdrcheck = 1;
  EXPECT_EQ(0, network_check());
  EXPECT_EQ(0, network_state().network_kind);  // a redirector, no NetWare
  reset_program_state();
}

TEST(Network, TheListHoldsTheRemoteDrives) {
  dos::testing::TempTree t;
  const std::string deep = "n/" + std::string(30, 'x');
  t.dir("c");
  t.dir(deep);
  ASSERT_EQ(dos::DOS_OK, t.drives("C=c;E=" + deep + ",remote;F=c,remote"));
  // C: is local and takes no entry, so the remote E: and F: land in entries 0 and 1 without a gap.
  RedirectionList list;
  read_redirections(list);
  EXPECT_STREQ("E:", list.entries[0].device);
  // The root of the tree varies, so the expected text is cut from the real path; `deep` alone has
  // 32 bytes, so with the root before it the path is over the limit.
  const std::string full = t.path(deep);
  EXPECT_EQ(full.substr(0, 28) + "...", list.entries[0].network);
  EXPECT_STREQ("F:", list.entries[1].device);
  EXPECT_STREQ("", list.entries[2].device);
  EXPECT_STREQ("", list.entries[2].network);
}

}  // namespace
}  // namespace qv
