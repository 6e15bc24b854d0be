// The size of the terminal the program was started in, asked before the terminal is taken over.
#pragma once

#include "platform/term/terminal.h"

namespace qv::term {

// Columns and rows of the terminal on standard output; 80 x 25 when there is none (output
// redirected) or it reports no size.
TermSize startup_terminal_size();

}  // namespace qv::term
