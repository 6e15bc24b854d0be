// The messages of the critical-error box, by DOS critical-error code.
#include "ui/critical_error.h"

namespace qv {

const char* critical_error_message(int code) {
  // The position is the code, so the order is fixed: 2 is the drive not ready, 9 the printer
  // without paper.
  static const char* const messages[] = {
      "書き込み禁止のディスクに書き込もうとしました",
      "存在しないユニット番号を指定しました",
      "ドライブの準備ができていません",
      "コマンドが間違っています",
      "データＣＲＣエラーが発生しました",
      "ドライブリクエストストラクチャの長さが間違っています",
      "シークエラーが発生しました",
      "存在しないメディアタイプを指定しました",
      "セクタが見つかりません",
      "プリンタが用紙切れです",
      "書き込みに失敗しました",
      "読み込みに失敗しました",
      "一般的なディスク不良です",
  };
  // The bound follows the table's length: with 13 entries, 12 is the last valid code and 13 or -1
  // is unknown.
  if (code < 0 || code >= static_cast<int>(sizeof messages / sizeof messages[0]))
    return "原因を特定できないエラーが発生しました";
  return messages[code];
}

}  // namespace qv
