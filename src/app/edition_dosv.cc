// The DOS/V edition: the video BIOS offers the text mode that fits the terminal (80..106 columns,
// 11..45 rows; a smaller terminal gives a smaller mode, which the start-up refuses).
#include "app/edition.h"
#include "base/services.h"
#include "platform/dosv/machine.h"

namespace qv::app {

void prepare_machine(int term_cols, int term_rows) {
  dosv::MachineConfig config;
  config.term_cols = term_cols;
  config.term_rows = term_rows;
  dosv::machine().reset(config);
}

// The machine prepared before the start-up already fits a terminal of the same size: it is not
// built a second time.
void follow_terminal(int term_cols, int term_rows) {
  const dosv::MachineConfig& prepared = dosv::machine().config();
  if (prepared.term_cols == term_cols && prepared.term_rows == term_rows) return;
  prepare_machine(term_cols, term_rows);
}

bool follow_window(int term_cols, int term_rows) {
  return dosv::machine().follow_window(term_cols, term_rows);
}

const char* program_name() { return "qvv"; }
const char* program_summary() {
  return "The QV file manager with the DOS/V screen (80..106 columns, 11..45 rows) and keys.";
}

void install_edition_hooks(Services&) {}

}  // namespace qv::app
