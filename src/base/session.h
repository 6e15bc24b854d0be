// The state of one run of the file manager: where the user started, what the command line asked
// for, the directory shown now and the last key the main loop read. The start-up owns it; other
// subsystems read it through session().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

constexpr size_t SESSION_DIR_SIZE = 128;  // 127 bytes of path and the NUL

struct SessionState {
  uint16_t start_drive = 0;                 // drive current at start, 1 = A:
  char start_dir[SESSION_DIR_SIZE] = {};    // its current directory then, "C:\WORK"
  uint16_t drive_count = 0;                 // logical drives reported at start, at most 26
  uint8_t saved_break = 0;                  // Ctrl-Break checking found at start (0 off, 1 on)
  int16_t row_override = 0;                 // bottom-row index from the command line; 0 = none
  char current_dir[SESSION_DIR_SIZE] = {};  // current directory, refreshed after every command
  uint16_t last_key = 0;                    // KeyCode last read by the main loop
  uint16_t shift = 0;                       // ShiftState read with it
};

// The process-wide session of this run.
SessionState& session();

// A fresh session (tests, and the start of a run).
void reset_session();

// Copies a DOS path into one of the directory fields, cut to 127 bytes (never inside a
// double-byte character).
void store_session_dir(char (&field)[SESSION_DIR_SIZE], std::string_view dos_path);

}  // namespace qv
