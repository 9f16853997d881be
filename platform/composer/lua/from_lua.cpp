#include "platform/composer/lua/from_lua.h"

#include <algorithm>
#include <cstdio>

#include "platform/composer/lua/boxed_values.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_value.h"

namespace lp::lua {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned int min = 0, code = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

Ref<NSObject> stringValue(std::string_view s) {
  if (isUtf8(s)) return NSString::create(s);
  return NSData::dataWithBytes(s.data(), s.size());
}

std::string_view stringAt(lua_State* L, int idx) {
  std::size_t len = 0;
  const char* s = lua_tolstring(L, idx, &len);
  return {s, len};
}

// The text a numeric key takes in a dictionary, as Lua's tostring writes it.
std::string numberText(lua_Integer i) { return std::to_string(i); }
std::string numberText(double d) {
  char text[40];
  std::snprintf(text, sizeof text, LUA_NUMBER_FMT, d);
  return text;
}

bool isIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::nullptr_t FromLua::fail(std::string_view what) {
  error_ = path_.empty() ? "the outputs" : "output ";
  for (std::size_t i = 0; i < path_.size(); ++i) {
    const Key& s = path_[i];
    if (i == 0) {
      error_ += "\"" + std::string(s.text) + "\"";
    } else if (s.kind == KeyKind::Integer) {
      error_ += "[" + numberText(s.integer) + "]";
    } else if (s.kind == KeyKind::Float) {
      error_ += "[" + numberText(s.number) + "]";
    } else if (isIdentifier(s.text)) {
      error_ += "." + std::string(s.text);
    } else {
      error_ += "[\"" + std::string(s.text) + "\"]";
    }
  }
  error_ += ": ";
  error_ += what;
  return nullptr;
}

Ref<NSString> FromLua::keyFor(std::string_view text) {
  if (auto known = keys_.find(text); known != keys_.end()) return known->second;
  // A script that makes new keys every frame must not grow this for ever.
  if (keys_.size() >= 1024) keys_.clear();
  Ref<NSString> key = NSString::fromBytes(text);
  keys_.emplace(std::string(text), key);
  return key;
}

Ref<NSDictionary> FromLua::outputs(lua_State* L, int idx, const Shapes& shapes, Bridge* bridge, int maxNesting) {
  L_ = L;
  bridge_ = bridge;
  maxNesting_ = maxNesting;
  error_.clear();
  path_.clear();
  memo_.clear();
  scratch_.clear();

  idx = lua_absindex(L, idx);
  if (lua_isnil(L, idx)) return NSDictionary::dictionary();
  if (!lua_istable(L, idx)) {
    error_ = std::string("main returned a ") + luaL_typename(L, idx) + "; it must return a table of outputs";
    return nullptr;
  }
  if (!lua_checkstack(L, 4)) {
    error_ = "no room on the Lua stack for the outputs";
    return nullptr;
  }
  memo_.emplace(lua_topointer(L, idx), nullptr);
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    if (lua_type(L, -2) != LUA_TSTRING) {
      error_ =
          std::string("main returned a table with a ") + luaL_typename(L, -2) + " key; outputs are named by strings";
      lua_pop(L, 2);
      return nullptr;
    }
    Entry e{{KeyKind::String, 0, 0, stringAt(L, -2)}, nullptr};
    OutputShape shape = OutputShape::Any;
    for (const auto& [key, declared] : shapes) {
      if (key == e.key.text) shape = declared;
    }
    path_.push_back(e.key);
    e.value = shape == OutputShape::Any ? value(lua_gettop(L), 1) : shaped(lua_gettop(L), shape);
    path_.pop_back();
    if (!e.value) {
      lua_pop(L, 2);
      return nullptr;
    }
    scratch_.push_back(std::move(e));
    lua_pop(L, 1);
  }
  return dictionaryFrom(0);
}

Ref<NSObject> FromLua::value(int idx, int depth) {
  switch (lua_type(L_, idx)) {
    case LUA_TBOOLEAN:
      return lua_toboolean(L_, idx) ? kCFBooleanTrue : kCFBooleanFalse;
    case LUA_TNUMBER:
      if (lua_isinteger(L_, idx)) return NSNumber::numberWithLongLong(lua_tointeger(L_, idx));
      return NSNumber::numberWithDouble(lua_tonumber(L_, idx));
    case LUA_TSTRING:
      return stringValue(stringAt(L_, idx));
    case LUA_TTABLE:
      return table(idx, depth);
    case LUA_TUSERDATA:
      return userdata(idx);
    default:
      return fail(std::string("a ") + luaL_typename(L_, idx) + " has no value outside the script");
  }
}

Ref<NSObject> FromLua::userdata(int idx) {
  if (ObjectBox* box = toObjectBox(L_, idx)) return box->object;
  ColorBox* box = toColorBox(L_, idx);
  if (!box) return fail("a userdata has no value outside the script");
  if (box->object) return box->object;
  Ref<NSObject> color;
  try {
    color = bridge_->makeColor(box->rgba[0], box->rgba[1], box->rgba[2], box->rgba[3]);
  } catch (...) {
    color = nullptr;
  }
  if (!color) return fail("colours cannot leave the script here (no colour support)");
  // The box keeps the object, so a colour kept in a global is made once.
  box->object = color->retain();
  return color;
}

