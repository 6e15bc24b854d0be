// The command runner: every outside program the file manager starts goes through here (typed
// commands of sHell and eXec, associations of Open, the pager and the editor, the archivers, the
// shortcut menu).
//
// A command is a template in the runner's macro language, expanded against the panel:
//   $C  name under the cursor        $X  that name without its extension
//   $D  current drive ("C:")         $P  current directory, ending in '\'
//   $T  the marked names (or the name under the cursor; a directory as NAME\*.*), ends the
//       template, implies $R          $M  the text so far once per marked file, through a batch
//   $K  no key wait afterwards       $R  run at once, without offering the line for editing
//   $!  in a $M batch, keep '%' instead of putting the name there
//   $$  '$'   $%  '%'   $<other> nothing      %NAME%  environment variable   %%  '%'
// Letters after '$' match in either case; a Shift-JIS pair is copied whole. The expanded line is
// at most 255 bytes (a name or value that would not leave it below 255 is left out); the $T list
// stops at the first name that would bring it to 128 bytes. A '%' without a closing '%' is a
// plain '%' and the character after it is kept. The template is never used as a printf format.
//
// A line runs through the DOS command interpreter (platform/dos/shell.h): the text of the line
// (typed, or from the settings) is shell syntax, while every value a macro inserts ($C, $X, $D,
// $P, %NAME%, the $T and $M names) goes in marked as data (dos::dos_data): one quoted word, a
// file name beginning with '-' as "./-name", never an operator or an expansion. Values a caller
// puts into a template marked the same way are copied whole, never read for macros. A line
// offered for editing shows the values as the user would type them (dos_editable_line).
//
// run_program hands the screen over: the emulated screen is blanked, the terminal goes back to
// its normal screen and cooked mode while the program runs, then (unless no_wait) the user is
// asked for a key on that normal screen under the program's output, and the file manager's
// screen comes back exactly as it was before the call. Marks are cleared and the directory is
// read again afterwards, whatever the program did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

namespace dos {
class WorkFile;
}

constexpr size_t EXPANDED_LINE_MAX = 255;  // bytes of an expanded command line
constexpr size_t TARGET_LIST_LIMIT = 128;  // the $T list of marked names stays below this

// What a template expands to, before anything runs.
struct Expansion {
  std::string line;            // the expanded text (for a $M batch: the text before $M)
  bool run_at_once = false;    // $R, or implied by $T
  bool no_wait = false;        // $K
  bool keep_percent = false;   // $!
  bool batch = false;          // ended by $M with marked files: `line` runs once per marked file
};
Expansion expand_template(std::string_view tmpl);

// 1 only while sHell runs an interactive command interpreter.
int16_t& shell_mode();

// Expands and runs a template. mode 1 places the cursor of the edit prompt at the start of the
// line when it is not a directly runnable program (.com, .exe, .bat); mode 0 at its end.
// Returns the program's result, or 0 (nothing run, ESC in the prompt, or a $M batch).
int16_t expand_and_run(int mode, std::string_view tmpl);

// Hands the screen over, runs `line` through the command interpreter (an interactive one while
// shell_mode() is 1), takes the screen back, waits for a key unless no_wait, clears the marks and
// re-reads the directory. Returns the interpreter's result (the program's exit status; -1 when
// no interpreter could be started).
int16_t run_program(int no_wait, std::string_view line);

// Writes the per-file batch "_qvbat.bat" into `file` (a private directory of the work
// directory): one line per marked entry in panel order, the text with each '%' replaced by the
// entry's name (kept as '%' with keep_percent), then the name, inserted as data. Returns the
// batch's path as the interpreter takes it (marked as data), or an empty text when it cannot be
// written (nothing is left behind).
std::string make_marked_batch(int keep_percent, std::string_view text, dos::WorkFile& file);

// Saves the screen, expand_and_run(0, text, or "$C " for none), restores the screen. 0.
int16_t run_template(const char* text);

// The sHell command (H, SHIFT+F6) and the eXec command (X, F2).
int16_t cmd_shell();
int16_t cmd_exec();

// A text put into a template as data: '$' and '%' are written as the runner's escapes, so a
// name holding them is inserted as it stands.
std::string template_literal(std::string_view text);

}  // namespace qv
