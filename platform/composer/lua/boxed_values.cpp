#include "platform/composer/lua/boxed_values.h"

#include <cstdio>
#include <cstring>

#include "platform/composer/lua/script_state.h"
#include "platform/runtime/runtime.h"

namespace lp::lua {

namespace {

constexpr const char* kColorMeta = "lumenplay.color";
constexpr const char* kObjectMeta = "lumenplay.object";

ColorBox* checkColor(lua_State* L, int idx) { return static_cast<ColorBox*>(luaL_checkudata(L, idx, kColorMeta)); }

int colorIndex(lua_State* L) {
  ColorBox* box = checkColor(L, 1);
  std::size_t len = 0;
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  int component = -1;
  if (key && len == 1) {
    switch (key[0]) {
      case 'r':
        component = 0;
        break;
      case 'g':
        component = 1;
        break;
      case 'b':
        component = 2;
        break;
      case 'a':
        component = 3;
        break;
      default:
        break;
    }
  }
  if (component < 0) {
    lua_pushnil(L);
  } else {
    lua_pushnumber(L, box->rgba[component]);
  }
  return 1;
}

int colorNewIndex(lua_State* L) {
  return luaL_error(L, "a colour cannot be changed; make a new one with color(r, g, b, a)");
}

int colorToString(lua_State* L) {
  ColorBox* box = checkColor(L, 1);
  char text[128];
  std::snprintf(text, sizeof text, "color(%.6g, %.6g, %.6g, %.6g)", box->rgba[0], box->rgba[1], box->rgba[2],
                box->rgba[3]);
  lua_pushstring(L, text);
  return 1;
}

int colorEquals(lua_State* L) {
  ColorBox* a = checkColor(L, 1);
  ColorBox* b = checkColor(L, 2);
  lua_pushboolean(
      L, a->rgba[0] == b->rgba[0] && a->rgba[1] == b->rgba[1] && a->rgba[2] == b->rgba[2] && a->rgba[3] == b->rgba[3]);
  return 1;
}

// What both boxes' __gc do: give up the reference held, leaving none.
void releaseHeld(NSObject*& object) {
  if (object) object->release();
  object = nullptr;
}

int colorCollect(lua_State* L) {
  releaseHeld(checkColor(L, 1)->object);
  return 0;
}

// color(r, g, b[, a]): a colour the script makes; alpha defaults to 1.
int colorNew(lua_State* L) {
  const double rgba[4] = {luaL_checknumber(L, 1), luaL_checknumber(L, 2), luaL_checknumber(L, 3),
                          luaL_optnumber(L, 4, 1.0)};
  pushColor(L, rgba, nullptr);
  return 1;
}

ObjectBox* checkObject(lua_State* L, int idx) { return static_cast<ObjectBox*>(luaL_checkudata(L, idx, kObjectMeta)); }

int objectToString(lua_State* L) {
  ObjectBox* box = checkObject(L, 1);
  if (box->object) {
    lua_pushfstring(L, "%s: %p", class_getName(box->object->getClass()), static_cast<void*>(box->object));
  } else {
    lua_pushliteral(L, "object (released)");
  }
  return 1;
}

int objectEquals(lua_State* L) {
  lua_pushboolean(L, checkObject(L, 1)->object == checkObject(L, 2)->object);
  return 1;
}

int objectCollect(lua_State* L) {
  releaseHeld(checkObject(L, 1)->object);
  return 0;
}

const void* makeMeta(lua_State* L, const char* name, const luaL_Reg* methods) {
  luaL_newmetatable(L, name);
  luaL_setfuncs(L, methods, 0);
  // getmetatable() answers this string, so a script cannot reach __gc.
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__metatable");
  const void* identity = lua_topointer(L, -1);
  lua_pop(L, 1);
  return identity;
}

bool hasMeta(lua_State* L, int idx, const void* meta) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return false;
  const bool same = lua_topointer(L, -1) == meta;
  lua_pop(L, 1);
  return same;
}

}  // namespace

void registerBoxes(lua_State* L) {
  static const luaL_Reg colorMethods[] = {{"__index", colorIndex},       {"__newindex", colorNewIndex},
                                          {"__tostring", colorToString}, {"__eq", colorEquals},
                                          {"__gc", colorCollect},        {nullptr, nullptr}};
  static const luaL_Reg objectMethods[] = {
      {"__tostring", objectToString}, {"__eq", objectEquals}, {"__gc", objectCollect}, {nullptr, nullptr}};
  ScriptState& state = stateOf(L);
  state.colorMeta = makeMeta(L, kColorMeta, colorMethods);
  state.objectMeta = makeMeta(L, kObjectMeta, objectMethods);
  lua_pushcfunction(L, colorNew);
  lua_setglobal(L, "color");
}

void pushColor(lua_State* L, const double rgba[4], NSObject* object) {
  auto* box = static_cast<ColorBox*>(lua_newuserdatauv(L, sizeof(ColorBox), 0));
  std::memcpy(box->rgba, rgba, sizeof box->rgba);
  box->object = nullptr;
  luaL_setmetatable(L, kColorMeta);
  // Retained only once the box can release it again.
  if (object) box->object = object->retain();
}

void pushObject(lua_State* L, NSObject* object) {
  auto* box = static_cast<ObjectBox*>(lua_newuserdatauv(L, sizeof(ObjectBox), 0));
  box->object = nullptr;
  luaL_setmetatable(L, kObjectMeta);
  box->object = object->retain();
}

ColorBox* toColorBox(lua_State* L, int idx) {
  return hasMeta(L, idx, stateOf(L).colorMeta) ? static_cast<ColorBox*>(lua_touserdata(L, idx)) : nullptr;
}

ObjectBox* toObjectBox(lua_State* L, int idx) {
  return hasMeta(L, idx, stateOf(L).objectMeta) ? static_cast<ObjectBox*>(lua_touserdata(L, idx)) : nullptr;
}

}  // namespace lp::lua
