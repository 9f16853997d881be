#include "platform/composer/lua/to_lua.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/composer/lua/boxed_values.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace lp::lua {

namespace {

// A Bridge that throws must not unwind through Lua's C frames.
bool colorOf(Bridge* bridge, const NSObject* value, double rgba[4]) noexcept {
  try {
    return bridge->colorComponents(value, rgba);
  } catch (...) {
    return false;
  }
}

void setNumber(lua_State* L, const char* name, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, name);
}

void setInteger(lua_State* L, const char* name, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, name);
}

void pushPoint(lua_State* L, NSPoint p) {
  lua_createtable(L, 0, 2);
  setNumber(L, "x", p.x);
  setNumber(L, "y", p.y);
}

void pushNumber(lua_State* L, const NSNumber* n) {
  switch (n->kind()) {
    case NSNumber::Kind::Bool:
      lua_pushboolean(L, n->boolValue());
      break;
    case NSNumber::Kind::Integer:
      lua_pushinteger(L, static_cast<lua_Integer>(n->longLongValue()));
      break;
    case NSNumber::Kind::Unsigned: {
      const unsigned long long u = n->unsignedLongLongValue();
      if (u <= static_cast<unsigned long long>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      } else {
        lua_pushnumber(L, static_cast<lua_Number>(u));
      }
      break;
    }
    case NSNumber::Kind::Float:
    case NSNumber::Kind::Double:
      lua_pushnumber(L, n->doubleValue());
      break;
  }
}

void pushGeometry(lua_State* L, const NSValue* v) {
  const NSRect r = v->rectValue();
  switch (v->kind()) {
    case NSValue::Kind::Point:
      pushPoint(L, v->pointValue());
      break;
    case NSValue::Kind::Size:
      lua_createtable(L, 0, 2);
      setNumber(L, "w", v->sizeValue().width);
      setNumber(L, "h", v->sizeValue().height);
      break;
    case NSValue::Kind::Rect:
      lua_createtable(L, 0, 4);
      setNumber(L, "x", r.origin.x);
      setNumber(L, "y", r.origin.y);
      setNumber(L, "w", r.size.width);
      setNumber(L, "h", r.size.height);
      break;
  }
}

// True when the collection was pushed before in this call; its table is
// then on the stack. Otherwise checks the nesting and leaves the stack.
bool pushRemembered(lua_State* L, const NSObject* collection, const PushOptions& options, int depth) {
  if (lua_rawgetp(L, options.memo, collection) != LUA_TNIL) return true;
  lua_pop(L, 1);
  if (depth > options.maxNesting) luaL_error(L, "an input is nested deeper than %d levels", options.maxNesting);
  luaL_checkstack(L, 4, "an input is nested too deeply");
  return false;
}

void remember(lua_State* L, const NSObject* collection, const PushOptions& options) {
  lua_pushvalue(L, -1);
  lua_rawsetp(L, options.memo, collection);
}

enum class Kind { Number, String, Dictionary, Array, Data, Value, Other };

// The kind of a value, by its class first: dynamic_cast on every value
// costs more than the rest of the conversion. Subclasses and classes made
// at run time take the slow, sure way.
Kind kindOf(const NSObject* value) {
  static const Class number = NSNumber::classObject(), string = NSString::classObject(),
                     dictionary = NSDictionary::classObject(), mutableDictionary = NSMutableDictionary::classObject(),
                     array = NSArray::classObject(), mutableArray = NSMutableArray::classObject(),
                     data = NSData::classObject(), geometry = NSValue::classObject();
  const Class c = value->getClass();
  if (c == number) return Kind::Number;
  if (c == string) return Kind::String;
  if (c == dictionary || c == mutableDictionary) return Kind::Dictionary;
  if (c == array || c == mutableArray) return Kind::Array;
  if (c == data) return Kind::Data;
  if (c == geometry) return Kind::Value;
  if (lp::as<NSNumber>(value)) return Kind::Number;
  if (lp::as<NSString>(value)) return Kind::String;
  if (lp::as<NSDictionary>(value)) return Kind::Dictionary;
  if (lp::as<NSArray>(value)) return Kind::Array;
  if (lp::as<NSData>(value)) return Kind::Data;
  if (lp::as<NSValue>(value)) return Kind::Value;
  return Kind::Other;
}

