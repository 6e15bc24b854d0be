/*
 * Turns the text of a settings source into a binary image with fixed field offsets, plus a text of
 * error messages and counts. compile_source builds a Compiler for a single run: its outer loop
 * looks for "@" section headers, and section_loop then hands each line to the rule of that section
 * until "@end". The rules check a value before they write it at its layout offset, so a refused
 * line leaves its field as it was. An error is added to the messages and counted but does not stop
 * the reading. Table counts live in the image itself, while colours are gathered in a separate
 * buffer first.
 */
#include "compiler/compiler.h"

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "compiler/messages.h"
#include "compiler/source_reader.h"
#include "platform/text/sjis.h"
#include "settings/layout.h"
#include "settings/settings.h"

namespace qv::qvcc {

namespace {

using namespace layout;

// The key and value buffers of a key = value line hold 79 bytes and the NUL.
constexpr size_t PART_MAX = 79;

// How a number is judged: at least 1, one of the listed forms, or within lo to hi with both ends
// included.
enum class Check { AtLeastOne, Form, Range };

// lo and hi are read for Check::Range only; the other two kinds ignore them. message is reported
// when the value is refused.
struct EnvironRule {
  Check check;
  int lo, hi;
  const char* message;
};

// In the order of layout::ENVIRON_WORDS, which gives each keyword and its offset.
constexpr EnvironRule ENVIRON_RULES[] = {
    {Check::AtLeastOne, 1, 0, msg::TABSIZE_RANGE},  // tabsize
    {Check::Form, 0, 0, msg::FORM_RANGE},           // form
    {Check::Range, 0, 1, msg::ZERO_ONE},            // wptitle
    {Check::Range, 0, 1, msg::ZERO_ONE},            // beep
    {Check::Range, 0, 1, msg::ZERO_ONE},            // exit
    {Check::Range, 0, 1, msg::ZERO_ONE},            // sort
    {Check::Range, 0, 1, msg::ZERO_ONE},            // swap
    {Check::Range, 0, 1, msg::ZERO_ONE},            // delcon
    {Check::Range, 0, 1, msg::ZERO_ONE},            // pscase
    {Check::Range, 0, 1, msg::ZERO_ONE},            // wpttlext
    {Check::Range, 0, 1, msg::ZERO_ONE},            // pgtrace
    {Check::Range, 0, 32400, msg::SLEEP_RANGE},     // sleep
    {Check::Range, 0, 2, msg::SIGNBOARD_RANGE},     // signboard
    {Check::Range, 0, 2, msg::SLEEPMODE_RANGE},     // sleepmode
    {Check::Range, 0, 1, msg::ZERO_ONE},            // scmkeep
    {Check::Range, 0, 1, msg::ZERO_ONE},            // pgscroll
    {Check::Range, 0, 1, msg::ZERO_ONE},            // directpop
    {Check::Range, 0, 1, msg::ZERO_ONE},            // AddRelPath
    {Check::Range, 0, 1, msg::ZERO_ONE},            // apmcancel
    {Check::Range, 0, 8192, msg::ENVSIZE_RANGE},    // envsize
    {Check::Range, 100, 30000, msg::MAXFILES_RANGE},  // maxfiles
    {Check::Range, 0, 1, msg::ZERO_ONE},            // filebox
};
// Compares the number of rows only. Rows in a different order from ENVIRON_WORDS would still build
// and would check a keyword by another one's rule.
static_assert(std::size(ENVIRON_RULES) == std::size(ENVIRON_WORDS));

// Form takes 1, 2, 3 and 5, so 4 is refused although it lies between accepted values.
bool accepts(const EnvironRule& r, int16_t v) {
  switch (r.check) {
    case Check::AtLeastOne: return v >= 1;
    case Check::Form: return v == 1 || v == 2 || v == 3 || v == 5;
    case Check::Range: return v >= r.lo && v <= r.hi;
  }
  // None of the three kinds gets here; a value outside the enum would be refused.
  return false;
}

// A 32-bit decimal number as the C library reads one (blanks, a sign, digits up to the first
// other character; no digits read as 0), of which the low 16 bits count. The arithmetic wraps
// instead of overflowing, so no text can make it undefined.
int16_t read_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  // Negation is done on the unsigned value: "-1" gives 0xFFFFFFFF, whose low 16 bits read as -1
  // below.
  if (negative) v = 0u - v;
  // The low half is read as a signed word before the caller checks its range: "40000" becomes
  // -25536 and "65537" becomes 1.
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// What table_entry needs to know of one extension table, so that unpack, list and exec share its
// code: where the records and their count lie in the image, how many records fit, and the messages
// for a full table and an overlong command.
struct TableRule {
  size_t table, count_word;
  int capacity;
  const char* full;
  const char* too_long;
};
constexpr TableRule UNPACK_RULE = {UNPACK_TABLE, UNPACK_COUNT, UNPACK_ENTRIES, msg::UNPACK_FULL,
                                   msg::UNPACK_TOO_LONG};
constexpr TableRule LIST_RULE = {LIST_TABLE, LIST_COUNT, LIST_ENTRIES, msg::LIST_FULL,
                                 msg::LIST_TOO_LONG};
constexpr TableRule EXEC_RULE = {EXEC_TABLE, EXEC_COUNT, EXEC_ENTRIES, msg::EXEC_FULL,
                                 msg::EXEC_TOO_LONG};

// A word of the source and the number stored for it. Attribute codes are separate bits, so several
// can be joined with OR; colour codes are plain numbers, of which a line names one.
struct NamedCode {
  std::string_view name;
  int16_t code;
};
constexpr NamedCode COLOURS[] = {{"blue", 1},  {"red", 2},    {"magenta", 3}, {"green", 4},
                                 {"cyan", 5},  {"yellow", 6}, {"white", 7}};
constexpr NamedCode ATTRIBUTES[] = {
    {"none", 0}, {"reverse", 1}, {"blink", 2}, {"uline", 4}, {"bright", 8}};

// Compares without regard to case and gives nullptr for an unknown name. The result points into
// the caller's table.
const NamedCode* find_code(const NamedCode* begin, const NamedCode* end, std::string_view name) {
  for (const NamedCode* p = begin; p != end; ++p)
    if (sjis::iequal(p->name, name)) return p;
  return nullptr;
}

// Holds the state of one compilation. The rules share out_ and colours_, and run() moves out_ to
// the caller, so an object is good for one run.
class Compiler {
 public:
  Compiler(std::string_view source, std::string_view name)
      : src_(decode_source(source)), reader_(src_.bytes), name_(name) {
    // Apart from the colour table, whatever the source does not set stays zero in the image. The
    // size is fixed here; the rules write into the existing bytes and do not append.
    out_.image.assign(WRITTEN_SIZE, '\0');
    // The colour table starts from the built-in colours, so that a source without "@color"
    // (or one that names only some items) keeps the built-in look instead of black on black.
    const Settings builtin = builtin_settings();
    for (int i = 0; i < COLOUR_SLOT_COUNT; ++i) {
      const ColourSlot* slot = colour_slot(builtin, i);
      // A slot is two 16-bit words, the colour and then the attributes two bytes behind it;
      // colour_line writes the same pair.
      put16(colours_, colour_slot_offset(i), static_cast<uint16_t>(slot->colour));
      put16(colours_, colour_slot_offset(i) + 2, static_cast<uint16_t>(slot->attr));
    }
    out_.image.replace(COLOUR_TABLE, COLOUR_TABLE_SIZE, colours_);
  }

