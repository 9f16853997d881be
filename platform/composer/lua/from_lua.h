// Values out of Lua: the table main returned, turned into a dictionary of
// outputs. This runs outside any protected call, after the script has
// returned, so it uses only the Lua calls that neither allocate nor raise
// (reading types, numbers and strings, lua_next, lua_rawgeti, metatables):
// the script's code never runs here, and a bad value is an error message,
// not a Lua error.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/composer/lua/bridge.h"
#include "platform/composer/lua/script.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp::lua {

class FromLua {
 public:
  using Shapes = std::vector<std::pair<std::string, OutputShape>>;

  // The outputs table at stack index idx (nil gives an empty dictionary),
  // each value converted by its declared shape. nullptr on failure, with
  // error() naming the output and what is wrong with it.
  Ref<NSDictionary> outputs(lua_State* L, int idx, const Shapes& shapes, Bridge* bridge, int maxNesting);
  const std::string& error() const { return error_; }

 private:
  enum class KeyKind { Integer, Float, String };
  // A table key as Lua holds it: an integer, a float or a string.
  struct Key {
    KeyKind kind;
    lua_Integer integer;
    double number;
    std::string_view text;
  };
  struct Entry {
    Key key;
    Ref<NSObject> value;
  };

  Ref<NSObject> value(int idx, int depth);
  Ref<NSObject> shaped(int idx, OutputShape shape);
  Ref<NSObject> table(int idx, int depth);
  Ref<NSObject> userdata(int idx);
  // Reads the key of the entry at -2; false for a key that is no string
  // or number.
  bool readKey(Key* key);
  // A dictionary of the entries from scratch_[base] on, in their fixed
  // order; nullptr when two keys have the same text.
  Ref<NSDictionary> dictionaryFrom(std::size_t base);
  std::nullptr_t fail(std::string_view what);
  // The string for a dictionary key; the same keys come back every frame,
  // so they are made once.
  Ref<NSString> keyFor(std::string_view text);

  lua_State* L_ = nullptr;
  Bridge* bridge_ = nullptr;
  int maxNesting_ = 0;
  std::string error_;
  // The keys on the way to the value being converted, for errors.
  std::vector<Key> path_;
  // Tables converted in this call; nullptr while a table is being converted,
  // which is how a table that contains itself shows.
  std::unordered_map<const void*, Ref<NSObject>> memo_;
  // The entries of the tables being converted, each table's from its own
  // start; kept between calls for its capacity.
  std::vector<Entry> scratch_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Ref<NSString>, TextHash, std::equal_to<>> keys_;
};

}  // namespace lp::lua
