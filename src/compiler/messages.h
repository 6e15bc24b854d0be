// Every text qvcc prints. They are CP932 in the program (the sources are compiled with
// -fexec-charset=CP932) and reach standard output through the locale's charset. A "%s" in a text
// is replaced by the one argument it names; nothing here is used as a printf format.
#pragma once

namespace qv::qvcc::msg {

inline constexpr const char* VERSION = "1.23h";
inline constexpr const char* BANNER = "ＱＶカスタマイズデータコンパイラ【QVCC】  Version %s\n";

// Driver, without the file and line prefix.
inline constexpr const char* NO_SOURCE = "ソースファイルが指定されていません\n";
inline constexpr const char* SOURCE_NOT_FOUND = "ソースファイルが見つかりません\n";
inline constexpr const char* OUTPUT_DIR_NOT_FOUND = "出力先のパスが見つかりません\n";
inline constexpr const char* CANNOT_OPEN = "%s がオープンできません\n";
inline constexpr const char* NO_DEFINITIONS = "%s  有効な定義情報が含まれていません\n";
inline constexpr const char* ERROR_TOTAL = "エラーが %s 個見つかりました\n";
inline constexpr const char* CANNOT_CREATE = "ファイルが作成できません\n";
inline constexpr const char* MAIN_WRITE_FAILED = "ファイルに出力できません\n";
inline constexpr const char* NETWORK_WRITE_FAILED = "ネットワーク管理ブロックの出力に失敗しました\n";
inline constexpr const char* DRIVE_NAME_WRITE_FAILED = "ドライブ名称情報の出力に失敗しました\n";
inline constexpr const char* MODULE_WRITE_FAILED = "拡張モジュール定義ブロックの出力に失敗しました\n";
inline constexpr const char* SUCCESS = "正常に終了しました\n";
// After success, on standard error, after "qvcc: @environ" (a section the source left out), in
// the user's language.
inline constexpr const char* SECTION_ABSENT_JA = " がありません: そのキーワードはすべて 0 として書き込まれました\n";
inline constexpr const char* SECTION_ABSENT_EN = " section absent: its keywords were all stored as 0\n";

// Source errors, printed after "name ( line ) ".
inline constexpr const char* BAD_SECTION = "間違ったブロック宣言文 '%s'\n";
inline constexpr const char* BAD_FORMAT = "書式が間違っています\n";
inline constexpr const char* UNKNOWN_KEYWORD = "サポートされていないキーワード '%s'\n";
// A key or value that does not fit the 80-byte buffers of a key = value line (or of the parts
// of a colour line) is refused as a whole.
inline constexpr const char* KEY_TOO_LONG = "キーワードが７９文字を越えています\n";
inline constexpr const char* VALUE_TOO_LONG = "設定値が７９文字を越えています\n";
// A UTF-8 source is turned into CP932 before it is read; a character CP932 lacks cannot be stored.
inline constexpr const char* UNMAPPABLE = "シフトＪＩＳに変換できない文字が含まれています\n";

// @environ and @network
inline constexpr const char* TABSIZE_RANGE = "タブサイズが０以下に設定されています\n";
inline constexpr const char* FORM_RANGE = "１／２／３／５以外の値が設定されています\n";
inline constexpr const char* ZERO_ONE = "０／１以外の値が設定されています\n";
inline constexpr const char* SLEEP_RANGE = "時間は 0 から 32400 の範囲でなければなりません\n";
inline constexpr const char* SIGNBOARD_RANGE = "０～２以外の値が設定されています\n";
inline constexpr const char* SLEEPMODE_RANGE = "０／１／２以外の値が設定されています\n";
inline constexpr const char* ENVSIZE_RANGE =
    "環境変数サイズは 0 から 8192 の範囲でなければなりません\n";
inline constexpr const char* MAXFILES_RANGE =
    "最大ファイル数は 100 から 30000 の範囲でなければなりません\n";

// @cmds
inline constexpr const char* EDITOR_TOO_LONG = "エディタコマンド長が６８文字を越えています\n";
inline constexpr const char* JUMP_TOO_LONG = "エディタオプション長が２０文字を越えています\n";
inline constexpr const char* PAGER_TOO_LONG = "ページャコマンド長が６８文字を越えています\n";
inline constexpr const char* PACK_TOO_LONG = "圧縮コマンド名長が３４文字を越えています\n";
inline constexpr const char* UNPACK_FULL = "展開コマンド定義が１０個を越えました\n";
inline constexpr const char* UNPACK_TOO_LONG = "展開コマンド名長が３４文字を越えています\n";
inline constexpr const char* LIST_FULL = "リストコマンド定義が３２個を越えました\n";
inline constexpr const char* LIST_TOO_LONG = "リストコマンド名長が３４文字を越えています\n";
inline constexpr const char* EXEC_FULL = "実行コマンド定義が３２個を越えました\n";
inline constexpr const char* EXEC_TOO_LONG = "実行コマンド名長が３４文字を越えています\n";
inline constexpr const char* EXT_TOO_LONG = "拡張子長が３文字を越えています\n";
inline constexpr const char* MODULE_TOO_LONG = "モジュール名が１２文字を越えています\n";
inline constexpr const char* MODULE_FULL = "拡張モジュール定義が１０個を越えました\n";

// @drivename
inline constexpr const char* DRIVE_NAME_TOO_LONG = "ドライブ名が長すぎます(MAX=16) '%s'\n";

// @color
inline constexpr const char* UNKNOWN_ITEM = "サポートされていない項目指定子 '%s'\n";
inline constexpr const char* UNKNOWN_COLOUR = "サポートされていない色指定キーワード '%s'\n";
inline constexpr const char* UNKNOWN_ATTRIBUTE = "サポートされていない表示属性キーワード '%s'\n";

// @shortcut
inline constexpr const char* COMMENT_TOO_LONG = "コメントの長さが３４文字を越えています\n";
inline constexpr const char* COMMAND_TOO_LONG = "コマンドの長さが３４文字を越えています\n";
inline constexpr const char* SHORTCUT_RANGE = "ショートカット指定が A0～Z2 の範囲外です\n";

}  // namespace qv::qvcc::msg