  // Sees only the lines outside sections, since start_section reads a whole section from the same
  // reader before it returns.
  Compilation run() {
    std::string raw;
    while (reader_.read(raw)) {
      std::string line = clean_line(raw);
      // Counted before the line is examined, because report() prints this count as the line
      // number. section_loop does the same, so the numbering runs on through sections.
      ++out_.line_count;
      if (line.empty() || line[0] != '@') continue;  // free commentary between sections
      // Checked after the "@" test, so unmappable characters in free commentary are not reported.
      if (lost_characters(line)) continue;
      if (!start_section(line)) report(with_arg(msg::BAD_SECTION, line));
    }
    if (out_.sections_seen == 0) {
      // Added without report(), as the complaint concerns the whole source and carries no line
      // number.
      out_.messages += with_arg(msg::NO_DEFINITIONS, name_);
      ++out_.error_count;
    }
    return std::move(out_);
  }

 private:
  void report(std::string_view text) {
    out_.messages += report_prefix(name_, out_.line_count);
    out_.messages += text;
    ++out_.error_count;
  }

  // The mark means a lost character only in a source converted from UTF-8; in any other source the
  // same text is taken as written. A line with a loss is reported and skipped whole, so no partly
  // converted text reaches a rule.
  bool lost_characters(std::string_view line) {
    if (!src_.from_utf8 || line.find(UNMAPPABLE_MARK) == std::string_view::npos) return false;
    report(msg::UNMAPPABLE);
    return true;
  }