bool isNaNKey(const NSObject* key) {
  if (kindOf(key) != Kind::Number) return false;
  const auto* n = static_cast<const NSNumber*>(key);
  return n->isFloatingPoint() && std::isnan(n->doubleValue());
}

}  // namespace

void pushValue(lua_State* L, const NSObject* value, const PushOptions& options, int depth) {
  if (!value) {
    lua_pushnil(L);
    return;
  }
  switch (kindOf(value)) {
    case Kind::Number:
      pushNumber(L, static_cast<const NSNumber*>(value));
      break;
    case Kind::String: {
      const std::string_view s = static_cast<const NSString*>(value)->view();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case Kind::Dictionary: {
      const auto* d = static_cast<const NSDictionary*>(value);
      if (pushRemembered(L, d, options, depth)) return;
      lua_createtable(L, 0, static_cast<int>(d->count()));
      for (const NSDictionary::Entry& e : *d) {
        if (isNaNKey(e.key.get())) continue;  // Lua has no NaN keys
        pushValue(L, e.key.get(), options, depth + 1);
        pushValue(L, e.value.get(), options, depth + 1);
        lua_rawset(L, -3);
      }
      remember(L, d, options);
      break;
    }
    case Kind::Array: {
      const auto* a = static_cast<const NSArray*>(value);
      if (pushRemembered(L, a, options, depth)) return;
      lua_createtable(L, static_cast<int>(a->count()), 0);
      lua_Integer i = 0;
      for (const Ref<NSObject>& item : *a) {
        pushValue(L, item.get(), options, depth + 1);
        lua_rawseti(L, -2, ++i);
      }
      remember(L, a, options);
      break;
    }
    case Kind::Data: {
      const auto* data = static_cast<const NSData*>(value);
      lua_pushlstring(L, reinterpret_cast<const char*>(data->bytes()), data->length());
      break;
    }
    case Kind::Value:
      pushGeometry(L, static_cast<const NSValue*>(value));
      break;
    case Kind::Other: {
      double rgba[4] = {0, 0, 0, 1};
      if (colorOf(options.bridge, value, rgba)) {
        pushColor(L, rgba, const_cast<NSObject*>(value));
      } else {
        pushObject(L, const_cast<NSObject*>(value));
      }
      break;
    }
  }
}

void pushContext(lua_State* L, const Context& context, const EventFields* event) {
  lua_createtable(L, 0, 7);
  setNumber(L, "time", context.time);
  if (context.beat) {
    setNumber(L, "beat", context.beat->beat);
    setNumber(L, "phase", context.beat->phase);
    setNumber(L, "tempo", context.beat->tempo);
  }
  pushPoint(L, context.mouse);
  lua_setfield(L, -2, "mouse");
  if (event) {
    lua_createtable(L, 0, 9);
    setInteger(L, "type", event->type);
    if (event->characters) {
      lua_pushlstring(L, event->characters->data(), event->characters->size());
      lua_setfield(L, -2, "characters");
    }
    if (event->charactersIgnoringModifiers) {
      lua_pushlstring(L, event->charactersIgnoringModifiers->data(), event->charactersIgnoringModifiers->size());
      lua_setfield(L, -2, "charactersIgnoringModifiers");
    }
    if (event->keyCode) setInteger(L, "keyCode", *event->keyCode);
    setInteger(L, "modifierFlags", static_cast<lua_Integer>(event->modifierFlags));
    pushPoint(L, event->location);
    lua_setfield(L, -2, "location");
    if (event->clickCount) setInteger(L, "clickCount", *event->clickCount);
    setNumber(L, "deltaX", event->deltaX);
    setNumber(L, "deltaY", event->deltaY);
    lua_setfield(L, -2, "event");
  }
  if (context.iteration) {
    lua_createtable(L, 0, 3);
    setInteger(L, "index", context.iteration->index);
    setInteger(L, "count", context.iteration->count);
    setNumber(L, "position", context.iteration->position);
    lua_setfield(L, -2, "iteration");
  }
}

}  // namespace lp::lua
