// The player's main: adapts the composition framework and hands over to the
// application start-up. The process entry calls it and exits with its
// result.
#pragma once

namespace lp::launch {
int main(int argc, char** argv);
}
