#include "platform/composer/lua/instruction_budget.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/composer/lua/script_state.h"

namespace lp::lua {

namespace {
// Checking every instruction would slow every script; a thousand keeps the
// hook's share small and the overrun negligible.
constexpr std::uint64_t kStep = 1000;
}  // namespace

void startBudget(lua_State* L, InstructionBudget& budget, std::uint64_t limit) {
  budget.limit = limit;
  budget.used = 0;
  budget.exceeded = false;
  budget.lastLine = 0;
  budget.step = static_cast<int>(std::clamp<std::uint64_t>(limit, 1, kStep));
  lua_sethook(L, budgetHook, LUA_MASKCOUNT, budget.step);
}

void budgetHook(lua_State* L, lua_Debug* ar) {
  InstructionBudget& budget = stateOf(L).budget;
  if (!budget.exceeded) {
    if (lua_getinfo(L, "l", ar) && ar->currentline > 0) budget.lastLine = ar->currentline;
    budget.used += static_cast<std::uint64_t>(budget.step);
    if (budget.used <= budget.limit) return;
    budget.exceeded = true;
    char where[LUA_IDSIZE + 24] = "";
    if (lua_getinfo(L, "Sl", ar) && ar->currentline > 0) {
      std::snprintf(where, sizeof where, "%s:%d: ", ar->short_src, ar->currentline);
    } else {
      std::snprintf(where, sizeof where, "%s: ", stateOf(L).chunkName.c_str());
    }
    char text[sizeof where + 96];
    std::snprintf(text, sizeof text, "%sstopped after %" PRIu64 " instructions in one call (an endless loop?)",
                  where, budget.limit);
    budget.message = text;
    budget.step = 1;
    lua_sethook(L, budgetHook, LUA_MASKCOUNT, 1);
  }
  lua_pushstring(L, budget.message.c_str());
  lua_error(L);
}

}  // namespace lp::lua
