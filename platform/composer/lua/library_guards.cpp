#include "platform/composer/lua/library_guards.h"

#include <lua.hpp>

#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/composer/lua/instruction_budget.h"

namespace lp::lua {

namespace {

constexpr lua_Integer kMaxInteger = LUA_MAXINTEGER;

// string.rep(s, n [, sep]). When both s and sep are empty the result is
// empty however large n is, and the n empty copies are skipped.
int guardedRep(lua_State* L) {
  std::size_t length = 0, sepLength = 0;
  const char* s = luaL_checklstring(L, 1, &length);
  const lua_Integer n = luaL_checkinteger(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &sepLength);
  if (n <= 0 || length + sepLength == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  // The library's own bound: the result must fit an int.
  constexpr std::size_t kMaxSize = static_cast<std::size_t>(INT_MAX);
  if (length + sepLength < length || length + sepLength > kMaxSize / static_cast<std::size_t>(n)) {
    return luaL_error(L, "resulting string too large");
  }
  const auto count = static_cast<std::size_t>(n);
  const std::size_t total = count * length + (count - 1) * sepLength;
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, total);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, s, length);
    out += length;
    if (sepLength > 0 && i + 1 < count) {
      std::memcpy(out, sep, sepLength);
      out += sepLength;
    }
  }
  luaL_pushresultsize(&b, total);
  return 1;
}

enum Access { kRead = 1, kWrite = 2, kLength = 4 };

bool hasField(lua_State* L, const char* key, int metatable) {
  lua_pushstring(L, key);
  return lua_rawget(L, metatable) != LUA_TNIL;
}

// What the table functions accept at arg: a table, or a value whose
// metatable gives it what the function needs (indexing, assignment, a
// length).
void checkTable(lua_State* L, int arg, int access) {
  if (lua_type(L, arg) == LUA_TTABLE) return;
  const int top = lua_gettop(L);
  if (lua_getmetatable(L, arg)) {
    const int metatable = lua_gettop(L);
    if ((!(access & kRead) || hasField(L, "__index", metatable)) &&
        (!(access & kWrite) || hasField(L, "__newindex", metatable)) &&
        (!(access & kLength) || hasField(L, "__len", metatable))) {
      lua_settop(L, top);
      return;
    }
  }
  luaL_checktype(L, arg, LUA_TTABLE);
}

// table.move(a1, f, e, t [, a2]): one instruction an element moved.
int guardedMove(lua_State* L) {
  checkTable(L, 1, kRead);
  const lua_Integer f = luaL_checkinteger(L, 2);
  const lua_Integer e = luaL_checkinteger(L, 3);
  const lua_Integer t = luaL_checkinteger(L, 4);
  const int target = lua_isnoneornil(L, 5) ? 1 : 5;
  checkTable(L, target, kWrite);
  if (e >= f) {
    luaL_argcheck(L, f > 0 || e < kMaxInteger + f, 3, "too many elements to move");
    const lua_Integer n = e - f + 1;
    luaL_argcheck(L, t <= kMaxInteger - n + 1, 4, "destination wrap around");
    chargeBudget(L, static_cast<lua_Unsigned>(n));
    // Overlapping ranges in one table move from the far end first.
    if (t > e || t <= f || (target != 1 && !lua_compare(L, 1, target, LUA_OPEQ))) {
      for (lua_Integer i = 0; i < n; ++i) {
        lua_geti(L, 1, f + i);
        lua_seti(L, target, t + i);
      }
    } else {
      for (lua_Integer i = n - 1; i >= 0; --i) {
        lua_geti(L, 1, f + i);
        lua_seti(L, target, t + i);
      }
    }
  }
  lua_pushvalue(L, target);
  return 1;
}

// table.insert(list, [pos,] value).
int guardedInsert(lua_State* L) {
  checkTable(L, 1, kRead | kWrite | kLength);
  // The first free position; wraps as the length's arithmetic does.
  const auto free = static_cast<lua_Integer>(static_cast<lua_Unsigned>(luaL_len(L, 1)) + 1u);
  lua_Integer pos = free;
  switch (lua_gettop(L)) {
    case 2:
      break;
    case 3:
      pos = luaL_checkinteger(L, 2);
      luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(free), 2,
                    "position out of bounds");
      chargeBudget(L, static_cast<lua_Unsigned>(free) - static_cast<lua_Unsigned>(pos));
      for (lua_Integer i = free; i > pos; --i) {  // move up the elements from pos on
        lua_geti(L, 1, i - 1);
        lua_seti(L, 1, i);
      }
      break;
    default:
      return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_seti(L, 1, pos);
  return 0;
}

// table.remove(list [, pos]).
int guardedRemove(lua_State* L) {
  checkTable(L, 1, kRead | kWrite | kLength);
  const lua_Integer size = luaL_len(L, 1);
  lua_Integer pos = luaL_optinteger(L, 2, size);
  if (pos != size) {  // a position given: 1..size + 1
    // This Lua names the list, not the position, in this error; so do we.
    luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                  "position out of bounds");
  }
  lua_geti(L, 1, pos);  // the result
  if (pos < size) chargeBudget(L, static_cast<lua_Unsigned>(size) - static_cast<lua_Unsigned>(pos));
  for (; pos < size; ++pos) {  // move down the elements after pos
    lua_geti(L, 1, pos + 1);
    lua_seti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_seti(L, 1, pos);
  return 1;
}

void replace(lua_State* L, int table, const char* name, lua_CFunction fn) {
  lua_pushcfunction(L, fn);
  lua_setfield(L, table, name);
}

}  // namespace

void installLibraryGuards(lua_State* L, int stringTable, int tableTable) {
  replace(L, stringTable, "rep", guardedRep);
  replace(L, tableTable, "move", guardedMove);
  replace(L, tableTable, "insert", guardedInsert);
  replace(L, tableTable, "remove", guardedRemove);
}

}  // namespace lp::lua