  // The whole line must equal a section name, without regard to case. False means no section
  // matched and nothing was read; true means the section's lines have been consumed, even if it
  // lacked "@end".
  bool start_section(std::string_view line) {
    using Reader = void (Compiler::*)(std::string_view);
    struct Section {
      std::string_view name;
      Reader rule;
    };
    static constexpr Section SECTIONS[] = {
        {"@color", &Compiler::colour_line},     {"@shortcut", &Compiler::shortcut_line},
        {"@cmds", &Compiler::cmds_line},        {"@environ", &Compiler::environ_line},
        {"@network", &Compiler::network_line},  {"@drivename", &Compiler::drivename_line},
    };
    for (const Section& s : SECTIONS) {
      if (!sjis::iequal(s.name, line)) continue;
      ++out_.sections_seen;
      // sections_seen counts repeats, while this list keeps each name once, in order of first
      // appearance and in the table's spelling.
      if (std::find(out_.sections.begin(), out_.sections.end(), s.name) == out_.sections.end())
        out_.sections.emplace_back(s.name);
      bool colour = s.rule == &Compiler::colour_line;
      // The clearing must come before the loop, or it would wipe what this section's own lines
      // store.
      if (s.rule == &Compiler::cmds_line) start_cmds();
      bool ended = section_loop(s.rule);
      // The colour table reaches the image only through "@end".
      if (colour && ended)
        out_.image.replace(COLOUR_TABLE, COLOUR_TABLE_SIZE, colours_);
      return true;
    }
    return false;
  }

  // True when the section ended with "@end", false at the end of the file.
  bool section_loop(void (Compiler::*rule)(std::string_view)) {
    std::string raw;
    while (reader_.read(raw)) {
      std::string line = clean_line(raw);
      ++out_.line_count;
      if (line.empty()) continue;
      if (sjis::iequal(line, "@end")) return true;
      if (lost_characters(line)) continue;
      (this->*rule)(line);
    }
    return false;
  }

  // key = value: key before the first '=' after any leading '='s, value all behind it.
  bool split(std::string_view line, std::string_view& key, std::string_view& value) {
    // For "==tabsize=4" start is 2 and the '=' is found at 9, giving "tabsize" and "4". A later
    // '=' belongs to the value: "a=b=c" gives "a" and "b=c".
    size_t start = 0;
    while (start < line.size() && line[start] == '=') ++start;
    size_t eq = sjis::find_char(line, '=', start);
    if (eq == std::string_view::npos || eq == start || eq + 1 >= line.size()) {
      report(msg::BAD_FORMAT);
      return false;
    }
    // Both results are views into line and hold only while the caller's line exists.
    key = trim(line.substr(start, eq - start));
    value = trim(line.substr(eq + 1));
    // A part made of blanks only passes the test above and is caught here after trimming. Callers
    // rely on this: drivename_line reads key[0] without a check.
    if (key.empty() || value.empty()) {
      report(msg::BAD_FORMAT);
      return false;
    }
    if (key.size() > PART_MAX) {
      report(msg::KEY_TOO_LONG);
      return false;
    }
    if (value.size() > PART_MAX) {
      report(msg::VALUE_TOO_LONG);
      return false;
    }
    return true;
  }