Ref<NSObject> FromLua::shaped(int idx, OutputShape shape) {
  if (shape == OutputShape::Data) {
    if (lua_type(L_, idx) != LUA_TSTRING) return fail("expected a string (the bytes of the data)");
    const std::string_view s = stringAt(L_, idx);
    return NSData::dataWithBytes(s.data(), s.size());
  }
  const bool rect = shape == OutputShape::Rect;
  const char* expected = rect ? "expected a rectangle: a table with numbers x, y, w and h"
                              : "expected a point: a table with numbers x and y";
  if (!lua_istable(L_, idx)) return fail(expected);
  double xywh[4] = {0, 0, 0, 0};
  unsigned found = 0;
  lua_pushnil(L_);
  while (lua_next(L_, idx)) {
    if (lua_type(L_, -2) == LUA_TSTRING && lua_type(L_, -1) == LUA_TNUMBER) {
      const std::string_view key = stringAt(L_, -2);
      static constexpr std::string_view names[] = {"x", "y", "w", "h"};
      for (unsigned i = 0; i < 4; ++i) {
        if (key == names[i]) {
          xywh[i] = lua_tonumber(L_, -1);
          found |= 1u << i;
        }
      }
    }
    lua_pop(L_, 1);
  }
  const unsigned needed = rect ? 0xFu : 0x3u;
  if ((found & needed) != needed) return fail(expected);
  if (rect) return NSValue::valueWithRect(NSMakeRect(xywh[0], xywh[1], xywh[2], xywh[3]));
  return NSValue::valueWithPoint(NSMakePoint(xywh[0], xywh[1]));
}

bool FromLua::readKey(Key* key) {
  switch (lua_type(L_, -2)) {
    case LUA_TNUMBER:
      if (lua_isinteger(L_, -2)) {
        key->kind = KeyKind::Integer;
        key->integer = lua_tointeger(L_, -2);
      } else {
        key->kind = KeyKind::Float;
        key->number = lua_tonumber(L_, -2);
      }
      return true;
    case LUA_TSTRING:
      key->kind = KeyKind::String;
      key->text = stringAt(L_, -2);
      return true;
    default:
      return false;
  }
}

Ref<NSObject> FromLua::table(int idx, int depth) {
  const void* identity = lua_topointer(L_, idx);
  if (auto seen = memo_.find(identity); seen != memo_.end()) {
    if (!seen->second) return fail("the table contains itself");
    return seen->second;
  }
  if (depth > maxNesting_) return fail("tables nested deeper than " + std::to_string(maxNesting_) + " levels");
  if (!lua_checkstack(L_, 4)) return fail("tables nested too deeply");
  memo_.emplace(identity, nullptr);

  const std::size_t base = scratch_.size();
  const auto length = static_cast<lua_Integer>(lua_rawlen(L_, idx));
  bool sequence = length > 0;
  lua_pushnil(L_);
  while (lua_next(L_, idx)) {
    Entry e{{KeyKind::Integer, 0, 0, {}}, nullptr};
    if (!readKey(&e.key)) {
      const std::string kind = luaL_typename(L_, -2);
      lua_pop(L_, 2);
      scratch_.resize(base);
      return fail("a table key must be a string or a number, not a " + kind);
    }
    if (e.key.kind != KeyKind::Integer || e.key.integer < 1 || e.key.integer > length) sequence = false;
    path_.push_back(e.key);
    e.value = value(lua_gettop(L_), depth + 1);
    path_.pop_back();
    if (!e.value) {
      lua_pop(L_, 2);
      scratch_.resize(base);
      return nullptr;
    }
    scratch_.push_back(std::move(e));
    lua_pop(L_, 1);
  }

  Ref<NSObject> result;
  const std::size_t count = scratch_.size() - base;
  if (sequence && count == static_cast<std::size_t>(length)) {
    // n distinct integer keys, all within 1..n: exactly the sequence.
    std::vector<Ref<NSObject>> items(count);
    for (std::size_t i = base; i < scratch_.size(); ++i) {
      items[static_cast<std::size_t>(scratch_[i].key.integer - 1)] = std::move(scratch_[i].value);
    }
    result = NSArray::arrayWithVector(std::move(items));
  } else {
    result = dictionaryFrom(base);
    if (!result) return nullptr;
  }
  scratch_.resize(base);
  memo_[identity] = result;
  return result;
}

Ref<NSDictionary> FromLua::dictionaryFrom(std::size_t base) {
  const auto first = scratch_.begin() + static_cast<std::ptrdiff_t>(base);
  std::sort(first, scratch_.end(), [](const Entry& left, const Entry& right) {
    const Key& a = left.key;
    const Key& b = right.key;
    const bool aText = a.kind == KeyKind::String, bText = b.kind == KeyKind::String;
    if (aText != bText) return bText;
    if (aText) return a.text < b.text;
    if (a.kind == KeyKind::Integer && b.kind == KeyKind::Integer) return a.integer < b.integer;
    const double x = a.kind == KeyKind::Integer ? static_cast<double>(a.integer) : a.number;
    const double y = b.kind == KeyKind::Integer ? static_cast<double>(b.integer) : b.number;
    return x < y;
  });
  auto dict = NSMutableDictionary::create();
  for (auto e = first; e != scratch_.end(); ++e) {
    Ref<NSString> key;
    switch (e->key.kind) {
      case KeyKind::String:
        key = keyFor(e->key.text);
        break;
      case KeyKind::Integer:
        key = keyFor(numberText(e->key.integer));
        break;
      case KeyKind::Float:
        key = keyFor(numberText(e->key.number));
        break;
    }
    dict->setObject(e->value.get(), key.get());
  }
  const std::size_t count = static_cast<std::size_t>(scratch_.end() - first);
  scratch_.resize(base);
  if (dict->count() != count) return fail("two keys of one table have the same text (such as 1 and \"1\")");
  return dict->copy();
}

}  // namespace lp::lua
