// What differs between the two programs beyond the linked console backend: the emulated machine
// that fits the terminal, and the start-up steps of the edition. edition_dosv.cc is linked into
// qvv, edition_pc98.cc into qv98.
#pragma once

namespace qv {

struct Services;

namespace app {

// A fresh emulated machine whose text mode fits a terminal of the given size. Runs before the
// start-up begins.
void prepare_machine(int term_cols, int term_rows);

// The terminal has been opened with this size: DOS/V takes the text mode that fits it; the PC-98
// keeps its 80 x 25 screen.
void follow_terminal(int term_cols, int term_rows);

// The program's name ("qvv", "qv98") and the line of its --help that says what it is.
const char* program_name();
const char* program_summary();

// The window changed its size while the program runs: DOS/V chooses its text mode again (true
// when it changed); the PC-98 keeps its screen (false).
bool follow_window(int term_cols, int term_rows);

// The edition's own start-up and shut-down steps.
void install_edition_hooks(Services& hooks);

}  // namespace app
}  // namespace qv
