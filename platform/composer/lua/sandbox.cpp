#include "platform/composer/lua/sandbox.h"

#include <lua.hpp>

#include <cstring>
#include <string_view>

#include "platform/composer/lua/boxed_values.h"
#include "platform/composer/lua/library_guards.h"
#include "platform/composer/lua/pattern_match.h"
#include "platform/composer/lua/script_state.h"

namespace lp::lua {

namespace {

// print(...): the values as tostring gives them, tab-separated, as one
// line of the script's log. Lines beyond the log's rate are dropped before
// any work is spent on them.
int sandboxPrint(lua_State* L) {
  ScriptState& state = stateOf(L);
  if (!state.printLimiter.admit(PrintLimiter::Clock::now())) return 0;
  const int n = lua_gettop(L);
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&line, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&line);
  }
  luaL_pushresult(&line);
  std::size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  state.log(std::string_view(text, len));
  return 0;
}

// load(chunk [, chunkname [, mode [, env]]]): the base library's load, with
// the mode always "t" (a binary chunk is refused the way load refuses it:
// nil and a message) and the script's globals as the default environment.
int sandboxLoad(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (n >= 2) {
    lua_pushvalue(L, 2);
  } else {
    lua_pushnil(L);
  }
  lua_pushliteral(L, "t");
  if (n >= 4) {
    lua_pushvalue(L, 4);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  }
  lua_call(L, 4, LUA_MULTRET);
  return lua_gettop(L) - n;
}

// setmetatable(t, mt): refuses a metatable with __gc. Lua calls finalizers
// with hooks switched off, so a finalizer that never ends would run past
// the instruction budget and hang the frame. Lua marks a table for
// finalizing only when __gc is present as the metatable is set, so the
// check here is enough.
int sandboxSetMetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    const bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
    lua_pop(L, 1);
    if (finalizer) return luaL_error(L, "setmetatable: __gc finalizers are not available to scripts");
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// collectgarbage([opt [, arg]]): only the options that neither stop nor
// retune the collector, which the memory cap relies on.
int sandboxCollectGarbage(lua_State* L) {
  const char* option = luaL_optstring(L, 1, "collect");
  if (std::strcmp(option, "count") != 0 && std::strcmp(option, "step") != 0 && std::strcmp(option, "collect") != 0) {
    return luaL_error(L, "collectgarbage(\"%s\") is not available to scripts", option);
  }
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

void replaceWithClosure(lua_State* L, const char* name, lua_CFunction fn) {
  lua_getglobal(L, name);
  lua_pushcclosure(L, fn, 1);
  lua_setglobal(L, name);
}

void removeField(lua_State* L, int table, const char* name) {
  lua_pushnil(L);
  lua_setfield(L, table, name);
}

}  // namespace

int openSandbox(lua_State* L) {
  static const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},
                                       {LUA_TABLIBNAME, luaopen_table},
                                       {LUA_STRLIBNAME, luaopen_string},
                                       {LUA_MATHLIBNAME, luaopen_math},
                                       {LUA_UTF8LIBNAME, luaopen_utf8}};
  for (const luaL_Reg& library : libraries) {
    luaL_requiref(L, library.name, library.func, 1);
    lua_pop(L, 1);
  }

  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  const int globals = lua_gettop(L);
  removeField(L, globals, "dofile");
  removeField(L, globals, "loadfile");
  removeField(L, globals, "warn");
  lua_pushcfunction(L, sandboxPrint);
  lua_setfield(L, globals, "print");
  replaceWithClosure(L, "load", sandboxLoad);
  replaceWithClosure(L, "collectgarbage", sandboxCollectGarbage);
  replaceWithClosure(L, "setmetatable", sandboxSetMetatable);

  // The string library is also the strings' metatable's __index, so this
  // takes dump from ("").dump as well, and ("").find is the counted one.
  lua_getfield(L, globals, LUA_STRLIBNAME);
  const int strings = lua_gettop(L);
  removeField(L, strings, "dump");
  installPatternFunctions(L, strings);
  lua_getfield(L, globals, LUA_TABLIBNAME);
  installLibraryGuards(L, strings, lua_gettop(L));
  lua_pop(L, 2);

  registerBoxes(L);
  lua_settop(L, 0);
  return 0;
}

}  // namespace lp::lua
