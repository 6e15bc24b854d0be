#include "platform/dos/internal/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/text_reader.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '|') {
      out.push_back({Token::Pipe, "|"});
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      std::string_view op = c == '<' ? "<" : i + 1 < s.size() && s[i + 1] == '>' ? ">>" : ">";
      out.push_back({Token::Redirect, std::string(op)});
      i += op.size();
      continue;
    }
    Token t{Token::Word, {}};
    while (i < s.size()) {
      char d = s[i];
      if (d == '"') {
        t.quoted = true;
        ++i;
        while (i < s.size() && s[i] != '"') {
          size_t len = sjis::char_len(s, i);
          t.text.append(s.substr(i, len));
          i += len;
        }
        if (i < s.size()) ++i;
        continue;
      }
      if (d == ' ' || d == '\t' || d == '|' || d == '<' || d == '>') break;
      size_t len = sjis::char_len(s, i);
      t.text.append(s.substr(i, len));
      i += len;
    }
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

bool safe_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("_./:=+,-@%^", c) != nullptr;
}

// The word as the shell must see it: single quotes unless every byte is harmless.
std::string shell_quote(std::string_view w) {
  bool plain = !w.empty();
  for (char c : w) plain = plain && safe_char(c);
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

bool has_drive(std::string_view w) {
  return w.size() >= 2 && w[1] == ':' &&
         ((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'));
}

bool has_wildcard(std::string_view w) {
  for (size_t i = 0; i < w.size(); i = sjis::next(w, i)) {
    if (w[i] == '*' || w[i] == '?') return true;
  }
  return false;
}

bool has_separator(std::string_view w) {
  for (size_t i = 0; i < w.size(); i = sjis::next(w, i)) {
    if (w[i] == '\\') return true;
  }
  return false;
}

}  // namespace

bool iequals(std::string_view a, const char* b) { return sjis::iequal(a, b); }

namespace {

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

}  // namespace

// A word that is a host path of an existing entry ("/tmp\_qvbat.bat": the work directory
// is a host directory, joined with '\' by the batch writer): `host` is that path with '/'.
bool host_word(std::string_view w, std::string& host) {
  if (w.empty() || w[0] != '/') return false;
  std::string p;
  for (size_t i = 0; i < w.size(); i = sjis::next(w, i)) {
    if (w[i] == '\\') {
      p.push_back('/');
    } else {
      p.append(w.substr(i, sjis::char_len(w, i)));
    }
  }
  auto utf8 = text::cp932_to_utf8(p);
  if (!utf8) return false;
  struct stat st;
  if (::stat(utf8->c_str(), &st) != 0) return false;
  host = *utf8;
  return true;
}

namespace {

// Set while a line is translated when one of its words names a place on a disk-image drive:
// such a path exists only inside this program, so no outside program can be given it.
bool g_names_image_place = false;

// The host path of a DOS place, noted when it lies inside a disk image.
const std::string& place(const std::string& host) {
  if (host_path_is_mounted(host)) g_names_image_place = true;
  return host;
}

// The host form of one argument word, already quoted for the shell. A word that names a DOS
// entry (a drive path, a relative path with '\', or a name of the current directory, aliases
// included) becomes the host path; a wildcard is expanded with DOS matching; anything else is
// the typed text.
std::string translate_word(const Token& t) {
  const std::string& w = t.text;
  if (w.empty()) return "''";
  std::string host_path;
  if (host_word(w, host_path)) return shell_quote(host_path);
  bool drive = has_drive(w) && dos_drive_valid((w[0] & ~0x20) - 'A');
  bool looks_like_path = drive || has_separator(w);
  if (has_wildcard(w)) {
    FindData fd;
    std::string dir;
    size_t cut = drive ? 2 : 0;
    for (size_t i = cut; i < w.size(); i = sjis::next(w, i)) {
      if (w[i] == '\\' || w[i] == '/') cut = i + 1;
    }
    dir = w.substr(0, cut);
    std::string out;
    for (DosStatus s = dos_find_first(w, DOS_ATTR_DIRECTORY, fd); s == DOS_OK;
         s = dos_find_next(fd)) {
      std::string_view name = fd.name;
      if (name == "." || name == "..") continue;
      std::string host;
      if (dos_host_path(dir + std::string(name), host) != DOS_OK) continue;
      place(host);
      if (!looks_like_path) {
        size_t slash = host.rfind('/');
        host = host.substr(slash + 1);
      }
      if (!out.empty()) out.push_back(' ');
      out += shell_quote(host);
    }
    if (!out.empty()) return out;
    return shell_quote(to_host_text(w));
  }
  std::string host;
  if (looks_like_path) {
    if (dos_host_path(w, host) == DOS_OK) return shell_quote(place(host));
    if (lexical_host_path(w, host)) return shell_quote(place(host));
    return shell_quote(to_host_text(w));
  }
  // "." and ".." name the same directories on the host, where the line runs in the host
  // directory of the current DOS directory; resolving them would give the directory's own name.
  if (w == "." || w == "..") return w;
  Resolved r;
  if (resolve_dos_path(w, r) == DOS_OK && r.exists && !r.is_root) {
    return shell_quote(place(r.host_path).substr(r.host_path.rfind('/') + 1));
  }
  return shell_quote(to_host_text(w));
}

// An option word with its value: the value after the first '=' or, for a one-letter option
// ("-oC:\OUT"), right after the letter, when it is a DOS path with a drive letter.
std::string translate_option(std::string_view w) {
  size_t at = std::string_view::npos;
  if (size_t eq = w.find('='); eq != std::string_view::npos) {
    at = eq + 1;
  } else if (w.size() > 2) {
    at = 2;
  }
  if (at != std::string_view::npos && at < w.size()) {
    std::string_view value = w.substr(at);
    if (has_drive(value) && value.size() >= 3 && value[2] == '\\' &&
        dos_drive_valid((value[0] & ~0x20) - 'A')) {
      std::string host;
      if (dos_host_path(value, host) == DOS_OK || lexical_host_path(value, host)) {
        // The separator the DOS path ended in stays: "C:\OUT\" names a directory.
        if (sjis::ends_with_backslash(value) && (host.empty() || host.back() != '/'))
          host.push_back('/');
        return shell_quote(to_host_text(w.substr(0, at)) + place(host));
      }
    }
  }
  return shell_quote(to_host_text(w));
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

bool is_bare(const Token& t) {
  const std::string& w = t.text;
  if (has_separator(w) || has_drive(w)) return false;
  for (size_t i = 0; i < w.size(); i = sjis::next(w, i)) {
    if (w[i] == '/') return false;
  }
  return true;
}

// The host form of a command word: a path runs the program it names; a DOS internal command
// its host counterpart; a bare word the program along PATH (the current directory's program
// only when it is the one the user chose); a word found nowhere goes to the shell as typed.
DosStatus translate_command(const Token& t, std::string_view chosen, bool& is_ren,
                            bool& internal, std::string& out) {
  is_ren = false;
  internal = false;
  const std::string& w = t.text;
  std::string host;
  bool relative_hit = false;
  if (!t.quoted && is_bare(t)) {
    for (const Internal& in : INTERNALS) {
      if (iequals(w, in.dos)) {
        is_ren = iequals(w, "REN") || iequals(w, "RENAME");
        internal = true;
        // The host command itself is looked up along PATH's absolute entries as well.
        std::string_view cmd = in.host;
        std::string_view prog = cmd.substr(0, cmd.find(' '));
        std::string rest(cmd.substr(prog.size()));
        out = find_in_path(prog, host, relative_hit) == DOS_OK ? program_word(host) + rest
                                                                : std::string(cmd);
        return DOS_OK;
      }
    }
  }
  if (host_word(w, host)) {
    out = shell_quote(host);
    return DOS_OK;
  }
  if (!is_bare(t)) {
    Resolved r;
    if ((has_drive(w) || has_separator(w)) && resolve_dos_path(w, r) == DOS_OK && r.exists &&
        !r.is_root) {
      out = shell_quote(place(r.host_path));
    } else {
      out = shell_quote(to_host_text(w));  // "./prog": the shell runs the path as typed
    }
    return DOS_OK;
  }
  if (!chosen.empty() && names_chosen_program(w, chosen)) {
    Resolved r;
    if (resolve_dos_path(w, r) == DOS_OK && r.exists && !r.is_root) {
      out = shell_quote("./" + place(r.host_path).substr(r.host_path.rfind('/') + 1));
      return DOS_OK;
    }
  }
  if (find_in_path(w, host, relative_hit) == DOS_OK) {
    out = program_word(host);
    return DOS_OK;
  }
  // The shell would find it through "." or an empty PATH entry, in the current directory.
  if (relative_hit) return dos_fail(DOSERR_FILE_NOT_FOUND, w);
  out = shell_quote(to_host_text(w));
  return DOS_OK;
}

}  // namespace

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

DosStatus translate_tokens(const std::vector<Token>& tokens, std::string& host_line,
                           std::string_view chosen_program) {
  host_line.clear();
  g_names_image_place = false;
  bool first_command = true;
  bool command_next = true, redirect_next = false, is_ren = false, internal = false;
  std::string ren_dir;
  int arg_index = 0;
  for (const Token& t : tokens) {
    if (!host_line.empty()) host_line.push_back(' ');
    if (t.kind == Token::Pipe) {
      host_line += "|";
      command_next = true;
      continue;
    }
    if (t.kind == Token::Redirect) {
      host_line += t.text;
      redirect_next = true;
      continue;
    }
    if (redirect_next) {
      redirect_next = false;
      std::string dev = t.text;
      if (!dev.empty() && dev.back() == ':') dev.pop_back();
      if (iequals(dev, "NUL")) {
        host_line += "/dev/null";
      } else if (iequals(dev, "CON")) {
        host_line += "/dev/tty";
      } else {
        host_line += translate_word(t);
      }
      continue;
    }
    if (command_next) {
      command_next = false;
      std::string cmd;
      if (DosStatus s = translate_command(t, first_command ? chosen_program : std::string_view{},
                                          is_ren, internal, cmd)) {
        return s;
      }
      first_command = false;
      host_line += cmd;
      arg_index = 0;
      continue;
    }
    std::string host_arg;
    if (internal && !t.quoted && t.text.size() >= 2 && t.text.size() <= 3 && t.text[0] == '/' &&
        !host_word(t.text, host_arg)) {
      // A switch of the DOS command (COPY /B, DEL /P, DIR /W): its host counterpart has other
      // options, so it is left out rather than taken for a file name.
      if (host_line.back() == ' ') host_line.pop_back();
      continue;
    }
    if (!internal && !t.text.empty() && t.text[0] == '-') {
      // An option of the program ("dsort -! -n ."): never taken for the name of a file that
      // happens to be spelt alike ("-N" in the directory would reverse the sort). Only a DOS
      // path with a drive letter that the option carries as its value ("-oC:\OUT", an
      // archiver's "-xw=C:\OUT") becomes the host path.
      host_line += translate_option(t.text);
      continue;
    }
    ++arg_index;
    if (is_ren && arg_index == 2 && !has_separator(t.text) && !has_drive(t.text)) {
      // REN's new name lies in the directory of the old one.
      host_line += shell_quote(ren_dir + to_host_text(t.text));
      continue;
    }
    std::string word = translate_word(t);
    if (is_ren && arg_index == 1) {
      std::string host;
      ren_dir.clear();
      if ((has_drive(t.text) || has_separator(t.text)) && dos_host_path(t.text, host) == DOS_OK) {
        ren_dir = host.substr(0, host.rfind('/') + 1);
      }
    }
    host_line += word;
  }
  if (redirect_next) return DOSERR_INVALID_PARAMETER;
  if (g_names_image_place) return DOSERR_NOT_SUPPORTED;
  return DOS_OK;
}

}  // namespace qv::dos
