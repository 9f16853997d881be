// The instruction budget of one call: a count hook that adds up the
// instructions a script runs and stops it, with its line, once it has run
// more than it may. Once over, the hook fires on every instruction, so a
// script that catches the error with pcall cannot run on: the next
// instruction outside the pcall raises it again.
//
// The hook also watches the clock. Counting instructions alone lets a
// short loop over a huge string (each concatenation one instruction, each
// a copy of megabytes) run for minutes; a deadline per call stops that.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

namespace lp::lua {

struct InstructionBudget {
  using Clock = std::chrono::steady_clock;

  std::uint64_t limit = 0;
  double seconds = 0;  // 0: no deadline
  Clock::time_point deadline{};
  std::uint64_t used = 0;
  int step = 0;
  bool exceeded = false;
  // The line running at the last check, for errors that carry none (a
  // memory error); 0 when none was seen.
  int lastLine = 0;
  // Set once exceeded: the error the script was stopped with.
  std::string message;
};

// Resets the budget for a new call and installs the hook on L: at most
// limit instructions, and at most seconds of time when that is above 0.
void startBudget(lua_State* L, InstructionBudget& budget, std::uint64_t limit, double seconds);

// The count hook; finds the budget through the script's state.
void budgetHook(lua_State* L, lua_Debug* ar);

// Charges work done in C on the script's behalf (pattern matching), which
// the count hook cannot see; raises the budget's error, with the line of the
// calling Lua function, once the budget is spent. Call it from a C function
// that Lua called.
void chargeBudget(lua_State* L, std::uint64_t instructions);

}  // namespace lp::lua
