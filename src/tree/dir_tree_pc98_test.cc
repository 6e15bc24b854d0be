// The PC-98 edition's pieces of the rendered tree.
#include <gtest/gtest.h>

#include "tree/tree_test_support.h"

namespace qv {
namespace {

using tree_test::TreeFixture;

// D's line shows both roles of a piece: its parent B still has C to come, so 86 A4 carries the
// vertical on, and D as last child gets 86 B6. The literals are split before each name because A
// to D are hex digits and would otherwise extend the \x escape.
TEST_F(TreeFixture, Pc98LinesUseTheTwoByteLinePieces) {
  tmp.dir("a/C");
  tmp.dir("a/B/D");
  tmp.dir("a/A");
  ASSERT_EQ(tree_build_drive(1), 4);
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  EXPECT_EQ(tree_test::all_lines(*lines), (std::vector<std::string>{
                                               "A:\\",
                                               "\x86\xBE" "A          ",
                                               "\x86\xBE" "B          ",
                                               "\x86\xA4\x86\xB6" "D          ",
                                               "\x86\xB6" "C          ",
                                           }));
}

}  // namespace
}  // namespace qv
