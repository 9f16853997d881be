// The player's main: adapts the composition framework and hands over to the
// application start-up, or, outside a bundle, to the author's command line.
// The process entry calls it and exits with its result.
#pragma once

namespace lp::launch {

int main(int argc, char** argv);

// Whether this run renders frames to files (lumenplay FILE --render ...),
// which needs the headless backend whatever display there is. The entry
// asks before it installs a backend.
bool rendersOffscreen(int argc, char** argv);

}  // namespace lp::launch
