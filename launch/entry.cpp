// The process entry of the player.
#include <cstdlib>

#include "launch/player_main.h"

int main(int argc, char** argv) { std::exit(lp::launch::main(argc, argv)); }
