#include "screens/help_window.h"

#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr int HELP_TEXT_WIDTH = 38;  // the inside of the frame, centre - 19 .. centre + 18

struct HelpBox {
  int top, bottom, centre;
  // Text fills the rows from top + 1 to bottom - 2, as the row above the lower border holds the
  // key prompt. A box from 6 to 22 gives 13 lines.
  int per_page() const { return bottom - top - 3; }
};

// The box sits at row 6 down to two rows above the labels; on short screens it moves up so
// that at least five lines still fit.
HelpBox help_box() {
  const TextScreen& s = text_screen();
  HelpBox b;
  b.bottom = s.last_row - 2;
  // Row 6 holds down to last_row 16. With last_row 15 the top becomes 5 and the bottom 13, which
  // leaves five lines.
  b.top = s.last_row - 11 < 5 ? s.last_row - 10 : 6;
  if (b.top < 0) b.top = 0;
  b.centre = (s.last_col + 1) / 2;
  return b;
}

}  // namespace

// Pages are cut purely by position, so the order here decides what appears together: on 25 rows
// the first 13 lines, then the other 11. An entry missing from the list would be a null pointer,
// shown as a blank line.
const char* const MAIN_HELP_LINES[MAIN_HELP_COUNT] = {
    "[Logdsk]   カレントドライブの変更     ",
    "[eXec]     プログラムの実行           ",
    "[Copy]     ファイルのコピー           ",
    "[Delete]   ファイルの削除             ",
    "[Rename]   ファイル名称の変更         ",
    "[Sort]     ファイルの並べ換え         ",
    "[Find]     ファイルマスクの設定       ",
    "[Tree]     ディレクトリツリーの表示   ",
    "[Editor]   ファイルの編集             ",
    "[Unpack]   圧縮ファイルの解凍         ",
    "[GRPH]     ユーザー定義コマンドの実行 ",
    "[↑↓←→],[ROLLUP],[ROLLDOWN],[HOME] ",
    "[Attr]     ファイル属性／日時の変更   ",
    "[Info]     ディスク情報の表示         ",
    "[Move]     ファイルの移動             ",
    "[rmDir]    ディレクトリの削除         ",
    "[mKdir]    ディレクトリの作成         ",
    "[sHell]    ＤＯＳコマンドの実行       ",
    "[Netuse]   ﾈｯﾄﾜｰｸﾘｿｰｽの接続・解除     ",
    "[Where]    指定ファイルの検索         ",
    "[View]     ファイル内容の閲覧         ",
    "[Pack]     ファイルの圧縮             ",
    "[ESC]      QV の終了                  ",
    "[1,2,5,0]  フォーム変更(0=ﾀｲﾄﾙ表示)   ",
};

int help_lines_per_page() { return help_box().per_page(); }

void help_window(int n, const char* const* lines) {
  if (n <= 0 || lines == nullptr) return;
  SaveArea area = allocate_save_area();
  if (!area) return;
  save_screen(area.get());

  const uint16_t white = make_attr(7, 0);
  int first = 0;
  // One page from line `first`, in the box of the screen's size now.
  auto draw = [&] {
    const HelpBox b = help_box();
    fill_rect(static_cast<int16_t>(b.centre - 20), static_cast<int16_t>(b.top + 1),
              static_cast<int16_t>(b.centre + 18), static_cast<int16_t>(b.bottom - 1), ' ', white);
    for (int i = 0; i < b.per_page() && first + i < n; ++i) {
      std::string_view line = lines[first + i] ? lines[first + i] : "";
      line = line.substr(0, sjis::fit(line, HELP_TEXT_WIDTH));
      put_text_at(b.centre - 19, b.top + 1 + i, white, line);
    }
    put_text_at(b.centre - 12, b.bottom - 1, make_attr(settings().dltitle1), "何かキーを押してください");
    set_attr(white);
  };
  // The window changes its size: the box is drawn again, centred, with the same page.
  const ScreenLayer layer([&] {
    const HelpBox b = help_box();
    popup_frame(b.centre - 22, b.top, b.centre + 20, b.bottom, false);
    draw();
  });
  {
    const HelpBox b = help_box();
    popup_frame(b.centre - 22, b.top, b.centre + 20, b.bottom);
  }
  for (; first < n; first += help_box().per_page()) {
    draw();
    read_key_single();
  }

  restore_screen(area.get());
}

int16_t cmd_help() {
  help_window(MAIN_HELP_COUNT, MAIN_HELP_LINES);
  return 0;
}

}  // namespace qv
