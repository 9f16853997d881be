// The process entry of the player: what lp::launch::main and the
// application need in place before they run, then main itself.
#include <cstdlib>

#include "controller/runner_controller.h"
#include "controller/termination_signals.h"
#include "launch/player_main.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/composer/framework_classes.h"

int main(int argc, char** argv) {
  // A signal is honoured from before the first file is read: a FIFO or a
  // huge file in a bundle must not leave a player that only SIGKILL ends.
  lp::controller::installTerminationSignals();
  // The classes found only by name: the interface file's controller, and
  // the framework classes the patches look up and replace.
  RunnerController::classObject();
  lp::composer::registerFrameworkClasses();
  // NSApplicationMain lies below the backends and cannot name their table,
  // so the backend is installed here, before it runs. Frames rendered to
  // files are made offscreen, with or without a display.
  if (lp::launch::rendersOffscreen(argc, argv)) {
    lp::installBackend(lp::headless::makeBackend());
  } else {
    lp::installBackendFromEnvironment();
  }
  std::exit(lp::launch::main(argc, argv));
}
