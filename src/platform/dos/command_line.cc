#include "platform/dos/internal/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/shell.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

bool is_mark(char c) { return c == DATA_NAME || c == DATA_TEXT || c == DATA_END; }

// Length of the character at s[i]: a lead byte takes a real trail byte only (never a mark).
size_t clen(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  if (sjis::is_lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() &&
      sjis::is_trail(static_cast<uint8_t>(s[i + 1]))) {
    return 2;
  }
  return 1;
}

bool safe_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("_./:=+,-@%^", c) != nullptr;
}

// The word as the shell must see it: single quotes unless every byte is harmless.
std::string shell_quote(std::string_view w) {
  bool plain = !w.empty();
  for (char c : w) plain = plain && (safe_char(c) || static_cast<uint8_t>(c) >= 0x80);
  if (plain) return std::string(w);
  std::string out = "'";
  for (char c : w) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out += "'";
  return out;
}

std::string to_host_text(std::string_view cp932) {
  if (auto u = text::cp932_to_utf8(cp932)) return *u;
  // Bytes CP932 cannot read: passed as they are (quoted), never interpreted.
  return std::string(cp932);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A letter, ':' and no other ':' or '/': "D:\OUT", "C:FOO.TXT", "Q:". ("s:a:b:" is sed's.)
bool is_drive_word(std::string_view w) {
  if (w.size() < 2 || w[1] != ':' || !is_letter(w[0])) return false;
  for (size_t i = 2; i < w.size(); i += clen(w, i)) {
    if (w[i] == ':' || w[i] == '/') return false;
  }
  return true;
}

bool has_backslash(std::string_view w) {
  for (size_t i = 0; i < w.size(); i += clen(w, i)) {
    if (w[i] == '\\') return true;
  }
  return false;
}

bool has_slash(std::string_view w) {
  for (size_t i = 0; i < w.size(); i += clen(w, i)) {
    if (w[i] == '/') return true;
  }
  return false;
}

// The components of a DOS path split at '\' (Shift-JIS aware).
std::vector<std::string> components(std::string_view w) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < w.size();) {
    const size_t n = clen(w, i);
    if (n == 1 && w[i] == '\\') {
      out.emplace_back();
    } else {
      out.back().append(w.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Set while a line is translated when one of its words names a place on a disk-image drive:
// such a path exists only inside this program, so no outside program can be given it.
thread_local bool g_names_image_place = false;

// The host path of a DOS place, noted when it lies inside a disk image.
const std::string& place(const std::string& host) {
  if (host_path_is_mounted(host)) g_names_image_place = true;
  return host;
}

// The host path of a DOS path whose directories do not all exist yet (a target to be made):
// the existing part resolved, the rest as typed.
bool lexical_host_path(std::string_view w, std::string& host) {
  DosPathParts parts;
  if (split_dos_path(w, parts) != DOS_OK) return false;
  DosPathParts known{parts.drive, {}};
  size_t i = 0;
  Resolved r;
  while (i < parts.parts.size()) {
    known.parts.push_back(parts.parts[i]);
    Resolved next;
    if (resolve_parts(known, next) != DOS_OK || !next.exists) {
      known.parts.pop_back();
      break;
    }
    r = next;
    ++i;
  }
  if (known.parts.empty() && resolve_parts(known, r) != DOS_OK) return false;
  host = r.host_path;
  for (; i < parts.parts.size(); ++i) host = host_join(host, to_host_text(parts.parts[i]));
  return true;
}

// The host form of a relative DOS path ("SRC\S1.TXT", "..\OUT") whose absolute host path is
// `abs`: relative to where the line runs, its leading "." and ".." kept.
std::string relative_to_here(std::string_view w, const std::string& abs) {
  std::vector<std::string> parts = components(w);
  std::string dots_dos, dots_host;
  size_t k = 0;
  while (k < parts.size() && (parts[k] == "." || parts[k] == "..")) {
    if (!dots_dos.empty()) {
      dots_dos += '\\';
      dots_host += '/';
    }
    dots_dos += parts[k];
    dots_host += parts[k];
    ++k;
  }
  std::string base;
  if (dos_host_path(dots_dos.empty() ? "." : dots_dos, base) != DOS_OK) return abs;
  if (abs == base) return dots_host.empty() ? "." : dots_host;
  const std::string prefix = base == "/" ? "/" : base + "/";
  if (abs.compare(0, prefix.size(), prefix) != 0) return abs;
  const std::string rest = abs.substr(prefix.size());
  return dots_host.empty() ? rest : dots_host + "/" + rest;
}

// Host form of a DOS path word (drive letter or '\'), wildcards aside.
std::string path_to_host(std::string_view w, bool relative) {
  std::string abs;
  if (dos_host_path(w, abs) != DOS_OK && !lexical_host_path(w, abs)) return to_host_text(w);
  place(abs);
  // The separator the DOS path ended in stays: "C:\OUT\" names a directory.
  if (sjis::ends_with_backslash(w) && !abs.empty() && abs.back() != '/') abs.push_back('/');
  if (!relative) return abs;
  std::string rel = relative_to_here(w, abs);
  if (sjis::ends_with_backslash(w) && !rel.empty() && rel.back() != '/') rel.push_back('/');
  return rel;
}

// A word of plain characters and inserted values, with which bytes came from values.
struct FlatWord {
  std::string text;
  std::vector<bool> data;  // per byte
  bool any_data = false;
  bool name_first = false;  // begins with an inserted file name
};

bool typed_wildcard(const FlatWord& w) {
  for (size_t i = 0; i < w.text.size(); i += clen(w.text, i)) {
    if ((w.text[i] == '*' || w.text[i] == '?') && !w.data[i]) return true;
  }
  return false;
}

// A typed '\' word that reads as a relative DOS path: no empty component but a last one, and
// the directory it lies in exists.
bool plausible_dos_path(std::string_view w) {
  std::vector<std::string> parts = components(w);
  size_t first = parts[0].empty() ? 1 : 0;  // "\TMP\X": from the root
  if (first == 1 && parts.size() < 2) return false;
  for (size_t i = first; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return false;
  }
  size_t cut = w.size();
  for (size_t i = 0; i < w.size(); i += clen(w, i)) {
    if (w[i] == '\\') cut = i;
  }
  std::string_view dir = w.substr(0, cut == 0 ? 1 : cut);
  Resolved r;
  return resolve_dos_path(dir, r) == DOS_OK && (r.exists || r.is_root);
}

enum class Outcome { host, not_dos, error };

struct Translated {
  Outcome outcome = Outcome::not_dos;
  std::vector<std::string> words;  // host text, unquoted
  DosStatus error = DOS_OK;
};

// The DOS wildcard of a path or name, matched against the DOS names of its directory.
Translated expand_wildcard(std::string_view w, bool path, bool relative) {
  Translated t;
  t.outcome = Outcome::host;
  size_t cut = is_drive_word(w) ? 2 : 0;
  for (size_t i = cut; i < w.size(); i += clen(w, i)) {
    if (w[i] == '\\') cut = i + 1;
  }
  const std::string dir(w.substr(0, cut));
  FindData fd;
  for (DosStatus s = dos_find_first(w, DOS_ATTR_DIRECTORY, fd); s == DOS_OK;
       s = dos_find_next(fd)) {
    std::string_view name = fd.name;
    if (name == "." || name == "..") continue;
    if (!path) {
      Resolved r;
      if (resolve_dos_path(name, r) != DOS_OK || !r.exists) continue;
      place(r.host_path);
      t.words.push_back(r.host_path.substr(r.host_path.rfind('/') + 1));
    } else {
      t.words.push_back(path_to_host(dir + std::string(name), relative));
    }
  }
  if (t.words.empty()) t.words.push_back(path ? path_to_host(w, relative) : to_host_text(w));
  return t;
}

// The host form of a word made of plain characters and inserted values: a host path, a DOS
// path, a wildcard or a name of the current directory. `dos_args`: the word is an argument of
// a DOS command (its bare wildcards are DOS wildcards).
Translated translate_dos_word(const FlatWord& fw, bool dos_args) {
  const std::string& w = fw.text;
  Translated t;
  if (w.empty()) return t;
  std::string host;
  if (w[0] == '/') {
    if (host_word(w, host)) {
      t.outcome = Outcome::host;
      t.words.push_back(host);
    } else if (fw.any_data) {
      t.outcome = Outcome::host;
      t.words.push_back(to_host_text(w));
    }
    return t;
  }
  const bool drive = is_drive_word(w);
  if (drive && !dos_drive_valid((w[0] & ~0x20) - 'A')) {
    t.outcome = Outcome::error;
    t.error = dos_fail(DOSERR_INVALID_DRIVE, w);
    return t;
  }
  const bool wildcard = typed_wildcard(fw);
  if (drive || (has_backslash(w) && !has_slash(w) && plausible_dos_path(w))) {
    const bool relative = !drive && w[0] != '\\';
    if (wildcard) return expand_wildcard(w, true, relative);
    t.outcome = Outcome::host;
    t.words.push_back(path_to_host(w, relative));
    return t;
  }
  if (has_backslash(w)) return t;
  if (wildcard) {
    if (dos_args) return expand_wildcard(w, false, true);
    return t;
  }
  // "." and ".." name the same directories on the host, where the line runs.
  if (w == "." || w == "..") return t;
  if (!fw.any_data && (w[0] == '~' || has_slash(w))) return t;
  Resolved r;
  if (!has_slash(w) && resolve_dos_path(w, r) == DOS_OK && r.exists && !r.is_root) {
    // A typed word is taken for a name of the directory when it is an alias (a DOS name the
    // host does not spell so) or an argument of a DOS command; otherwise it is the user's text
    // ("echo hello" beside a file HELLO).
    std::string base = r.host_path.substr(r.host_path.rfind('/') + 1);
    const bool alias = r.dos_parts.empty() || to_host_text(r.dos_parts.back()) != base;
    if (fw.any_data || dos_args || alias) {
      place(r.host_path);
      t.outcome = Outcome::host;
      t.words.push_back(base);
      return t;
    }
  }
  if (fw.any_data) {
    t.outcome = Outcome::host;
    t.words.push_back(to_host_text(w));
  }
  return t;
}

// DOS commands the host does not have, by the host command that does their work.
struct Internal {
  const char* dos;
  const char* host;
};
constexpr Internal INTERNALS[] = {
    {"DEL", "rm --"},       {"ERASE", "rm --"},  {"COPY", "cp --"},   {"TYPE", "cat --"},
    {"MD", "mkdir --"},     {"MKDIR", "mkdir --"}, {"RD", "rmdir --"}, {"RMDIR", "rmdir --"},
    {"MOVE", "mv --"},      {"CLS", "clear"},    {"DIR", "ls -l --"}, {"REN", "mv --"},
    {"RENAME", "mv --"},
};

// The shell's own lookup along PATH finds what find_in_path finds unless PATH has a relative
// entry; only then does the line name the program by its full path.
std::string program_word(const std::string& host) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "";
  bool relative = env != nullptr && path.empty();
  size_t start = 0;
  while (env != nullptr && !relative) {
    size_t colon = path.find(':', start);
    relative = colon == start || start == path.size() || path[start] != '/';
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return shell_quote(relative ? host : host.substr(host.rfind('/') + 1));
}

bool is_bare(std::string_view w) { return !has_backslash(w) && !has_slash(w) && !is_drive_word(w) && !(w.size() >= 2 && w[1] == ':'); }

constexpr const char* RESERVED[] = {"if",   "then", "else", "elif", "fi", "do",   "done", "while",
                                    "until", "for", "case", "esac", "in", "{",    "}",    "!",
                                    "time"};
// Reserved words after which a command follows.
constexpr const char* LEAD_RESERVED[] = {"if", "then", "else", "elif", "do", "while", "until",
                                         "{",  "!",    "time"};

bool is_reserved(std::string_view w) {
  for (const char* r : RESERVED) {
    if (w == r) return true;
  }
  return false;
}

bool leads_command(std::string_view w) {
  for (const char* r : LEAD_RESERVED) {
    if (w == r) return true;
  }
  return false;
}

// One piece of a shell word.
struct Piece {
  enum Kind { Plain, Raw, Data } kind;
  std::string text;      // CP932: Plain and Data as the bytes, Raw as written (already host form)
  bool name = false;     // Data: a file name
};

struct Word {
  std::vector<Piece> pieces;
  bool all_plain() const {
    for (const Piece& p : pieces) {
      if (p.kind != Piece::Plain) return false;
    }
    return true;
  }
  bool flat() const {
    for (const Piece& p : pieces) {
      if (p.kind == Piece::Raw) return false;
    }
    return true;
  }
  FlatWord flatten() const {
    FlatWord f;
    for (size_t k = 0; k < pieces.size(); ++k) {
      const Piece& p = pieces[k];
      f.text += p.text;
      f.data.resize(f.text.size(), p.kind == Piece::Data);
      if (p.kind == Piece::Data) {
        f.any_data = true;
        if (k == 0 && p.name) f.name_first = true;
      }
    }
    return f;
  }
  std::string plain_text() const {
    std::string s;
    for (const Piece& p : pieces) s += p.text;
    return s;
  }
};

// A file name that would begin with '-' (an option) or '@' (a list of names to many archivers and
// compilers) is given as "./-name", "./@name".
bool option_like(std::string_view name) { return !name.empty() && (name[0] == '-' || name[0] == '@'); }

std::string no_option(std::string host) {
  if (option_like(host)) host = "./" + host;
  return host;
}

// The quoted host form of one inserted value standing alone.
std::string data_word(const Piece& p, DosStatus& status) {
  FlatWord f;
  f.text = p.text;
  f.data.assign(p.text.size(), true);
  f.any_data = true;
  f.name_first = p.name;
  Translated t = translate_dos_word(f, false);
  if (t.outcome == Outcome::error) {
    if (status == DOS_OK) status = t.error;
    return "''";
  }
  std::string host = t.outcome == Outcome::host && !t.words.empty() ? t.words[0] : to_host_text(p.text);
  if (p.name) host = no_option(host);
  return host.empty() ? "''" : shell_quote(host);
}

class LineTranslator {
 public:
  LineTranslator(std::string_view s, std::string_view chosen) : s_(s), chosen_(chosen) {}

  DosStatus run(std::string& out) {
    out = list(0);
    if (status_ == DOS_OK && g_names_image_place) status_ = DOSERR_NOT_SUPPORTED;
    return status_;
  }

 private:
  // A list of commands up to the end of the text or to `stop` (')' of "$(", '`'), which is
  // consumed. Returns the host text.
  std::string list(char stop) {
    std::string out;
    bool command_next = true, redirect_next = false, dup_next = false;
    bool internal = false, is_ren = false;
    int for_state = 0;  // 1: the name after "for" or the word after "case"; 2: "in" may follow
    int arg_index = 0, parens = 0;
    std::string ren_dir;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t') {
        out.push_back(c);
        ++i_;
        continue;
      }
      if (stop == '`' && c == '`') {
        ++i_;
        return out;
      }
      if (stop == ')' && c == ')' && parens == 0) {
        ++i_;
        return out;
      }
      if (c == '\n' || c == '\r' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
        std::string op(1, c);
        ++i_;
        if ((c == '&' || c == '|' || c == ';') && i_ < s_.size() && s_[i_] == c) {
          op.push_back(c);
          ++i_;
        } else if (c == '|' && i_ < s_.size() && s_[i_] == '&') {
          op.push_back('&');
          ++i_;
        }
        if (c == '(') ++parens;
        if (c == ')' && parens > 0) --parens;
        if (redirect_next) fail(DOSERR_INVALID_PARAMETER);
        out += c == '\r' ? "\n" : op;
        command_next = true;
        for_state = 0;
        internal = is_ren = false;
        continue;
      }
      if (c == '#') {
        // A comment to the end of the line; inserted values in it stay quoted text.
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') {
          if (s_[i_] == DATA_NAME || s_[i_] == DATA_TEXT) {
            out += data_word(read_data(), status_);
          } else {
            const size_t n = clen(s_, i_);
            if (!is_mark(s_[i_])) out += to_host_text(s_.substr(i_, n));
            i_ += n;
          }
        }
        continue;
      }
      // A redirection, with its descriptor number ("2>&1").
      size_t j = i_;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      if (j < s_.size() && (s_[j] == '<' || s_[j] == '>')) {
        if (redirect_next) fail(DOSERR_INVALID_PARAMETER);
        std::string op(s_.substr(i_, j - i_));
        const char r = s_[j];
        op.push_back(r);
        i_ = j + 1;
        if (i_ < s_.size()) {
          const char n = s_[i_];
          if ((r == '>' && (n == '>' || n == '|' || n == '&')) ||
              (r == '<' && (n == '<' || n == '>' || n == '&'))) {
            op.push_back(n);
            ++i_;
            if (r == '<' && n == '<' && i_ < s_.size() && s_[i_] == '-') {
              op.push_back('-');
              ++i_;
            }
          }
        }
        out += op;
        redirect_next = true;
        dup_next = op.back() == '&' || (op.size() >= 2 && op.substr(op.size() - 2) == "<<") ||
                   op.back() == '-';
        continue;
      }
      Word w = word();
      if (redirect_next) {
        redirect_next = false;
        out += redirect_target(w, dup_next);
        continue;
      }
      const std::string plain = w.all_plain() ? w.plain_text() : std::string();
      if (for_state == 1) {
        out += emit_pieces(w);
        for_state = 2;
        continue;
      }
      if (for_state == 2) {
        for_state = 0;
        if (w.all_plain() && (plain == "in" || plain == "do")) {
          out += plain;
          command_next = plain == "do";
          continue;
        }
      }
      if (command_next) {
        if (w.all_plain() && is_reserved(plain)) {
          out += to_host_text(plain);
          command_next = leads_command(plain);
          if (plain == "for" || plain == "case") for_state = 1;
          continue;
        }
        if (is_assignment(w)) {
          out += emit_pieces(w);
          continue;
        }
        command_next = false;
        out += command(w, internal, is_ren);
        arg_index = 0;
        continue;
      }
      if (internal && w.all_plain() && plain.size() >= 2 && plain.size() <= 3 && plain[0] == '/') {
        // A switch of the DOS command (COPY /B, DEL /P, DIR /W): its host counterpart has other
        // options, so it is left out rather than taken for a file name.
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        continue;
      }
      if (!internal && !w.pieces.empty() && w.pieces[0].kind == Piece::Plain &&
          w.pieces[0].text[0] == '-') {
        out += option(w);
        continue;
      }
      ++arg_index;
      if (is_ren && arg_index == 2 && w.flat()) {
        // REN's new name lies in the directory of the old one.
        FlatWord f = w.flatten();
        if (!has_backslash(f.text) && !is_drive_word(f.text)) {
          out += shell_quote(ren_dir + to_host_text(f.text));
          continue;
        }
      }
      if (is_ren && arg_index == 1) {
        ren_dir.clear();
        const std::string t = w.plain_text();
        std::string host;
        if (w.flat() && (is_drive_word(t) || has_backslash(t)) && dos_host_path(t, host) == DOS_OK) {
          ren_dir = host.substr(0, host.rfind('/') + 1);
        }
      }
      out += argument(w, internal);
    }
    if (redirect_next) fail(DOSERR_INVALID_PARAMETER);
    return out;
  }

  void fail(DosStatus s) {
    if (status_ == DOS_OK) status_ = s;
  }

  // An inserted value at i_ (on its opening mark); i_ moves past its closing mark.
  Piece read_data() {
    Piece p{Piece::Data, {}, s_[i_] == DATA_NAME};
    ++i_;
    while (i_ < s_.size() && s_[i_] != DATA_END) {
      const size_t n = clen(s_, i_);
      if (!is_mark(s_[i_])) p.text.append(s_.substr(i_, n));
      i_ += n;
    }
    if (i_ < s_.size()) ++i_;
    return p;
  }

  static bool word_end(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '&' || c == '|' ||
           c == '(' || c == ')' || c == '<' || c == '>';
  }

  // One shell word at i_.
  Word word() {
    Word w;
    auto plain = [&](std::string_view t) {
      if (w.pieces.empty() || w.pieces.back().kind != Piece::Plain) w.pieces.push_back({Piece::Plain, {}});
      w.pieces.back().text.append(t);
    };
    auto raw = [&](std::string_view t) {
      if (w.pieces.empty() || w.pieces.back().kind != Piece::Raw) w.pieces.push_back({Piece::Raw, {}});
      w.pieces.back().text.append(t);
    };
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (word_end(c)) break;
      if (c == DATA_NAME || c == DATA_TEXT) {
        w.pieces.push_back(read_data());
        continue;
      }
      if (c == DATA_END) {
        ++i_;
        continue;
      }
      if (c == '\\') {
        // A '\' before a plain character is a DOS separator or a harmless escape; before a
        // character the shell reads specially it is the shell's escape, except that a blank
        // after a path with a drive letter ends the path ("copy A D:\ /V").
        bool drive_path = false;
        if (w.pieces.size() == 1 && w.pieces[0].kind == Piece::Plain) {
          std::string_view so_far = w.pieces[0].text;
          if (so_far[0] == '-' && so_far.find('=') != std::string_view::npos) {
            so_far.remove_prefix(so_far.find('=') + 1);
          }
          drive_path = so_far.size() >= 2 && so_far[1] == ':' && is_letter(so_far[0]);
        }
        if (drive_path && i_ + 1 < s_.size() && (s_[i_ + 1] == ' ' || s_[i_ + 1] == '\t')) {
          plain("\\");
          ++i_;
          break;
        }
        if (i_ + 1 < s_.size() && !is_mark(s_[i_ + 1]) &&
            (word_end(s_[i_ + 1]) || std::strchr("'\"`$\\", s_[i_ + 1]) != nullptr)) {
          raw(to_host_text(s_.substr(i_, 2)));
          i_ += 2;
          continue;
        }
        plain("\\");
        ++i_;
        continue;
      }
      if (c == '\'') {
        raw(single_quoted(w));
        continue;
      }
      if (c == '"') {
        raw(double_quoted(w));
        continue;
      }
      if (c == '$') {
        raw(dollar(false));
        continue;
      }
      if (c == '`') {
        raw(backquoted(1));
        continue;
      }
      const size_t n = clen(s_, i_);
      plain(s_.substr(i_, n));
      i_ += n;
    }
    return w;
  }

  // '...' at i_: as written; an inserted value inside closes the quotes around itself.
  std::string single_quoted(Word& w) {
    std::string out = "'";
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\'') {
      if (s_[i_] == DATA_NAME || s_[i_] == DATA_TEXT) {
        out += "'";
        w.pieces.push_back({Piece::Raw, out});
        w.pieces.push_back(read_data());
        out = "'";
        continue;
      }
      const size_t n = clen(s_, i_);
      if (!is_mark(s_[i_])) out += to_host_text(s_.substr(i_, n));
      i_ += n;
    }
    if (i_ < s_.size()) ++i_;
    out += "'";
    return out;
  }

  // "..." at i_: as written, command substitutions inside translated; an inserted value
  // inside closes the quotes around itself.
  std::string double_quoted(Word& w) {
    std::string out = "\"";
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      const char c = s_[i_];
      if (c == DATA_NAME || c == DATA_TEXT) {
        out += "\"";
        w.pieces.push_back({Piece::Raw, out});
        w.pieces.push_back(read_data());
        out = "\"";
        continue;
      }
      if (c == '\\' && i_ + 1 < s_.size() && !is_mark(s_[i_ + 1])) {
        out += to_host_text(s_.substr(i_, 1 + clen(s_, i_ + 1)));
        i_ += 1 + clen(s_, i_ + 1);
        continue;
      }
      if (c == '$') {
        out += dollar(true);
        continue;
      }
      if (c == '`') {
        out += backquoted(1);
        continue;
      }
      const size_t n = clen(s_, i_);
      if (!is_mark(c)) out += to_host_text(s_.substr(i_, n));
      i_ += n;
    }
    if (i_ < s_.size()) ++i_;
    out += "\"";
    return out;
  }

  // An inserted value inside an expansion, where the shell reads it as part of the text.
  std::string embedded_data(bool in_double_quotes, int backquotes) {
    Piece p = read_data();
    std::string q = data_word(p, status_);
    if (in_double_quotes) {
      // Inside "${...}" single quotes are no quotes: every special byte escaped instead.
      std::string host = q;
      if (host.size() >= 2 && host.front() == '\'') {
        host = host.substr(1, host.size() - 2);
        size_t at;
        while ((at = host.find("'\\''")) != std::string::npos) host.replace(at, 4, "'");
      }
      q.clear();
      for (char ch : host) {
        if (std::strchr("$`\"\\", ch) != nullptr) q.push_back('\\');
        q.push_back(ch);
      }
    }
    for (int level = 0; level < backquotes; ++level) {
      std::string e;
      for (char ch : q) {
        if (ch == '\\' || ch == '`' || ch == '$') e.push_back('\\');
        e.push_back(ch);
      }
      q = e;
    }
    return q;
  }

  // '$' at i_: "$(...)" translated as a list of its own, "${...}" and "$name" as written.
  std::string dollar(bool in_double_quotes) {
    ++i_;
    if (i_ < s_.size() && s_[i_] == '(') {
      ++i_;
      std::string inner = list(')');
      return "$(" + inner + ")";
    }
    if (i_ < s_.size() && s_[i_] == '{') {
      std::string out = "${";
      ++i_;
      int depth = 1;
      while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c == DATA_NAME || c == DATA_TEXT) {
          out += embedded_data(in_double_quotes, 0);
          continue;
        }
        if (c == '}' && --depth == 0) {
          ++i_;
          break;
        }
        if (c == '{') ++depth;
        if (c == '\'' && !in_double_quotes) {
          Word scratch;
          out += single_quoted(scratch);
          for (const Piece& p : scratch.pieces) {
            if (p.kind == Piece::Data) out += data_word(p, status_);
          }
          continue;
        }
        const size_t n = clen(s_, i_);
        if (!is_mark(c)) out += to_host_text(s_.substr(i_, n));
        i_ += n;
      }
      return out + "}";
    }
    return "$";
  }

  // `...` at i_ (its opening backquote): as written; inserted values inside quoted with the
  // backquotes' own escapes.
  std::string backquoted(int depth) {
    std::string out = "`";
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '`') {
        ++i_;
        break;
      }
      if (c == DATA_NAME || c == DATA_TEXT) {
        out += embedded_data(false, depth);
        continue;
      }
      if (c == '\\' && i_ + 1 < s_.size() && !is_mark(s_[i_ + 1])) {
        out += to_host_text(s_.substr(i_, 1 + clen(s_, i_ + 1)));
        i_ += 1 + clen(s_, i_ + 1);
        continue;
      }
      const size_t n = clen(s_, i_);
      if (!is_mark(c)) out += to_host_text(s_.substr(i_, n));
      i_ += n;
    }
    return out + "`";
  }

  static bool is_assignment(const Word& w) {
    if (w.pieces.empty() || w.pieces[0].kind != Piece::Plain) return false;
    const std::string& t = w.pieces[0].text;
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (size_t k = 0; k < eq; ++k) {
      const char c = t[k];
      if (!(is_letter(c) || c == '_' || (k > 0 && c >= '0' && c <= '9'))) return false;
    }
    return true;
  }

  // The pieces as written, each inserted value quoted on its own.
  std::string emit_pieces(const Word& w) {
    std::string out;
    bool at_start = true;  // only empty quotes so far: a value here begins the word
    for (size_t k = 0; k < w.pieces.size(); ++k) {
      const Piece& p = w.pieces[k];
      if (p.kind == Piece::Data) {
        Piece q = p;
        q.name = p.name && at_start;
        at_start = false;
        out += data_word(q, status_);
      } else if (p.kind == Piece::Plain) {
        out += to_host_text(p.text);
        at_start = false;
      } else {
        out += p.text;
        at_start = at_start && (p.text == "\"\"" || p.text == "''");
      }
    }
    return out;
  }

  std::string argument(const Word& w, bool dos_args) {
    if (w.flat()) {
      FlatWord f = w.flatten();
      Translated t = translate_dos_word(f, dos_args);
      if (t.outcome == Outcome::error) {
        fail(t.error);
        return "''";
      }
      if (t.outcome == Outcome::host) {
        std::string out;
        for (const std::string& h : t.words) {
          if (!out.empty()) out.push_back(' ');
          const bool file = f.name_first || t.words.size() > 1 || typed_wildcard(f);
          out += shell_quote(file ? no_option(h) : h);
        }
        return out.empty() ? "''" : out;
      }
    }
    return emit_pieces(w);
  }

  std::string redirect_target(const Word& w, bool dup) {
    if (dup) return emit_pieces(w);
    if (w.all_plain()) {
      std::string dev = w.plain_text();
      if (!dev.empty() && dev.back() == ':') dev.pop_back();
      if (iequals(dev, "NUL")) return "/dev/null";
      if (iequals(dev, "CON")) return "/dev/tty";
    }
    return argument(w, false);
  }

  // An option word with its value: the value after the first '=' or, for a one-letter option
  // ("-oC:\OUT"), right after the letter, when it is a DOS path with a drive letter (typed) or
  // an inserted value.
  std::string option(const Word& w) {
    if (!w.flat()) return emit_pieces(w);
    FlatWord f = w.flatten();
    const std::string& t = f.text;
    size_t at = std::string::npos;
    if (size_t eq = t.find('='); eq != std::string::npos && !f.data[eq]) {
      at = eq + 1;
    } else if (t.size() > 2 && !f.data[1]) {
      at = 2;
    }
    if (at != std::string::npos && at < t.size()) {
      FlatWord value;
      value.text = t.substr(at);
      value.data.assign(f.data.begin() + static_cast<long>(at), f.data.end());
      for (bool d : value.data) value.any_data = value.any_data || d;
      const bool dos_path = is_drive_word(value.text) &&
                            (value.text.size() == 2 || value.text[2] == '\\');
      if (dos_path || value.any_data) {
        Translated tr = translate_dos_word(value, false);
        if (tr.outcome == Outcome::error) {
          fail(tr.error);
          return "''";
        }
        if (tr.outcome == Outcome::host && tr.words.size() == 1) {
          return shell_quote(to_host_text(t.substr(0, at)) + tr.words[0]);
        }
      }
    }
    if (f.any_data) return emit_pieces(w);
    return to_host_text(t);
  }

  // The host form of a command word.
  std::string command(const Word& w, bool& internal, bool& is_ren) {
    internal = is_ren = false;
    const bool first = first_command_;
    first_command_ = false;
    if (!w.flat()) return emit_pieces(w);
    FlatWord f = w.flatten();
    const std::string& t = f.text;
    std::string host;
    bool relative_hit = false;
    if (!f.any_data && is_bare(t)) {
      for (const Internal& in : INTERNALS) {
        if (iequals(t, in.dos)) {
          is_ren = iequals(t, "REN") || iequals(t, "RENAME");
          internal = true;
          // The host command itself is looked up along PATH's absolute entries as well.
          std::string_view cmd = in.host;
          std::string_view prog = cmd.substr(0, cmd.find(' '));
          std::string rest(cmd.substr(prog.size()));
          return find_in_path(prog, host, relative_hit) == DOS_OK ? program_word(host) + rest
                                                                  : std::string(cmd);
        }
      }
    }
    if (host_word(t, host)) return shell_quote(host);
    if (!is_bare(t)) {
      if (is_drive_word(t) && !dos_drive_valid((t[0] & ~0x20) - 'A')) {
        fail(dos_fail(DOSERR_INVALID_DRIVE, t));
        return "''";
      }
      Resolved r;
      if ((is_drive_word(t) || has_backslash(t)) && resolve_dos_path(t, r) == DOS_OK && r.exists &&
          !r.is_root) {
        return shell_quote(place(r.host_path));
      }
      // "./prog": the shell runs the path as typed.
      return f.any_data ? shell_quote(to_host_text(t)) : to_host_text(t);
    }
    if (first && !chosen_.empty() && names_chosen_program(t, chosen_)) {
      Resolved r;
      if (resolve_dos_path(t, r) == DOS_OK && r.exists && !r.is_root) {
        return shell_quote("./" + place(r.host_path).substr(r.host_path.rfind('/') + 1));
      }
    }
    if (find_in_path(t, host, relative_hit) == DOS_OK) return program_word(host);
    // The shell would find it through "." or an empty PATH entry, in the current directory.
    if (relative_hit) {
      fail(dos_fail(DOSERR_FILE_NOT_FOUND, t));
      return "''";
    }
    return f.any_data ? shell_quote(to_host_text(t)) : to_host_text(t);
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string_view chosen_;
  bool first_command_ = true;
  DosStatus status_ = DOS_OK;
};

}  // namespace

