// kavri-recomp as a whole: the command line, start-up and machine assembly,
// the run, and the end-of-run outputs. The program's main() is this call; a
// test program may register its own guest functions first.
#pragma once

namespace kavri {

// Returns the exit status: 0 normal end, 1 fault (or --stop-on-ta without
// display-list data), 2 usage, configuration, disc, image, file and entry
// errors, 3 another version of the executable.
int run_program(int argc, char** argv);

}  // namespace kavri
