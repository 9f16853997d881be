// Values into Lua: the inputs of a call and its context. Everything here
// runs inside a protected call and may raise a Lua error (a memory error, a
// structure nested too deeply), so it keeps no C++ object with a destructor
// alive across a Lua call: what Lua's error would jump over is plain data.
#pragma once

#include <lua.hpp>

#include "platform/composer/lua/bridge.h"
#include "platform/composer/lua/script.h"

namespace lp::lua {

struct PushOptions {
  Bridge* bridge;
  int maxNesting;
  // Absolute stack index of a table that maps each collection already
  // pushed in this call to its Lua table, so that a collection reached
  // twice is one table, and a structure that shares its parts cannot grow
  // into an exponential number of tables.
  int memo;
};

// Pushes the Lua form of value (nil for nullptr).
void pushValue(lua_State* L, const NSObject* value, const PushOptions& options, int depth = 0);

// Pushes the context table; event is the event read through the Bridge,
// or nullptr for none.
void pushContext(lua_State* L, const Context& context, const EventFields* event);

}  // namespace lp::lua