bool iequals(std::string_view a, const char* b) { return sjis::iequal(a, b); }

// A word that is a host path of an existing entry ("/tmp\_qvbat.bat": a host directory joined
// with '\'): `host` is that path with '/'.
bool host_word(std::string_view w, std::string& host) {
  if (w.empty() || w[0] != '/') return false;
  std::string p;
  for (size_t i = 0; i < w.size(); i += clen(w, i)) {
    if (w[i] == '\\') {
      p.push_back('/');
    } else {
      p.append(w.substr(i, clen(w, i)));
    }
  }
  auto utf8 = text::cp932_to_utf8(p);
  if (!utf8) return false;
  struct stat st;
  if (::stat(utf8->c_str(), &st) != 0) return false;
  host = *utf8;
  return true;
}

DosStatus translate_line(std::string_view line, std::string& host_line,
                         std::string_view chosen_program) {
  g_names_image_place = false;
  LineTranslator t(line, chosen_program);
  DosStatus s = t.run(host_line);
  g_names_image_place = false;
  return s;
}

bool simple_command_words(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
      ++i;
      continue;
    }
    if (c == DATA_NAME || c == DATA_TEXT) {
      in_word = true;
      ++i;
      while (i < line.size() && line[i] != DATA_END) {
        const size_t n = clen(line, i);
        if (!is_mark(line[i])) cur.append(line.substr(i, n));
        i += n;
      }
      if (i < line.size()) ++i;
      continue;
    }
    if (std::strchr("\n\r;&|()<>'\"`$#\\", c) != nullptr && !(c == '\\' && in_word)) return false;
    in_word = true;
    const size_t n = clen(line, i);
    cur.append(line.substr(i, n));
    i += n;
  }
  if (in_word) words.push_back(cur);
  return true;
}

