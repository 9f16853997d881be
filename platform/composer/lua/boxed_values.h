// The two userdata kinds a script handles:
// - a colour: four components and, when it came in as an input or has been
//   turned into a colour object once, that object (one reference held);
//   made in the script with the global color(r, g, b[, a]), its fields
//   r, g, b and a readable, never writable;
// - an opaque object: any input the script cannot look into (an image),
//   holding one reference, so that it goes back out as the same object.
#pragma once

#include <lua.hpp>

#include "platform/runtime/ns_object.h"

namespace lp::lua {

struct ColorBox {
  double rgba[4];
  NSObject* object;  // retained, or nullptr
};

struct ObjectBox {
  NSObject* object;  // retained, never nullptr
};

// Makes both metatables, records them in the script's state and defines
// color(). Runs in a protected call.
void registerBoxes(lua_State* L);

// Push a new box. These allocate and so may raise a Lua error: call them in
// a protected call. object may be nullptr for a colour made by the script.
void pushColor(lua_State* L, const double rgba[4], NSObject* object);
void pushObject(lua_State* L, NSObject* object);

// The box at idx, or nullptr when the value there is no such box. These
// neither allocate nor raise; they need one free stack slot.
ColorBox* toColorBox(lua_State* L, int idx);
ObjectBox* toObjectBox(lua_State* L, int idx);

}  // namespace lp::lua