  void environ_line(std::string_view line) {
    std::string_view key, value;
    if (!split(line, key, value)) return;
    for (size_t i = 0; i < std::size(ENVIRON_WORDS); ++i) {
      if (!sjis::iequal(ENVIRON_WORDS[i].keyword, key)) continue;
      // The index i picks both the word's offset and its rule. A refused value is reported and not
      // stored, so an earlier line for the same keyword keeps its effect.
      int16_t v = read_number(value);
      if (accepts(ENVIRON_RULES[i], v)) put16(out_.image, ENVIRON_WORDS[i].offset, v);
      else report(ENVIRON_RULES[i].message);
      return;
    }
    report(with_arg(msg::UNKNOWN_KEYWORD, key));
  }

  void network_line(std::string_view line) {
    std::string_view key, value;
    if (!split(line, key, value)) return;
    for (const SwitchField& f : NETWORK_SWITCHES) {
      if (!sjis::iequal(f.keyword, key)) continue;
      int16_t v = read_number(value);
      // The offset counts from NETWORK_BLOCK here, while the environ offsets are used as they are.
      if (v == 0 || v == 1) put16(out_.image, NETWORK_BLOCK + f.offset, v);
      else report(msg::ZERO_ONE);
      return;
    }
    report(with_arg(msg::UNKNOWN_KEYWORD, key));
  }