DosStatus find_in_path(std::string_view word, std::string& host, bool& relative_hit) {
  relative_hit = false;
  if (word.empty()) return DOSERR_FILE_NOT_FOUND;
  std::string name = to_host_text(word);
  if (name.find('/') != std::string::npos) return DOSERR_FILE_NOT_FOUND;
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  auto runnable = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos
                                                                    : colon - start);
    for (const std::string* n : {&name, &lower}) {
      if (n == &lower && lower == name) break;
      if (dir.empty() || dir[0] != '/') {
        // Relative to where the line runs: the host directory of the current DOS directory.
        std::string here;
        if (dos_host_path(".", here) == DOS_OK) {
          relative_hit = relative_hit || runnable(host_join(here, dir.empty() ? "." : dir) + "/" + *n);
        }
        continue;
      }
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + *n;
      if (runnable(candidate)) {
        host = candidate;
        return DOS_OK;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return DOSERR_FILE_NOT_FOUND;
}

bool names_chosen_program(std::string_view word, std::string_view chosen_program) {
  if (chosen_program.empty() || word.empty()) return false;
  if (sjis::iequal(word, chosen_program)) return true;
  // The word may name the chosen entry by another of its names (its alias, or in another case).
  Resolved a, b;
  return resolve_dos_path(word, a) == DOS_OK && a.exists && !a.is_root &&
         resolve_dos_path(chosen_program, b) == DOS_OK && b.exists && a.host_path == b.host_path;
}

bool ends_with_bat(std::string_view w) {
  return w.size() > 4 && sjis::iequal(w.substr(w.size() - 4), ".BAT");
}

std::string dos_data(std::string_view value, bool file_name) {
  std::string out(1, file_name ? DATA_NAME : DATA_TEXT);
  for (size_t i = 0; i < value.size();) {
    const size_t n = clen(value, i);
    if (n == 2 || static_cast<uint8_t>(value[i]) >= 0x20) {
      // A lead byte without its trail byte is left out too: it would take the mark along.
      if (!(n == 1 && sjis::is_lead(static_cast<uint8_t>(value[i])))) out.append(value.substr(i, n));
    }
    i += n;
  }
  out.push_back(DATA_END);
  return out;
}

size_t dos_shown_size(std::string_view line) {
  size_t n = 0;
  for (char c : line) n += is_mark(c) ? 0 : 1;
  return n;
}

std::string dos_editable_line(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c != DATA_NAME && c != DATA_TEXT) {
      const size_t n = clen(line, i);
      if (!is_mark(c)) out.append(line.substr(i, n));
      i += n;
      continue;
    }
    const bool name = c == DATA_NAME;
    std::string v;
    for (++i; i < line.size() && line[i] != DATA_END;) {
      const size_t n = clen(line, i);
      if (!is_mark(line[i])) v.append(line.substr(i, n));
      i += n;
    }
    if (i < line.size()) ++i;
    if (name && option_like(v)) v = ".\\" + v;
    bool plain = !v.empty() && v[0] != '~' && v[0] != '#';
    for (size_t k = 0; plain && k < v.size(); k += clen(v, k)) {
      plain = clen(v, k) == 2 || static_cast<uint8_t>(v[k]) >= 0x80 ||
              (safe_char(v[k]) && v[k] != '/') || v[k] == '\\' || v[k] == '~';
    }
    // Bytes CP932 cannot read reach the host as they are: typed plain, a trail byte among them
    // could be read by the shell ('[', '\\', '|').
    if (plain && !text::cp932_to_utf8(v)) plain = false;
    if (plain && has_backslash(v)) {
      // Typed, a '\' is a DOS separator only in a word read as a DOS path; elsewhere it would
      // be the shell's escape.
      FlatWord typed;
      typed.text = v;
      typed.data.assign(v.size(), false);
      // Typed, "\\" is an escaped '\', and so is a '\' before a blank unless a drive
      // letter began the path.
      std::vector<std::string> parts = components(v);
      for (size_t k = 1; k + 1 < parts.size(); ++k) plain = plain && !parts[k].empty();
      plain = plain && translate_dos_word(typed, false).outcome == Outcome::host &&
              (v.back() != '\\' || sjis::is_trail_at(v, v.size() - 1) || is_drive_word(v));
      g_names_image_place = false;
    }
    if (plain) {
      out += v;
      continue;
    }
    // Quoted in the host form where the host form has a CP932 spelling.
    FlatWord f;
    f.text = v;
    f.data.assign(v.size(), true);
    f.any_data = true;
    Translated t = translate_dos_word(f, false);
    g_names_image_place = false;
    std::string text = v;
    if (t.outcome == Outcome::host && t.words.size() == 1) {
      if (auto cp = text::utf8_to_cp932(t.words[0])) text = *cp;
    }
    std::string q = "'";
    for (size_t k = 0; k < text.size(); k += clen(text, k)) {
      if (text[k] == '\'')
        q += "'\\''";
      else
        q.append(text.substr(k, clen(text, k)));
    }
    out += q + "'";
  }
  return out;
}

}  // namespace qv::dos
