// The main of the unit tests that use the platform's services: they run on
// the headless backend, installed here before the first test as the
// player's entry installs its backend before NSApplicationMain.
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lp::installBackend(lp::headless::makeBackend());
  return RUN_ALL_TESTS();
}
