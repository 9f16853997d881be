#include "platform/composer/lua/instruction_budget.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/composer/lua/script_state.h"

namespace lp::lua {

namespace {

// Checking every instruction would slow every script; a thousand keeps the
// hook's share small and the overrun negligible.
constexpr std::uint64_t kStep = 1000;

bool overTime(const InstructionBudget& budget) {
  return budget.seconds > 0 && InstructionBudget::Clock::now() > budget.deadline;
}

// Marks the budget spent, keeps the hook firing on every instruction from
// now on, and raises the error at the place of the function at level.
[[noreturn]] void stop(lua_State* L, InstructionBudget& budget, int level, bool byClock) {
  if (!budget.exceeded) {
    budget.exceeded = true;
    lua_Debug ar;
    char where[LUA_IDSIZE + 24] = "";
    if (lua_getstack(L, level, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
      std::snprintf(where, sizeof where, "%s:%d: ", ar.short_src, ar.currentline);
    } else {
      std::snprintf(where, sizeof where, "%s: ", stateOf(L).chunkName.c_str());
    }
    char text[sizeof where + 96];
    if (byClock) {
      std::snprintf(text, sizeof text, "%sstopped after %g seconds in one call (an endless loop?)", where,
                    budget.seconds);
    } else {
      std::snprintf(text, sizeof text, "%sstopped after %" PRIu64 " instructions in one call (an endless loop?)", where,
                    budget.limit);
    }
    budget.message = text;
    budget.step = 1;
    lua_sethook(L, budgetHook, LUA_MASKCOUNT, 1);
  }
  lua_pushstring(L, budget.message.c_str());
  lua_error(L);
  std::abort();  // lua_error does not return
}

}  // namespace

void startBudget(lua_State* L, InstructionBudget& budget, std::uint64_t limit, double seconds) {
  budget.limit = limit;
  budget.seconds = seconds;
  if (seconds > 0) {
    budget.deadline = InstructionBudget::Clock::now() + std::chrono::duration_cast<InstructionBudget::Clock::duration>(
                                                            std::chrono::duration<double>(seconds));
  }
  budget.used = 0;
  budget.exceeded = false;
  budget.lastLine = 0;
  budget.step = static_cast<int>(std::clamp<std::uint64_t>(limit, 1, kStep));
  lua_sethook(L, budgetHook, LUA_MASKCOUNT, budget.step);
}

void budgetHook(lua_State* L, lua_Debug* ar) {
  InstructionBudget& budget = stateOf(L).budget;
  bool byClock = false;
  if (!budget.exceeded) {
    if (lua_getinfo(L, "l", ar) && ar->currentline > 0) budget.lastLine = ar->currentline;
    budget.used += static_cast<std::uint64_t>(budget.step);
    byClock = overTime(budget);
    if (budget.used <= budget.limit && !byClock) return;
  }
  stop(L, budget, 0, byClock);  // level 0 in a hook: the running function
}

void chargeBudget(lua_State* L, std::uint64_t instructions) {
  InstructionBudget& budget = stateOf(L).budget;
  // A charge can be as large as an argument says; saturate rather than wrap.
  budget.used = instructions > UINT64_MAX - budget.used ? UINT64_MAX : budget.used + instructions;
  const bool byClock = !budget.exceeded && overTime(budget);
  if (!budget.exceeded && budget.used <= budget.limit && !byClock) return;
  stop(L, budget, 1, byClock);  // level 1 from a C function: its Lua caller
}

}  // namespace lp::lua
