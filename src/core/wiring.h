// The program's wiring: fills the slots of services() (base/services.h) that the libraries of
// this build provide, so that a lower library's call upward reaches its subsystem. The program
// entry calls it before run_program, then adds what only it knows (the edition's key handlers,
// the file the last directory is written to); tests of the whole program call it after
// reset_program_state().
#pragma once

namespace qv {

void install_standard_services();

}  // namespace qv
