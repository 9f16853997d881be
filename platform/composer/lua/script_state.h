// The data a script's Lua state carries for the C functions that Lua calls
// back (print, color, the count hook, the allocator), reached through the
// state's extra space.
#pragma once

#include <lua.hpp>

#include <string>
#include <string_view>

#include "platform/composer/lua/from_lua.h"
#include "platform/composer/lua/instruction_budget.h"
#include "platform/composer/lua/memory_cap.h"
#include "platform/composer/lua/print_limiter.h"
#include "platform/composer/lua/report_once.h"
#include "platform/composer/lua/script.h"

namespace lp::lua {

struct Script::State {
  State(const Limits& limits, Hooks hooks, std::string_view chunkName);

  // Sends an error out through the report hook, unless it went out before.
  void report(const std::string& message);
  // Sends a printed line to the log hook, after a note of dropped lines.
  void log(std::string_view line);

  Limits limits;
  MemoryCap memory;
  Bridge* bridge;
  Hooks hooks;
  std::string chunkName;
  InstructionBudget budget;
  PrintLimiter printLimiter;
  ReportOnce reported;
  FromLua fromLua;
  // The metatables of the userdata kinds, told apart by identity.
  const void* colorMeta = nullptr;
  const void* objectMeta = nullptr;
};

using ScriptState = Script::State;

inline ScriptState& stateOf(lua_State* L) { return **static_cast<ScriptState**>(lua_getextraspace(L)); }

}  // namespace lp::lua