  void drivename_line(std::string_view line) {
    std::string_view key, value;
    if (!split(line, key, value)) return;
    // Only the first character of the key selects the drive, so "c" and "C:" name the same one.
    // After folding to upper case, 'A' gives index 0 and 'Z' 25.
    char drive = key[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    if (drive < 'A' || drive > 'Z') {
      report(with_arg(msg::UNKNOWN_KEYWORD, key));
      return;
    }
    if (value.size() > DRIVE_NAME_SIZE - 2) {
      report(with_arg(msg::DRIVE_NAME_TOO_LONG, key));
      return;
    }
    put_text(out_.image, drive_name_offset(drive - 'A'), DRIVE_NAME_SIZE, value);
  }

  void start_cmds() {
    // A new @cmds section starts the unpack table and the four command strings afresh; the
    // list and exec tables and the modules carry on from earlier sections.
    put16(out_.image, UNPACK_COUNT, 0);
    // Setting the count to 0 makes table_entry fill from the first record again; the records are
    // cleared too, so that no old text remains behind a shorter new list.
    std::memset(out_.image.data() + UNPACK_TABLE, 0, UNPACK_ENTRIES * EXT_COMMAND_RECORD_SIZE);
    std::memset(out_.image.data() + EDITOR, 0, EDITOR_SIZE);
    std::memset(out_.image.data() + JUMP, 0, JUMP_SIZE);
    std::memset(out_.image.data() + PAGER, 0, PAGER_SIZE);
    std::memset(out_.image.data() + PACK, 0, PACK_SIZE);
  }

  // width includes the closing NUL, so the longest value is width - 1 bytes. Too long a value is
  // refused whole instead of being cut.
  void store_text(size_t offset, size_t width, std::string_view value, const char* too_long) {
    if (value.size() > width - 1) report(too_long);
    else put_text(out_.image, offset, width, value);
  }

  void table_entry(const TableRule& t, std::string_view value) {
    // The count in the image is both the limit check and the index of the next free record, so
    // entries keep the order of the source.
    int16_t count = get16(out_.image, t.count_word);
    if (count >= t.capacity) {
      report(t.full);
      return;
    }
    // The first comma divides the entry, so the command may contain further commas: "txt,edit a,b"
    // gives "txt" and "edit a,b".
    size_t comma = sjis::find_char(value, ',');
    if (comma == std::string_view::npos) return;  // not an entry; passed over without a word
    std::string_view ext = trim(value.substr(0, comma));
    std::string_view command = trim(value.substr(comma + 1));
    if (command.size() > EXT_COMMAND_SIZE - 1) {
      report(t.too_long);
    } else if (ext.size() > 3) {
      report(msg::EXT_TOO_LONG);
    } else {
      size_t at = ext_command_offset(t.table, count);
      put_text(out_.image, at, EXT_SIZE, ext);
      put_text(out_.image, at + EXT_SIZE, EXT_COMMAND_SIZE, command);
      // Raised only after both texts are stored; a refused entry takes up no record.
      put16(out_.image, t.count_word, static_cast<int16_t>(count + 1));
    }
  }

  void module_entry(std::string_view value) {
    // Works like table_entry: the count is the next free index. start_cmds does not reset it, so a
    // second @cmds section adds behind the modules of the first.
    int16_t count = get16(out_.image, MODULE_COUNT);
    if (count >= MODULE_ENTRIES) {
      report(msg::MODULE_FULL);
      return;
    }
    value = trim(value);
    if (value.size() > MODULE_NAME_SIZE - 2) {
      report(msg::MODULE_TOO_LONG);
      return;
    }
    put_text(out_.image, module_name_offset(count), MODULE_NAME_SIZE, value);
    put16(out_.image, MODULE_COUNT, static_cast<int16_t>(count + 1));
  }

  // The single strings are replaced by a later line with the same key, while unpack, list, exec
  // and qvx each add an entry.
  void cmds_line(std::string_view line) {
    std::string_view key, value;
    if (!split(line, key, value)) return;
    if (sjis::iequal(key, "editor")) {
      store_text(EDITOR, EDITOR_SIZE, value, msg::EDITOR_TOO_LONG);
    } else if (sjis::iequal(key, "jump")) {
      store_text(JUMP, JUMP_SIZE, value, msg::JUMP_TOO_LONG);
    } else if (sjis::iequal(key, "pager")) {
      // "internal" asks for the built-in viewer, which an empty field already means.
      if (!sjis::iequal(value, "internal")) store_text(PAGER, PAGER_SIZE, value, msg::PAGER_TOO_LONG);
    } else if (sjis::iequal(key, "pack")) {
      store_text(PACK, PACK_SIZE, value, msg::PACK_TOO_LONG);
    } else if (sjis::iequal(key, "unpack")) {
      table_entry(UNPACK_RULE, value);
    } else if (sjis::iequal(key, "list")) {
      table_entry(LIST_RULE, value);
    } else if (sjis::iequal(key, "exec")) {
      table_entry(EXEC_RULE, value);
    } else if (sjis::iequal(key, "qvx")) {
      module_entry(value);
    } else {
      report(with_arg(msg::UNKNOWN_KEYWORD, key));
    }
  }

  // Takes "item = colour, attributes". The result goes into colours_ only; start_section copies
  // that buffer to the image at "@end".
  void colour_line(std::string_view line) {
    size_t eq = sjis::find_char(line, '=');
    // The comma is looked for behind the '='. A missing '=' is passed on as npos, so the one test
    // below covers both missing signs.
    size_t comma = eq == std::string_view::npos ? eq : sjis::find_char(line, ',', eq + 1);
    if (comma == std::string_view::npos) {
      report(msg::BAD_FORMAT);
      return;
    }
    std::string_view item = trim(line.substr(0, eq));
    std::string_view colour = trim(line.substr(eq + 1, comma - eq - 1));
    std::string_view attrs = trim(line.substr(comma + 1));
    if (item.empty() || colour.empty() || attrs.empty()) {
      report(msg::BAD_FORMAT);
      return;
    }
    if (item.size() > PART_MAX) {
      report(msg::KEY_TOO_LONG);
      return;
    }
    if (colour.size() > PART_MAX || attrs.size() > PART_MAX) {
      report(msg::VALUE_TOO_LONG);
      return;
    }
    int slot = -1;
    for (int i = 0; i < COLOUR_SLOT_COUNT; ++i)
      if (sjis::iequal(COLOUR_ITEMS[i], item)) slot = i;
    if (slot < 0) {
      report(with_arg(msg::UNKNOWN_ITEM, item));
      return;
    }
    const NamedCode* code = find_code(std::begin(COLOURS), std::end(COLOURS), colour);
    if (code == nullptr) {
      report(with_arg(msg::UNKNOWN_COLOUR, colour));
      return;
    }
    // Pieces between '+' are taken as written: "reverse + blink" names "reverse " and " blink".
    int16_t bits = 0;
    // For "reverse+blink" the pieces start at 0 and 8 and the bits become 1 | 2 = 3; p is then 14,
    // past the size of 13, and the loop ends. Empty pieces, as after a trailing '+', are skipped.
    for (size_t p = 0; p <= attrs.size();) {
      size_t plus = sjis::find_char(attrs, '+', p);
      if (plus == std::string_view::npos) plus = attrs.size();
      std::string_view piece = attrs.substr(p, plus - p);
      if (!piece.empty()) {
        const NamedCode* a = find_code(std::begin(ATTRIBUTES), std::end(ATTRIBUTES), piece);
        // An unknown attribute is reported but does not drop the line: the colour and the
        // attributes that were known are still stored.
        if (a != nullptr) bits = static_cast<int16_t>(bits | a->code);
        else report(with_arg(msg::UNKNOWN_ATTRIBUTE, piece));
      }
      p = plus + 1;
    }
    put16(colours_, colour_slot_offset(slot), code->code);
    put16(colours_, colour_slot_offset(slot) + 2, bits);
  }

  void shortcut_line(std::string_view line) {
    std::string command, comment;
    if (!shortcut_rule(line, command, comment)) {
      report(msg::BAD_FORMAT);
      return;
    }
    // shortcut_rule has already checked both characters, so letter is 0 to 25 and page 0 to 2.
    // "C2" gives letter 2, page 2.
    int letter = line[0] - 'A';
    int page = line[1] - '0';
    put16(out_.image, shortcut_offset(letter), 0);
    put_text(out_.image, shortcut_command_offset(letter, page), SHORTCUT_TEXT_SIZE, command);
    put_text(out_.image, shortcut_comment_offset(letter, page), SHORTCUT_TEXT_SIZE, comment);
  }

  // Fills command and comment only as far as the line is accepted; comment stays as the caller
  // made it, empty, when the line has none.
  bool shortcut_rule(std::string_view line, std::string& command, std::string& comment) {
    if (line.size() < 2 || line[0] < 'A' || line[0] > 'Z' || line[1] < '0' || line[1] > '2') {
      report(msg::SHORTCUT_RANGE);
      return false;
    }
    // The search starts behind the letter and digit, and whatever stands between them and the '='
    // is passed over.
    size_t eq = sjis::find_char(line, '=', 2);
    if (eq == std::string_view::npos) return false;
    std::string_view value = trim(line.substr(eq + 1));
    std::string_view cmd = value;
    size_t open = sjis::find_char(value, '{');
    // For "B1 = dir {List}" the value is "dir {List}", the braces are at 4 and 9, and the result
    // is command "dir" and comment "List". Text behind the '}' is dropped. Without a closing brace
    // the '{' stays part of the command.
    size_t close = open == std::string_view::npos ? open : sjis::find_char(value, '}', open + 1);
    if (close != std::string_view::npos) {
      std::string_view text = trim(value.substr(open + 1, close - open - 1));
      if (text.size() > SHORTCUT_TEXT_SIZE - 1) {
        report(msg::COMMENT_TOO_LONG);
        return false;
      }
      comment.assign(text);
      cmd = trim(value.substr(0, open));
    }
    if (cmd.size() > SHORTCUT_TEXT_SIZE - 1) {
      report(msg::COMMAND_TOO_LONG);
      return false;
    }
    command.assign(cmd);
    return true;
  }

  // Must stay ahead of reader_: members are initialised in the order of declaration, and reader_
  // is built from src_.bytes.
  SourceText src_;
  LineReader reader_;
  std::string name_;
  Compilation out_;
  // The colour table under construction, laid out as in the image.
  std::string colours_ = std::string(COLOUR_TABLE_SIZE, '\0');
};

}  // namespace

// report_prefix("a.txt", 12) gives "a.txt ( 12 ) ", with a blank at the end so that the message
// can follow directly.
std::string report_prefix(std::string_view source_name, long line_number) {
  std::string s(source_name);
  s += " ( ";
  s += std::to_string(line_number);
  s += " ) ";
  return s;
}

// Replaces the first "%s" only, and as plain text, so a '%' inside arg has no effect. A message
// without "%s" comes back unchanged and arg is dropped.
std::string with_arg(const char* message, std::string_view arg) {
  std::string s(message);
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, arg);
  return s;
}

// Each call uses a fresh Compiler, so nothing carries over from one source to the next. Success
// shows in the error count of the result; an image is returned either way.
Compilation compile_source(std::string_view source, std::string_view source_name) {
  return Compiler(source, source_name).run();
}

}  // namespace qv::qvcc
