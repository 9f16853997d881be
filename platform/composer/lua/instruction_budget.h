// The instruction budget of one call: a count hook that adds up the
// instructions a script runs and stops it, with its line, once it has run
// more than it may. Once over, the hook fires on every instruction, so a
// script that catches the error with pcall cannot run on: the next
// instruction outside the pcall raises it again.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

namespace lp::lua {

struct InstructionBudget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
  int step = 0;
  bool exceeded = false;
  // The line running at the last check, for errors that carry none (a
  // memory error); 0 when none was seen.
  int lastLine = 0;
  // Set once exceeded: the error the script was stopped with.
  std::string message;
};

// Resets the budget for a new call and installs the hook on L.
void startBudget(lua_State* L, InstructionBudget& budget, std::uint64_t limit);

// The count hook; finds the budget through the script's state.
void budgetHook(lua_State* L, lua_Debug* ar);

}  // namespace lp::lua
